// OKX drags end to end: the order service, the modification paths and the
// OKX connector against the harness's REST and socket servers speaking
// OKX's documented messages ("amend-algos" over REST, "amend-order" on the
// logged-in private socket).
#include "tests/exchanges/okx/okx_test_support.h"

#include "core/orders/modify/trade_line_modify_entry.h"
#include "core/orders/service/order_row_prices.h"
#include "exchanges/okx/modify/okx_trade_line_modify.h"
#include "exchanges/okx/modify/okx_trade_line_modify_spot.h"
#include "exchanges/okx/orders/okx_amendments.h"
#include "exchanges/okx/orders/okx_futures_adapter.h"
#include "tests/core/orders/order_test_support.h"

namespace {

using namespace okx_test;
using testing_support::runTask;

class OkxTradeLineHarnessTest : public OkxHarness {
protected:
    void SetUp() override
    {
        OkxHarness::SetUp();
        auto &locator = ServiceLocator::instance();
        cache = static_cast<FakeAccountCache *>(
            &locator.put<AccountCache, FakeAccountCache>(std::make_unique<FakeAccountCache>()));
        cache->accounts.set({{{"id", "1"},
                              {"platform", "OKX"},
                              {"apiKey", kApiKey},
                              {"apiSecret", kApiSecret},
                              {"apiPassphrase", kPassphrase}}});
        orders = &locator.put<OrderService>(std::make_unique<OrderService>());
        answerLogins();
        ws.addResponder([this](const RecordedWsFrame &frame) -> QList<ScriptedWsFrame> {
            if (!isOp(frame, "amend-order"))
                return {};
            const QJsonObject request = frame.json();
            const bool ok = !refusePrice;
            return {ScriptedWsFrame::json(QJsonObject{
                {"id", request.value("id")},
                {"op", "amend-order"},
                {"code", ok ? "0" : "1"},
                {"msg", ""},
                {"data", QJsonArray{QJsonObject{{"ordId", "456"},
                                                {"clOrdId", ""},
                                                {"reqId", ""},
                                                {"sCode", ok ? "0" : "51006"},
                                                {"sMsg", ok ? "" : "Order price is not within the price limit"}}}}})};
        });
    }

    // The refreshes an accepted change starts run detached: their HTTP answers
    // arrive before the services go.
    void TearDown() override
    {
        testing_support::waitUntil([] { return false; }, std::chrono::milliseconds(300));
        OkxHarness::TearDown();
    }

    OrderAccount account() const
    {
        return {QStringLiteral("OKX"), SecretText(kApiKey), SecretText(kApiSecret), SecretText(kPassphrase), kKey};
    }

    TradeLineLimitModifyContext priceDrag(const QVariantMap &row, double newPrice) const
    {
        TradeLineLimitModifyContext context;
        context.accountKey = kKey;
        context.account = cache->accounts.value().first();
        context.row = row;
        context.newPrice = newPrice;
        context.isFutures = true;
        context.symbol = row.value("symbol").toString();
        context.platform = QStringLiteral("OKX");
        context.platformUpper = QStringLiteral("OKX");
        context.isLimitLike = true;
        return context;
    }

