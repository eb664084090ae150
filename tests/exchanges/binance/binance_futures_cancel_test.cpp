#include "tests/exchanges/binance/binance_futures_test_support.h"

#include <QTimer>
#include <gtest/gtest.h>

namespace {

using namespace binance_test;

class BinanceFuturesCancelTest : public BinanceFuturesHarness {
protected:
    QVariantMap cancel(const QVariantMap &row) { return run(adapter.cancelOrderByContext(account(), row, *binance)); }
    QList<RecordedHttpRequest> restCancels(const QString &path = QStringLiteral("/fapi/v1/order")) const
    {
        return requestsTo("DELETE", path);
    }
    static QVariantMap plainRow()
    {
        return {{"symbol", "BTCUSDT"}, {"orderId", 325078477}, {"clientOrderId", "cid-limit-1"}};
    }
    // The exchange drops the connection as soon as the cancel frame arrives.
    void dropOnCancel()
    {
        ws.addResponder([this](const RecordedWsFrame &frame) {
            if (method(frame).endsWith(QStringLiteral(".cancel")))
                QTimer::singleShot(0, &ws, [this] { ws.dropAll(); });
            return QList<ScriptedWsFrame>();
        });
    }
    // Runs the cancel without moving the clock: it must end without the 8 s wait.
    QVariantMap cancelWithoutWaiting(const QVariantMap &row)
    {
        auto running = start(adapter.cancelOrderByContext(account(), row, *binance));
        EXPECT_TRUE(testing_support::waitUntil([&] { return running.done(); }, std::chrono::seconds(5)));
        return running.done() ? **running.result : QVariantMap();
    }
    static QByteArray orderIn(const char *state)
    {
        return QStringLiteral(R"({"orderId":325078477,"symbol":"BTCUSDT","clientOrderId":"cid-limit-1","status":"%1"})")
            .arg(QLatin1String(state))
            .toUtf8();
    }
};

TEST_F(BinanceFuturesCancelTest, APlainOrderIsCancelledByItsOrderIdOnly)
{
    answer(QStringLiteral("order.cancel"), futuresCancelReplyOfTheTests());
    const QVariantMap result = cancel(plainRow());
    EXPECT_TRUE(result.value("success").toBool());
    EXPECT_EQ(result.value("result").toMap().value("status").toString(), QStringLiteral("CANCELED"));
    ASSERT_EQ(ws.frames().size(), 1);
    EXPECT_EQ(method(ws.frames()[0]), QStringLiteral("order.cancel"));
    EXPECT_EQ(signedTextOf(paramsOf(0)),
              QStringLiteral("apiKey=%1&orderId=325078477&recvWindow=60000&symbol=BTCUSDT&timestamp=%2")
                  .arg(kApiKey)
                  .arg(kServerTimeMs - 3000));
    EXPECT_TRUE(hasValidSignature(paramsOf(0)));
    EXPECT_TRUE(restCancels().isEmpty());
}

TEST_F(BinanceFuturesCancelTest, AConditionalOrderIsCancelledAsAnAlgoOrder)
{
    answer(QStringLiteral("algoOrder.cancel"), QStringLiteral("ws_algo_order_cancel.json"));
    const QVariantMap result = cancel(
        {{"symbol", "BTCUSDT"}, {"isAlgo", true}, {"algoId", 123}, {"clientAlgoId", "a1"}});
    EXPECT_TRUE(result.value("success").toBool());
    EXPECT_EQ(method(ws.frames()[0]), QStringLiteral("algoOrder.cancel"));
    const QJsonObject params = paramsOf(0);
    EXPECT_EQ(params.value("algoId").toString(), QStringLiteral("123"));
    EXPECT_FALSE(params.contains("symbol"));
    EXPECT_FALSE(params.contains("clientAlgoId"));
}

// A cancel that left without an answer may have been applied: the order is
// read, never cancelled a second time over REST.
TEST_F(BinanceFuturesCancelTest, ASocketTimeoutIsSettledByReadingTheOrder)
{
    rest.route("GET", QStringLiteral("/fapi/v1/order"), ScriptedHttpReply::json(orderIn("CANCELED")));
    const QVariantMap result = runPastReplyWait(adapter.cancelOrderByContext(account(), plainRow(), *binance));
    EXPECT_TRUE(result.value("success").toBool());
    EXPECT_TRUE(result.value("outcomeReconciled").toBool());
    EXPECT_TRUE(restCancels().isEmpty());
    const QList<RecordedHttpRequest> reads = requestsTo("GET", QStringLiteral("/fapi/v1/order"));
    ASSERT_EQ(reads.size(), 1);
    EXPECT_EQ(reads[0].rawQueryWithout(QStringLiteral("signature")),
              QStringLiteral("orderId=325078477&recvWindow=60000&symbol=BTCUSDT&timestamp=%1")
                  .arg(kServerTimeMs + 5000));
    EXPECT_TRUE(hasValidSignature(reads[0]));
}

// The socket drops right after the cancel frame went out: that is noticed at
// once (the clock never moves here), and the order's state decides.
TEST_F(BinanceFuturesCancelTest, ADroppedSocketAfterTheCancelIsSettledAtOnceByTheOrderState)
{
    dropOnCancel();
    struct Case {
        const char *state;
        bool cancelled;
    };
    for (const Case &c : {Case{"CANCELED", true}, Case{"FILLED", false}, Case{"NEW", false}}) {
        SCOPED_TRACE(c.state);
        rest.clearRequests();
        rest.route("GET", QStringLiteral("/fapi/v1/order"), ScriptedHttpReply::json(orderIn(c.state)));
        const QVariantMap result = cancelWithoutWaiting(plainRow());
        EXPECT_EQ(result.value("success").toBool(), c.cancelled);
        EXPECT_TRUE(result.value("outcomeReconciled").toBool());
        EXPECT_FALSE(result.value("outcomeUnknown").toBool());
        if (!c.cancelled)
            EXPECT_EQ(result.value("message").toString(),
                      QStringLiteral("The cancel did not take effect: the order is %1.").arg(QLatin1String(c.state)));
        EXPECT_EQ(requestsTo("GET", QStringLiteral("/fapi/v1/order")).size(), 1);
        EXPECT_TRUE(restCancels().isEmpty());
    }
    EXPECT_EQ(framesWithMethod(QStringLiteral("order.cancel")), 3);
}

// When the order cannot be read either, the outcome stays unknown: the trader
// is told the cancel was sent and is being confirmed, and nothing is resent.
TEST_F(BinanceFuturesCancelTest, AnUnreadableOrderLeavesTheCancelUnknown)
{
    dropOnCancel();
    rest.route("GET", QStringLiteral("/fapi/v1/algoOrder"),
               ScriptedHttpReply::json(R"({"code":-2013,"msg":"Order does not exist."})", 400));
    const QVariantMap result = cancelWithoutWaiting({{"symbol", "BTCUSDT"}, {"isAlgo", true}, {"algoId", 123}});
    EXPECT_FALSE(result.value("success").toBool());
    EXPECT_TRUE(result.value("outcomeUnknown").toBool());
    EXPECT_EQ(result.value("message").toString(), QStringLiteral("Cancel sent, confirming…"));
    const QList<RecordedHttpRequest> reads = requestsTo("GET", QStringLiteral("/fapi/v1/algoOrder"));
    ASSERT_EQ(reads.size(), 1);
    EXPECT_TRUE(reads[0].rawQueryWithout(QStringLiteral("signature")).startsWith(QStringLiteral("algoId=123&")));
    EXPECT_TRUE(restCancels(QStringLiteral("/fapi/v1/algoOrder")).isEmpty());
    EXPECT_EQ(framesWithMethod(QStringLiteral("algoOrder.cancel")), 1);
}

TEST_F(BinanceFuturesCancelTest, ExchangeAnswersDecideTheFallback)
{
    // A plain rejection stays a rejection.
    answer(QStringLiteral("order.cancel"), socketUnknownOrder());
    const QVariantMap rejected = cancel(plainRow());
    EXPECT_FALSE(rejected.value("success").toBool());
    EXPECT_EQ(rejected.value("message").toString(), QStringLiteral("Unknown order sent."));
    EXPECT_FALSE(rejected.value("requestId").toString().isEmpty());
    EXPECT_TRUE(restCancels().isEmpty());

    // A socket that never carried the frame may go to REST; an answer that
    // may hide an applied cancel never does.
    OrderResult notSent = OrderResult::fail(i18n(QStringLiteral("order_ws_stream_not_established")),
                                            QStringLiteral("Binance"), OrderResult::socketNotReadyCode());
    EXPECT_TRUE(BinanceFuturesAdapter::shouldFallbackBinanceFuturesCancel(notSent));
    // Words that merely contain "ws" are no sign of a socket that never sent.
    EXPECT_FALSE(BinanceFuturesAdapter::shouldFallbackBinanceFuturesCancel(
        OrderResult::fail(QStringLiteral("Order does not exist; news follows"), QStringLiteral("Binance"),
                          QStringLiteral("id"))));
    const OrderResult unknown = OrderResult::fail(QStringLiteral("ws"), QStringLiteral("Binance"),
                                                  OrderResult::outcomeUnknownCode());
    EXPECT_FALSE(BinanceFuturesAdapter::shouldFallbackBinanceFuturesCancel(unknown));
    notSent.requestId = QStringLiteral("id");
    notSent.message = i18n(QStringLiteral("order_response_timeout_seconds"),
                           {{QStringLiteral("seconds"), QStringLiteral("8")}});
    EXPECT_FALSE(BinanceFuturesAdapter::shouldFallbackBinanceFuturesCancel(notSent));
}

// A 5xx on the socket: Binance does not know whether it cancelled, so the
// order is read instead of cancelled again.
TEST_F(BinanceFuturesCancelTest, AServerErrorOnTheSocketIsSettledByReadingTheOrder)
{
    ws.addResponder([](const RecordedWsFrame &frame) {
        return QList{ScriptedWsFrame::json({{"id", frame.json().value("id")},
                                            {"status", 503},
                                            {"error", QJsonObject{{"code", -1001}, {"msg", "Internal error"}}}})};
    });
    rest.route("GET", QStringLiteral("/fapi/v1/order"), ScriptedHttpReply::json(orderIn("CANCELED")));
    const QVariantMap result = cancel(plainRow());
    EXPECT_TRUE(restCancels().isEmpty());
    EXPECT_TRUE(result.value("success").toBool());
    EXPECT_EQ(requestsTo("GET", QStringLiteral("/fapi/v1/order")).size(), 1);
}

TEST_F(BinanceFuturesCancelTest, ATimestampRejectionResynchronisesAndSendsTheSameIdOnce)
{
    auto calls = std::make_shared<int>(0);
    ws.addResponder([calls](const RecordedWsFrame &frame) {
        return QList{replyTo(frame, ++*calls == 1 ? socketTimestampOutsideWindow() : futuresCancelReplyOfTheTests())};
    });
    const QVariantMap result = cancel(plainRow());
    EXPECT_TRUE(result.value("success").toBool());
    ASSERT_EQ(ws.frames().size(), 2);
    EXPECT_EQ(ws.frames()[0].json().value("id"), ws.frames()[1].json().value("id"));
    EXPECT_EQ(rest.countOf(QStringLiteral("/fapi/v1/time")), 2);
}

TEST_F(BinanceFuturesCancelTest, RowsWithoutIdsOrAnotherServiceFailWithoutARequest)
{
    EXPECT_EQ(cancel({{"symbol", "BTCUSDT"}}).value("message").toString(),
              i18n(QStringLiteral("cancel_missing_order_id")));
    EXPECT_EQ(cancel({{"orderId", "1"}}).value("message").toString(), i18n(QStringLiteral("cancel_missing_symbol")));
    struct OtherService final : TradePlatformService {
        QString displayName() const override { return QStringLiteral("OKX"); }
    } other;
    const QVariantMap mismatch = run(adapter.cancelOrderByContext(account(), plainRow(), other));
    EXPECT_EQ(mismatch, (QVariantMap{{"success", false},
                                     {"message", i18n(QStringLiteral("platform_service_type_mismatch"),
                                                      {{QStringLiteral("platform"), QStringLiteral("Binance")}})}}));
    EXPECT_TRUE(ws.frames().isEmpty());
    EXPECT_TRUE(rest.requests().isEmpty());
}

TEST_F(BinanceFuturesCancelTest, RestCancelsOfAlgoOrdersSendBothIds)
{
    rest.route("DELETE", QStringLiteral("/fapi/v1/algoOrder"),
               ScriptedHttpReply::json(R"({"algoId":123,"code":"200"})"));
    const QVariantMap reply = run(binance->cancelFuturesAlgoOrder(QStringLiteral(" 123 "), SecretText(kApiKey),
                                                                  SecretText(kApiSecret), QStringLiteral("a1"),
                                                                  QStringLiteral("BTCUSDT")));
    EXPECT_EQ(reply.value("algoId").toInt(), 123);
    const QList<RecordedHttpRequest> sent = restCancels(QStringLiteral("/fapi/v1/algoOrder"));
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent[0].rawQueryWithout(QStringLiteral("signature")),
              QStringLiteral("algoId=123&clientAlgoId=a1&recvWindow=60000&symbol=BTCUSDT&timestamp=%1")
                  .arg(kServerTimeMs - 3000));
    EXPECT_TRUE(run(binance->cancelFuturesOrder(SecretText(kApiKey), SecretText(kApiSecret), QStringLiteral("BTCUSDT"),
                                                std::nullopt, QStringLiteral(" ")))
                    .isEmpty());
    EXPECT_EQ(rest.requests().size(), 2); // the time and the one cancel
}

