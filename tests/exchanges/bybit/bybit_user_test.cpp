// Bybit accounts against the harness: the key check and permission probe,
// wallet balances over REST and from the private socket, and the private
// socket's login (signature checked by the harness), subscriptions and probe.

#include "tests/exchanges/bybit/bybit_test_support.h"

namespace {

using namespace bybit_test;
using namespace std::chrono_literals;

QVariantMap queryApi(const QVariantMap &changes)
{
    QVariantMap reply = payloadMap(QStringLiteral("rest_user_query_api.json"));
    QVariantMap result = reply.value(QStringLiteral("result")).toMap();
    for (auto it = changes.cbegin(); it != changes.cend(); ++it)
        result.insert(it.key(), it.value());
    reply.insert(QStringLiteral("result"), result);
    return reply;
}

QByteArray json(const QVariantMap &map)
{
    return QJsonDocument::fromVariant(map).toJson(QJsonDocument::Compact);
}

class BybitUserTest : public BybitHarness {
protected:
    void SetUp() override
    {
        BybitHarness::SetUp();
        // The private stream: "auth" is checked as Bybit checks it, pings
        // answered, subscriptions acknowledged.
        ws.addResponder([this](const RecordedWsFrame &frame) -> QList<ScriptedWsFrame> {
            const QJsonObject request = frame.json();
            const QString op = request.value("op").toString();
            if (op == QLatin1String("ping"))
                return {ScriptedWsFrame::text(payload("ws_pong.json"))};
            if (op == QLatin1String("subscribe"))
                return {ScriptedWsFrame::text(payload("ws_subscribe.json"))};
            if (op != QLatin1String("auth"))
                return {};
            const QJsonArray args = request.value("args").toArray();
            if (refuseFirstAuthWithParams && ++authAttempts == 1)
                return {ScriptedWsFrame::text(payload("ws_auth_params_error.json"))};
            bool valid = false;
            if (args.size() == 3) {
                const QByteArray expires = QByteArray::number(args[1].toInteger());
                valid = args[0].toString() == kApiKey && args[1].toInteger() > clock->nowMs()
                        && FakeExchangeSignature::verify(kApiSecret.toUtf8(), "GET/realtime" + expires,
                                                         args[2].toString().toLatin1());
            } else if (args.size() == 4) {
                const QByteArray payload = QByteArray::number(args[1].toInteger()) + kApiKey.toUtf8() + "5000";
                valid = args[2].toString() == QLatin1String("5000")
                        && FakeExchangeSignature::verify(kApiSecret.toUtf8(), payload, args[3].toString().toLatin1());
            }
            if (silent)
                return {};
            return {ScriptedWsFrame::text(payload(valid ? "ws_auth.json" : "ws_auth_refused.json"))};
        });
    }

    QString connectPrivate(bool futures, const QString &accountKey = QStringLiteral("id:7"))
    {
        const QString key = bybit->buildUserWsKey(accountKey, futures);
        WsConnectOptions options;
        options.signedTraffic = true;
        runTask(WebSocketService::to().connect(key, bybit->buildUserWsUrl(futures, QStringLiteral("1")), options));
        return key;
    }

    QStringList subscribedTopics(int connection) const
    {
        QStringList topics;
        for (const QJsonObject &frame : framesOf(connection))
            if (frame.value("op").toString() == QLatin1String("subscribe"))
                topics << frame.value("args").toArray()[0].toString();
        return topics;
    }

