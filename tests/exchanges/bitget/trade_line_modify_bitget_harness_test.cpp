// Bitget drags end to end: the modification entry, the real order service and
// Bitget connector, and the harness standing in for Bitget, checking the
// signed bytes Bitget receives.
#include "core/orders/modify/trade_line_modifier.h"
#include "tests/exchanges/bitget/bitget_test_support.h"

#include "core/orders/modify/trade_line_modify_entry.h"
#include "core/orders/modify/trade_line_modify_paths.h"
#include "core/orders/service/order_service.h"
#include "tests/core/orders/order_test_support.h"

#include <QRegularExpression>

namespace {

using namespace bitget_test;

const QString kModifyOrder = QStringLiteral("/api/v2/mix/order/modify-order");
const QString kCancelReplace = QStringLiteral("/api/v2/spot/trade/cancel-replace-order");
const QString kAccountKey = QStringLiteral("id:1");

QByteArray ok(const QByteArray &data)
{
    return R"({"code":"00000","msg":"success","requestTime":1700000000000,"data":)" + data + "}";
}

// The body with its generated "newClientOid" replaced by a marker.
QByteArray withoutNewClientOid(const QByteArray &body, const QString &prefix)
{
    QString text = QString::fromUtf8(body);
    text.replace(QRegularExpression(QStringLiteral("\"newClientOid\":\"%1\\d+_\\d+\"").arg(prefix)),
                 QStringLiteral("\"newClientOid\":\"<new>\""));
    return text.toUtf8();
}

class BitgetModifyHarnessTest : public BitgetHarness {
protected:
    void SetUp() override
    {
        BitgetHarness::SetUp();
        auto &cache = static_cast<FakeAccountCache &>(
            ServiceLocator::instance().put<AccountCache, FakeAccountCache>(std::make_unique<FakeAccountCache>()));
        cache.accounts.set({{{"id", "1"},
                             {"platform", "Bitget"},
                             {"apiKey", kApiKey},
                             {"apiSecret", kApiSecret},
                             {"apiPassphrase", kPassphrase}}});
        service = &ServiceLocator::instance().put<OrderService>(std::make_unique<OrderService>());
    }

    QVariantMap futuresLimitOrder() const
    {
        return {{"platform", "Bitget"},
                {"accountKey", kAccountKey},
                {"symbol", "BTCUSDT"},
                {"orderId", "1098725683981475840"},
                {"clientOrderId", "cid-1"},
                {"productType", "USDT-FUTURES"},
                {"marginCoin", "USDT"},
                {"type", "LIMIT"},
                {"side", "BUY"},
                {"positionSide", "LONG"},
                {"price", "27000"},
                {"qty", "0.5"},
                {"takeProfitPrice", "29000"},
                {"stopLossPrice", "26000"}};
    }

    // A limit drag as the limit entry hands it to the fast paths.
    static TradeLineLimitModifyContext limitDrag(const QVariantMap &row, double newPrice, bool futures, double quantity)
    {
        TradeLineLimitModifyContext context;
        context.accountKey = kAccountKey;
        context.row = row;
        context.newPrice = newPrice;
        context.isFutures = futures;
        context.symbol = QStringLiteral("BTCUSDT");
        context.platform = QStringLiteral("Bitget");
        context.platformUpper = QStringLiteral("BITGET");
        context.quantity = quantity;
        return context;
    }