class BinanceFuturesModifyTest : public BinanceFuturesHarness {
protected:
    BinanceFuturesAdapter::LimitChange change() const
    {
        BinanceFuturesAdapter::LimitChange result;
        result.orderId = QStringLiteral("325078477");
        result.clientOrderId = QStringLiteral("cid-limit-1");
        result.positionSide = QStringLiteral(" long ");
        result.price = 64000.09;
        result.quantity = 0.0501;
        result.side = OrderSide::buy;
        result.symbol = QStringLiteral("btcusdt");
        return result;
    }
    void SetUp() override
    {
        BinanceFuturesHarness::SetUp();
        adapter.precision().symbolMeta(QStringLiteral("BTCUSDT"), {{"symbolMeta", btcusdtCatalogRow()}});
    }
};

TEST_F(BinanceFuturesModifyTest, AChangeSendsOrderModifyOnTheGrid)
{
    answer(QStringLiteral("order.modify"), futuresModifyReplyOfTheTests());
    const OrderResult result = run(adapter.modifyFuturesLimitOrderByWs(account(), change()));
    ASSERT_TRUE(result.success);
    ASSERT_EQ(ws.frames().size(), 1);
    EXPECT_EQ(method(ws.frames()[0]), QStringLiteral("order.modify"));
    EXPECT_EQ(signedTextOf(paramsOf(0)),
              QStringLiteral("apiKey=%1&orderId=325078477&origType=LIMIT&positionSide=LONG&price=64000&quantity=0.05"
                             "&recvWindow=60000&side=BUY&symbol=BTCUSDT&timestamp=%2")
                  .arg(kApiKey)
                  .arg(kServerTimeMs - 3000));
    EXPECT_TRUE(hasValidSignature(paramsOf(0)));
}

