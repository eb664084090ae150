#pragma once

#include <QCoroTask>
#include <QObject>
#include <QString>

// The screens of the market-mode switch: the progress panel shown in the
// full-window mask and the warning alert after a failed switch. The windows
// layer registers the widget version in the service locator; without one the
// mask is raised without a panel and no alert is shown.
class MarketModeSwitchPresenter {
public:
    virtual ~MarketModeSwitchPresenter() = default;
    // The panel for the target mode, shown through ConfigService::showFullMask.
    virtual QObject *buildSwitchView(const QString &mode) = 0;
    // A warning alert over the current window; nothing without a live window.
    virtual QCoro::Task<> showWarning(QString titleKey, QString message) = 0;
};

// The account user-data streams' side of a market-mode switch; the accounts
// layer registers it in the service locator.
class AccountUserWsReconnector {
public:
    virtual ~AccountUserWsReconnector() = default;
    virtual QCoro::Task<> reconnectAllSessionsByMarketMode() = 0;
};
