#include "core/net/gzip_codec.h"
#include "core/orders/service/order_service.h"
#include "framework/random_source.h"
#include "tests/exchanges/htx/htx_documented_rows.h"
#include "tests/exchanges/htx/htx_test_support.h"

namespace {

using namespace htx_test;

// HTX user-socket pushes applied through the real order service's stream
// entry points.
class HtxUserStreamTest : public HtxHarness {
protected:
    void SetUp() override
    {
        HtxHarness::SetUp();
        auto &locator = ServiceLocator::instance();
        accounts = registerAccount();
        orders = &locator.put<OrderService>(std::make_unique<OrderService>());
    }

    // A push as the socket delivers it: gzip bytes on the futures socket,
    // text on the spot v2 socket, through the order service's entry point.
    void pushFutures(const QJsonObject &frame)
    {
        orders->ingestUserWsEvent(kAccount, GzipCodec::compress(QJsonDocument(frame).toJson(QJsonDocument::Compact)),
                                  true, QStringLiteral("HTX"));
    }
    void pushSpot(const QString &name)
    {
        orders->ingestUserWsEvent(kAccount, QString::fromUtf8(payload(name)), false, QStringLiteral("HTX"));
    }
    void pushSpot(const QJsonObject &push)
    {
        orders->ingestUserWsEvent(kAccount, QString::fromUtf8(QJsonDocument(push).toJson(QJsonDocument::Compact)),
                                  false, QStringLiteral("HTX"));
    }
    QList<QVariantMap> rows(OrderListKind kind) const { return orders->list(kind).value(); }

    static QJsonObject withFill(QJsonObject frame, int status, double filled)
    {
        frame.insert("status", status);
        frame.insert("trade_volume", filled);
        return frame;
    }

