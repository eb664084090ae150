#include "core/i18n/translation.h"
#include "tests/core/orders/order_test_support.h"
#include "tests/exchanges/bitget/bitget_test_support.h"

namespace {

using namespace bitget_test;

const QString kAccount = QStringLiteral("id:1");

// Bitget's documented position push (a short on ETHUSDT) as the long BTCUSDT
// position the stream tests seed, its symbol and side set by hand.
QVariantMap btcLongPositionPush()
{
    QVariantMap push = payloadMap(QStringLiteral("ws_positions_snapshot.json"));
    QVariantList data = push.value(QStringLiteral("data")).toList();
    QVariantMap position = data.first().toMap();
    position.insert(QStringLiteral("instId"), QStringLiteral("BTCUSDT"));
    position.insert(QStringLiteral("holdSide"), QStringLiteral("long"));
    push.insert(QStringLiteral("data"), QVariantList{position});
    return push;
}

// Bitget's private-stream pushes through the real order service.
class BitgetStreamTest : public BitgetHarness {
protected:
    void SetUp() override
    {
        BitgetHarness::SetUp();
        auto &locator = ServiceLocator::instance();
        accounts = static_cast<FakeAccountCache *>(
            &locator.put<AccountCache, FakeAccountCache>(std::make_unique<FakeAccountCache>()));
        accounts->accounts.set({{{"id", 1},
                                 {"platform", "Bitget"},
                                 {"name", "main"},
                                 {"apiKey", kApiKey},
                                 {"apiSecret", kApiSecret},
                                 {"apiPassphrase", kPassphrase}}});
        orders = &locator.put<OrderService>(std::make_unique<OrderService>());
    }

    void push(const QVariant &frame, bool futures = true)
    {
        orders->ingestUserWsEvent(kAccount, frame, futures, BitGetService::platformName());
    }
    void pushFile(const QString &name, bool futures = true) { push(QString::fromUtf8(payload(name)), futures); }

    void seed(OrderListKind list, const QString &account, const QList<QVariantMap> &rows)
    {
        orders->wsReplaceByAccount(list, account,
                                   orders->wsDecorateOrders(rows, account, QStringLiteral("main"),
                                                            QStringLiteral("Bitget")));
    }

    QList<QVariantMap> rowsOf(OrderListKind list, const QString &account = kAccount) const
    {
        QList<QVariantMap> rows;
        for (const QVariantMap &row : orders->list(list).value())
            if (row.value("accountKey").toString() == account)
                rows << row;
        return rows;
    }

    static QVariantMap position(const QString &symbol, const QString &side, double qty, const QString &productType = {})
    {
        return {{"symbol", symbol},
                {"positionSide", side},
                {"side", side == QLatin1String("LONG") ? "BUY" : "SELL"},
                {"qty", qty},
                {"productType", productType},
                {"notional", qty * 100},
                {"margin", qty * 10},
                {"unrealizedPnl", qty},
                {"takeProfitPrice", 0}};
    }

