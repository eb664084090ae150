// OKX in-place amendments: the attached-leg entries, the swap algo change
// (socket first, REST when refused or never sent, never after a silence),
// limit prices over the trade sockets and the single 51527 retry of the
// attached-leg amendment, against the harness's servers.
#include "tests/exchanges/okx/okx_test_support.h"

#include "exchanges/okx/orders/okx_amendments.h"
#include "exchanges/okx/orders/okx_futures_adapter.h"
#include "exchanges/okx/orders/okx_spot_adapter.h"

#include <QTimer>

namespace {

using namespace okx_test;
using testing_support::runTask;

QString compact(const QVariant &value)
{
    return CompactJson::ordered(value);
}

TEST(OkxAmendAttachAlgoOrds, EntriesFollowTheRowsLegs)
{
    const QVariantMap takeProfitLeg{{"attachAlgoClOrdId", " a1 "},
                                    {"tpTriggerPx", "70000"},
                                    {"tpOrdPx", "-1"},
                                    {"sz", "3"}};
    const QVariantMap stopLossLeg{{"attachAlgoId", "b2"}, {"slTriggerPx", "60000"}, {"slOrdPx", "-1"}};
    const QVariantMap bothLeg{{"attachAlgoId", "c3"},   {"tpTriggerPx", "70000"}, {"tpOrdPx", "-1"},
                              {"slTriggerPx", "60000"}, {"slOrdPx", "-1"},        {"slTriggerPxType", "mark"}};
    struct Case {
        const char *name;
        QVariantMap row;
        std::optional<double> stopLoss;
        std::optional<double> takeProfit;
        const char *entries;
    };
    const std::vector<Case> cases = {
        {"no legs: one combined limit take-profit",
         {},
         std::nullopt,
         70000,
         R"([{"newTpOrdKind":"limit","newTpOrdPx":"70000","newTpTriggerPx":""}])"},
        {"two legs, both prices: one entry each, take-profit first",
         {{"attachAlgoOrds", QVariantList{takeProfitLeg, stopLossLeg}}},
         59000,
         71000,
         R"([{"attachAlgoClOrdId":"a1","newTpOrdKind":"condition","newTpTriggerPx":"71000","newTpOrdPx":"-1",)"
         R"("newTpTriggerPxType":"last","sz":"3"},{"attachAlgoId":"b2","newSlTriggerPx":"59000","newSlOrdPx":"-1","newSlTriggerPxType":"last"}])"},
        {"one leg of both sides, a new stop-loss only",
         {{"attachAlgoOrds", QVariantList{bothLeg}}},
         61000,
         std::nullopt,
         R"([{"attachAlgoId":"c3","newSlTriggerPx":"61000","newSlOrdPx":"-1","newSlTriggerPxType":"mark"}])"},
        {"take-profit 0 removes it",
         {{"attachAlgoOrds", QVariantList{takeProfitLeg}}},
         std::nullopt,
         0,
         R"([{"attachAlgoClOrdId":"a1","newTpOrdPx":"0","newTpTriggerPx":"0"}])"},
        {"legs but no price: the first leg's id only",
         {{"attachAlgoOrds", QVariantList{stopLossLeg}}},
         std::nullopt,
         std::nullopt,
         R"([{"attachAlgoId":"b2"}])"},
        {"no legs and no price: nothing", {}, std::nullopt, std::nullopt, "[]"},
        {"the row's tick steps the combined prices",
         {{"okxTickSz", "0.5"}},
         60000.9,
         70000.7,
         R"([{"newTpOrdKind":"limit","newTpOrdPx":"70000.5","newTpTriggerPx":"","newSlTriggerPx":"60000.5","newSlOrdPx":"-1",)"
         R"("newSlTriggerPxType":"last"}])"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(compact(buildOkxAmendAttachAlgoOrds(c.row, c.stopLoss, c.takeProfit)).toStdString(), c.entries);
    }
}

class OkxAmendmentsTest : public OkxHarness {
protected:
    enum class Answer { ack, refuse, silent };

    void SetUp() override
    {
        OkxHarness::SetUp();
        ServiceLocator::instance().put<OrderService>(std::make_unique<OrderService>());
        rest.route("GET", QStringLiteral("/api/v5/account/config"),
                   ScriptedHttpReply::json(payload(QStringLiteral("rest_account_config.json"))));
        ws.addResponder([](const RecordedWsFrame &frame) -> QList<ScriptedWsFrame> {
            if (!isOp(frame, "login"))
                return {};
            return {ScriptedWsFrame::text(payload(hasValidLoginSign(frame.json())
                                                      ? QStringLiteral("ws_login.json")
                                                      : QStringLiteral("ws_login_error.json")))};
        });
        ws.addResponder([this](const RecordedWsFrame &frame) -> QList<ScriptedWsFrame> {
            if (!isOp(frame, "amend-algos") && !isOp(frame, "amend-order"))
                return {};
            const QJsonObject request = frame.json();
            const bool ok = answer == Answer::ack;
            if (answer == Answer::silent)
                return {ScriptedWsFrame::text("pong")};
            return {ScriptedWsFrame::json(
                QJsonObject{{"id", request.value("id")},
                            {"op", request.value("op")},
                            {"code", ok ? "0" : "1"},
                            {"msg", ""},
                            {"data",
                             QJsonArray{
                                 QJsonObject{{"algoId", "123"},
                                             {"ordId", "456"},
                                             {"reqId", ""},
                                             {"sCode", ok ? "0" : "51503"},
                                             {"sMsg", ok ? "" : "Your order has already been filled or canceled"}}}}})};
        });
    }

    OrderAccount account() const
    {
        return {QStringLiteral("OKX"), SecretText(kApiKey), SecretText(kApiSecret), SecretText(kPassphrase),
                QStringLiteral("id:1")};
    }

    // Runs a socket amendment whose answer may never come: once its frame
    // left, the clock moves 1 s every 5 ms, so the 8 s wait ends soon.
    template <class T>
    T runAdvancingAfter(const char *op, QCoro::Task<T> task)
    {
        QTimer ticker;
        QObject::connect(&ticker, &QTimer::timeout, [this, op] {
            if (!framesWithOp(op).isEmpty())
                clock->advance(std::chrono::seconds(1));
        });
        ticker.start(5);
        return runTask(std::move(task));
    }

    std::shared_ptr<OkxFuturesAdapter> warmSwapAdapter()
    {
        const std::shared_ptr<OkxFuturesAdapter> adapter = resolveSharedOkxFuturesAdapter();
        runTask(adapter->warmupConnection(account(), OrderMarketType::futures));
        EXPECT_TRUE(adapter->tradeSocket().isReady(QStringLiteral("order_ws_OKX_futures_id:1")));
        return adapter;
    }

    Answer answer = Answer::ack;
};

TEST_F(OkxAmendmentsTest, AlgoChangeGoesOverTheSocketWhenItIsLoggedIn)
{
    warmSwapAdapter();
    const QVariantMap result = runTask(amendOkxFuturesAlgoOrder(account(), QStringLiteral(" 123 "), std::nullopt,
                                                                60000.5, QStringLiteral("BTC-USDT-SWAP"), 0.0));
    EXPECT_TRUE(result.value("success").toBool());
    EXPECT_EQ(result.value("algoId").toString(), QStringLiteral("123"));
    const QList<QJsonObject> frames = framesWithOp("amend-algos");
    ASSERT_EQ(frames.size(), 1);
    EXPECT_EQ(
        QJsonDocument(frames[0].value("args").toArray()).toJson(QJsonDocument::Compact),
        QJsonDocument::fromJson(
            R"([{"instId":"BTC-USDT-SWAP","algoId":"123","newTpTriggerPx":"0","newTpOrdPx":"0",)"
            R"("newTpTriggerPxType":"last","newSlTriggerPx":"60000.5","newSlOrdPx":"-1","newSlTriggerPxType":"last"}])")
            .toJson(QJsonDocument::Compact));
    EXPECT_EQ(requestsTo(QStringLiteral("/api/v5/trade/amend-algos")).size(), 0);
}

TEST_F(OkxAmendmentsTest, AlgoChangeFallsBackToRestOnlyWhenNeverSent)
{
    rest.route("POST", QStringLiteral("/api/v5/trade/amend-algos"),
               ScriptedHttpReply::json(
                   R"({"code":"0","msg":"","data":[{"algoId":"123","algoClOrdId":"","sCode":"0","sMsg":""}]})"));
    // Never logged in: REST, with the symbol as OKX spells it.
    const QVariantMap viaRest = runTask(amendOkxFuturesAlgoOrder(account(), QStringLiteral("123"), std::nullopt,
                                                                 std::nullopt, QStringLiteral(" btc-usdt-swap"), 0.0));
    EXPECT_TRUE(viaRest.value("success").toBool());
    QList<RecordedHttpRequest> posts = requestsTo(QStringLiteral("/api/v5/trade/amend-algos"));
    ASSERT_EQ(posts.size(), 1);
    EXPECT_TRUE(hasValidSign(posts[0]));
    EXPECT_EQ(
        posts[0].body,
        R"({"instId":"BTC-USDT-SWAP","algoId":"123","newTpTriggerPx":"0","newTpOrdPx":"-1","newTpTriggerPxType":"last"})");
    EXPECT_TRUE(framesWithOp("amend-algos").isEmpty());

    // Refused on the socket: final, never said again over REST.
    warmSwapAdapter();
    answer = Answer::refuse;
    const QVariantMap refused = runTask(amendOkxFuturesAlgoOrder(account(), QStringLiteral("123"), std::nullopt,
                                                                 61000.0, QStringLiteral("BTC-USDT-SWAP"),
                                                                 std::nullopt));
    EXPECT_FALSE(refused.value("success").toBool());
    EXPECT_EQ(refused.value("message").toString(), QStringLiteral("Your order has already been filled or canceled"));
    EXPECT_EQ(requestsTo(QStringLiteral("/api/v5/trade/amend-algos")).size(), 1);

    // Unanswered on the socket: may have been applied, never sent again.
    answer = Answer::silent;
    ws.clearFrames();
    const QVariantMap silent = runAdvancingAfter("amend-algos",
                                                 amendOkxFuturesAlgoOrder(account(), QStringLiteral("123"),
                                                                          std::nullopt, 62000.0,
                                                                          QStringLiteral("BTC-USDT-SWAP"),
                                                                          std::nullopt));
    EXPECT_FALSE(silent.value("success").toBool());
    EXPECT_EQ(silent.value("code").toString(), QStringLiteral("order-outcome-unknown"));
    EXPECT_EQ(requestsTo(QStringLiteral("/api/v5/trade/amend-algos")).size(), 1);

    // Nothing to send: an empty map and no request.
    EXPECT_TRUE(runTask(amendOkxFuturesAlgoOrderByRest(account(), QStringLiteral(" "), QString(), 1.0,
                                                       QStringLiteral("BTC-USDT-SWAP"), std::nullopt))
                    .isEmpty());
    EXPECT_TRUE(runTask(amendOkxFuturesAlgoOrderByRest(account(), QStringLiteral("1"), std::nullopt, std::nullopt,
                                                       QStringLiteral("BTC-USDT-SWAP"), std::nullopt))
                    .isEmpty());
}

TEST_F(OkxAmendmentsTest, AlgoRestRefusalsCarryOkxsTexts)
{
    rest.route("POST", QStringLiteral("/api/v5/trade/amend-algos"),
               {ScriptedHttpReply::json(
                    R"({"code":"0","msg":"","data":[{"algoId":"123","sMsg":"Order does not exist"}]})"),
                ScriptedHttpReply::json(R"({"code":"0","msg":"","data":[]})"),
                ScriptedHttpReply::json(R"({"code":"51000","msg":"Parameter newTpTriggerPx error"})")});
    const auto amend = [&] {
        return runTask(amendOkxFuturesAlgoOrderByRest(account(), QStringLiteral("123"), std::nullopt, std::nullopt,
                                                      QStringLiteral("BTC-USDT-SWAP"), 70000.0));
    };
    const QVariantMap noCode = amend();
    EXPECT_FALSE(noCode.value("success").toBool()) << "a missing sCode is no acceptance";
    EXPECT_EQ(noCode.value("message").toString(), QStringLiteral("Order does not exist"));
    EXPECT_EQ(amend().value("message").toString(),
              QStringLiteral("OKX failed to modify take profit / stop loss: empty response"));
    const QVariantMap refused = amend();
    EXPECT_EQ(refused.value("message").toString(), QStringLiteral("Parameter newTpTriggerPx error"));
    EXPECT_EQ(refused.value("code").toString(), QStringLiteral("51000"));
}

TEST_F(OkxAmendmentsTest, LimitPricesGoOverTheTradeSocketsOnly)
{
    // Not logged in: the swap change fails at once, nothing is sent anywhere.
    const QVariantMap notReady = runTask(amendOkxFuturesLimitOrder(QStringLiteral("id:1"), QString(),
                                                                   QStringLiteral("456"),
                                                                   QStringLiteral("BTC-USDT-SWAP"), 65000.27));
    EXPECT_FALSE(notReady.value("success").toBool());
    EXPECT_EQ(notReady.value("message").toString(), QStringLiteral("OKX private trade WS is not ready"));
    EXPECT_TRUE(framesWithOp("amend-order").isEmpty());

    // With the instrument's tick known, the new price is floored to it.
    const std::shared_ptr<OkxFuturesAdapter> adapter = warmSwapAdapter();
    adapter->symbolMeta(QStringLiteral("BTC-USDT-SWAP"),
                        {{"symbolMeta",
                          QVariantMap{{"tickSz", "0.1"}, {"lotSz", "1"}, {"minSz", "1"}, {"ctVal", "0.01"}}}});
    const QVariantMap swap = runTask(amendOkxFuturesLimitOrder(QStringLiteral("id:1"), QStringLiteral("cid-7"),
                                                               QString(), QStringLiteral("BTC-USDT-SWAP"), 65000.27));
    EXPECT_TRUE(swap.value("success").toBool());
    EXPECT_EQ(swap.value("orderId").toString(), QStringLiteral("456"));
    ASSERT_EQ(framesWithOp("amend-order").size(), 1);
    EXPECT_EQ(QJsonDocument(framesWithOp("amend-order")[0].value("args").toArray()).toJson(QJsonDocument::Compact),
              R"([{"clOrdId":"cid-7","instId":"BTC-USDT-SWAP","newPx":"65000.2"}])");

    // Spot opens, logs in and subscribes its own socket first.
    ws.clearFrames();
    const QVariantMap spot = runTask(
        amendOkxSpotLimitOrder(account(), QString(), QStringLiteral("789"), 2500.5, QStringLiteral("ethusdt")));
    EXPECT_TRUE(spot.value("success").toBool()) << spot.value("message").toString().toStdString();
    EXPECT_EQ(framesWithOp("login").size(), 1);
    ASSERT_EQ(framesWithOp("subscribe").size(), 1);
    EXPECT_EQ(framesWithOp("subscribe")[0].value("args").toArray()[0].toObject().value("instType").toString(),
              QStringLiteral("SPOT"));
    ASSERT_EQ(framesWithOp("amend-order").size(), 1);
    EXPECT_EQ(QJsonDocument(framesWithOp("amend-order")[0].value("args").toArray()).toJson(QJsonDocument::Compact),
              R"([{"instId":"ETH-USDT","newPx":"2500.5","ordId":"789"}])");
}

TEST_F(OkxAmendmentsTest, AttachedLegsAreSentOnceMoreOnlyFor51527)
{
    const QByteArray missingLeg =
        R"({"code":"1","msg":"","data":[{"ordId":"456","sCode":"51527","sMsg":"At least 1 of the attached TP/SL orders does not exist"}]})";
    const QByteArray accepted = R"({"code":"0","msg":"","data":[{"ordId":"456","sCode":"0","sMsg":""}]})";
    const QVariantMap row{
        {"attachAlgoOrds",
         QVariantList{QVariantMap{{"attachAlgoId", "9"}, {"slTriggerPx", "60000"}, {"slOrdPx", "-1"}}}}};
    const auto amend = [&] {
        return runTask(amendOkxFuturesAttachedTpSlOrder(account(), std::nullopt, row, QStringLiteral("456"), 61000.0,
                                                        QStringLiteral("BTC-USDT-SWAP"), std::nullopt));
    };
    const QString path = QStringLiteral("/api/v5/trade/amend-order");

    rest.route("POST", path, {ScriptedHttpReply::json(missingLeg), ScriptedHttpReply::json(accepted)});
    const QVariantMap retried = amend();
    EXPECT_TRUE(retried.value("success").toBool());
    EXPECT_EQ(retried.value("orderId").toString(), QStringLiteral("456"));
    ASSERT_EQ(requestsTo(path).size(), 2);
    EXPECT_EQ(requestsTo(path)[0].body, requestsTo(path)[1].body);
    EXPECT_EQ(
        requestsTo(path)[0].body,
        R"({"instId":"BTC-USDT-SWAP","ordId":"456","attachAlgoOrds":[{"attachAlgoId":"9","newSlTriggerPx":"61000",)"
        R"("newSlOrdPx":"-1","newSlTriggerPxType":"last"}]})");
    EXPECT_TRUE(hasValidSign(requestsTo(path)[1]));

    // The retry's answer is final, whatever it says.
    rest.clearRequests();
    rest.route("POST", path, ScriptedHttpReply::json(missingLeg));
    const QVariantMap twice = amend();
    EXPECT_FALSE(twice.value("success").toBool());
    EXPECT_EQ(twice.value("sCode").toString(), QStringLiteral("51527"));
    EXPECT_EQ(requestsTo(path).size(), 2);

    // Any other refusal, an HTTP failure or a lost answer: one request.
    for (const ScriptedHttpReply &reply :
         {ScriptedHttpReply::json(R"({"code":"1","msg":"","data":[{"sCode":"51000","sMsg":"Parameter sz error"}]})"),
          ScriptedHttpReply::json("", 404), ScriptedHttpReply::json(R"({"code":"50001","msg":"busy"})", 503)}) {
        rest.clearRequests();
        rest.route("POST", path, reply);
        const QVariantMap once = amend();
        EXPECT_FALSE(once.value("success").toBool());
        EXPECT_EQ(requestsTo(path).size(), 1);
        if (reply.status == 503)
            EXPECT_EQ(once.value("code").toString(), QStringLiteral("order-outcome-unknown"));
        if (reply.status == 404)
            EXPECT_TRUE(once.value("message").toString().startsWith(
                QStringLiteral("OKX amend-order request failed (HTTP 404")));
    }
}

TEST_F(OkxAmendmentsTest, SpotLegsAndAlgoOrdersAreAmendedOverRest)
{
    const QString orderPath = QStringLiteral("/api/v5/trade/amend-order");
    const QString algoPath = QStringLiteral("/api/v5/trade/amend-algos");
    rest.route("POST", orderPath,
               ScriptedHttpReply::json(R"({"code":"0","msg":"","data":[{"ordId":"789","sCode":"0","sMsg":""}]})"));
    rest.route("POST", algoPath,
               ScriptedHttpReply::json(R"({"code":"0","msg":"","data":[{"algoId":"55","sCode":"0","sMsg":""}]})"));

    // Without attached legs there is nothing to keep: no request.
    EXPECT_EQ(runTask(amendOkxSpotAttachedTpSlOrder(account(), std::nullopt, {}, QStringLiteral("789"), 61000.0,
                                                    QStringLiteral("btcusdt"), std::nullopt))
                  .value("message")
                  .toString(),
              QStringLiteral("The current order is missing attachAlgoOrds and cannot preserve the TP/SL context"));
    EXPECT_TRUE(requestsTo(orderPath).isEmpty());

    // The first leg takes the stop-loss values of a later one; a limit stop keeps its price.
    const QVariantMap row{{"tickSz", "1"},
                          {"attachAlgoOrds",
                           QVariantList{QVariantMap{{"attachAlgoId", "a"}, {"tpTriggerPx", "70000"}, {"tpOrdPx", "-1"}},
                                        QVariantMap{{"slTriggerPx", "60000"}, {"slOrdPx", "59000"}}}}};
    const QVariantMap attached = runTask(amendOkxSpotAttachedTpSlOrder(account(), std::nullopt, row,
                                                                       QStringLiteral("789"), 61000.0,
                                                                       QStringLiteral("btcusdt"), std::nullopt, 0.0));
    EXPECT_TRUE(attached.value("success").toBool());
    EXPECT_FALSE(attached.contains("__localNewPrice"));
    ASSERT_EQ(requestsTo(orderPath).size(), 1);
    EXPECT_TRUE(hasValidSign(requestsTo(orderPath)[0]));
    EXPECT_EQ(
        requestsTo(orderPath)[0].body,
        R"({"instId":"BTC-USDT","ordId":"789","attachAlgoOrds":[{"attachAlgoId":"a","newSlTriggerPx":"61000","newSlOrdPx":"59000",)"
        R"("newSlTriggerPxType":"last"}]})");

    // A conditional take-profit at market and a new order price on the row's tick.
    const QVariantMap repriced = runTask(amendOkxSpotAttachedTpSlOrder(account(), QStringLiteral("cid-1"), row,
                                                                       std::nullopt, std::nullopt,
                                                                       QStringLiteral("BTC-USDT"), 72000.0, 65000.7));
    EXPECT_DOUBLE_EQ(repriced.value("__localNewPrice").toDouble(), 65000.7);
    EXPECT_EQ(
        requestsTo(orderPath)[1].body,
        R"({"instId":"BTC-USDT","clOrdId":"cid-1","newPx":"65000","attachAlgoOrds":[{"attachAlgoId":"a","newTpOrdKind":"condition",)"
        R"("newTpTriggerPx":"72000","newTpOrdPx":"-1","newTpTriggerPxType":"last"}]})");

    // An algo order: the side left alone goes again at the row's price.
    EXPECT_EQ(runTask(amendOkxSpotAlgoTpSlOrder(account(), QString(), std::nullopt, {}, 1.0, QStringLiteral("BTC-USDT"),
                                                std::nullopt))
                  .value("message")
                  .toString(),
              QStringLiteral("Missing algoId/algoClOrdId, unable to modify OKX spot strategy TP/SL"));
    const QVariantMap algoRow{{"tpTriggerPx", "70000"},
                              {"tpOrdPx", "-1"},
                              {"slOrdPx", "0"},
                              {"slTriggerPxType", "mark"}};
    const QVariantMap algo = runTask(amendOkxSpotAlgoTpSlOrder(account(), QStringLiteral("55"), std::nullopt, algoRow,
                                                               59000.5, QStringLiteral("BTC-USDT"), std::nullopt));
    EXPECT_TRUE(algo.value("success").toBool());
    EXPECT_DOUBLE_EQ(algo.value("__localTakeProfitPrice").toDouble(), 70000.0);
    EXPECT_DOUBLE_EQ(algo.value("__localStopLossPrice").toDouble(), 59000.5);
    ASSERT_EQ(requestsTo(algoPath).size(), 1);
    EXPECT_EQ(
        requestsTo(algoPath)[0].body,
        R"({"instId":"BTC-USDT","algoId":"55","newTpTriggerPx":"70000","newTpOrdPx":"-1","newTpTriggerPxType":"last",)"
        R"("newSlTriggerPx":"59000.5","newSlOrdPx":"-1","newSlTriggerPxType":"mark"})");
}

} // namespace
