#include "core/shell/trading_snapshot_bridge_service.h"

#include "core/orders/service/account_cache.h"
#include "core/orders/service/order_service.h"

Rx<int> &TradingSnapshotBridgeService::versionSignalForMarketType(const QString &marketType)
{
    return marketType.trimmed().toUpper() == QLatin1String("FUTURES") ? futuresVersion : spotVersion;
}

void TradingSnapshotBridgeService::onInit()
{
    m_futuresWorker.clear();
    m_spotWorker.clear();
    const auto futuresChanged = [this](const auto &) {
        publishCurrentAccountComparison();
        futuresVersion.set(futuresVersion.value() + 1);
    };
    const auto spotChanged = [this](const auto &) {
        publishCurrentAccountComparison();
        spotVersion.set(spotVersion.value() + 1);
    };
    ServiceLocator &locator = ServiceLocator::instance();
    if (const AccountCache *accounts = locator.find<AccountCache>()) {
        m_futuresWorker << accounts->apiAccounts().listen(futuresChanged);
        m_spotWorker << accounts->apiAccounts().listen(spotChanged);
    }
    if (OrderService *orders = locator.find<OrderService>()) {
        m_futuresWorker << orders->futuresPositions.listen(futuresChanged)
                        << orders->futuresOpenOrders.listen(futuresChanged);
        m_spotWorker << orders->spotOpenOrders.listen(spotChanged);
    }
    publishCurrentAccountComparison();
}

void TradingSnapshotBridgeService::onClose()
{
    m_futuresWorker.clear();
    m_spotWorker.clear();
}

void TradingSnapshotBridgeService::publishCurrentAccountComparison()
{
    const TradingSnapshotGateway *registered = ServiceLocator::instance().find<TradingSnapshotGateway>();
    const TradingSnapshotGateway &gateway = registered ? *registered : OrderServiceTradingSnapshotGateway::instance();
    const TradingSnapshotComparison result = gateway.compareCurrentAccountSnapshot();
    comparison.set(result);
    comparisonText.set(result.toDebugString());
}