TEST_F(BinanceFuturesModifyTest, AnInvalidChangeNeverLeaves)
{
    BinanceFuturesAdapter::LimitChange offGrid = change();
    offGrid.price = 0.05;
    // Told in the trader's language.
    Translation::setCurrentLocale(QStringLiteral("en_US"));
    EXPECT_EQ(run(adapter.modifyFuturesLimitOrderByWs(account(), offGrid)).message,
              QStringLiteral("Binance amend parameters are invalid"));
    Translation::setCurrentLocale(QStringLiteral("zh_CN"));
    EXPECT_EQ(run(adapter.modifyFuturesLimitOrderByWs(account(), offGrid)).message,
              QStringLiteral("Binance 改单参数无效"));
    Translation::setCurrentLocale(QStringLiteral("en_US"));
    EXPECT_TRUE(ws.frames().isEmpty());
    EXPECT_TRUE(rest.requests().isEmpty());
}

// A change that left without an answer may have moved the order: the order is
// read, and its state and price decide; nothing is modified, cancelled or
// placed a second time.
class BinanceFuturesUnknownChangeTest : public BinanceFuturesModifyTest {
protected:
    static QByteArray orderAt(const char *state, const char *price)
    {
        return QStringLiteral(R"({"orderId":325078477,"symbol":"BTCUSDT","clientOrderId":"cid-limit-1","status":"%1",)"
                              R"("price":"%2","origQty":"0.050","side":"BUY","positionSide":"LONG","type":"LIMIT"})")
            .arg(QLatin1String(state), QLatin1String(price))
            .toUtf8();
    }
    // The exchange drops the connection as soon as the change arrives.
    void dropOnModify()
    {
        ws.addResponder([this](const RecordedWsFrame &frame) {
            if (method(frame) == QLatin1String("order.modify"))
                QTimer::singleShot(0, &ws, [this] { ws.dropAll(); });
            return QList<ScriptedWsFrame>();
        });
    }
    // Runs the change without moving the clock: it must end without the 8 s wait.
    OrderResult changeWithoutWaiting()
    {
        auto running = start(adapter.modifyFuturesLimitOrderByWs(account(), change()));
        EXPECT_TRUE(testing_support::waitUntil([&] { return running.done(); }, std::chrono::seconds(5)));
        return running.done() ? **running.result : OrderResult();
    }
    void expectOneChangeAndOneRead()
    {
        EXPECT_EQ(framesWithMethod(QStringLiteral("order.modify")), 1);
        EXPECT_EQ(ws.frames().size(), 1);
        const QList<RecordedHttpRequest> reads = requestsTo("GET", QStringLiteral("/fapi/v1/order"));
        ASSERT_EQ(reads.size(), 1);
        EXPECT_TRUE(reads[0]
                        .rawQueryWithout(QStringLiteral("signature"))
                        .startsWith(QStringLiteral("orderId=325078477&recvWindow=60000&symbol=BTCUSDT&")));
        EXPECT_TRUE(hasValidSignature(reads[0]));
        for (const RecordedHttpRequest &request : rest.requests())
            EXPECT_TRUE(request.method == "GET") << request.method.toStdString() << ' ' << request.path.toStdString();
    }
};

