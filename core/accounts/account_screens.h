#pragma once

#include <QCoroTask>
#include <QObject>
#include <QString>

// The screens the account services raise: the progress card of an account
// switch and alerts. The windows layer registers the widget version in the
// service locator; without one a switch runs behind an empty mask and no
// alert is shown.
class AccountScreens {
public:
    virtual ~AccountScreens() = default;

    // The progress card of a switch to `label`, shown through ConfigService::showFullMask.
    virtual QObject *buildAccountSwitchView(const QString &label) = 0;
    // An alert over the window of `context` (the current window when null);
    // `message` is a translation key or a text shown as it stands. Completes
    // when the alert is closed.
    virtual QCoro::Task<> showAlert(QObject *context, QString message, bool warning, QString titleKey) = 0;
};