    inline static const QString kAccount = QStringLiteral("id:7");
    FakeAccountCache *accounts = nullptr;
    OrderService *orders = nullptr;
};

TEST_F(HtxUserStreamTest, PositionPushesMergeBySymbolAndSideAndSwitchTheTpSlPoll)
{
    DebugCapture debug;
    pushFutures(payloadObject("ws_futures_auth.json")); // not a notification: nothing
    pushFutures(htx_rows::crossPositionPushOfTheTests());
    ASSERT_EQ(rows(OrderListKind::futuresPositions).size(), 1);
    const QVariantMap position = rows(OrderListKind::futuresPositions).first();
    EXPECT_EQ(position.value("symbol").toString(), QStringLiteral("BTC-USDT"));
    EXPECT_EQ(position.value("positionSide").toString(), QStringLiteral("LONG"));
    EXPECT_DOUBLE_EQ(position.value("qty").toDouble(), 3);
    EXPECT_EQ(position.value("accountKey").toString(), kAccount);
    EXPECT_EQ(position.value("platform").toString(), QStringLiteral("HTX"));
    EXPECT_TRUE(htx->isTpSlPollActive(kAccount));

    // A push for another contract keeps the first; a zero volume removes
    // only its own row (the topic in capitals still counts).
    QJsonObject eth = htx_rows::crossPositionPushOfTheTests();
    QJsonArray data = eth.value("data").toArray();
    QJsonObject ethRow = data[0].toObject();
    ethRow.insert("contract_code", "ETH-USDT");
    ethRow.insert("direction", "sell");
    eth.insert("data", QJsonArray{ethRow});
    pushFutures(eth);
    EXPECT_EQ(rows(OrderListKind::futuresPositions).size(), 2);
    pushFutures(htx_rows::crossPositionClosedPushOfTheTests());
    ASSERT_EQ(rows(OrderListKind::futuresPositions).size(), 1);
    EXPECT_EQ(rows(OrderListKind::futuresPositions).first().value("symbol").toString(), QStringLiteral("ETH-USDT"));
    EXPECT_TRUE(htx->isTpSlPollActive(kAccount));
    ethRow.insert("volume", 0);
    eth.insert("data", QJsonArray{ethRow});
    pushFutures(eth);
    EXPECT_TRUE(rows(OrderListKind::futuresPositions).isEmpty());
    EXPECT_FALSE(htx->isTpSlPollActive(kAccount));
    EXPECT_FALSE(debug.contains(QStringLiteral("处理用户 WS 事件失败")));
}

// Position pushes carry each contract's leverage, also the one that empties
// a position: the order service tells it for the account.
TEST_F(HtxUserStreamTest, PositionPushesTellEachContractsLeverage)
{
    QList<SymbolLeverage> told;
    const Subscription listening = orders->symbolLeverageStream().listen(
        [&](const SymbolLeverage &change) { told << change; });
    pushFutures(htx_rows::crossPositionPushOfTheTests());
    pushFutures(htx_rows::crossPositionClosedPushOfTheTests());
    ASSERT_EQ(told.size(), 2);
    for (const SymbolLeverage &change : told) {
        EXPECT_EQ(change.accountKey, kAccount);
        EXPECT_EQ(change.symbol, QStringLiteral("BTC-USDT"));
        EXPECT_DOUBLE_EQ(change.leverage, 10);
    }
}

TEST_F(HtxUserStreamTest, OrderPushesMovePositionsByTheirFillGrowthOnly)
{
    pushFutures(htx_rows::crossPositionPushOfTheTests()); // LONG 3 contracts
    const QJsonObject closing = htx_rows::crossOrderPushOfTheTests();

    // A close order filled 2 of 5: still open, the position shrinks to 1.
    pushFutures(closing);
    ASSERT_EQ(rows(OrderListKind::futuresOpenOrders).size(), 1);
    EXPECT_EQ(rows(OrderListKind::futuresOpenOrders).first().value("orderId").toString(),
              QStringLiteral("784118017750929410"));
    EXPECT_DOUBLE_EQ(rows(OrderListKind::futuresPositions).first().value("qty").toDouble(), 1);
    // The same cumulative fill pushed again moves nothing.
    pushFutures(closing);
    EXPECT_DOUBLE_EQ(rows(OrderListKind::futuresPositions).first().value("qty").toDouble(), 1);
    // Filled (code 6): the order leaves the open list for the history and the
    // one more contract closes the position.
    pushFutures(withFill(closing, 6, 3));
    EXPECT_TRUE(rows(OrderListKind::futuresOpenOrders).isEmpty());
    ASSERT_EQ(rows(OrderListKind::futuresOrderHistory).size(), 1);
    EXPECT_EQ(rows(OrderListKind::futuresOrderHistory).first().value("status").toString(), QStringLiteral("FILLED"));
    EXPECT_TRUE(rows(OrderListKind::futuresPositions).isEmpty());
    // Partially filled, then canceled (code 5): final as well.
    QJsonObject partial = withFill(closing, 5, 1);
    partial.insert("order_id", 6);
    partial.insert("order_id_str", "6");
    pushFutures(partial);
    EXPECT_TRUE(rows(OrderListKind::futuresOpenOrders).isEmpty());
    EXPECT_EQ(rows(OrderListKind::futuresOrderHistory).size(), 2);

    // An opening fill without a position creates one at the trade price.
    QJsonObject opening = htx_rows::crossOrderPushOfTheTests();
    opening.insert("order_id", 5);
    opening.insert("order_id_str", "5");
    opening.insert("offset", "open");
    opening.insert("direction", "sell");
    pushFutures(withFill(opening, 4, 0.4));
    ASSERT_EQ(rows(OrderListKind::futuresPositions).size(), 1);
    const QVariantMap created = rows(OrderListKind::futuresPositions).first();
    EXPECT_EQ(created.value("positionSide").toString(), QStringLiteral("SHORT"));
    EXPECT_EQ(created.value("side").toString(), QStringLiteral("SELL"));
    EXPECT_DOUBLE_EQ(created.value("qty").toDouble(), 1);
    EXPECT_DOUBLE_EQ(created.value("openAvgPrice").toDouble(), 48000);
    EXPECT_EQ(created.value("qtyUnit").toString(), QStringLiteral("contract"));
}

TEST_F(HtxUserStreamTest, TriggerPushesStayOpenUntilTriggeredAndAreNotTpSlForARelationOfMinusOne)
{
    // HTX's documented push: a trigger order placed (2, the event "order"), waiting.
    QJsonObject trigger = payloadObject("ws_trigger_order_cross.json");
    pushFutures(trigger);
    ASSERT_EQ(rows(OrderListKind::futuresOpenOrders).size(), 1);
    const QVariantMap open = rows(OrderListKind::futuresOpenOrders).first();
    EXPECT_EQ(open.value("status").toString(), QStringLiteral("NEW"));
    EXPECT_EQ(open.value("algoSubType").toString(), QStringLiteral("TRIGGER"));
    EXPECT_FALSE(open.value("isTpSl").toBool());

    struct Case {
        bool trigger;
        const char *status;
        const char *raw;
        bool keep;
    };
    for (const Case &c : {Case{false, "X", R"({"status":5})", false}, Case{false, "X", R"({"status":3})", true},
                          Case{true, "X", R"({"status":1})", true}, Case{true, "X", R"({"status":3})", false},
                          Case{true, "X", R"({"status":11,"tpsl_order_type":"tp"})", false},
                          Case{true, "X", R"({"status":12,"tpsl_order_type":"tp"})", false},
                          Case{false, "FILLED", R"({"status":3})", false}, Case{true, "NEW", R"({"status":4})", true},
                          Case{false, "PARTIALLY_CANCELED", R"({"status":5})", false}}) {
        SCOPED_TRACE(c.raw);
        EXPECT_EQ(HtxService::shouldKeepInOpenOrdersFromWs(c.trigger, QLatin1String(c.status),
                                                           QJsonDocument::fromJson(c.raw).toVariant().toMap()),
                  c.keep);
    }

    // Triggered: HTX pushes its 4 with the event "trigger_success".
    QJsonArray data = trigger.value("data").toArray();
    QJsonObject triggered = data[0].toObject();
    triggered.insert("status", 4);
    trigger.insert("event", "trigger_success");
    trigger.insert("data", QJsonArray{triggered});
    pushFutures(trigger);
    EXPECT_TRUE(rows(OrderListKind::futuresOpenOrders).isEmpty());
    EXPECT_EQ(rows(OrderListKind::futuresOrderHistory).first().value("status").toString(), QStringLiteral("TRIGGERED"));
}

TEST_F(HtxUserStreamTest, SpotPushesMoveOrdersToTheHistoryAndFillsToTheTrades)
{
    // HTX's documented creation: a sell-limit of 2 at 77, order 27163533; the
    // side is read from the type, the push naming none.
    pushSpot(QStringLiteral("ws_spot_orders_creation.json"));
    ASSERT_EQ(rows(OrderListKind::spotOpenOrders).size(), 1);
    const QVariantMap open = rows(OrderListKind::spotOpenOrders).first();
    EXPECT_EQ(open.value("side").toString(), QStringLiteral("SELL"));
    EXPECT_EQ(open.value("type").toString(), QStringLiteral("SELL-LIMIT"));
    EXPECT_EQ(open.value("status").toString(), QStringLiteral("SUBMITTED"));
    EXPECT_EQ(open.value("statusLabel").toString(), QStringLiteral("Unfilled"));
    EXPECT_DOUBLE_EQ(open.value("qty").toDouble(), 2);
    EXPECT_TRUE(rows(OrderListKind::spotTradeHistory).isEmpty()); // no fill quantity yet

    // The documented fill (1.0131578947368421 at 76) names order 27163536: it
    // is given the created order's id by hand.
    pushSpot(htx_rows::spotOrderPushWith(QStringLiteral("ws_spot_orders_trade.json"), {{"orderId", 27163533}}));
    EXPECT_TRUE(rows(OrderListKind::spotOpenOrders).isEmpty());
    ASSERT_EQ(rows(OrderListKind::spotOrderHistory).size(), 1);
    EXPECT_EQ(rows(OrderListKind::spotOrderHistory).first().value("statusLabel").toString(), QStringLiteral("Filled"));
    ASSERT_EQ(rows(OrderListKind::spotTradeHistory).size(), 1);
    EXPECT_DOUBLE_EQ(rows(OrderListKind::spotTradeHistory).first().value("quoteQty").toDouble(),
                     76 * 1.0131578947368421);

    // "partial-canceled" is final; a stop-limit type is a plan order.
    pushSpot(htx_rows::spotPartialCancelOfTheTests());
    const QVariantMap canceled = rows(OrderListKind::spotOrderHistory).first().value("orderId").toString() == "27224"
                                     ? rows(OrderListKind::spotOrderHistory).first()
                                     : rows(OrderListKind::spotOrderHistory).last();
    EXPECT_EQ(canceled.value("status").toString(), QStringLiteral("PARTIAL_CANCELED"));
    EXPECT_EQ(canceled.value("statusLabel").toString(), QStringLiteral("PARTIAL_CANCELED"));
    EXPECT_TRUE(canceled.value("isPlan").toBool());
    EXPECT_EQ(canceled.value("typeLabel").toString(), QStringLiteral("Conditional limit order"));
    EXPECT_EQ(canceled.value("side").toString(), QStringLiteral("BUY")); // from its own type field

    pushSpot(QStringLiteral("ws_spot_trade_clearing.json"));
    EXPECT_EQ(rows(OrderListKind::spotOrderHistory).size(), 2);
    ASSERT_EQ(rows(OrderListKind::spotTradeHistory).size(), 2);
    QVariantMap clearing;
    for (const QVariantMap &trade : rows(OrderListKind::spotTradeHistory))
        if (trade.value("orderId").toString() == QLatin1String("99998888"))
            clearing = trade;
    EXPECT_DOUBLE_EQ(clearing.value("quoteQty").toDouble(), 9999.99 * 0.96);
    EXPECT_DOUBLE_EQ(clearing.value("fee").toDouble(), 19.88);
    EXPECT_EQ(clearing.value("feeAsset").toString(), QStringLiteral("btc"));

    // Account and ping frames change nothing.
    pushSpot(QStringLiteral("ws_spot_accounts_update.json"));
    pushSpot(QStringLiteral("ws_spot_ping.json"));
    EXPECT_EQ(rows(OrderListKind::spotTradeHistory).size(), 2);
}

// Pushes come from outside: mutated documented messages (fields dropped,
// retyped, nested wrongly) and random bytes, raw and gzipped, go through both
// user-stream mappings and the balance reader without a failure escaping.
TEST_F(HtxUserStreamTest, MalformedAndRandomPushesNeverEscapeTheHandlers)
{
    DebugCapture debug;
    SeededRandomSource random(43);
    const QStringList futures{"ws_positions_cross.json", "ws_orders_cross.json", "ws_trigger_order_cross.json",
                              "ws_accounts_unify.json"};
    const QStringList spot{"ws_spot_orders_creation.json", "ws_spot_orders_trade.json",
                           "ws_spot_orders_cancellation.json", "ws_spot_trade_clearing.json",
                           "ws_spot_accounts_update.json"};
    const QList<QJsonValue> odd{QJsonValue(),
                                QJsonValue("x"),
                                QJsonValue(-1e300),
                                QJsonValue(QJsonArray{1, "2"}),
                                QJsonValue(QJsonObject{{"data", QJsonArray{}}}),
                                QJsonValue(9.2e18),
                                QJsonValue(true)};
    const auto mutate = [&](QJsonObject object, auto &self, int depth) -> QJsonObject {
        for (const QString &key : object.keys()) {
            const quint64 roll = random.next64() % 6;
            if (roll == 0)
                object.remove(key);
            else if (roll == 1)
                object.insert(key, odd[int(random.next64() % odd.size())]);
            else if (depth < 3 && object.value(key).isObject())
                object.insert(key, self(object.value(key).toObject(), self, depth + 1));
            else if (depth < 3 && object.value(key).isArray() && !object.value(key).toArray().isEmpty()
                     && object.value(key).toArray().first().isObject())
                object.insert(key, QJsonArray{self(object.value(key).toArray().first().toObject(), self, depth + 1)});
        }
        return object;
    };
    for (int round = 0; round < 200; ++round) {
        const bool isFutures = round % 2 == 0;
        const QString name = (isFutures ? futures : spot)[round / 2 % 4];
        const QByteArray mutated = QJsonDocument(mutate(payloadObject(name), mutate, 0)).toJson(QJsonDocument::Compact);
        const QByteArray noise = random.bytes(int(random.next64() % 64));
        for (const QVariant &frame : {QVariant(GzipCodec::compress(mutated)), QVariant(QString::fromUtf8(mutated)),
                                      QVariant(noise), QVariant(GzipCodec::compress(noise))}) {
            orders->ingestUserWsEvent(kAccount, frame, isFutures, QStringLiteral("HTX"));
            htx->parseUserBalanceList(frame);
        }
    }
    EXPECT_FALSE(debug.contains(QStringLiteral("处理用户 WS 事件失败")));
}

} // namespace
