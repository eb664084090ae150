#include "ui/pages/window/account/account_screens_widget.h"

#include "framework/service_locator.h"
#include "ui/kit/account_switch_panel.h"
#include "ui/kit/app_alert_dialog.h"

#include <QWidget>

QObject *AccountScreensWidgetPresenter::buildAccountSwitchView(const QString &label)
{
    return changeLoginAccountView(label);
}

QCoro::Task<> AccountScreensWidgetPresenter::showAlert(QObject *context, QString message, bool warning,
                                                       QString titleKey)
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