TEST_F(BinanceFuturesUnknownChangeTest, ADroppedSocketAfterTheChangeIsSettledAtOnceByTheOrder)
{
    struct Case {
        const char *state;
        const char *price;
        bool applied;
    };
    for (const Case &c :
         {Case{"NEW", "64000.00", true}, Case{"PARTIALLY_FILLED", "64000", true}, Case{"NEW", "63000.00", false},
          Case{"FILLED", "64000.00", false}, Case{"CANCELED", "63000", false}}) {
        SCOPED_TRACE(std::string(c.state) + " " + c.price);
        ws.clearFrames();
        rest.clearRequests();
        dropOnModify();
        rest.route("GET", QStringLiteral("/fapi/v1/order"), ScriptedHttpReply::json(orderAt(c.state, c.price)));
        const OrderResult result = changeWithoutWaiting();
        EXPECT_EQ(result.success, c.applied);
        EXPECT_FALSE(result.isOutcomeUnknown());
        ASSERT_TRUE(result.raw.has_value());
        EXPECT_TRUE(result.raw->value("outcomeReconciled").toBool());
        if (c.applied) {
            EXPECT_TRUE(result.followsUnknownOutcome());
            EXPECT_EQ(result.raw->value("result").toMap().value("status").toString(), QLatin1String(c.state));
        } else {
            EXPECT_EQ(result.message,
                      QStringLiteral("The change did not take effect: the order is %1.").arg(QLatin1String(c.state)));
        }
        expectOneChangeAndOneRead();
    }
}

