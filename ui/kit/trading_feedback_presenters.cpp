#include "ui/kit/trading_feedback_presenters.h"

#include "core/i18n/translation.h"
#include "core/storage/config_service.h"
#include "framework/service_locator.h"
#include "ui/kit/app_alert_dialog.h"
#include "ui/kit/dialog_loading.h"
#include "ui/kit/order_dialog.h"

#include <QGridLayout>

void TradingWidgetPresenters::showMasked(QWidget *box)
{
    hide();
    auto *mask = new QWidget();
    mask->setAttribute(Qt::WA_StyledBackground);
    mask->setStyleSheet(QStringLiteral("background: rgba(0, 0, 0, 90);"));
    auto *layout = new QGridLayout(mask);
    layout->addWidget(box, 0, 0, Qt::AlignCenter);
    m_mask = mask;
    ConfigService::showFullMask(mask);
}

void TradingWidgetPresenters::show()
{
    showMasked(new OrderDialog());
}

void TradingWidgetPresenters::hide()
{
    if (ServiceLocator::instance().find<ConfigService>())
        ConfigService::hideFullMask();
    if (m_mask)
        m_mask->deleteLater();
    m_mask.clear();
}

void TradingWidgetPresenters::showLoading(const QString &text)
{
    showMasked(new DialogLoading(text));
}

void TradingWidgetPresenters::hideLoading()
{
    hide();
}

QCoro::Task<> TradingWidgetPresenters::showError(QString message)
{
    QWidget *context = AppAlertDialog::resolveDialogContext(nullptr);
    if (!context)
        co_return;
    AppAlertOptions options;
    options.title = QStringLiteral("operation_failed");
    co_await AppAlertDialog::show(context, message, AppAlertType::Error, options);
}

void TradingWidgetPresenters::install()
{
    static TradingWidgetPresenters presenters;
    ServiceLocator::instance().putAlias<OrderProgressMask>(presenters, {.permanent = true});
    ServiceLocator::instance().putAlias<TradeLineFeedback>(presenters, {.permanent = true});
}