    FakeAccountCache *accounts = nullptr;
    OrderService *orders = nullptr;
};

TEST_F(BitgetStreamTest, PositionSnapshotsReplaceTheirProductTypeOnly)
{
    seed(OrderListKind::futuresPositions, kAccount,
         {position("BTCUSDT", "LONG", 1, "USDT-FUTURES"), position("SOLUSDT", "SHORT", 2),
          position("ETHUSDC", "LONG", 3)});
    seed(OrderListKind::futuresPositions, QStringLiteral("id:2"), {position("BTCUSDT", "LONG", 9, "USDT-FUTURES")});

    const QString empty =
        R"({"action":"%1","arg":{"instType":"USDT-FUTURES","channel":"positions","instId":"default"},"data":[],"ts":1})";
    push(empty.arg(QStringLiteral("update")));
    EXPECT_EQ(rowsOf(OrderListKind::futuresPositions).size(), 3);
    push(QStringLiteral(R"({"action":"snapshot","arg":{"channel":"positions"},"data":[]})"));
    EXPECT_EQ(rowsOf(OrderListKind::futuresPositions).size(), 3);
    push(empty.arg(QStringLiteral("snapshot")));
    const QList<QVariantMap> kept = rowsOf(OrderListKind::futuresPositions);
    ASSERT_EQ(kept.size(), 1);
    EXPECT_EQ(kept.first().value("symbol").toString(), QStringLiteral("ETHUSDC"));
    EXPECT_EQ(rowsOf(OrderListKind::futuresPositions, QStringLiteral("id:2")).size(), 1);

    // A pushed position merges into the row of its key and keeps a take-profit the push lacks.
    QVariantMap withTakeProfit = position("BTCUSDT", "LONG", 5, "USDT-FUTURES");
    withTakeProfit.insert("takeProfitPrice", 35000);
    seed(OrderListKind::futuresPositions, kAccount, {withTakeProfit, position("ETHUSDC", "LONG", 3)});
    QVariantMap update = btcLongPositionPush();
    update.insert("action", "update");
    push(update);
    QList<QVariantMap> rows = rowsOf(OrderListKind::futuresPositions);
    ASSERT_EQ(rows.size(), 2);
    const auto btc = std::find_if(rows.begin(), rows.end(),
                                  [](const QVariantMap &row) { return row.value("symbol") == "BTCUSDT"; });
    ASSERT_NE(btc, rows.end());
    EXPECT_DOUBLE_EQ(btc->value("qty").toDouble(), 0.1);
    EXPECT_DOUBLE_EQ(btc->value("takeProfitPrice").toDouble(), 35000);
    EXPECT_EQ(btc->value("productType").toString(), QStringLiteral("USDT-FUTURES"));
    EXPECT_EQ(btc->value("platform").toString(), QStringLiteral("Bitget"));

    // A pushed size of 0 removes the row.
    update.insert("data", QVariantList{QVariantMap{{"instId", "BTCUSDT"}, {"holdSide", "long"}, {"total", "0"}}});
    push(update);
    EXPECT_EQ(rowsOf(OrderListKind::futuresPositions).size(), 1);
}

// A position push carries its symbol's leverage: the order service tells it
// for the account.
TEST_F(BitgetStreamTest, APositionPushTellsItsSymbolsLeverage)
{
    QList<SymbolLeverage> told;
    const Subscription listening = orders->symbolLeverageStream().listen(
        [&](const SymbolLeverage &change) { told << change; });
    push(btcLongPositionPush());
    ASSERT_EQ(told.size(), 1);
    EXPECT_EQ(told[0].accountKey, kAccount);
    EXPECT_EQ(told[0].symbol, QStringLiteral("BTCUSDT"));
    EXPECT_DOUBLE_EQ(told[0].leverage, 20);
}

TEST_F(BitgetStreamTest, OrderPushesMoveRowsAndShrinkPositionsByTheFillsGrowthOnly)
{
    seed(OrderListKind::futuresPositions, kAccount, {position("BTCUSDT", "LONG", 4, "USDT-FUTURES")});

    QVariantMap close = futuresClosePartialPush();
    push(close); // filled 1 of 4
    QList<QVariantMap> rows = rowsOf(OrderListKind::futuresPositions);
    ASSERT_EQ(rows.size(), 1);
    EXPECT_DOUBLE_EQ(rows.first().value("qty").toDouble(), 3);
    EXPECT_DOUBLE_EQ(rows.first().value("notional").toDouble(), 300); // scaled by 3/4
    EXPECT_DOUBLE_EQ(rows.first().value("unrealizedPnl").toDouble(), 3);
    ASSERT_EQ(rowsOf(OrderListKind::futuresOpenOrders).size(), 1);
    // Bitget's futures pushes spell the client id "clientOId".
    EXPECT_EQ(rowsOf(OrderListKind::futuresOpenOrders).first().value("clientOrderId").toString(),
              QStringLiteral("close-1"));

    // The same order now reports 2 filled in all: one more, not two.
    QVariantMap item = close.value("data").toList().first().toMap();
    item.insert("accBaseVolume", "2");
    close.insert("data", QVariantList{item});
    push(close);
    EXPECT_DOUBLE_EQ(rowsOf(OrderListKind::futuresPositions).first().value("qty").toDouble(), 2);
    push(close); // a repeated push changes nothing
    EXPECT_DOUBLE_EQ(rowsOf(OrderListKind::futuresPositions).first().value("qty").toDouble(), 2);

    // Cancelled with 2 filled: the order leaves the open list for the history.
    item.insert("status", "canceled");
    close.insert("data", QVariantList{item});
    push(close);
    EXPECT_TRUE(rowsOf(OrderListKind::futuresOpenOrders).isEmpty());
    ASSERT_EQ(rowsOf(OrderListKind::futuresOrderHistory).size(), 1);
    EXPECT_EQ(rowsOf(OrderListKind::futuresOrderHistory).first().value("statusLabel").toString(),
              QStringLiteral("Canceled"));
    EXPECT_DOUBLE_EQ(rowsOf(OrderListKind::futuresPositions).first().value("qty").toDouble(), 2);

    // A filled opening order on a symbol without a position opens one at once.
    // The documented filled opening order, its size 2 by hand.
    const QVariantMap opened = futuresOrderPushWith({{"size", "2"}, {"accBaseVolume", "2"}, {"baseVolume", "2"}});
    push(opened);
    rows = rowsOf(OrderListKind::futuresPositions);
    ASSERT_EQ(rows.size(), 1); // BTCUSDT long: the larger of 2 held and 2 filled
    EXPECT_DOUBLE_EQ(rows.first().value("qty").toDouble(), 2);
    seed(OrderListKind::futuresPositions, kAccount, {});
    push(opened); // finished orders are not counted again
    EXPECT_TRUE(rowsOf(OrderListKind::futuresPositions).isEmpty());
}

TEST_F(BitgetStreamTest, SpotPushesKeepAmendedRowsAndRecordFills)
{
    QVariantMap amended{{"symbol", "BTCUSDT"}, {"orderId", "3001"},
                        {"side", "BUY"},       {"type", "LIMIT"},
                        {"price", 30000},      {"qty", 0.01},
                        {"status", "LIVE"},    {"__localOptimisticAmend", true}};
    seed(OrderListKind::spotOpenOrders, kAccount, {amended});
    push(spotCancelledPush(), false);
    EXPECT_EQ(rowsOf(OrderListKind::spotOpenOrders).size(), 1); // the amend row stays
    ASSERT_EQ(rowsOf(OrderListKind::spotOrderHistory).size(), 1);
    EXPECT_EQ(rowsOf(OrderListKind::spotOrderHistory).first().value("status").toString(), QStringLiteral("CANCELLED"));

    amended.remove("__localOptimisticAmend");
    seed(OrderListKind::spotOpenOrders, kAccount, {amended});
    push(spotCancelledPush(), false);
    EXPECT_TRUE(rowsOf(OrderListKind::spotOpenOrders).isEmpty());

    // A partly filled order stays open and records its fill.
    push(spotPartiallyFilledPush(), false);
    const QList<QVariantMap> open = rowsOf(OrderListKind::spotOpenOrders);
    ASSERT_EQ(open.size(), 1);
    EXPECT_EQ(open.first().value("status").toString(), QStringLiteral("PARTIALLY_FILLED"));
    EXPECT_EQ(open.first().value("typeLabel").toString(), QStringLiteral("Limit"));
    const QList<QVariantMap> trades = rowsOf(OrderListKind::spotTradeHistory);
    ASSERT_EQ(trades.size(), 1);
    EXPECT_DOUBLE_EQ(trades.first().value("qty").toDouble(), 0.5);
    EXPECT_DOUBLE_EQ(trades.first().value("quoteQty").toDouble(), 1000);
    EXPECT_EQ(trades.first().value("feeAsset").toString(), QStringLiteral("USDT"));

    // An account push on the spot socket and an undecodable frame change nothing.
    pushFile(QStringLiteral("ws_account_spot.json"), false); // Bitget's documented spot account push
    push(QStringLiteral("pong"), false);
    EXPECT_EQ(rowsOf(OrderListKind::spotOpenOrders).size(), 1);
    const QVariantMap plan = BitGetService::mapSpotOrderFromWs({{"orderType", "market"}, {"triggerPrice", "5"}}, true);
    EXPECT_TRUE(plan.value("isPlan").toBool());
    EXPECT_EQ(plan.value("typeLabel").toString(), QStringLiteral("Conditional market order"));
    EXPECT_DOUBLE_EQ(plan.value("stopPrice").toDouble(), 5);
    Translation::setCurrentLocale(QStringLiteral("zh_CN"));
    EXPECT_EQ(BitGetService::mapSpotOrderFromWs({{"orderType", "limit"}, {"triggerPrice", "5"}}, true)
                  .value("typeLabel")
                  .toString(),
              QStringLiteral("限价条件委托"));
    Translation::setCurrentLocale(QStringLiteral("en_US"));
}

} // namespace