TEST_F(BinanceFuturesUnknownChangeTest, AnUnreadableOrderLeavesTheChangeUnknown)
{
    dropOnModify();
    rest.route("GET", QStringLiteral("/fapi/v1/order"),
               ScriptedHttpReply::json(R"({"code":-2013,"msg":"Order does not exist."})", 400));
    const OrderResult result = changeWithoutWaiting();
    EXPECT_FALSE(result.success);
    EXPECT_TRUE(result.isOutcomeUnknown());
    EXPECT_EQ(result.message, QStringLiteral("Change sent, confirming…"));
    EXPECT_EQ(result.raw->value("reason").toString(), QStringLiteral("connection-lost"));
    expectOneChangeAndOneRead();
}

TEST_F(BinanceFuturesUnknownChangeTest, ATimeoutOrAServerErrorIsSettledByTheOrderToo)
{
    rest.route("GET", QStringLiteral("/fapi/v1/order"), ScriptedHttpReply::json(orderAt("NEW", "63000.0")));
    const OrderResult timedOut = runPastReplyWait(adapter.modifyFuturesLimitOrderByWs(account(), change()));
    EXPECT_EQ(timedOut.message, QStringLiteral("The change did not take effect: the order is NEW."));
    expectOneChangeAndOneRead();

    ws.clearFrames();
    rest.clearRequests();
    ws.addResponder([](const RecordedWsFrame &frame) {
        return QList{ScriptedWsFrame::json({{"id", frame.json().value("id")},
                                            {"status", 503},
                                            {"error", QJsonObject{{"code", -1001}, {"msg", "Internal error"}}}})};
    });
    rest.route("GET", QStringLiteral("/fapi/v1/order"), ScriptedHttpReply::json(orderAt("NEW", "64000")));
    const OrderResult serverError = run(adapter.modifyFuturesLimitOrderByWs(account(), change()));
    EXPECT_TRUE(serverError.success);
    expectOneChangeAndOneRead();
}

} // namespace
