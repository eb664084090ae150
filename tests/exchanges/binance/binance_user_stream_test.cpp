#include "tests/core/orders/order_test_support.h"
#include "tests/exchanges/binance/binance_test_support.h"

#include <QJsonArray>

#include <functional>
#include <limits>
#include <random>

namespace {

using namespace binance_test;

const QString kAccount = QStringLiteral("id:7");

// User-stream events of one Binance account applied through the order
// service's real stream entry points; snapshot refreshes go to the harness.
class BinanceUserStreamTest : public BinanceHarness {
protected:
    void SetUp() override
    {
        BinanceHarness::SetUp();
        auto &locator = ServiceLocator::instance();
        accounts = static_cast<FakeAccountCache *>(
            &locator.put<AccountCache, FakeAccountCache>(std::make_unique<FakeAccountCache>()));
        accounts->accounts.set(
            {{{"id", "7"}, {"platform", "Binance"}, {"name", "Main"}, {"apiKey", kApiKey}, {"apiSecret", kApiSecret}}});
        orders = &locator.put<OrderService>(std::make_unique<OrderService>());
        rest.route("GET", QStringLiteral("/api/v3/time"), ScriptedHttpReply::json(payload("rest_fapi_v1_time.json")));
        rest.route("GET", QStringLiteral("/fapi/v3/positionRisk"), ScriptedHttpReply::json("[]"));
        rest.route("GET", QStringLiteral("/fapi/v1/openOrders"), ScriptedHttpReply::json("[]"));
        rest.route("GET", QStringLiteral("/fapi/v1/openAlgoOrders"), ScriptedHttpReply::json("[]"));
    }

    void ingest(const QVariant &message, bool futures = true)
    {
        orders->ingestUserWsEvent(kAccount, message, futures, BinanceService::platformName());
    }

    static QVariantMap event(const QString &name) { return payloadObject(name).toVariantMap(); }

    static QVariantMap withOrder(QVariantMap event, const QVariantMap &changes)
    {
        QVariantMap order = event.value("o").toMap();
        for (auto it = changes.cbegin(); it != changes.cend(); ++it)
            order.insert(it.key(), it.value());
        event.insert("o", order);
        return event;
    }

    // Lets scheduled refreshes run and returns the positionRisk calls made meanwhile.
    int snapshotRefreshes()
    {
        testing_support::waitUntil([] { return false; }, std::chrono::milliseconds(300));
        return requestsTo("GET", QStringLiteral("/fapi/v3/positionRisk")).size();
    }

