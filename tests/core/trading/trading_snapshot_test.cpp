#include "core/shell/trading_snapshot_bridge_service.h"
#include "core/trading/trading_snapshot_gateway.h"
#include "tests/core/trading/trading_test_support.h"

namespace {

class TradingSnapshotTest : public OrderServiceFixture {
protected:
    OrderServiceTradingSnapshotGateway &gateway = OrderServiceTradingSnapshotGateway::instance();
};

TEST_F(TradingSnapshotTest, RecordsReadAliasKeysTrimmedAndNormalised)
{
    const UnifiedOrder order = UnifiedOrder::fromRaw(row({{"platform", " binance "},
                                                          {"symbol", "btc-usdt-swap"},
                                                          {"orderId", "  "},
                                                          {"ordId", 42},
                                                          {"clOrdId", "c1"},
                                                          {"accountKey", QVariant()}}),
                                                     OrderMarketType::futures);
    EXPECT_EQ(order.platform(), "BINANCE");
    EXPECT_EQ(order.symbol(), "BTCUSDT");
    EXPECT_EQ(order.orderId(), "42");
    EXPECT_EQ(order.clientOrderId(), "c1");
    EXPECT_EQ(order.accountKey(), "");
    EXPECT_EQ(order.debugDescribeIdentity(),
              "platform=BINANCE accountKey= symbol=BTCUSDT marketType=futures orderId=42 "
              "clientOrderId=c1 groupKey=");
    EXPECT_EQ(UnifiedOrder::fromRaw(row({{"rawSymbol", "ETH-USDT"}, {"symbol", "BTCUSDT"}, {"orderId", 42}}),
                                    OrderMarketType::spot)
                  .symbol(),
              "ETHUSDT");
    const UnifiedPosition position = UnifiedPosition::fromRaw(row({{"positionSide", "long"}, {"groupKey", "g"}}));
    EXPECT_EQ(position.debugDescribeIdentity(),
              "platform= accountKey= symbol= marketType=futures positionSide=LONG groupKey=g");
}

TEST_F(TradingSnapshotTest, RecordsAndSnapshotsDoNotFollowLaterListChanges)
{
    service->spotOpenOrders.set(
        {row({{"accountKey", "id:1"}, {"platform", "Binance"}, {"symbol", "BTCUSDT"}, {"price", 1}})});
    const TradingSnapshot snapshot = gateway.buildSnapshot(QStringLiteral("id:1"));
    QList<QVariantMap> rows = service->spotOpenOrders();
    rows[0].insert(QStringLiteral("price"), 2);
    service->spotOpenOrders.set(rows);
    ASSERT_EQ(snapshot.spotOpenOrders.size(), 1);
    EXPECT_EQ(snapshot.spotOpenOrders[0].raw().value(QStringLiteral("price")).toInt(), 1);
}

TEST_F(TradingSnapshotTest, SnapshotsFilterByAccountIdentity)
{
    service->spotOpenOrders.set({row({{"accountKey", " K1 "}, {"platform", "OKX"}, {"symbol", "BTCUSDT"}}),
                                 row({{"accountKey", "k1"}, {"platform", "OKX"}, {"symbol", "BTCUSDT"}}),
                                 row({{"accountKey", "Binance:id:7"}, {"platform", "Binance"}, {"symbol", "BTCUSDT"}}),
                                 row({{"accountKey", "id:7"}, {"platform", "Binance"}, {"symbol", "ETHUSDT"}}),
                                 row({{"accountKey", "OKX:id:7"}, {"platform", "OKX"}, {"symbol", "ETHUSDT"}})});
    EXPECT_EQ(gateway.buildSnapshot(QStringLiteral("K1")).spotOpenOrders.size(), 1);
    // "id:7" and "Binance:id:7" name one account; an OKX account with id 7 is another.
    EXPECT_EQ(gateway.buildSnapshot(QStringLiteral("id:7")).spotOpenOrders.size(), 3);
    EXPECT_EQ(gateway.buildSnapshot(QStringLiteral("Binance:id:7")).spotOpenOrders.size(), 2);
    EXPECT_EQ(gateway.buildSnapshot(std::nullopt).spotOpenOrders.size(), 5);
    EXPECT_EQ(gateway.buildSnapshot(QStringLiteral("  ")).spotOpenOrders.size(), 5);

    const TradingSnapshotComparison comparison = gateway.compareSnapshot(QStringLiteral("K1"));
    EXPECT_EQ(comparison.spotRawCount, 1);
    EXPECT_TRUE(comparison.isClean());
    EXPECT_TRUE(comparison.toDebugString().endsWith(" clean=true issues=none"));
}

TEST_F(TradingSnapshotTest, CurrentAccountSnapshotNeverFallsBackToAllAccounts)
{
    service->futuresPositions.set({row({{"accountKey", "id:a"}, {"platform", "Bybit"}, {"symbol", "BTCUSDT"}})});
    EXPECT_EQ(gateway.resolveCurrentAccountKey(), std::nullopt);
    EXPECT_EQ(gateway.buildCurrentAccountSnapshot(), TradingSnapshot::empty());
    EXPECT_TRUE(gateway.compareCurrentAccountSnapshot().toDebugString().startsWith(
        "[TradingSnapshot][compare] scope=all-accounts spotRaw=0 spotUnified=0 invalidSpot=0 futuresOrderRaw=0 "
        "futuresOrderUnified=0 invalidFuturesOrder=0 futuresPositionRaw=1 futuresPositionUnified=1"));

    QVariantMap active = account(QStringLiteral("a"), QStringLiteral("Bybit"));
    active.insert(QStringLiteral("status"), QStringLiteral("1"));
    cache->accounts.set({account(QStringLiteral("b"), QStringLiteral("OKX")), active});
    EXPECT_EQ(gateway.resolveCurrentAccountKey(), QStringLiteral("id:a"));
    EXPECT_EQ(gateway.buildCurrentAccountSnapshot().futuresPositions.size(), 1);
    cache->current = account(QStringLiteral("b"), QStringLiteral("OKX"));
    EXPECT_EQ(gateway.resolveCurrentAccountKey(), QStringLiteral("id:b"));
    EXPECT_TRUE(gateway.buildCurrentAccountSnapshot().futuresPositions.isEmpty());
}

TEST_F(TradingSnapshotTest, ComparisonCountsInvalidRecordsAndKeepsSixIssues)
{
    QList<QVariantMap> rows;
    for (int i = 0; i < 8; ++i)
        rows.append(row({{"accountKey", "id:1"}, {"symbol", "BTCUSDT"}, {"orderId", i}}));
    service->spotOpenOrders.set(rows);
    service->futuresPositions.set({row({{"accountKey", "id:1"}, {"platform", "OKX"}})});
    const TradingSnapshotComparison comparison = gateway.compareSnapshot(QStringLiteral("id:1"));
    EXPECT_EQ(comparison.invalidSpotCount, 8);
    EXPECT_EQ(comparison.invalidFuturesPositionCount, 1);
    ASSERT_EQ(comparison.issues.size(), 6);
    EXPECT_EQ(comparison.issues[0],
              "spot-open-order:platform= accountKey=id:1 symbol=BTCUSDT marketType=spot orderId=0 "
              "clientOrderId= groupKey=");
    EXPECT_FALSE(comparison.hasCountMismatch());
    EXPECT_FALSE(comparison.isClean());
}

TEST_F(TradingSnapshotTest, TheBridgePublishesTheOrderServiceComparisonWithoutARegisteredGateway)
{
    cache->current = account(QStringLiteral("a"), QStringLiteral("Binance"));
    auto &bridge = ServiceLocator::instance().put<TradingSnapshotBridgeService>(
        std::make_unique<TradingSnapshotBridgeService>());
    service->spotOpenOrders.set({row({{"accountKey", "id:a"}, {"platform", "Binance"}, {"symbol", "BTCUSDT"}}),
                                 row({{"accountKey", "id:b"}, {"platform", "Binance"}, {"symbol", "BTCUSDT"}})});
    ASSERT_TRUE(bridge.comparison.value().has_value());
    EXPECT_EQ(bridge.comparison.value()->spotRawCount, 1);
    EXPECT_TRUE(
        bridge.comparisonText.value().startsWith("[TradingSnapshot][compare] scope=id:a spotRaw=1 spotUnified=1"));
}

} // namespace
