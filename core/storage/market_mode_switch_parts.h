#pragma once

#include <QCoroTask>
#include <QObject>
#include <QString>

// What the market-mode switch (ConfigService::changeMarketMode) asks of the
// parts above the settings. Each is registered in the service locator under
// its type by the part that does it, at start-up; a task whose part is not
// registered has nothing to do.

// The market sockets' side (WebSocketStreamService): candle subscriptions
// forgotten, both sockets reopened for the new mode.
class MarketStreamSwitch {
public:
    virtual ~MarketStreamSwitch() = default;
    virtual void resetKlineSubscriptionState() = 0;
    virtual QCoro::Task<> switchMarketModeWs() = 0;
};

// The home page's side (HomePresentationBridgeService): its chart tiles
// rebuilt and its data list emptied for the new mode.
class MarketModeViews {
public:
    virtual ~MarketModeViews() = default;
    virtual void resetChartsForMode() = 0;
    virtual void resetDataListForMarketMode(const QString &marketMode) = 0;
};

// The account user-data streams' side of a market-mode switch; the accounts
// layer registers it in the service locator.
class AccountUserWsReconnector {
public:
    virtual ~AccountUserWsReconnector() = default;
    virtual QCoro::Task<> reconnectAllSessionsByMarketMode() = 0;
};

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