    FakeAccountCache *accounts = nullptr;
    OrderService *orders = nullptr;
};

TEST_F(BinanceUserStreamTest, AnOrderMovesFromOpenToHistoryAndAFillSchedulesOneSnapshot)
{
    // The captured event, wrapped in an "event" envelope and sent as text.
    const QVariantMap placed = event("ws_order_trade_update.json");
    ingest(QString::fromUtf8(QJsonDocument::fromVariant(QVariantMap{{"event", placed}}).toJson()));
    ASSERT_EQ(orders->futuresOpenOrders().size(), 1);
    const QVariantMap row = orders->futuresOpenOrders().first();
    EXPECT_EQ(row.value("accountKey").toString(), kAccount);
    EXPECT_EQ(row.value("platform").toString(), QStringLiteral("Binance"));
    EXPECT_EQ(row.value("orderId").toLongLong(), 8886774);
    EXPECT_DOUBLE_EQ(row.value("qty").toDouble(), 0.001); // the base quantity, like "baseQty"
    EXPECT_DOUBLE_EQ(row.value("baseQty").toDouble(), 0.001);
    EXPECT_DOUBLE_EQ(row.value("stopPrice").toDouble(), 7103.04);
    EXPECT_DOUBLE_EQ(row.value("takeProfitPrice").toDouble(), 0.0); // not closing
    EXPECT_EQ(row.value("time").toLongLong(), 1568879465650);
    EXPECT_FALSE(row.contains("groupKey"));
    EXPECT_TRUE(orders->futuresOrderHistory().isEmpty());
    EXPECT_EQ(snapshotRefreshes(), 0);

    ingest(withOrder(placed, {{"X", "FILLED"}, {"x", "TRADE"}, {"z", "0.001"}}));
    EXPECT_TRUE(orders->futuresOpenOrders().isEmpty());
    ASSERT_EQ(orders->futuresOrderHistory().size(), 1);
    EXPECT_EQ(orders->futuresOrderHistory().first().value("statusLabel").toString(), QStringLiteral("Filled"));
    EXPECT_EQ(snapshotRefreshes(), 1);
}

TEST_F(BinanceUserStreamTest, EventsOfTheOtherStreamAndUnknownShapesChangeNothing)
{
    ingest(event("ws_execution_report.json"), true);
    ingest(event("ws_order_trade_update.json"), false);
    ingest(QStringLiteral("not json"));
    ingest(QVariantMap{{"e", ""}, {"o", event("ws_order_trade_update.json").value("o")}});
    ingest(QVariantMap{{"e", "ORDER_TRADE_UPDATE"}});
    ingest(QVariantMap{{"e", "ACCOUNT_UPDATE"}, {"a", QVariantMap{}}});
    for (const OrderListKind list : {OrderListKind::spotOpenOrders, OrderListKind::futuresOpenOrders,
                                     OrderListKind::futuresPositions, OrderListKind::futuresOrderHistory})
        EXPECT_TRUE(orders->list(list)().isEmpty());
}

TEST_F(BinanceUserStreamTest, AnAlgoEventIsOneAlgoRow)
{
    // Binance's documented cancelled take-profit sell, made reduce-only by hand
    // (the example's "R" is false): a take-profit that protects a position.
    const QVariantMap canceled = withOrder(event("ws_algo_update.json"), {{"R", true}});
    const QVariantMap mapped = BinanceService::mapFuturesAlgoFromWs(canceled.value("o").toMap());
    EXPECT_EQ(mapped.value("orderId").toString(), QStringLiteral("2148719"));
    EXPECT_EQ(mapped.value("clientOrderId").toString(), QStringLiteral("Q5xaq5EGKgXXa0fD7fs0Ip"));
    EXPECT_DOUBLE_EQ(mapped.value("takeProfitPrice").toDouble(), 750.0); // reduce-only take-profit
    EXPECT_TRUE(mapped.value("isAlgo").toBool());
    // Without "aid" or "algoId" the order id is "i".
    QVariantMap plain = canceled.value("o").toMap();
    plain.remove("aid");
    plain.insert("i", 55);
    EXPECT_EQ(BinanceService::mapFuturesAlgoFromWs(plain).value("orderId").toInt(), 55);

    ingest(withOrder(canceled, {{"X", "NEW"}}));
    ASSERT_EQ(orders->futuresOpenOrders().size(), 1);
    EXPECT_EQ(orders->futuresOpenOrders().first().value("time").toLongLong(), 1750515742297); // the event's "T"
    ingest(canceled);
    EXPECT_TRUE(orders->futuresOpenOrders().isEmpty());
    EXPECT_EQ(orders->futuresOrderHistory().size(), 1);
}

// An ended protective order takes its price off the position; an ended entry order does not.
TEST_F(BinanceUserStreamTest, AFilledTakeProfitClearsThePositionsTakeProfit)
{
    const QVariantMap
        position{{"symbol", "BTCUSDT"},        {"side", "BUY"},     {"positionSide", "BOTH"}, {"qty", 1.0},
                 {"takeProfitPrice", 70000.0}, {"closePrice", 1.0}, {"leverage", 5.0},        {"margin", 10.0}};
    const QVariantMap takeProfit{{"s", "BTCUSDT"}, {"S", "SELL"},   {"o", "TAKE_PROFIT_MARKET"},
                                 {"q", "1"},       {"sp", "70000"}, {"R", true},
                                 {"ps", "BOTH"},   {"i", 1},        {"c", "tp-1"},
                                 {"X", "NEW"}};
    orders->replaceByAccount(OrderListKind::futuresPositions, kAccount,
                             orders->wsDecorateOrders({position}, kAccount, "Main", "Binance"));
    ingest(QVariantMap{{"e", "ORDER_TRADE_UPDATE"}, {"o", takeProfit}});
    EXPECT_DOUBLE_EQ(orders->futuresPositions().first().value("takeProfitPrice").toDouble(), 70000.0);

    // A plain entry order that fills keeps the position's take-profit.
    ingest(QVariantMap{
        {"e", "ORDER_TRADE_UPDATE"},
        {"o", QVariantMap{
                  {"s", "BTCUSDT"}, {"S", "BUY"}, {"o", "LIMIT"}, {"q", "1"}, {"p", "1"}, {"i", 2}, {"X", "FILLED"}}}});
    EXPECT_DOUBLE_EQ(orders->futuresPositions().first().value("takeProfitPrice").toDouble(), 70000.0);

    QVariantMap filled = takeProfit;
    filled.insert("X", "FILLED");
    ingest(QVariantMap{{"e", "ORDER_TRADE_UPDATE"}, {"o", filled}});
    EXPECT_DOUBLE_EQ(orders->futuresPositions().first().value("takeProfitPrice").toDouble(), 0.0);
}

TEST_F(BinanceUserStreamTest, AccountUpdatesReplaceRemoveAndAddPositions)
{
    const QList<QVariantMap> rest{{{"symbol", "BTCUSDT"},
                                   {"side", "BUY"},
                                   {"positionSide", "BOTH"},
                                   {"qty", 1.0},
                                   {"closePrice", 50000.0},
                                   {"leverage", 10.0},
                                   {"margin", 6000.0},
                                   {"initialMargin", 6000.0},
                                   {"openTime", 1000}},
                                  {{"symbol", "ETHUSDT"},
                                   {"side", "SELL"},
                                   {"positionSide", "BOTH"},
                                   {"qty", 2.0},
                                   {"closePrice", 4000.0},
                                   {"leverage", 5.0},
                                   {"margin", 1200.0}},
                                  {{"symbol", "SOLUSDT"},
                                   {"side", "BUY"},
                                   {"positionSide", "BOTH"},
                                   {"qty", 3.0},
                                   {"closePrice", 10.0},
                                   {"leverage", 2.0},
                                   {"margin", 300.0}}};
    orders->replaceByAccount(OrderListKind::futuresPositions, kAccount,
                             orders->wsDecorateOrders(rest, kAccount, "Main", "Binance"));

    // One-way BTC turns short under the same key ("BTCUSDT|BOTH"), ETH closes (the captured "pa" 0), SOL is not mentioned.
    QVariantMap update = event("ws_account_update.json");
    QVariantMap account = update.value("a").toMap();
    account.insert("P", QVariantList{QVariantMap{{"s", "BTCUSDT"},
                                                 {"pa", "-2"},
                                                 {"ep", "60000"},
                                                 {"mp", "61000"},
                                                 {"up", "-2000"},
                                                 {"mt", "isolated"},
                                                 {"iw", "12000"},
                                                 {"ps", "BOTH"}},
                                     QVariantMap{{"s", "ETHUSDT"},
                                                 {"pa", "0"},
                                                 {"ep", "0"},
                                                 {"up", "0"},
                                                 {"mt", "cross"},
                                                 {"ps", "BOTH"}}});
    update.insert("a", account);
    ingest(update);

    const QList<QVariantMap> rows = orders->futuresPositions();
    ASSERT_EQ(rows.size(), 2);
    QVariantMap btc, sol;
    for (const QVariantMap &row : rows)
        (row.value("symbol").toString() == "BTCUSDT" ? btc : sol) = row;
    EXPECT_EQ(btc.value("side").toString(), QStringLiteral("SELL"));
    EXPECT_DOUBLE_EQ(btc.value("qty").toDouble(), 2.0);
    EXPECT_DOUBLE_EQ(btc.value("leverage").toDouble(), 10.0); // the previous row's
    EXPECT_DOUBLE_EQ(btc.value("margin").toDouble(), 12000.0);
    EXPECT_DOUBLE_EQ(btc.value("closePrice").toDouble(), 50000.0);
    EXPECT_EQ(btc.value("marginType").toString(), QStringLiteral("ISOLATED"));
    EXPECT_EQ(btc.value("marginTypeLabel").toString(), QStringLiteral("Isolated"));
    EXPECT_EQ(btc.value("openTime").toLongLong(), 1000);
    EXPECT_EQ(btc.value("time").toLongLong(), 1564745798938);
    EXPECT_FALSE(btc.contains("initialMargin")); // the stream row replaces the REST row whole
    EXPECT_DOUBLE_EQ(sol.value("qty").toDouble(), 3.0);
    EXPECT_EQ(snapshotRefreshes(), 0); // every row complete

    // A position first seen on the stream lacks its liquidation price: a snapshot is asked for.
    ingest(QVariantMap{{"e", "ACCOUNT_UPDATE"},
                       {"E", 5},
                       {"a", QVariantMap{{"P", QVariantList{QVariantMap{{"s", "XRPUSDT"},
                                                                        {"pa", "100"},
                                                                        {"ep", "0.5"},
                                                                        {"mp", "0.6"},
                                                                        {"up", "10"},
                                                                        {"ps", "LONG"}}}}}}});
    QVariantMap xrp;
    for (const QVariantMap &row : orders->futuresPositions())
        if (row.value("symbol").toString() == "XRPUSDT")
            xrp = row;
    EXPECT_DOUBLE_EQ(xrp.value("closePrice").toDouble(), 0.0);
    EXPECT_DOUBLE_EQ(xrp.value("leverage").toDouble(), 1.0);
    EXPECT_DOUBLE_EQ(xrp.value("margin").toDouble(), 60.0); // the whole notional
    EXPECT_DOUBLE_EQ(xrp.value("pnlRatio").toDouble(), 10.0 / 60.0 * 100.0);
    EXPECT_EQ(xrp.value("openTime").toLongLong(), 5);
    EXPECT_EQ(snapshotRefreshes(), 1);
}

TEST_F(BinanceUserStreamTest, PositionKeys)
{
    EXPECT_EQ(BinanceService::positionKeyOf("", "SELL", "btcusdt"), QStringLiteral("BTCUSDT|SELL"));
    EXPECT_EQ(BinanceService::positionKeyOf("BOTH", "SELL", "BTCUSDT"), QStringLiteral("BTCUSDT|BOTH"));
    EXPECT_EQ(BinanceService::positionKeyOf("long", "SELL", "BTCUSDT"), QStringLiteral("BTCUSDT|BUY"));
    EXPECT_EQ(BinanceService::positionKeyOf("SHORT", "BUY", "BTCUSDT"), QStringLiteral("BTCUSDT|SELL"));
    EXPECT_EQ(BinanceService::resolveMarginType("crossed"), QStringLiteral("CROSS"));
    EXPECT_EQ(BinanceService::resolveMarginType("Portfolio"), QStringLiteral("PORTFOLIO"));
    EXPECT_EQ(BinanceService::resolveMarginType(QVariant()), QString());
}

TEST_F(BinanceUserStreamTest, SpotExecutionReportsFollowTheOrderThroughItsFills)
{
    const QVariantMap placed = event("ws_execution_report.json");
    const auto report = [&placed](const QVariantMap &changes) {
        QVariantMap copy = placed;
        for (auto it = changes.cbegin(); it != changes.cend(); ++it)
            copy.insert(it.key(), it.value());
        return copy;
    };
    ingest(placed, false);
    ASSERT_EQ(orders->spotOpenOrders().size(), 1);
    EXPECT_TRUE(orders->spotTradeHistory().isEmpty());
    EXPECT_DOUBLE_EQ(orders->spotOpenOrders().first().value("quoteQty").toDouble(), 0.1026441);

    // A trade report whose last quantity is 0 adds no trade.
    ingest(report({{"x", "TRADE"}, {"l", "0"}}), false);
    EXPECT_TRUE(orders->spotTradeHistory().isEmpty());

    ingest(report({{"x", "TRADE"}, {"X", "PARTIALLY_FILLED"}, {"l", "0.4"}, {"z", "0.4"}, {"L", "0.1026"}, {"t", 77}}),
           false);
    ASSERT_EQ(orders->spotOpenOrders().size(), 1);
    EXPECT_DOUBLE_EQ(orders->spotOpenOrders().first().value("filledQty").toDouble(), 0.4);
    ASSERT_EQ(orders->spotTradeHistory().size(), 1);

    ingest(report({{"x", "TRADE"},
                   {"X", "FILLED"},
                   {"l", "0.6"},
                   {"z", "1"},
                   {"L", "0.1025"},
                   {"t", 78},
                   {"T", qint64(1499405658700)}}),
           false);
    EXPECT_TRUE(orders->spotOpenOrders().isEmpty());
    ASSERT_EQ(orders->spotOrderHistory().size(), 1);
    // Each fill is its own trade row, keyed by its trade id.
    ASSERT_EQ(orders->spotTradeHistory().size(), 2);
    const auto fill = [&](int tradeId) {
        for (const QVariantMap &row : orders->spotTradeHistory())
            if (row.value("tradeId").toInt() == tradeId)
                return row;
        return QVariantMap();
    };
    EXPECT_DOUBLE_EQ(fill(77).value("qty").toDouble(), 0.4);
    EXPECT_DOUBLE_EQ(fill(77).value("price").toDouble(), 0.1026);
    const QVariantMap lastFill = fill(78);
    EXPECT_EQ(lastFill.value("tradeId").toInt(), 78);
    EXPECT_DOUBLE_EQ(lastFill.value("price").toDouble(), 0.1025);
    EXPECT_DOUBLE_EQ(lastFill.value("quoteQty").toDouble(), 0.6 * 0.1025);
    EXPECT_EQ(lastFill.value("time").toLongLong(), 1499405658700);

    // A cancel goes to the history without a trade.
    ingest(report({{"i", 9}, {"c", "other"}}), false);
    ingest(report({{"i", 9}, {"c", "other"}, {"x", "CANCELED"}, {"X", "CANCELED"}}), false);
    EXPECT_TRUE(orders->spotOpenOrders().isEmpty());
    EXPECT_EQ(orders->spotOrderHistory().size(), 2);
    EXPECT_EQ(orders->spotTradeHistory().size(), 2);

    // The same fill reported again stays one row.
    ingest(report({{"x", "TRADE"}, {"X", "FILLED"}, {"l", "0.6"}, {"z", "1"}, {"L", "0.1025"}, {"t", 78}}), false);
    EXPECT_EQ(orders->spotTradeHistory().size(), 2);
}

TEST_F(BinanceUserStreamTest, SpotStreamRowsTable)
{
    struct Case {
        const char *type;
        const char *stop;
        const char *price;
        const char *quantity;
        const char *quote;
        double takeProfit;
        double stopLoss;
        bool plan;
        double quoteQty;
    };
    for (const Case &c : {Case{"STOP_LOSS_LIMIT", "95", "94", "1", "0", 0.0, 95.0, true, 94.0},
                          Case{"TAKE_PROFIT", "0", "110", "1", "0", 110.0, 0.0, true, 110.0},
                          Case{"MARKET", "0", "0", "2", "0", 0.0, 0.0, false, 0.0},
                          Case{"MARKET", "0", "0", "0", "25", 0.0, 0.0, false, 25.0}}) {
        SCOPED_TRACE(c.type);
        const QVariantMap row = BinanceService::mapSpotOrderFromWs({{"o", c.type},
                                                                    {"P", c.stop},
                                                                    {"p", c.price},
                                                                    {"q", c.quantity},
                                                                    {"Q", c.quote},
                                                                    {"X", "new"},
                                                                    {"S", "buy"}});
        EXPECT_DOUBLE_EQ(row.value("takeProfitPrice").toDouble(), c.takeProfit);
        EXPECT_DOUBLE_EQ(row.value("stopLossPrice").toDouble(), c.stopLoss);
        EXPECT_EQ(row.value("isPlan").toBool(), c.plan);
        EXPECT_DOUBLE_EQ(row.value("quoteQty").toDouble(), c.quoteQty);
        EXPECT_EQ(row.value("status").toString(), QStringLiteral("NEW"));
        EXPECT_EQ(row.value("side").toString(), QStringLiteral("BUY"));
    }
    EXPECT_EQ(BinanceService::mapSpotOrderFromWs({{"o", "stop_loss"}}).value("typeLabel").toString(),
              QStringLiteral("Stop loss market"));
    EXPECT_EQ(BinanceService::mapSpotOrderFromWs({}).value("typeLabel").toString(), QString());
}

// Captured events with values swapped for odd ones (wrong types, huge numbers,
// NaN text, missing keys) go through the whole dispatch: nothing throws past
// the order service, and every row that lands belongs to the account.
TEST_F(BinanceUserStreamTest, MangledEventsNeverBreakTheLists)
{
    const QVariantList odd{QVariant(),
                           QString(),
                           QStringLiteral("abc"),
                           -1,
                           0,
                           1e308,
                           QStringLiteral("1e400"),
                           QStringLiteral("NaN"),
                           true,
                           QVariantList{},
                           QVariantMap{},
                           std::numeric_limits<qint64>::max(),
                           QStringLiteral("18446744073709551616"),
                           QStringLiteral("-0")};
    std::mt19937 random(20261217);
    std::function<QVariant(const QVariant &)> mangle = [&](const QVariant &value) -> QVariant {
        if (value.typeId() == QMetaType::QVariantMap) {
            QVariantMap map = value.toMap();
            for (const QString &key : map.keys()) {
                const unsigned roll = random() % 10;
                if (roll == 0)
                    map.remove(key);
                else if (roll < 4)
                    map.insert(key, mangle(map.value(key)));
            }
            return map;
        }
        if (value.typeId() == QMetaType::QVariantList) {
            QVariantList list = value.toList();
            for (QVariant &item : list)
                item = mangle(item);
            return list;
        }
        return random() % 2 ? odd.value(random() % odd.size()) : value;
    };
    DebugCapture quiet;
    for (const char *name : {"ws_order_trade_update.json", "ws_algo_update.json", "ws_account_update.json",
                             "ws_execution_report.json", "ws_outbound_account_position.json"}) {
        const QVariantMap original = event(QLatin1String(name));
        for (int round = 0; round < 200; ++round) {
            const QVariant mangled = mangle(original);
            for (const bool futures : {true, false}) {
                ingest(mangled, futures);
                binance->parseUserBalanceList(mangled);
            }
        }
    }
    for (const OrderListKind list :
         {OrderListKind::spotOpenOrders, OrderListKind::spotOrderHistory, OrderListKind::spotTradeHistory,
          OrderListKind::futuresPositions, OrderListKind::futuresOpenOrders, OrderListKind::futuresOrderHistory})
        for (const QVariantMap &row : orders->list(list)())
            EXPECT_EQ(row.value("accountKey").toString(), kAccount);
}

} // namespace
