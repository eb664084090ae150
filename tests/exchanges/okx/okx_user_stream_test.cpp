#include "tests/core/orders/order_test_support.h"
#include "tests/exchanges/okx/okx_test_support.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

using namespace okx_test;

const QString kUserKey = QStringLiteral("id:1_okx_futures_user");

class OkxUserStreamTest : public OkxHarness {
protected:
    void connect(const QString &key, const QString &url)
    {
        run(WebSocketService::to().connect(key, url));
        ASSERT_TRUE(testing_support::waitUntil([&] { return ws.openConnections() > 0; }));
    }
    QStringList frameTexts() const
    {
        QStringList texts;
        for (const RecordedWsFrame &frame : ws.frames())
            texts << frame.text;
        return texts;
    }
};

TEST_F(OkxUserStreamTest, TheUserSocketLogsInThenSubscribesTheFuturesChannels)
{
    answerLogins();
    EXPECT_EQ(okx->buildUserWsKey(QStringLiteral("id:1"), true), kUserKey);
    EXPECT_EQ(okx->buildUserBusinessWsKey(QStringLiteral("id:1"), false), QStringLiteral("id:1_okx_spot_business"));
    connect(kUserKey, okx->buildUserWsUrl(true, {}));
    DebugCapture debug;
    run(okx->initUserWs(credentials(), true, kUserKey));
    ASSERT_TRUE(testing_support::waitUntil([&] { return ws.frames().size() == 2; }));
    EXPECT_EQ(ws.requestedPaths(), QStringList{QStringLiteral("/ws/v5/private")});
    const QJsonObject login = ws.frames()[0].json();
    EXPECT_EQ(login.value("op").toString(), QStringLiteral("login"));
    const QJsonObject arg = login.value("args").toArray()[0].toObject();
    EXPECT_EQ(arg.keys(), (QStringList{"apiKey", "passphrase", "sign", "timestamp"}));
    EXPECT_EQ(arg.value("timestamp").toString(), QStringLiteral("1709622489")); // whole seconds
    EXPECT_TRUE(hasValidLoginSign(login));
    EXPECT_TRUE(ws.frames()[0].text.startsWith(QStringLiteral(R"({"op":"login","args":[{"apiKey":")")));
    EXPECT_EQ(ws.frames()[1].text,
              QStringLiteral(R"({"op":"subscribe","args":[{"channel":"account"},{"channel":"balance_and_position"},)"
                             R"({"channel":"positions","instType":"SWAP"},{"channel":"orders","instType":"SWAP"}]})"));
    // Neither the secret, the passphrase nor the login's sign reach a debug line.
    for (const QString &line : debug.lines())
        EXPECT_FALSE(line.contains(kApiSecret) || line.contains(kPassphrase)
                     || line.contains(arg.value("sign").toString()))
            << line.toStdString();
}

TEST_F(OkxUserStreamTest, SpotAndBusinessSubscriptionsAndTheBalanceRequest)
{
    answerLogins();
    const QString business = okx->buildUserBusinessWsUrl();
    EXPECT_TRUE(business.endsWith(QStringLiteral("/ws/v5/business")));
    connect(QStringLiteral("b"), business);
    run(okx->initUserBusinessWs(credentials(), false, QStringLiteral("b")));
    run(okx->requestUserBalance(credentials(), false, QStringLiteral("b")));
    ASSERT_TRUE(testing_support::waitUntil([&] { return ws.frames().size() == 3; }));
    EXPECT_EQ(ws.requestedPaths(), QStringList{QStringLiteral("/ws/v5/business")});
    EXPECT_EQ(ws.frames()[1].text,
              QStringLiteral(R"({"op":"subscribe","args":[{"channel":"orders-algo","instType":"ANY"}]})"));
    EXPECT_EQ(ws.frames()[2].text,
              QStringLiteral(
                  R"({"op":"subscribe","args":[{"channel":"account"},{"channel":"balance_and_position"}]})"));
    EXPECT_EQ(OkxService::buildUserSubscribeMessage(false),
              QStringLiteral(R"({"op":"subscribe","args":[{"channel":"account"},{"channel":"balance_and_position"},)"
                             R"({"channel":"orders","instType":"ANY"}]})"));
}

TEST(OkxLoginEvents, SuccessAndFailureTexts)
{
    Translation::ensureRegistered();
    Translation::setCurrentLocale(QStringLiteral("en_US"));
    struct Case {
        const char *frame;
        bool event;
        bool success;
        const char *message;
    };
    const Case cases[] = {
        {R"({"event":"login","code":"0"})", true, true, "OKX WS login failed"},
        {R"({"event":"login"})", true, true, "OKX WS login failed"},
        {R"({"event":"error","code":"60009","msg":"Login failed."})", true, false, "Login failed."},
        {R"({"event":"error","code":"7","msg":"","message":"other"})", true, false, "OKX WS login failed (code=7)"},
        {R"({"op":"login"})", true, false, "OKX WS login failed"},
        {R"({"event":"login","code":"60024","msg":"Wrong passphrase"})", true, false, "Wrong passphrase"},
        {R"({"event":"subscribe","arg":{"channel":"account"}})", false, false, "OKX WS login failed"},
        {"pong", false, false, "OKX WS login failed"},
    };
    for (const Case &c : cases) {
        const QString frame = QString::fromUtf8(c.frame);
        EXPECT_EQ(OkxService::isWsLoginEvent(frame), c.event) << c.frame;
        EXPECT_EQ(OkxService::isWsLoginSuccess(frame), c.success) << c.frame;
        if (!c.success)
            EXPECT_EQ(OkxService::resolveWsEventMessage(frame), QString::fromUtf8(c.message)) << c.frame;
    }
}

TEST_F(OkxUserStreamTest, ARefusedLoginFailsWithOkxsTextAndSubscribesNothing)
{
    answerLogins(QStringLiteral("ws_login_error.json"));
    connect(kUserKey, okx->buildUserWsUrl(true, {}));
    try {
        run(okx->initUserWs(credentials(), true, kUserKey));
        ADD_FAILURE() << "the login should fail";
    } catch (const std::exception &error) {
        EXPECT_EQ(QString::fromUtf8(error.what()), QStringLiteral("Login failed."));
    }
    testing_support::waitUntil([] { return false; }, std::chrono::milliseconds(50));
    ASSERT_EQ(ws.frames().size(), 1);
    EXPECT_TRUE(isOp(ws.frames()[0], "login"));
}

TEST_F(OkxUserStreamTest, AnUnansweredLoginIsTriedOnceMoreThenFails)
{
    connect(kUserKey, okx->buildUserWsUrl(true, {}));
    auto failure = std::make_shared<std::optional<QString>>();
    [](OkxService *service, std::shared_ptr<std::optional<QString>> slot) -> QCoro::Task<> {
        try {
            co_await service->initUserWs(credentials(), true, kUserKey);
            *slot = QString();
        } catch (const std::exception &error) {
            *slot = QString::fromUtf8(error.what());
        }
    }(okx, failure);
    ASSERT_TRUE(testing_support::waitUntil([&] { return ws.frames().size() == 1; }));
    clock->advance(std::chrono::milliseconds(7999));
    EXPECT_FALSE(testing_support::waitUntil([&] { return ws.frames().size() == 2; }, std::chrono::milliseconds(100)));
    clock->advance(std::chrono::milliseconds(1));
    ASSERT_TRUE(testing_support::waitUntil([&] { return ws.frames().size() == 2; }));
    EXPECT_TRUE(isOp(ws.frames()[1], "login"));
    // A new timestamp and sign for the second attempt.
    EXPECT_EQ(ws.frames()[1].json().value("args").toArray()[0].toObject().value("timestamp").toString(),
              QString::number((kNowMs + 8000) / 1000));
    EXPECT_FALSE(failure->has_value());
    clock->advance(std::chrono::seconds(8));
    ASSERT_TRUE(testing_support::waitUntil([&] { return failure->has_value(); }));
    EXPECT_EQ(**failure, QStringLiteral("OKX user WS login timed out"));
    EXPECT_EQ(ws.frames().size(), 2);
    // No stream at all: the label names the socket.
    try {
        run(okx->initUserBusinessWs(credentials(), true, QStringLiteral("missing")));
        ADD_FAILURE();
    } catch (const std::exception &error) {
        EXPECT_EQ(QString::fromUtf8(error.what()), QStringLiteral("OKX business WS has no message stream"));
    }
}

TEST_F(OkxUserStreamTest, TheAddAccountCheckClosesItsSocketWhateverTheOutcome)
{
    answerLogins();
    setRunStepMs(5'000); // every login is answered: the 8 s answer wait never runs out
    QVariantMap account{{"platform", "OKX"},
                        {"name", "main"},
                        {"apiKey", kApiKey},
                        {"apiSecret", kApiSecret},
                        {"apiPassphrase", kPassphrase}};
    EXPECT_TRUE(run(okx->loginHandle(account)));
    EXPECT_FALSE(WebSocketService::to().client(QStringLiteral("OKX::OKX_okx_futures_user")));
    // login, channels, balances (the last may still be on its way to the server)
    EXPECT_TRUE(testing_support::waitUntil([&] { return ws.frames().size() == 3; }));

    account.insert("apiSecret", QStringLiteral("wrong"));
    EXPECT_FALSE(run(okx->loginHandle(account)));
    EXPECT_TRUE(WebSocketService::to().keys().isEmpty());

    // A blank passphrase sends nothing.
    ws.clearFrames();
    account.insert("apiSecret", kApiSecret);
    account.insert("apiPassphrase", QStringLiteral("  "));
    const int connections = ws.connectionCount();
    EXPECT_FALSE(run(okx->loginHandle(account)));
    EXPECT_EQ(ws.connectionCount(), connections);
    EXPECT_TRUE(ws.frames().isEmpty());
}

// Stream frames applied through the real order service.
class OkxStreamEventsTest : public OkxHarness {
protected:
    void SetUp() override
    {
        OkxHarness::SetUp();
        auto &locator = ServiceLocator::instance();
        cache = static_cast<FakeAccountCache *>(
            &locator.put<AccountCache, FakeAccountCache>(std::make_unique<FakeAccountCache>()));
        cache->accounts.set({{{"id", 1}, {"platform", "OKX"}, {"name", "main"}, {"status", "1"}}});
        orders = &locator.put<OrderService>(std::make_unique<OrderService>());
    }
    void push(const QByteArray &frame, bool futures = true)
    {
        okx->handleUserWsEvent(kAccount, QString::fromUtf8(frame), futures);
    }
    QList<QVariantMap> rows(OrderListKind list) const { return orders->currentAccountOrders(list, kAccount); }

    const QString kAccount = QStringLiteral("id:1");
    FakeAccountCache *cache = nullptr;
    OrderService *orders = nullptr;
};

TEST_F(OkxStreamEventsTest, PositionFramesMergeByPositionAndAnEmptySnapshotClearsThem)
{
    push(R"({"arg":{"channel":"positions","instType":"SWAP"},"data":[
        {"instId":"BTC-USDT-SWAP","posSide":"long","pos":"1","avgPx":"100","lever":"5","imr":"20"},
        {"instId":"BTC-USDT-SWAP","posSide":"short","pos":"2","avgPx":"110","lever":"5"}]})");
    ASSERT_EQ(rows(OrderListKind::futuresPositions).size(), 2);
    EXPECT_EQ(rows(OrderListKind::futuresPositions).first().value("accountName").toString(), QStringLiteral("main"));

    // A partial update touches its position only and keeps what it leaves out.
    push(positionsPushOfTheTests());
    push(
        R"({"arg":{"channel":"positions","instType":"SWAP"},"data":[{"instId":"BTC-USDT-SWAP","posSide":"long","pos":"3","avgPx":"0"}]})");
    QList<QVariantMap> positions = rows(OrderListKind::futuresPositions);
    ASSERT_EQ(positions.size(), 3);
    const auto find = [&](const QString &symbol, const QString &side) {
        for (const QVariantMap &row : rows(OrderListKind::futuresPositions))
            if (row.value("symbol") == symbol && row.value("positionSide") == side)
                return row;
        return QVariantMap();
    };
    EXPECT_DOUBLE_EQ(find("BTC-USDT-SWAP", "LONG").value("qty").toDouble(), 3);
    EXPECT_DOUBLE_EQ(find("BTC-USDT-SWAP", "LONG").value("openAvgPrice").toDouble(), 100);
    EXPECT_DOUBLE_EQ(find("BTC-USDT-SWAP", "SHORT").value("qty").toDouble(), 2);
    EXPECT_DOUBLE_EQ(find("ETH-USDT-SWAP", "LONG").value("qty").toDouble(), 2);

    // A closed long goes, the short stays; a subscribe answer changes nothing.
    push(
        R"({"arg":{"channel":"positions","instType":"SWAP"},"data":[{"instId":"BTC-USDT-SWAP","posSide":"long","pos":"0"}]})");
    push(R"({"event":"subscribe","arg":{"channel":"positions","instType":"SWAP"}})");
    push("pong");
    EXPECT_EQ(rows(OrderListKind::futuresPositions).size(), 2);
    EXPECT_TRUE(find("BTC-USDT-SWAP", "LONG").isEmpty());

    push(R"({"arg":{"channel":"positions","instType":"SWAP"},"data":[]})");
    EXPECT_TRUE(rows(OrderListKind::futuresPositions).isEmpty());
}

// The positions channel carries each instrument's leverage: the order
// service tells it for the account, also for a position just emptied.
TEST_F(OkxStreamEventsTest, ThePositionsChannelTellsEachInstrumentsLeverage)
{
    QList<SymbolLeverage> told;
    const Subscription listening = orders->symbolLeverageStream().listen(
        [&](const SymbolLeverage &change) { told << change; });
    push(positionsPushOfTheTests());
    QJsonObject emptied = QJsonDocument::fromJson(positionsPushOfTheTests()).object();
    QJsonArray data = emptied.value("data").toArray();
    QJsonObject position = data.at(0).toObject();
    position.insert("pos", "0");
    position.insert("lever", "3");
    data.replace(0, position);
    emptied.insert("data", data);
    push(QJsonDocument(emptied).toJson(QJsonDocument::Compact));
    ASSERT_EQ(told.size(), 2);
    EXPECT_EQ(told[0].accountKey, kAccount);
    EXPECT_EQ(told[0].symbol, QStringLiteral("ETH-USDT-SWAP"));
    EXPECT_DOUBLE_EQ(told[0].leverage, 10);
    EXPECT_DOUBLE_EQ(told[1].leverage, 3);
}

TEST_F(OkxStreamEventsTest, NetPositionsFromBalanceAndPositionAndRowsWithoutKeyStay)
{
    // A row whose key cannot be formed (no symbol) is kept by a positions update.
    orders->replaceByAccount(
        OrderListKind::futuresPositions, kAccount,
        {{{"accountKey", kAccount}, {"platform", "OKX"}, {"symbol", ""}, {"qty", 1.0}, {"orderId", "x"}}});
    push(balanceAndPositionOfTheTests());
    QList<QVariantMap> positions = rows(OrderListKind::futuresPositions);
    ASSERT_EQ(positions.size(), 2);
    push(
        R"({"arg":{"channel":"positions","instType":"SWAP"},"data":[{"instId":"BTC-USDT-SWAP","posSide":"net","pos":"0"}]})");
    positions = rows(OrderListKind::futuresPositions);
    ASSERT_EQ(positions.size(), 1);
    EXPECT_EQ(positions.first().value("symbol").toString(), QString());
    // balance_and_position in spot mode and the account channel change no list.
    push(balanceAndPositionOfTheTests(), false);
    push(R"({"arg":{"channel":"account"},"data":[{"details":[]}]})");
    EXPECT_EQ(rows(OrderListKind::futuresPositions).size(), 1);
    EXPECT_TRUE(rows(OrderListKind::spotOpenOrders).isEmpty());
}

TEST_F(OkxStreamEventsTest, SwapOrdersMoveBetweenOpenOrdersAndHistory)
{
    push(swapOrderPushOfTheTests("live"));
    ASSERT_EQ(rows(OrderListKind::futuresOpenOrders).size(), 1);
    EXPECT_EQ(rows(OrderListKind::futuresOpenOrders).first().value("platform").toString(), QStringLiteral("OKX"));
    push(swapOrderPushOfTheTests());
    EXPECT_TRUE(rows(OrderListKind::futuresOpenOrders).isEmpty());
    ASSERT_EQ(rows(OrderListKind::futuresOrderHistory).size(), 1);
    EXPECT_EQ(rows(OrderListKind::futuresOrderHistory).first().value("statusLabel").toString(),
              QStringLiteral("Filled"));
    // An effective algo order stays open.
    push(
        R"({"arg":{"channel":"orders-algo","instType":"ANY"},"data":[{"instId":"ETH-USDT-SWAP","algoId":"5","ordType":"trigger","triggerPx":"10","state":"effective","side":"buy","sz":"1"}]})");
    ASSERT_EQ(rows(OrderListKind::futuresOpenOrders).size(), 1);
    EXPECT_TRUE(rows(OrderListKind::futuresOpenOrders).first().value("isAlgo").toBool());
}

TEST_F(OkxStreamEventsTest, SpotOrdersAndTheirFills)
{
    push(spotOrderPushOfTheTests(), false);
    ASSERT_EQ(rows(OrderListKind::spotOpenOrders).size(), 1);
    const QList<QVariantMap> fills = rows(OrderListKind::spotTradeHistory);
    ASSERT_EQ(fills.size(), 1);
    EXPECT_DOUBLE_EQ(fills.first().value("quoteQty").toDouble(), 50); // 0.5 at 100, no notional
    EXPECT_DOUBLE_EQ(fills.first().value("fee").toDouble(), 0.0005);  // absolute, as over REST
    // A partially effective algo order is no active spot order.
    push(
        R"({"arg":{"channel":"orders-algo","instType":"ANY"},"data":[{"instId":"BTC-USDT","algoId":"77","ordType":"oco","state":"partially_effective","side":"sell","sz":"1","fillSz":"0"}]})",
        false);
    EXPECT_EQ(rows(OrderListKind::spotOpenOrders).size(), 1);
    ASSERT_EQ(rows(OrderListKind::spotOrderHistory).size(), 1);
    EXPECT_EQ(rows(OrderListKind::spotTradeHistory).size(), 1);
    const QVariantMap planned =
        OkxService::mapSpotOrderFromWs(QJsonDocument::fromJson(
                                           R"({"instId":"BTC-USDT","sz":"2","triggerPx":"30000","state":"live"})")
                                           .object()
                                           .toVariantMap(),
                                       false);
    EXPECT_DOUBLE_EQ(planned.value("quoteQty").toDouble(), 60000);
    EXPECT_TRUE(planned.value("isPlan").toBool());
}

} // namespace
