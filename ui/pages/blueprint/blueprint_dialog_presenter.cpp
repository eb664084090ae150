#include "ui/pages/blueprint/blueprint_dialog_presenter.h"

#include "core/storage/config_service.h"
#include "framework/async.h"
#include "framework/service_locator.h"
#include "ui/kit/app_alert_dialog.h"
#include "ui/kit/dialog_loading.h"

#include <QGridLayout>

void BlueprintDialogPresenter::showLoading(const QString &text)
{
    hideLoading();
    auto *mask = new QWidget();
    mask->setAttribute(Qt::WA_StyledBackground);
    mask->setStyleSheet(QStringLiteral("background: rgba(0, 0, 0, 90);"));
    auto *layout = new QGridLayout(mask);
    layout->addWidget(new DialogLoading(text), 0, 0, Qt::AlignCenter);
    m_mask = mask;
    ConfigService::showFullMask(mask);
}

void BlueprintDialogPresenter::hideLoading()
{
    if (!m_mask)
        return;
    if (ServiceLocator::instance().find<ConfigService>())
        ConfigService::hideFullMask();
    m_mask->deleteLater();
    m_mask.clear();
}

void BlueprintDialogPresenter::alert(AlertLevel level, const QString &message)
{
    const AppAlertType type = level == AlertLevel::error     ? AppAlertType::Error
                              : level == AlertLevel::warning ? AppAlertType::Warning
                                                             : AppAlertType::Success;
    // No window to open it in (before the main window, or after it closed): nothing to show.
    runDetached(ignoreFailure(AppAlertDialog::show(nullptr, message, type)));
}