    OrderService *service = nullptr;
};

TEST_F(BitgetModifyHarnessTest, ATakeProfitDragAmendsTheOrdersPresetLevels)
{
    rest.route("POST", kModifyOrder,
               ScriptedHttpReply::json(ok(R"({"orderId":"1098725683981475840","clientOid":"cid-1"})")));
    service->futuresOpenOrders.set({futuresLimitOrder()});
    const OrderResult result = run(TradeLineModifyEntry::modifyTpSlPriceByAccountKey(*service, kAccountKey, true, false,
                                                                                     true, futuresLimitOrder(), 29500));
    ASSERT_TRUE(result.success) << result.message.value_or(QString()).toStdString();
    const QList<RecordedHttpRequest> posts = requestsTo(kModifyOrder);
    ASSERT_EQ(posts.size(), 1);
    EXPECT_TRUE(hasValidSignature(posts[0]));
    EXPECT_EQ(withoutNewClientOid(posts[0].body, "lm_mod_"),
              R"({"marginCoin":"USDT","newClientOid":"<new>","newPresetStopLossPrice":"26000",)"
              R"("newPresetStopSurplusPrice":"29500","orderId":"1098725683981475840","productType":"USDT-FUTURES",)"
              R"("symbol":"BTCUSDT"})");
    const QVariantMap row = service->futuresOpenOrders.value().first();
    EXPECT_EQ(row.value("takeProfitPrice").toDouble(), 29500.0);
    EXPECT_EQ(row.value("stopLossPrice").toDouble(), 26000.0);
    EXPECT_TRUE(row.value("__localOptimisticAmend").toBool());
}

TEST_F(BitgetModifyHarnessTest, ALimitDragMovesTheOrderUnderANewClientId)
{
    rest.route("POST", kModifyOrder, ScriptedHttpReply::json(ok(R"({"orderId":"","clientOid":""})")));
    service->futuresOpenOrders.set({futuresLimitOrder()});
    const TradeLineFastPathResult taken = run(
        TradeLineModifiers::of("Bitget")->tryFastModify(limitDrag(futuresLimitOrder(), 27100, true, 0.5)));
    ASSERT_TRUE(taken.handled);
    ASSERT_TRUE(taken.result->success) << taken.result->message.value_or(QString()).toStdString();
    const QList<RecordedHttpRequest> posts = requestsTo(kModifyOrder);
    ASSERT_EQ(posts.size(), 1);
    EXPECT_TRUE(hasValidSignature(posts[0]));
    EXPECT_EQ(withoutNewClientOid(posts[0].body, "lm_mod_"),
              R"({"marginCoin":"USDT","newClientOid":"<new>","newPresetStopLossPrice":"26000",)"
              R"("newPresetStopSurplusPrice":"29000","newPrice":"27100","newSize":"0.5",)"
              R"("orderId":"1098725683981475840","productType":"USDT-FUTURES","symbol":"BTCUSDT"})");
    const QString newClientOid =
        QJsonDocument::fromJson(posts[0].body).object().value(QStringLiteral("newClientOid")).toString();
    ASSERT_EQ(service->futuresOpenOrders.value().size(), 1);
    const QVariantMap row = service->futuresOpenOrders.value().first();
    EXPECT_EQ(row.value("clientOrderId").toString(), newClientOid);
    EXPECT_EQ(row.value("orderId").toString(), QString());
    EXPECT_EQ(row.value("price").toDouble(), 27100.0);
}

TEST_F(BitgetModifyHarnessTest, ASpotLimitDragIsOneCancelReplaceOnThePriceGrid)
{
    rest.route("POST", kCancelReplace,
               ScriptedHttpReply::json(ok(R"({"orderId":"902","clientOid":"n902","success":"success","msg":""})")));
    const QVariantMap order{{"platform", "Bitget"}, {"accountKey", kAccountKey},   {"symbol", "BTCUSDT"},
                            {"orderId", "901"},     {"clientOrderId", "c901"},     {"side", "BUY"},
                            {"type", "LIMIT"},      {"price", "60000.25"},         {"qty", "0.5"},
                            {"executedQty", "0.2"}, {"takeProfitPrice", "65000.5"}};
    service->spotOpenOrders.set({order});
    const TradeLineFastPathResult taken = run(
        TradeLineModifiers::of("Bitget")->tryFastModify(limitDrag(order, 60010.123, false, 0.5)));
    ASSERT_TRUE(taken.handled);
    ASSERT_TRUE(taken.result->success) << taken.result->message.value_or(QString()).toStdString();
    const QList<RecordedHttpRequest> posts = requestsTo(kCancelReplace);
    ASSERT_EQ(posts.size(), 1);
    EXPECT_TRUE(hasValidSignature(posts[0]));
    // Rounded up to the grid (away from 60000.25) and sized by what is left of the order.
    EXPECT_EQ(withoutNewClientOid(posts[0].body, "lm_spot_mod_"),
              R"({"newClientOid":"<new>","orderId":"901","presetTakeProfitPrice":"65000.5","price":"60010.13",)"
              R"("size":"0.3","symbol":"BTCUSDT"})");
    const QVariantMap row = service->spotOpenOrders.value().first();
    EXPECT_EQ(row.value("orderId").toString(), QStringLiteral("902"));
    EXPECT_EQ(row.value("price").toDouble(), 60010.13);
    EXPECT_EQ(row.value("qty").toDouble(), 0.3);
}

// A position's stop-loss that Bitget will not amend is cancelled and placed
// again; when the new one is refused after the cancel, the old one goes back
// at its own trigger, once, so the position keeps its stop.
TEST_F(BitgetModifyHarnessTest, ARefusedStopLossReplacementPutsTheOldStopBackOnce)
{
    const QString tpslOrder = QStringLiteral("/api/v2/mix/order/place-tpsl-order");
    const QString cancelPlan = QStringLiteral("/api/v2/mix/order/cancel-plan-order");
    const QByteArray refused =
        R"({"code":"40808","msg":"Parameter verification exception triggerPrice","requestTime":1700000000000,"data":null})";
    struct Case {
        const char *name;
        QList<ScriptedHttpReply> placements;
        const char *code;
    };
    const QList<Case> cases = {
        {"restored",
         {ScriptedHttpReply::json(refused, 400), ScriptedHttpReply::json(ok(R"({"orderId":"43","clientOid":"n43"})"))},
         "move-refused-original-restored"},
        {"restore refused", {ScriptedHttpReply::json(refused, 400)}, "move-refused-original-lost"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        rest.clearRequests();
        rest.route("POST", QStringLiteral("/api/v2/mix/order/modify-tpsl-order"),
                   ScriptedHttpReply::json(refused, 400));
        rest.route("POST", cancelPlan,
                   ScriptedHttpReply::json(
                       ok(R"({"successList":[{"orderId":"42","clientOid":"plan-1"}],"failureList":[]})")));
        rest.route("GET", QStringLiteral("/api/v2/mix/order/orders-plan-pending"),
                   ScriptedHttpReply::json(ok(R"({"entrustedList":[],"endId":null})")));
        rest.route("POST", tpslOrder, c.placements);
        const QVariantMap stop{{"platform", "Bitget"},
                               {"accountKey", kAccountKey},
                               {"symbol", "BTCUSDT"},
                               {"orderId", "42"},
                               {"clientOrderId", "plan-1"},
                               {"isPlan", true},
                               {"isAlgo", true},
                               {"planType", "pos_loss"},
                               {"productType", "USDT-FUTURES"},
                               {"marginCoin", "USDT"},
                               {"side", "SELL"},
                               {"positionSide", "LONG"},
                               {"type", "STOP_MARKET"},
                               {"triggerPrice", "26000"},
                               {"stopLossPrice", "26000"},
                               {"reduceOnly", true},
                               {"qty", "0.5"}};
        const QVariantMap position{{"platform", "Bitget"},         {"accountKey", kAccountKey},
                                   {"symbol", "BTCUSDT"},          {"side", "BUY"},
                                   {"positionSide", "LONG"},       {"qty", "0.5"},
                                   {"stopLossPrice", "26000"},     {"currentPrice", "27000"},
                                   {"productType", "USDT-FUTURES"}};
        service->futuresOpenOrders.set({stop});
        service->futuresPositions.set({position});

        const OrderResult result = run(TradeLineModifyEntry::modifyTpSlPriceByAccountKey(*service, kAccountKey, true,
                                                                                         true, false, position, 25500));
        EXPECT_FALSE(result.success);
        EXPECT_EQ(result.code(), QLatin1String(c.code)) << result.message.value_or(QString()).toStdString();
        EXPECT_EQ(requestsTo("POST", cancelPlan).size(), 1);
        const QList<RecordedHttpRequest> placed = requestsTo("POST", tpslOrder);
        ASSERT_EQ(placed.size(), 2);
        const QJsonObject moved = QJsonDocument::fromJson(placed[0].body).object();
        const QJsonObject original = QJsonDocument::fromJson(placed[1].body).object();
        EXPECT_TRUE(hasValidSignature(placed[1]));
        EXPECT_EQ(moved.value("triggerPrice").toString(), QStringLiteral("25500"));
        EXPECT_EQ(original.value("triggerPrice").toString(), QStringLiteral("26000"));
        EXPECT_EQ(original.value("planType").toString(), moved.value("planType").toString());
        EXPECT_EQ(original.value("holdSide").toString(), QStringLiteral("long"));
        EXPECT_EQ(original.value("size").toString(), moved.value("size").toString());
        EXPECT_NE(original.value("clientOid").toString(), moved.value("clientOid").toString());
    }
}

// A modify or cancel-replace whose answer was cut off may have been made: it
// is never sent again, and Bitget's record of the order under the new client
// id it carried settles it (the documented record is at 60000.5: a drag to
// that price was made, one to another was not).
TEST_F(BitgetModifyHarnessTest, ACutPriceChangeIsSettledByTheOrderUnderItsNewClientId)
{
    struct Case {
        const char *name;
        bool futures;
        double newPrice;
        bool changed;
    };
    const Case cases[] = {
        {"futures, read at the new price", true, 60000.5, true},
        {"futures, read at the old price", true, 60100.5, false},
        {"spot, read at the new price", false, 60000.5, true},
        {"spot, read at the old price", false, 60100.5, false},
    };
    rest.route("POST", kModifyOrder, ScriptedHttpReply::drop());
    rest.route("POST", kCancelReplace, ScriptedHttpReply::drop());
    // The futures order read back is the dragged one, still open at 60000.5.
    rest.route("GET", QStringLiteral("/api/v2/mix/order/detail"),
               ScriptedHttpReply::json(orderDetailWith({{"state", "live"}, {"price", "60000.5"}})));
    // The spot order read back is the dragged one too, open at 60000.5.
    rest.route("GET", QStringLiteral("/api/v2/spot/trade/orderInfo"),
               ScriptedHttpReply::json(openSpotLimitOrderInfo()));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        rest.clearRequests();
        QVariantMap order = futuresLimitOrder();
        if (!c.futures) {
            order.remove("productType");
            order.remove("marginCoin");
            order.remove("positionSide");
        }
        order.insert("price", "60050.5");
        const TradeLineFastPathResult taken = run(
            TradeLineModifiers::of("Bitget")->tryFastModify(limitDrag(order, c.newPrice, c.futures, 0.5)));
        ASSERT_TRUE(taken.handled && taken.result);
        const OrderResult &result = *taken.result;
        EXPECT_EQ(result.success, c.changed) << result.message.value_or(QString()).toStdString();
        EXPECT_FALSE(result.isOutcomeUnknown());
        EXPECT_TRUE(result.raw.value_or(QVariantMap()).value("outcomeReconciled").toBool());
        const QList<RecordedHttpRequest> changes = requestsTo(c.futures ? kModifyOrder : kCancelReplace);
        ASSERT_EQ(changes.size(), 1);
        const QString newClientOid =
            QJsonDocument::fromJson(changes[0].body).object().value(QStringLiteral("newClientOid")).toString();
        const QList<RecordedHttpRequest> reads = requestsTo("GET",
                                                            c.futures ? QStringLiteral("/api/v2/mix/order/detail")
                                                                      : QStringLiteral("/api/v2/spot/trade/orderInfo"));
        ASSERT_EQ(reads.size(), 1);
        EXPECT_TRUE(hasValidSignature(reads[0]));
        EXPECT_FALSE(newClientOid.isEmpty());
        EXPECT_EQ(reads[0].query().queryItemValue(QStringLiteral("clientOid")), newClientOid);
    }
}

} // namespace