    bool refuseFirstAuthWithParams = false;
    bool silent = false;
    int authAttempts = 0;
};

TEST_F(BybitUserTest, TheKeyCheckReadsQueryApiAndComparesTheNumberZero)
{
    rest.handle("GET", QStringLiteral("/v5/user/query-api"), signedReply(payload("rest_user_query_api.json")));
    const QVariantMap ok = run(bybit->verifyApiKey(SecretText(kApiKey), SecretText(kApiSecret), {}));
    EXPECT_EQ(ok.value(QStringLiteral("status")).toInt(), 0);
    EXPECT_EQ(ok.value(QStringLiteral("message")).toString(), QString());
    EXPECT_EQ(
        ok.value(QStringLiteral("data")).toMap().value(QStringLiteral("result")).toMap().value(QStringLiteral("id")),
        QVariant(QStringLiteral("13770661")));
    EXPECT_EQ(rest.requests().last().rawQuery, QStringLiteral("accountType=UNIFIED"));

    const QList<std::pair<QByteArray, QString>> failures = {{payload("rest_user_query_api_invalid_key.json"),
                                                             QStringLiteral("API key is invalid.")},
                                                            {R"({"retCode":"0","retMsg":"text zero"})",
                                                             QStringLiteral("text zero")},
                                                            {"not json", i18n(QStringLiteral("verify_failed"))}};
    for (const auto &[body, message] : failures) {
        rest.route("GET", QStringLiteral("/v5/user/query-api"), ScriptedHttpReply::json(body));
        const QVariantMap failed = run(bybit->verifyApiKey(SecretText(kApiKey), SecretText(kApiSecret), {}));
        EXPECT_EQ(failed.value(QStringLiteral("status")).toInt(), 1);
        EXPECT_EQ(failed.value(QStringLiteral("message")).toString(), message);
        EXPECT_FALSE(failed.contains(QStringLiteral("data")));
    }
}

TEST_F(BybitUserTest, PermissionsNeedSpotTradeAndOrderWithPosition)
{
    struct Case {
        QVariantMap changes;
        int status;
        bool spot, futures, withdrawals;
    };
    const QVariantMap contractOrderOnly{{QStringLiteral("ContractTrade"), QVariantList{"Order"}},
                                        {QStringLiteral("Spot"), QVariantList{"SpotTrade"}}};
    const QVariantMap withWithdraw{{QStringLiteral("ContractTrade"), QVariantList{"Order", "Position"}},
                                   {QStringLiteral("Spot"), QVariantList{"SpotTrade"}},
                                   {QStringLiteral("Wallet"), QVariantList{"Withdraw", 3}}};
    const QList<Case> cases = {
        {{}, 0, true, true, false},
        {{{QStringLiteral("readOnly"), 1}, {QStringLiteral("permissions"), withWithdraw}}, 1, false, false, true},
        {{{QStringLiteral("permissions"), contractOrderOnly}}, 1, true, false, false},
        {{{QStringLiteral("readOnly"), QStringLiteral("1")}}, 0, true, true, false}, // only the number 1 is read-only
    };
    for (const Case &c : cases) {
        rest.handle("GET", QStringLiteral("/v5/user/query-api"), signedReply(json(queryApi(c.changes))));
        const QVariantMap result = run(bybit->verifyApiPermissions(credentials()));
        EXPECT_EQ(result.value(QStringLiteral("status")).toInt(), c.status);
        EXPECT_EQ(result.value(QStringLiteral("message")).toString(), QString());
        EXPECT_EQ(result.value(QStringLiteral("enableSpotAndMarginTrading")).toBool(), c.spot);
        EXPECT_EQ(result.value(QStringLiteral("enableFutures")).toBool(), c.futures);
        EXPECT_EQ(result.value(QStringLiteral("enableWithdrawals")).toBool(), c.withdrawals);
    }
    rest.route("GET", QStringLiteral("/v5/user/query-api"), ScriptedHttpReply::json("{}", 500));
    const QVariantMap failed = run(bybit->verifyApiPermissions(credentials()));
    EXPECT_EQ(failed.value(QStringLiteral("status")).toInt(), 1);
    EXPECT_EQ(failed.value(QStringLiteral("message")).toString(), i18n(QStringLiteral("verify_failed")));
}

TEST_F(BybitUserTest, RestBalancesKeepFundedCoinsAndAnEmptyAccountShowsOneUsdtRow)
{
    rest.handle("GET", QStringLiteral("/v5/account/wallet-balance"), signedReply(walletBalanceOfTheTests()));
    const QList<QVariantMap> rows = run(bybit->fetchUserBalanceList(credentials(), true));
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[0].value(QStringLiteral("asset")).toString(), QStringLiteral("USDT"));
    EXPECT_EQ(rows[0].value(QStringLiteral("amount")).toDouble(), 3.00326056);
    EXPECT_EQ(rows[1].value(QStringLiteral("asset")).toString(),
              QStringLiteral("USDC")); // empty equity: the wallet balance
    EXPECT_EQ(rows[1].value(QStringLiteral("amount")).toDouble(), 12.5);

    rest.route("GET", QStringLiteral("/v5/account/wallet-balance"),
               ScriptedHttpReply::json(R"({"retCode":0,"result":{"list":[{"coin":[{"coin":"BTC","equity":"0"}]}]}})"));
    const QList<QVariantMap> empty = run(bybit->fetchUserBalanceList(credentials(), false));
    ASSERT_EQ(empty.size(), 1);
    EXPECT_EQ(empty[0],
              (QVariantMap{{QStringLiteral("asset"), QStringLiteral("USDT")}, {QStringLiteral("amount"), 0.0}}));

