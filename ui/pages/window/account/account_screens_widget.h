#pragma once

#include "core/accounts/account_screens.h"

// The widget version of the account services' screens: the switch progress
// card over the current window and the kit's alert dialog.
class AccountScreensWidgetPresenter : public AccountScreens {
public:
    QObject *buildAccountSwitchView(const QString &label) override;
    QCoro::Task<> showAlert(QObject *context, QString message, bool warning, QString titleKey) override;

    // Puts the presenter into the service locator (start-up).
    static void install();
};
