#pragma once

#include "core/trading/trading_snapshot_gateway.h"
#include "framework/reactive.h"
#include "framework/service_locator.h"

#include <QString>

#include <optional>

// Turns changes of the order service's open orders and positions (and of the
// account list) into two version counters, one per market, that chart tiles
// and chart windows watch to rebuild their trade lines. On every change it
// also keeps the trade-line model's snapshot comparison for diagnostics.
class TradingSnapshotBridgeService : public Service, public Locatable<TradingSnapshotBridgeService> {
public:
    Rx<int> futuresVersion{0};
    Rx<int> spotVersion{0};
    Rx<std::optional<TradingSnapshotComparison>> comparison;
    Rx<QString> comparisonText;

    // The futures counter for "FUTURES" (any case, blanks allowed), else the spot one.
    Rx<int> &versionSignalForMarketType(const QString &marketType);

    // Binds the watchers (the account cache and the order service, when
    // registered) and publishes the comparison once.
    void onInit() override;
    void onClose() override;

private:
    void publishCurrentAccountComparison();

    SubscriptionBag m_futuresWorker;
    SubscriptionBag m_spotWorker;
};
