// OKX's private trade socket against the harness's WebSocket server: login
// and its signature, one login for concurrent callers, re-login and
// re-subscription after a reconnect, and swap orders placed over it (ack,
// refusal, orders-channel push, local confirmation, REST only when the frame
// never left, silence and drops reconciled without a second order).
#include "tests/exchanges/okx/okx_test_support.h"

#include "core/exchange_kit/server_clock.h"
#include "exchanges/okx/orders/okx_futures_adapter.h"
#include "exchanges/okx/orders/okx_spot_adapter.h"
#include "exchanges/okx/orders/okx_trade_socket.h"
#include "tests/core/orders/order_test_support.h"

#include <QTimer>

namespace {

using namespace okx_test;
using testing_support::runTask;

const QString kSocketKey = QStringLiteral("order_ws_OKX_futures_id:1");

QJsonObject firstArg(const QJsonObject &frame)
{
    return frame.value(QStringLiteral("args")).toArray().first().toObject();
}

TEST(OkxTradeSocketMessages, LoginIsSignedOverTheUnixSecondsAndTheVerifyPath)
{
    const OrderAccount account{QStringLiteral("OKX"), SecretText(QStringLiteral("key")),
                               SecretText(QStringLiteral("secret")), SecretText(QStringLiteral("pass")),
                               QStringLiteral("id:1")};
    const QJsonObject login =
        QJsonDocument::fromJson(OkxTradeSocket::buildLoginMessage(account, 1'700'000'000'000).toUtf8()).object();
    EXPECT_EQ(login.value("op").toString(), QStringLiteral("login"));
    const QJsonObject arg = firstArg(login);
    EXPECT_EQ(arg.keys(), (QStringList{"apiKey", "passphrase", "sign", "timestamp"}));
    EXPECT_EQ(arg.value("timestamp").toString(), QStringLiteral("1700000000"));
    EXPECT_EQ(arg.value("sign").toString(), QStringLiteral("lhmJXK08fk9SI1ZwFXKFRrPtzfbNOwC+D1xMJJ/1KZg="));
}

TEST(OkxTradeSocketMessages, LoginAnswersAndRepliesAreClassifiedPerFlavour)
{
    const OkxTradeSocket swap(OkxTradeSocket::Flavour::swap);
    const OkxTradeSocket spot(OkxTradeSocket::Flavour::spot);
    struct Case {
        const char *name;
        QVariantMap frame;
        bool swapOk;
        bool spotOk;
    };
    const std::vector<Case> cases = {
        {"login code 0", {{"event", "login"}, {"code", "0"}}, true, true},
        {"login without code", {{"event", "login"}, {"code", ""}}, false, true},
        {"already logged in", {{"event", "error"}, {"code", "60031"}}, true, false},
        {"refused", {{"event", "error"}, {"code", "60009"}, {"msg", "Login failed."}}, false, false},
        {"numeric zero", {{"event", "login"}, {"code", 0}}, true, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(swap.isLoginSuccess(c.frame), c.swapOk);
        EXPECT_EQ(spot.isLoginSuccess(c.frame), c.spotOk);
    }

    const QVariantMap refused{{"id", "1"},
                              {"code", "1"},
                              {"msg", "Operation failed."},
                              {"data", QVariantList{QVariantMap{{"sCode", "51000"}, {"sMsg", "Parameter px error"}}}}};
    EXPECT_FALSE(OkxTradeSocket::isSuccess(refused));
    EXPECT_EQ(swap.extractMessage(refused), QStringLiteral("Parameter px error"));
    EXPECT_TRUE(
        OkxTradeSocket::isSuccess(QVariantMap{{"code", "0"}, {"data", QVariantList{QVariantMap{{"sCode", "0"}}}}}));
    EXPECT_FALSE(
        OkxTradeSocket::isSuccess(QVariantMap{{"code", "0"}, {"data", QVariantList{QVariantMap{{"sCode", "51008"}}}}}));
    EXPECT_FALSE(OkxTradeSocket::isSuccess(QVariantMap{{"code", ""}}));
    EXPECT_EQ(spot.extractMessage(QVariant(QStringLiteral("pong"))), QStringLiteral("pong"));
}

// The harness as OKX's private socket: logins checked against the secret,
// orders answered as the test scripts them.
class OkxTradeSocketTest : public OkxHarness {
protected:
    enum class Answer { ack, refuse, pushLive, pushCanceled, silent, drop, none };

    void SetUp() override
    {
        OkxHarness::SetUp();
        ServiceLocator::instance().put<OrderService>(std::make_unique<OrderService>());
        rest.route("GET", QStringLiteral("/api/v5/account/config"),
                   ScriptedHttpReply::json(payload(QStringLiteral("rest_account_config.json"))));
        rest.route("POST", QStringLiteral("/api/v5/trade/order"),
                   ScriptedHttpReply::json(payload(QStringLiteral("rest_trade_order.json"))));
        rest.route("GET", QStringLiteral("/api/v5/trade/order"),
                   ScriptedHttpReply::json(payload(QStringLiteral("rest_empty.json"))));
        ws.addResponder([this](const RecordedWsFrame &frame) -> QList<ScriptedWsFrame> {
            if (!isOp(frame, "login"))
                return {};
            ++logins;
            const bool ok = !refuseLogin && hasValidLoginSign(frame.json());
            return {ScriptedWsFrame::text(
                payload(ok ? QStringLiteral("ws_login.json") : QStringLiteral("ws_login_error.json")))};
        });
        ws.addResponder([this](const RecordedWsFrame &frame) -> QList<ScriptedWsFrame> {
            if (!isOp(frame, "order") && !isOp(frame, "order-algo"))
                return {};
            return answerOrder(frame.json());
        });
    }

    QList<ScriptedWsFrame> answerOrder(const QJsonObject &request)
    {
        const QString id = request.value("id").toString();
        const QString op = request.value("op").toString();
        const QString clOrdId = firstArg(request).value("clOrdId").toString();
        const auto reply = [&](const char *code, const char *sCode, const char *sMsg) {
            return ScriptedWsFrame::json(
                QJsonObject{{"id", id},
                            {"op", op},
                            {"code", code},
                            {"msg", QString::fromLatin1(*code == '0' ? "" : "Operation failed.")},
                            {"data", QJsonArray{QJsonObject{{"clOrdId", clOrdId},
                                                            {"ordId", " 312269865356374016 "},
                                                            {"tag", ""},
                                                            {"sCode", sCode},
                                                            {"sMsg", sMsg}}}},
                            {"inTime", "1695190491421339"},
                            {"outTime", "1695190491423240"}});
        };
        const auto push = [&](const char *state) {
            QJsonObject order =
                QJsonDocument::fromJson(swapOrderPushOfTheTests()).object().value("data").toArray().first().toObject();
            order.insert("clOrdId", clOrdId);
            order.insert("state", state);
            order.insert("msg", QString::fromLatin1(QByteArray(state) == "canceled" ? "Order canceled by system" : ""));
            return ScriptedWsFrame::json(
                QJsonObject{{"arg", QJsonObject{{"channel", "orders"}, {"instType", "SWAP"}, {"uid", "77"}}},
                            {"data", QJsonArray{order}}});
        };
        switch (answer) {
        case Answer::ack:
            return {reply("0", "0", "Order placed")};
        case Answer::refuse:
            return {reply("1", "51008", "Order failed. Insufficient USDT margin in account")};
        case Answer::pushLive:
            return {push("live"), reply("0", "0", "Order placed")};
        case Answer::pushCanceled:
            return {push("canceled")};
        case Answer::drop:
            QTimer::singleShot(0, &ws, [this] { ws.dropAll(); });
            return {ScriptedWsFrame::text("pong")};
        case Answer::silent:
        case Answer::none:
            return {ScriptedWsFrame::text("pong")};
        }
        return {};
    }

    OrderAccount account() const
    {
        return {QStringLiteral("OKX"), SecretText(kApiKey), SecretText(kApiSecret), SecretText(kPassphrase),
                QStringLiteral("id:1")};
    }

    OrderRequest order(OrderTypeKind type = OrderTypeKind::limit) const
    {
        return OrderRequest({.platform = QStringLiteral("OKX"),
                             .symbol = QStringLiteral("BTCUSDT"),
                             .marketType = OrderMarketType::futures,
                             .type = type,
                             .quantity = 0.123,
                             .price = 65000.27,
                             .triggerPrice = 64000,
                             .clientOrderId = QStringLiteral("cid-ws-1"),
                             .extra = {{"symbolMeta", QVariantMap{{"tickSz", "0.1"},
                                                                  {"lotSz", "1"},
                                                                  {"minSz", "1"},
                                                                  {"ctVal", "0.01"},
                                                                  {"ctValCcy", "BTC"}}}}});
    }

    void warmUp() { runTask(adapter.warmupConnection(account(), OrderMarketType::futures)); }

    // For roads that wait out a silence: once the order frame left, the clock
    // moves 250 ms every 5 ms, so the 8 s reply wait and the local-row polls end soon.
    OrderResult submitAdvancingAfterSend(const OrderRequest &request)
    {
        QTimer ticker;
        QObject::connect(&ticker, &QTimer::timeout, [this] {
            if (!orderFrames().isEmpty())
                clock->advance(std::chrono::milliseconds(250));
        });
        ticker.start(5);
        return runTask(adapter.submitOrder(account(), request), std::chrono::seconds(20));
    }

    QList<QJsonObject> orderFrames() const
    {
        QList<QJsonObject> found;
        for (const RecordedWsFrame &frame : ws.frames())
            if (isOp(frame, "order") || isOp(frame, "order-algo"))
                found << frame.json();
        return found;
    }
    int restPosts() const
    {
        int count = 0;
        for (const RecordedHttpRequest &request : requestsTo(QStringLiteral("/api/v5/trade/order")))
            count += request.method == "POST" ? 1 : 0;
        return count;
    }

    Answer answer = Answer::ack;
    bool refuseLogin = false;
    int logins = 0;
    OkxFuturesAdapter adapter;
};

// With our clock 5 s ahead of OKX's, once OKX refused a signed read for its
// timestamp (50102) and its time was read, the login carries OKX's clock.
TEST_F(OkxTradeSocketTest, TheLoginCarriesTheMeasuredServerClock)
{
    ServerClock::clear();
    const qint64 serverMs = kNowMs - 5'000;
    rest.route("GET", QStringLiteral("/api/v5/public/time"),
               ScriptedHttpReply::json(
                   QStringLiteral(R"({"code":"0","msg":"","data":[{"ts":"%1"}]})").arg(serverMs).toUtf8()));
    rest.route("GET", QStringLiteral("/api/v5/trade/orders-pending"),
               {ScriptedHttpReply::json(R"({"code":"50102","msg":"Timestamp request expired","data":[]})", 401),
                ScriptedHttpReply::json(payload("rest_empty.json"))});
    run(okx->signedGet(credentials(), QStringLiteral("/api/v5/trade/orders-pending")));
    warmUp();
    ASSERT_EQ(logins, 1);
    EXPECT_EQ(firstArg(framesWithOp("login").first()).value("timestamp").toString(), QString::number(serverMs / 1000));
    ServerClock::clear();
}

TEST_F(OkxTradeSocketTest, WarmUpLogsInOnceSubscribesOrdersAndDoesSoAgainAfterAReconnect)
{
    warmUp();
    EXPECT_TRUE(adapter.tradeSocket().isReady(kSocketKey));
    ASSERT_EQ(logins, 1);
    EXPECT_TRUE(hasValidLoginSign(framesWithOp("login").first()));
    // The subscription is not answered: wait for the server to read it.
    ASSERT_TRUE(testing_support::waitUntil([&] { return framesWithOp("subscribe").size() == 1; }));
    EXPECT_EQ(QJsonDocument(framesWithOp("subscribe").first()).toJson(QJsonDocument::Compact),
              R"({"args":[{"channel":"orders","instType":"SWAP"}],"op":"subscribe"})");
    EXPECT_EQ(ws.requestedPaths().first(), QStringLiteral("/ws/v5/private"));

    // Concurrent callers on a logged-in socket, and a second warm-up: no new login.
    auto first = adapter.tradeSocket().ensureAuthed(account(), kSocketKey);
    auto second = adapter.tradeSocket().ensureAuthed(account(), kSocketKey);
    EXPECT_TRUE(runTask(std::move(first)));
    EXPECT_TRUE(runTask(std::move(second)));
    warmUp();
    EXPECT_EQ(logins, 1);

    // The registry reconnects a dropped socket (after its back-off on the
    // injected clock); the handler logs in and subscribes again.
    ws.dropAll();
    ASSERT_TRUE(testing_support::waitUntil([&] {
        clock->advance(std::chrono::milliseconds(500));
        return logins == 2 && framesWithOp("subscribe").size() == 2;
    }));
    EXPECT_TRUE(testing_support::waitUntil([&] { return adapter.tradeSocket().isReady(kSocketKey); }));
}

TEST_F(OkxTradeSocketTest, TheOrderServicePlacesOverTheSocketItWarmedUp)
{
    auto *cache = static_cast<FakeAccountCache *>(
        &ServiceLocator::instance().put<AccountCache, FakeAccountCache>(std::make_unique<FakeAccountCache>()));
    cache->accounts.set({{{"id", "1"},
                          {"platform", "OKX"},
                          {"name", "Main"},
                          {"apiKey", kApiKey},
                          {"apiSecret", kApiSecret},
                          {"apiPassphrase", kPassphrase}}});
    auto &orders = ServiceLocator::instance().get<OrderService>();
    EXPECT_EQ(runTask(orders.warmupOrderWs(account(), OrderMarketType::futures)).value_or(QString()), kSocketKey);
    const OrderResult result = runTask(orders.submitOrderByAccountKey(QStringLiteral("id:1"), order()));
    ASSERT_TRUE(result.success) << result.message.value_or(QString()).toStdString();
    ASSERT_EQ(orderFrames().size(), 1);
    EXPECT_EQ(firstArg(orderFrames().first()).value("sz").toString(), QStringLiteral("12"));
    EXPECT_EQ(restPosts(), 0);
}

TEST_F(OkxTradeSocketTest, ConcurrentLoginsShareOneAndARefusedLoginLeavesTheSocketNotReady)
{
    refuseLogin = true;
    warmUp();
    EXPECT_EQ(logins, 1);
    EXPECT_FALSE(adapter.tradeSocket().isReady(kSocketKey));

    refuseLogin = false;
    auto first = adapter.tradeSocket().ensureAuthed(account(), kSocketKey);
    auto second = adapter.tradeSocket().ensureAuthed(account(), kSocketKey);
    auto third = adapter.tradeSocket().ensureAuthed(account(), kSocketKey);
    EXPECT_TRUE(runTask(std::move(first)));
    EXPECT_TRUE(runTask(std::move(second)));
    EXPECT_TRUE(runTask(std::move(third)));
    EXPECT_EQ(logins, 2);
}

TEST_F(OkxTradeSocketTest, AnAcknowledgedOrderCrossesTheSocketOnly)
{
    warmUp();
    const OrderResult result = runTask(adapter.submitOrder(account(), order()));
    ASSERT_TRUE(result.success) << result.message.value_or(QString()).toStdString();
    const QList<QJsonObject> frames = orderFrames();
    ASSERT_EQ(frames.size(), 1);
    EXPECT_EQ(frames[0].value("op").toString(), QStringLiteral("order"));
    EXPECT_EQ(frames[0].value("id").toString(), result.requestId.value_or(QString()));
    EXPECT_EQ(QJsonDocument(firstArg(frames[0])).toJson(QJsonDocument::Compact),
              QJsonDocument::fromJson(
                  R"({"instId":"BTC-USDT-SWAP","tdMode":"cross","side":"buy","ordType":"limit","sz":"12",)"
                  R"("px":"65000.2","posSide":"long","clOrdId":"cidws1"})")
                  .toJson(QJsonDocument::Compact));
    EXPECT_EQ(restPosts(), 0);
    EXPECT_EQ(result.raw->value("data").toList().first().toMap().value("sCode").toString(), QStringLiteral("0"));
}

// OKX's trade socket has no algo operation: a stand-alone swap stop goes to
// REST "/api/v5/trade/order-algo" even with the socket logged in.
TEST_F(OkxTradeSocketTest, AStopOrderGoesToTheAlgoEndpointNotTheSocket)
{
    rest.route(
        "POST", QStringLiteral("/api/v5/trade/order-algo"),
        ScriptedHttpReply::json(
            R"({"code":"0","msg":"","data":[{"algoId":"681096944655273984","algoClOrdId":"cidws1","sCode":"0","sMsg":""}]})"));
    warmUp();
    const OrderResult result = runTask(adapter.submitOrder(account(), order(OrderTypeKind::marketStopLoss)));
    ASSERT_TRUE(result.success) << result.message.value_or(QString()).toStdString();
    EXPECT_TRUE(orderFrames().isEmpty());
    const QList<RecordedHttpRequest> posts = requestsTo(QStringLiteral("/api/v5/trade/order-algo"));
    ASSERT_EQ(posts.size(), 1);
    EXPECT_TRUE(hasValidSign(posts.first()));
    const QJsonObject body = QJsonDocument::fromJson(posts.first().body).object();
    EXPECT_EQ(body.value("algoClOrdId").toString(), QStringLiteral("cidws1"));
    EXPECT_EQ(body.value("instId").toString(), QStringLiteral("BTC-USDT-SWAP"));
}

TEST_F(OkxTradeSocketTest, AnOrdersPushSettlesByItsStateAndARefusalIsFinal)
{
    warmUp();
    answer = Answer::pushLive;
    const OrderResult pushed = runTask(adapter.submitOrder(account(), order()));
    ASSERT_TRUE(pushed.success);
    EXPECT_TRUE(pushed.raw->contains(QStringLiteral("arg"))) << "the push, not the reply, settled it";

    answer = Answer::pushCanceled;
    const OrderResult canceled = runTask(adapter.submitOrder(account(), order()));
    EXPECT_FALSE(canceled.success);
    EXPECT_EQ(canceled.message.value_or(QString()), QStringLiteral("Order canceled by system"));

    answer = Answer::refuse;
    ws.clearFrames();
    const OrderResult refused = submitAdvancingAfterSend(order());
    EXPECT_FALSE(refused.success);
    EXPECT_FALSE(refused.isOutcomeUnknown());
    EXPECT_EQ(refused.message.value_or(QString()), QStringLiteral("Order failed. Insufficient USDT margin in account"));
    EXPECT_EQ(orderFrames().size(), 1);
    EXPECT_EQ(restPosts(), 0) << "a refusal is never sent again over REST";
}

TEST_F(OkxTradeSocketTest, ARefusalRacedByTheAccountStreamsRowIsAPlacement)
{
    warmUp();
    answer = Answer::refuse;
    auto &orders = ServiceLocator::instance().get<OrderService>();
    orders.futuresOpenOrders.set(
        {{{"accountKey", "id:2"}, {"symbol", "BTC-USDT-SWAP"}, {"clientOrderId", "cidws1"}},
         {{"accountKey", "id:1"}, {"symbol", "BTCUSDT"}, {"clOrdId", "cidws1"}, {"status", "NEW"}}});
    const OrderResult result = submitAdvancingAfterSend(order());
    ASSERT_TRUE(result.success) << result.message.value_or(QString()).toStdString();
    EXPECT_EQ(result.raw->value("status").toString(), QStringLiteral("NEW"));
    EXPECT_EQ(restPosts(), 0);
}

TEST_F(OkxTradeSocketTest, RestCarriesTheOrderOnlyWhenTheFrameNeverLeft)
{
    refuseLogin = true; // connected but not logged in: nothing may go out on it
    warmUp();
    const OrderResult result = runTask(adapter.submitOrder(account(), order()));
    ASSERT_TRUE(result.success) << result.message.value_or(QString()).toStdString();
    EXPECT_TRUE(orderFrames().isEmpty());
    const QList<RecordedHttpRequest> posts = requestsTo(QStringLiteral("/api/v5/trade/order"));
    ASSERT_EQ(restPosts(), 1);
    EXPECT_TRUE(hasValidSign(posts.first()));
    EXPECT_TRUE(posts.first().body.contains(R"("clOrdId":"cidws1")"));
}

TEST_F(OkxTradeSocketTest, SilenceOrADropIsReconciledByClientIdNeverResent)
{
    warmUp();
    for (const Answer silence : {Answer::silent, Answer::drop}) {
        for (const bool placed : {false, true}) {
            SCOPED_TRACE(testing::Message()
                         << (silence == Answer::silent ? "timeout" : "drop") << (placed ? " placed" : ""));
            if (!adapter.tradeSocket().isReady(kSocketKey)) {
                ASSERT_TRUE(testing_support::waitUntil([&] {
                    clock->advance(std::chrono::milliseconds(500));
                    return adapter.tradeSocket().isReady(kSocketKey);
                }));
            }
            ws.clearFrames();
            rest.clearRequests();
            answer = silence;
            rest.route("GET", QStringLiteral("/api/v5/trade/order"),
                       ScriptedHttpReply::json(placed ? orderDetailsOfTheTests("live")
                                                      : payload(QStringLiteral("rest_empty.json"))));
            const OrderResult result = submitAdvancingAfterSend(order());
            EXPECT_EQ(orderFrames().size(), 1);
            EXPECT_EQ(restPosts(), 0);
            EXPECT_TRUE(result.followsUnknownOutcome());
            EXPECT_EQ(result.success, placed);
            if (!placed) {
                EXPECT_EQ(result.code(), QStringLiteral("order-outcome-unknown"));
                EXPECT_EQ(result.raw->value("okxClientId").toString(), QStringLiteral("cidws1"));
            }
            const QList<RecordedHttpRequest> lookups = requestsTo(QStringLiteral("/api/v5/trade/order"));
            ASSERT_FALSE(lookups.isEmpty());
            EXPECT_EQ(lookups.first().method, QByteArray("GET"));
            EXPECT_EQ(lookups.first().query().queryItemValue(QStringLiteral("clOrdId")), QStringLiteral("cidws1"));
        }
    }
}

TEST_F(OkxTradeSocketTest, PlainCancelsGoOverTheSocketAndSilenceIsSettledByOkxsRecord)
{
    warmUp();
    bool answerCancels = true;
    ws.addResponder([&answerCancels](const RecordedWsFrame &frame) -> QList<ScriptedWsFrame> {
        if (!isOp(frame, "cancel-order"))
            return {};
        if (!answerCancels)
            return {ScriptedWsFrame::text("pong")};
        return {ScriptedWsFrame::json(
            {{"id", frame.json().value("id")},
             {"op", "cancel-order"},
             {"code", "0"},
             {"msg", ""},
             {"data", QJsonArray{QJsonObject{{"ordId", "312269865356374016"}, {"sCode", "0"}, {"sMsg", ""}}}}})};
    });
    const QString cancelPath = QStringLiteral("/api/v5/trade/cancel-order");
    rest.route("POST", cancelPath, ScriptedHttpReply::json(payload(QStringLiteral("rest_trade_cancel_order.json"))));
    const QVariantMap row{{"symbol", "BTC-USDT-SWAP"}, {"ordId", "312269865356374016"}};
    const auto cancel = [&] {
        QTimer ticker;
        QObject::connect(&ticker, &QTimer::timeout, [this] {
            if (!framesWithOp("cancel-order").isEmpty())
                clock->advance(std::chrono::milliseconds(500));
        });
        ticker.start(5);
        return runTask(adapter.cancelOrderByContext(account(), row, *okx));
    };

    EXPECT_TRUE(cancel().value("success").toBool());
    ASSERT_EQ(framesWithOp("cancel-order").size(), 1);
    EXPECT_EQ(QJsonDocument(firstArg(framesWithOp("cancel-order").first())).toJson(QJsonDocument::Compact),
              R"({"instId":"BTC-USDT-SWAP","ordId":"312269865356374016"})");
    EXPECT_TRUE(requestsTo(cancelPath).isEmpty());

    // Unanswered: OKX's record says cancelled, so nothing is sent again.
    answerCancels = false;
    ws.clearFrames();
    rest.route("GET", QStringLiteral("/api/v5/trade/order"),
               ScriptedHttpReply::json(orderDetailsOfTheTests("canceled")));
    EXPECT_TRUE(cancel().value("success").toBool());
    EXPECT_TRUE(requestsTo(cancelPath).isEmpty());

    // Still listed as live: REST cancels it.
    ws.clearFrames();
    rest.route("GET", QStringLiteral("/api/v5/trade/order"), ScriptedHttpReply::json(orderDetailsOfTheTests("live")));
    EXPECT_TRUE(cancel().value("success").toBool());
    EXPECT_EQ(requestsTo(cancelPath).size(), 1);

    // No record at all: the outcome is unknown and nothing is sent again.
    ws.clearFrames();
    rest.clearRequests();
    rest.route("GET", QStringLiteral("/api/v5/trade/order"),
               ScriptedHttpReply::json(payload(QStringLiteral("rest_empty.json"))));
    const QVariantMap unknown = cancel();
    EXPECT_FALSE(unknown.value("success").toBool());
    EXPECT_EQ(unknown.value("code").toString(), QStringLiteral("order-outcome-unknown"));
    EXPECT_TRUE(requestsTo(cancelPath).isEmpty());
}

TEST_F(OkxTradeSocketTest, PlainSpotCancelsLogInToTheSpotSocketAndFallBackToRestOnlyWhenTheFrameNeverLeft)
{
    ws.addResponder([](const RecordedWsFrame &frame) -> QList<ScriptedWsFrame> {
        if (!isOp(frame, "cancel-order"))
            return {};
        return {ScriptedWsFrame::json(
            {{"id", frame.json().value("id")},
             {"op", "cancel-order"},
             {"code", "0"},
             {"msg", ""},
             {"data", QJsonArray{QJsonObject{{"ordId", "312269865356374016"}, {"sCode", "0"}, {"sMsg", ""}}}}})};
    });
    const QString cancelPath = QStringLiteral("/api/v5/trade/cancel-order");
    rest.route("POST", cancelPath, ScriptedHttpReply::json(payload(QStringLiteral("rest_trade_cancel_order.json"))));
    const QVariantMap row{{"symbol", "BTC-USDT"}, {"ordId", "312269865356374016"}};

    OkxSpotAdapter spot;
    const QVariantMap cancelled = runTask(spot.cancelOrderByContext(account(), row, *okx));
    EXPECT_TRUE(cancelled.value("success").toBool()) << cancelled.value("message").toString().toStdString();
    EXPECT_EQ(logins, 1);
    ASSERT_EQ(framesWithOp("cancel-order").size(), 1);
    EXPECT_EQ(QJsonDocument(firstArg(framesWithOp("cancel-order").first())).toJson(QJsonDocument::Compact),
              R"({"instId":"BTC-USDT","ordId":"312269865356374016"})");
    EXPECT_TRUE(requestsTo(cancelPath).isEmpty());

    // A spot socket that cannot log in never carried the cancel: REST does.
    refuseLogin = true;
    ws.clearFrames();
    OkxSpotAdapter refused;
    EXPECT_TRUE(runTask(refused.cancelOrderByContext(account(), row, *okx)).value("success").toBool());
    EXPECT_TRUE(framesWithOp("cancel-order").isEmpty());
    ASSERT_EQ(requestsTo(cancelPath).size(), 1);
    EXPECT_EQ(requestsTo(cancelPath).first().body, QByteArray(R"({"instId":"BTC-USDT","ordId":"312269865356374016"})"));
}

TEST_F(OkxTradeSocketTest, AnAnswerWithoutAnIdSettlesOnlyALoneOperation)
{
    warmUp();
    answer = Answer::none;
    OkxTradeSocket &socket = adapter.tradeSocket();
    const QVariantList args{QVariantMap{{"instId", "BTC-USDT-SWAP"}, {"ordId", "1"}}};
    ws.addResponder([](const RecordedWsFrame &frame) -> QList<ScriptedWsFrame> {
        if (!isOp(frame, "cancel-order"))
            return {};
        const QString id = frame.json().value("id").toString();
        QList<ScriptedWsFrame> frames{
            ScriptedWsFrame::json({{"event", "error"}, {"code", "60012"}, {"msg", "Invalid request"}})};
        if (id == QLatin1String("two"))
            frames << ScriptedWsFrame::json(
                {{"id", "one"}, {"op", "cancel-order"}, {"code", "0"}, {"data", QJsonArray{}}})
                   << ScriptedWsFrame::json(
                          {{"id", "two"}, {"op", "cancel-order"}, {"code", "0"}, {"data", QJsonArray{}}});
        return frames;
    });
    // Two operations waiting: the id-less error settles neither.
    ws.holdReplies(true);
    auto one = socket.send(kSocketKey, QStringLiteral("cancel-order"), args, QStringLiteral("one"));
    auto two = socket.send(kSocketKey, QStringLiteral("cancel-order"), args, QStringLiteral("two"));
    ASSERT_TRUE(testing_support::waitUntil([&] { return ws.heldCount() == 4; }));
    ws.holdReplies(false);
    ws.releaseHeld();
    EXPECT_TRUE(runTask(std::move(one)).success());
    EXPECT_TRUE(runTask(std::move(two)).success());

    // Alone, it settles the operation as a failure with its message.
    const OkxTradeOperation alone = runTask(
        socket.send(kSocketKey, QStringLiteral("cancel-order"), args, QStringLiteral("three")));
    EXPECT_FALSE(alone.success());
    EXPECT_EQ(alone.result.value("message").toString(), QStringLiteral("Invalid request"));
}

TEST_F(OkxTradeSocketTest, NoLineHoldsTheSecretPassphraseOrSignature)
{
    DebugCapture capture;
    warmUp();
    runTask(adapter.submitOrder(account(), order()));
    const QString sign = firstArg(framesWithOp("login").first()).value("sign").toString();
    EXPECT_FALSE(capture.contains(kApiSecret));
    EXPECT_FALSE(capture.contains(kPassphrase));
    EXPECT_FALSE(capture.contains(sign));
}

} // namespace