    // No answer is not "nothing held": the shown balances stay.
    rest.route("GET", QStringLiteral("/v5/account/wallet-balance"), ScriptedHttpReply::json("{}", 503));
    EXPECT_TRUE(run(bybit->fetchUserBalanceList(credentials(), false)).isEmpty());
}

TEST(BybitWalletTest, StreamBalancesReadEveryDocumentedShape)
{
    ByBitService service;
    const auto parse = [&service](const QByteArray &frame) {
        return service.parseUserBalanceList(QString::fromUtf8(frame));
    };
    EXPECT_EQ(parse(payload(QStringLiteral("ws_wallet.json"))),
              (QList<QVariantMap>{{{"asset", "BTC"}, {"amount", 0.00102964}}}));
    const QList<QVariantMap> wallet = parse(walletPushOfTheTests());
    ASSERT_EQ(wallet.size(), 2);
    EXPECT_EQ(wallet[0].value(QStringLiteral("asset")).toString(), QStringLiteral("BTC"));
    EXPECT_EQ(wallet[1].value(QStringLiteral("amount")).toDouble(), 9684.46297164);
    // Bytes are decoded too.
    EXPECT_EQ(service.parseUserBalanceList(walletPushOfTheTests()).size(), 2);

    const QList<std::pair<QByteArray, QList<QVariantMap>>> cases = {
        {R"({"op":"pong"})", {}},
        {R"({"topic":"wallet","data":[]})", {}},
        {R"({"topic":"wallet","data":[{"totalEquity":"100"}]})", {{{"asset", "USDT"}, {"amount", 100.0}}}},
        {R"({"topic":"wallet","data":{"coin":[{"coin":"eth","equity":"-3"},{"coin":"SOL"},{"coin":"ETH","walletBalance":"2"}]}})",
         {{{"asset", "ETH"}, {"amount", 2.0}}}},
        {R"({"topic":"wallet","data":[{"list":[{"coins":{"coin":"BTC","availableToWithdraw":"0.5"}}]}]})",
         {{{"asset", "BTC"}, {"amount", 0.5}}}},
        {R"({"op":"subscribe","success":false,"args":["wallet"],"data":[{"totalEquity":"1"}]})", {}},
        {R"({"topic":"order","data":[{"coin":[{"coin":"BTC","equity":"1"}]}]})", {}},
    };
    for (const auto &[frame, expected] : cases)
        EXPECT_EQ(parse(frame), expected) << frame.toStdString();
}