    inline static const QString kKey = QStringLiteral("id:1");
    FakeAccountCache *cache = nullptr;
    OrderService *orders = nullptr;
    bool refusePrice = false;
};

TEST_F(OkxTradeLineHarnessTest, DraggedSwapTakeProfitAmendsItsAlgoOrder)
{
    rest.route("POST", QStringLiteral("/api/v5/trade/amend-algos"),
               ScriptedHttpReply::json(
                   R"({"code":"0","msg":"","data":[{"algoId":"123","algoClOrdId":"","sCode":"0","sMsg":""}]})"));
    const QVariantMap row{{"platform", "OKX"},      {"accountKey", kKey},      {"symbol", "BTC-USDT-SWAP"},
                          {"algoId", "123"},        {"orderId", "123"},        {"reduceOnly", true},
                          {"positionSide", "long"}, {"takeProfitPrice", 70000}};
    orders->futuresOpenOrders.set({row});

    const OrderResult result = run(
        TradeLineModifyEntry::modifyTpSlPriceByAccountKey(*orders, kKey, true, false, true, row, 71000.5));
    ASSERT_TRUE(result.success) << result.message.value_or(QString()).toStdString();
    EXPECT_EQ(result.requestId, QStringLiteral("123"));
    const QList<RecordedHttpRequest> posts = requestsTo(QStringLiteral("/api/v5/trade/amend-algos"));
    ASSERT_EQ(posts.size(), 1);
    EXPECT_TRUE(hasValidSign(posts[0]));
    EXPECT_EQ(
        posts[0].body,
        R"({"instId":"BTC-USDT-SWAP","algoId":"123","newTpTriggerPx":"71000.5","newTpOrdPx":"-1","newTpTriggerPxType":"last"})");
    EXPECT_EQ(OrderRowPrices::inlineTakeProfitPrice(orders->futuresOpenOrders.value().value(0)), 71000.5);
}

// A reduce-only stop of a long, as OKX lists it (an algo row carries no
// price of its own), moved above the long's mark would fire at once: refused
// before any request. Below the mark it is amended once.
TEST_F(OkxTradeLineHarnessTest, AStopMovedPastThePositionsMarkIsRefusedBeforeAnyRequest)
{
    rest.route("POST", QStringLiteral("/api/v5/trade/amend-algos"),
               ScriptedHttpReply::json(
                   R"({"code":"0","msg":"","data":[{"algoId":"123","algoClOrdId":"","sCode":"0","sMsg":""}]})"));
    orders->futuresPositions.set({{{"platform", "OKX"},
                                   {"accountKey", kKey},
                                   {"symbol", "BTC-USDT-SWAP"},
                                   {"positionSide", "LONG"},
                                   {"qty", 0.02},
                                   {"currentPrice", 34980.0}}});
    const QVariantMap stop{{"platform", "OKX"},         {"accountKey", kKey},      {"symbol", "BTC-USDT-SWAP"},
                           {"algoId", "123"},           {"orderId", "123"},        {"isAlgo", true},
                           {"planType", "conditional"}, {"side", "SELL"},          {"positionSide", "LONG"},
                           {"reduceOnly", true},        {"stopLossPrice", 34950.0}};
    struct Case {
        double movedTo;
        bool refused;
        int amends;
    };
    for (const Case &c : {Case{35011.1, true, 0}, Case{34960, false, 1}}) {
        SCOPED_TRACE(c.movedTo);
        orders->futuresOpenOrders.set({stop});
        const OrderResult result = run(
            TradeLineModifyEntry::modifyTpSlPriceByAccountKey(*orders, kKey, true, false, false, stop, c.movedTo));
        EXPECT_EQ(result.code() == QLatin1String("trigger-at-once"), c.refused)
            << result.message.value_or(QString()).toStdString();
        EXPECT_EQ(requestsTo(QStringLiteral("/api/v5/trade/amend-algos")).size(), c.amends);
        EXPECT_TRUE(requestsTo(QStringLiteral("/api/v5/trade/cancel-algos")).isEmpty());
        EXPECT_TRUE(requestsTo(QStringLiteral("/api/v5/trade/order-algo")).isEmpty());
    }
}

// The amend goes over the logged-in socket; a refused price is final and
// never cancels the live order; an unready socket leaves the change to the
// cancel-and-resubmit without sending anything.
TEST_F(OkxTradeLineHarnessTest, DraggedSwapLimitPriceIsAmendedOnTheSocket)
{
    const QVariantMap row{{"platform", "OKX"}, {"accountKey", kKey}, {"symbol", "BTC-USDT-SWAP"},
                          {"orderId", "456"},  {"type", "LIMIT"},    {"price", 65000}};
    orders->futuresOpenOrders.set({row});

    const TradeLineFastPathResult unready = run(OkxTradeLineModify::tryFastModify(priceDrag(row, 65100)));
    EXPECT_FALSE(unready.handled);
    EXPECT_TRUE(framesWithOp("amend-order").isEmpty());

    const std::shared_ptr<OkxFuturesAdapter> adapter = resolveSharedOkxFuturesAdapter();
    // The clock stands still while the login is answered.
    runTask(adapter->warmupConnection(account(), OrderMarketType::futures));
    ASSERT_TRUE(testing_support::waitUntil(
        [&] { return adapter->tradeSocket().isReady(QStringLiteral("order_ws_OKX_futures_id:1")); }));
    const TradeLineFastPathResult amended = run(OkxTradeLineModify::tryFastModify(priceDrag(row, 65100)));
    ASSERT_TRUE(amended.handled);
    ASSERT_TRUE(amended.result->success) << amended.result->message.value_or(QString()).toStdString();
    const QList<QJsonObject> frames = framesWithOp("amend-order");
    ASSERT_EQ(frames.size(), 1);
    EXPECT_EQ(QJsonDocument(frames[0].value("args").toArray()).toJson(QJsonDocument::Compact),
              R"([{"instId":"BTC-USDT-SWAP","newPx":"65100","ordId":"456"}])");
    EXPECT_EQ(orders->futuresOpenOrders.value().value(0).value("price").toDouble(), 65100.0);

    refusePrice = true;
    const TradeLineFastPathResult refused = run(OkxTradeLineModify::tryFastModify(priceDrag(row, 99999)));
    ASSERT_TRUE(refused.handled);
    EXPECT_EQ(refused.result->code(), QStringLiteral("okx-amend-order-failed"));
    EXPECT_EQ(refused.result->message, QStringLiteral("Order price is not within the price limit"));
    EXPECT_TRUE(framesWithOp("cancel-order").isEmpty());
    EXPECT_TRUE(requestsTo(QStringLiteral("/api/v5/trade/cancel-order")).isEmpty());
}

// A spot trigger moved by cancel and place: when OKX refuses the new algo
// order after the cancel, the original goes back once under a new client id;
// a placement whose outcome is unknown is read back by its client id and
// never placed again.
TEST_F(OkxTradeLineHarnessTest, RefusedSpotTriggerMovePlacesTheOriginalAgainOnce)
{
    const QByteArray refused =
        R"({"code":"1","msg":"","data":[{"algoId":"","algoClOrdId":"","sCode":"51280","sMsg":"SL trigger price must be less than the last price"}]})";
    const QByteArray accepted =
        R"({"code":"0","msg":"","data":[{"algoId":"9002","algoClOrdId":"","sCode":"0","sMsg":""}]})";
    struct Case {
        const char *name;
        QList<ScriptedHttpReply> placements;
        const char *code;
        int placed;
    };
    const QList<Case> cases = {
        {"restored",
         {ScriptedHttpReply::json(refused), ScriptedHttpReply::json(accepted)},
         "move-refused-original-restored",
         2},
        {"restore refused too",
         {ScriptedHttpReply::json(refused), ScriptedHttpReply::json(refused)},
         "move-refused-original-lost",
         2},
        {"outcome unknown", {ScriptedHttpReply::drop()}, "order-outcome-unknown", 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        rest.clearRequests();
        rest.route("POST", QStringLiteral("/api/v5/trade/cancel-algos"),
                   ScriptedHttpReply::json(payload(QStringLiteral("rest_trade_cancel_algos.json"))));
        rest.route("POST", QStringLiteral("/api/v5/trade/order-algo"), c.placements);
        rest.route("GET", QStringLiteral("/api/v5/trade/order-algo"),
                   ScriptedHttpReply::json(R"({"code":"0","msg":"","data":[]})"));
        const QVariantMap row{{"platform", "OKX"},     {"accountKey", kKey},    {"symbol", "BTC-USDT"},
                              {"instId", "BTC-USDT"},  {"algoId", "123"},       {"orderId", "123"},
                              {"isAlgo", true},        {"ordType", "trigger"},  {"type", "STOP_MARKET"},
                              {"side", "SELL"},        {"baseQty", 0.5},        {"triggerPrice", 40000},
                              {"algoClOrdId", "grp1"}, {"clientAlgoId", "grp1"}};
        orders->spotOpenOrders.set({row});

        const OrderResult result = run(
            OkxSpotOpenOrderTpSl::replaceTriggerMainOrderPrice(kKey, row, QStringLiteral("BTC-USDT"), 41000));
        EXPECT_FALSE(result.success);
        EXPECT_EQ(result.code(), QLatin1String(c.code)) << result.message.value_or(QString()).toStdString();
        EXPECT_EQ(requestsTo("POST", QStringLiteral("/api/v5/trade/cancel-algos")).size(), 1);
        const QList<RecordedHttpRequest> placed = requestsTo("POST", QStringLiteral("/api/v5/trade/order-algo"));
        ASSERT_EQ(placed.size(), c.placed);
        const QJsonObject moved = QJsonDocument::fromJson(placed[0].body).object();
        EXPECT_EQ(moved.value("triggerPx").toString(), QStringLiteral("41000"));
        if (c.placed == 2) {
            const QJsonObject original = QJsonDocument::fromJson(placed[1].body).object();
            EXPECT_TRUE(hasValidSign(placed[1]));
            EXPECT_EQ(original.value("triggerPx").toString(), QStringLiteral("40000"));
            EXPECT_EQ(original.value("side").toString(), QStringLiteral("sell"));
            EXPECT_EQ(original.value("sz").toString(), QStringLiteral("0.5"));
            EXPECT_EQ(original.value("ordType").toString(), moved.value("ordType").toString());
            EXPECT_NE(original.value("algoClOrdId").toString(), moved.value("algoClOrdId").toString());
            EXPECT_TRUE(result.message.value_or(QString()).contains(QStringLiteral("less than the last price")));
        } else {
            // The unknown placement was looked up by its client id instead.
            EXPECT_FALSE(requestsTo("GET", QStringLiteral("/api/v5/trade/order-algo")).isEmpty());
        }
    }
}

} // namespace
