#include "pages/window/account/account_screens_widget.h"

#include "common/components/account_switch_panel.h"
#include "common/components/app_alert_dialog.h"
#include "common/framework/service_locator.h"

#include <QWidget>

QObject *AccountScreensWidgetPresenter::buildAccountSwitchView(const QString &label)
{
    return changeLoginAccountView(label);
}

QCoro::Task<> AccountScreensWidgetPresenter::showAlert(QObject *context, QString message, bool warning, QString titleKey)
{
    QWidget *window = AppAlertDialog::resolveDialogContext(qobject_cast<QWidget *>(context));
    if (!window)
        co_return;
    AppAlertOptions options;
    options.title = titleKey;
    co_await AppAlertDialog::show(window, message, warning ? AppAlertType::Warning : AppAlertType::Error, options);
}

void AccountScreensWidgetPresenter::install()
{
    static AccountScreensWidgetPresenter presenter;
    ServiceLocator::instance().putAlias<AccountScreens>(presenter, {.permanent = true});
}