namespace {

bool allFinite(const QVariantMap &row)
{
    for (auto it = row.cbegin(); it != row.cend(); ++it)
        if (it.value().typeId() == QMetaType::Double && !std::isfinite(it.value().toDouble()))
            return false;
    return true;
}

// Every field of the documented pushes replaced by hostile values: the rows
// hold only finite numbers and 64-bit times, and nothing throws.
TEST(BitgetPushMappingTest, HostileFieldValuesGiveFiniteRows)
{
    useEnglish();
    const QVariantList hostile{QStringLiteral("NaN"),
                               QStringLiteral("inf"),
                               QStringLiteral("-1e400"),
                               QStringLiteral("1e400"),
                               QStringLiteral("99999999999999999999999"),
                               QStringLiteral("--"),
                               QString(),
                               QVariant(),
                               QVariant::fromValue(nullptr),
                               QVariantList{1, QStringLiteral("x")},
                               QVariantMap{{"a", 1}},
                               1e308,
                               -0.0,
                               QStringLiteral("2024-13-45 99:99:99"),
                               QStringLiteral("1,2,3%")};
    // The spot limit order adds the price Bitget's market-order example lacks.
    const std::pair<const char *, QVariantMap> pushes[] =
        {{"ws_orders_futures_open_filled.json", payloadMap(QStringLiteral("ws_orders_futures_open_filled.json"))},
         {"ws_positions_snapshot.json", payloadMap(QStringLiteral("ws_positions_snapshot.json"))},
         {"ws_orders_spot.json", payloadMap(QStringLiteral("ws_orders_spot.json"))},
         {"spot limit order", spotPartiallyFilledPush()}};
    for (const auto &[name, pushed] : pushes) {
        const QVariantMap item = pushed.value("data").toList().first().toMap();
        for (auto field = item.cbegin(); field != item.cend(); ++field) {
            for (const QVariant &value : hostile) {
                QVariantMap record = item;
                record.insert(field.key(), value);
                SCOPED_TRACE(std::string(name) + " " + field.key().toStdString() + "="
                             + value.toString().toStdString());
                EXPECT_TRUE(allFinite(BitGetService::mapFuturesOrder(record, false, QStringLiteral("USDT-FUTURES"))));
                EXPECT_TRUE(allFinite(BitGetService::mapFuturesOrder(record, true, QStringLiteral("USDT-FUTURES"))));
                EXPECT_TRUE(allFinite(BitGetService::mapFuturesPosition(record, QStringLiteral("USDT-FUTURES"))));
                EXPECT_TRUE(
                    allFinite(BitGetService::mapFuturesPositionHistory(record, QStringLiteral("USDT-FUTURES"), 0)));
                EXPECT_TRUE(allFinite(BitGetService::mapSpotOrderFromWs(record, true)));
                EXPECT_TRUE(allFinite(BitGetService::mapSpotTradeFromWs(record)));
                EXPECT_TRUE(allFinite(BitGetService::mapSpotOrder(record, false)));
                EXPECT_TRUE(allFinite(BitGetService::mapSpotTrade(record)));
            }
        }
    }
}

} // namespace