TEST_F(BybitUserTest, ThePrivateSocketLogsInThenSubscribesWalletAndTheMarketsTopics)
{
    DebugCapture debug;
    const QString key = connectPrivate(true);
    EXPECT_EQ(key, QStringLiteral("id:7_bybit_futures_user"));
    EXPECT_EQ(ws.requestedPaths().last(), QStringLiteral("/v5/private"));
    EXPECT_TRUE(run(bybit->createUserListenKey(SecretText(kApiKey), true)).has_value());
    run(bybit->requestUserBalance(credentials(), true, key)); // not logged in yet: nothing sent
    runTask(bybit->initUserWs(credentials(), true, key));
    EXPECT_TRUE(bybit->isUserWsAuthenticated(key));
    run(bybit->requestUserBalance(credentials(), true, key));
    ASSERT_TRUE(waitUntil([&] { return ws.frames().size() == 6; }));
    const QList<QJsonObject> frames = framesOf(1);
    EXPECT_EQ(frames[0].value("op").toString(), QStringLiteral("auth"));
    EXPECT_EQ(frames[0].value("args").toArray()[1].toInteger(), kNowMs + 10'000);
    EXPECT_EQ(subscribedTopics(1), (QStringList{"wallet", "order", "position", "execution", "wallet"}));

    const QString spotKey = connectPrivate(false);
    runTask(bybit->initUserWs(credentials(), false, spotKey));
    ASSERT_TRUE(waitUntil([&] { return ws.framesOf(2).size() == 4; }));
    EXPECT_EQ(subscribedTopics(2), (QStringList{"wallet", "order", "execution"}));
    for (const QString &line : debug.lines())
        EXPECT_FALSE(line.contains(kApiSecret)) << line.toStdString();
}

// With our clock 5 s ahead of Bybit's, the login's expiry (and the four-item
// form's timestamp) come from Bybit's clock.
TEST_F(BybitUserTest, TheLoginCarriesBybitsClock)
{
    learnServerClockBehindBy(5'000);
    const qint64 serverMs = clock->nowMs() - 5'000;
    refuseFirstAuthWithParams = true;
    const QString key = connectPrivate(true);
    runTask(bybit->initUserWs(credentials(), true, key));
    EXPECT_TRUE(bybit->isUserWsAuthenticated(key));
    const QList<QJsonObject> frames = framesOf(1);
    ASSERT_GE(frames.size(), 2);
    EXPECT_EQ(frames[0].value("args").toArray()[1].toInteger(), serverMs + 10'000);
    EXPECT_EQ(frames[1].value("args").toArray()[1].toInteger(), serverMs);
}

TEST_F(BybitUserTest, AParamsRefusalIsRetriedOnceInTheFourItemForm)
{
    refuseFirstAuthWithParams = true;
    const QString key = connectPrivate(true);
    runTask(bybit->initUserWs(credentials(), true, key));
    EXPECT_TRUE(bybit->isUserWsAuthenticated(key));
    EXPECT_EQ(authAttempts, 2);
    const QJsonArray retry = framesOf(1)[1].value("args").toArray();
    ASSERT_EQ(retry.size(), 4);
    EXPECT_EQ(retry[2].toString(), QStringLiteral("5000"));
    EXPECT_TRUE(ByBitService::isWsAuthSuccess(QVariantMap{{QStringLiteral("op"), QStringLiteral("auth")},
                                                          {QStringLiteral("ret_msg"), QStringLiteral("Repeat auth")}}));
    EXPECT_FALSE(ByBitService::isWsAuthSuccess(std::nullopt));
}

TEST_F(BybitUserTest, WithoutAReplyWithinThreeSecondsTheSocketStaysLoggedOut)
{
    silent = true;
    const QString key = connectPrivate(true);
    bool done = false;
    // The lambda outlives its coroutine: the frame reads its captures.
    const auto body = [&]() -> QCoro::Task<> {
        co_await bybit->initUserWs(credentials(), true, key);
        done = true;
    };
    auto login = body();
    ASSERT_TRUE(waitUntil([&] { return ws.frames().size() == 1; }));
    clock->advance(2999ms);
    waitUntil([] { return false; }, 30ms);
    EXPECT_FALSE(done);
    clock->advance(1ms);
    ASSERT_TRUE(waitUntil([&] { return done; }));
    EXPECT_FALSE(bybit->isUserWsAuthenticated(key));
    run(bybit->requestUserBalance(credentials(), true, key));
    waitUntil([] { return false; }, 50ms);
    EXPECT_EQ(ws.frames().size(), 1); // the auth request only
}

TEST_F(BybitUserTest, TheConnectionProbeAnswersTheLoginAndLeavesNoSocket)
{
    const QVariantMap account{{QStringLiteral("platform"), QStringLiteral("ByBit")},
                              {QStringLiteral("name"), QStringLiteral("main")},
                              {QStringLiteral("apiKey"), QStringLiteral(" ") + kApiKey},
                              {QStringLiteral("apiSecret"), kApiSecret},
                              {QStringLiteral("apiPassphrase"), QString()}};
    EXPECT_TRUE(runTask(bybit->loginHandle(account)));
    EXPECT_TRUE(bybit->isUserWsAuthenticated(QStringLiteral("ByBit::ByBit_bybit_futures_user")));
    EXPECT_TRUE(WebSocketService::to().keys().isEmpty());
    ASSERT_TRUE(waitUntil([&] { return ws.openConnections() == 0; }));

    QVariantMap refused = account;
    refused.insert(QStringLiteral("apiSecret"), QStringLiteral("wrong-secret"));
    EXPECT_FALSE(runTask(bybit->loginHandle(refused)));
    EXPECT_TRUE(WebSocketService::to().keys().isEmpty());
    ASSERT_TRUE(waitUntil([&] { return ws.openConnections() == 0; }));

    QVariantMap noSecret = account;
    noSecret.insert(QStringLiteral("apiSecret"), QStringLiteral("  "));
    const int connections = ws.connectionCount();
    EXPECT_FALSE(runTask(bybit->loginHandle(noSecret)));
    EXPECT_EQ(ws.connectionCount(), connections);
}

TEST_F(BybitUserTest, ThePrivateAddressComesFromThePlatformTable)
{
    EXPECT_EQ(bybit->buildUserWsUrl(false, {}), ws.url(QStringLiteral("/v5/private")));
    ASSERT_TRUE(TradePlatform::setEndpointOverride(QStringLiteral("ByBit"), QStringLiteral("futures_user_ws"),
                                                   ws.url(QStringLiteral("/v5/private/futures"))));
    EXPECT_EQ(bybit->buildUserWsUrl(true, {}), ws.url(QStringLiteral("/v5/private/futures")));
}

} // namespace
