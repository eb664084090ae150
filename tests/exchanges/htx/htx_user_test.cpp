#include "core/net/gzip_codec.h"
#include "tests/exchanges/htx/htx_documented_rows.h"
#include "tests/exchanges/htx/htx_test_support.h"

#include <QJsonArray>

namespace {

using namespace htx_test;
using testing_support::waitUntil;

// HTX key checks, permissions, balances and the two user sockets against the
// harness.
class HtxUserTest : public HtxHarness {
protected:
    static QList<QVariantMap> balances(std::initializer_list<std::pair<const char *, double>> entries)
    {
        QList<QVariantMap> list;
        for (const auto &[asset, amount] : entries)
            list.append({{"asset", QString::fromLatin1(asset)}, {"amount", amount}});
        return list;
    }
    static void expectBalances(const QList<QVariantMap> &actual, const QList<QVariantMap> &expected)
    {
        ASSERT_EQ(actual.size(), expected.size());
        for (qsizetype i = 0; i < actual.size(); ++i) {
            EXPECT_EQ(actual[i].value("asset").toString(), expected[i].value("asset").toString()) << i;
            EXPECT_NEAR(actual[i].value("amount").toDouble(), expected[i].value("amount").toDouble(), 1e-9) << i;
        }
    }

    // Opens a user socket on the harness under its real key and address.
    QString openUserSocket(bool futures, const QString &accountKey = QStringLiteral("id:7"))
    {
        const QString key = htx->buildUserWsKey(accountKey, futures);
        WsConnectOptions options;
        options.signedTraffic = true;
        run(WebSocketService::to().connect(key, htx->buildUserWsUrl(futures, QStringLiteral("unused")), options));
        return key;
    }

    // Answers the socket's authentication with a captured reply (gzip on
    // the futures socket, plain text on the spot v2 socket).
    void answerAuth(const QString &replyName, bool gzip)
    {
        ws.addResponder([replyName, gzip](const RecordedWsFrame &frame) -> QList<ScriptedWsFrame> {
            const QJsonObject json = frame.json();
            if (json.value("op") != QJsonValue("auth") && json.value("ch") != QJsonValue("auth"))
                return {};
            const QJsonObject reply = payloadObject(replyName);
            return {gzip ? ScriptedWsFrame::gzipJson(reply) : ScriptedWsFrame::json(reply)};
        });
    }
};

TEST_F(HtxUserTest, TheKeyCheckSignsItsAccountQueryAndReportsHtxErrors)
{
    routeSigned(rest, "GET", QStringLiteral("/v1/account/accounts"), htx_rows::spotAccountsOfTheTests());
    QVariantMap result = run(htx->verifyApiKey(SecretText(kApiKey), SecretText(kApiSecret), {}));
    EXPECT_EQ(result.value("status").toInt(), 0);
    EXPECT_EQ(result.value("message").toString(), QString());
    EXPECT_EQ(result.value("data").toMap().value("status").toString(), QStringLiteral("ok"));
    EXPECT_TRUE(hasValidSignature(rest.requests().last()));

    // The harness refuses a wrong secret with HTX's own error.
    result = run(htx->verifyApiKey(SecretText(kApiKey), SecretText(QStringLiteral("wrong")), {}));
    EXPECT_EQ(result.value("status").toInt(), 1);
    EXPECT_EQ(result.value("message").toString(), QStringLiteral("HTX error: login-required Signature not valid"));

    rest.route("GET", QStringLiteral("/v1/account/accounts"), ScriptedHttpReply::json("oops", 500));
    DebugCapture debug;
    result = run(htx->verifyApiKey(SecretText(kApiKey), SecretText(kApiSecret), {}));
    EXPECT_EQ(result, (QVariantMap{{"status", 1}, {"message", "Verification failed"}}));
    EXPECT_TRUE(debug.contains(QStringLiteral("HTX verifyApiKey error: ")));
    for (const QString &line : debug.lines()) {
        EXPECT_FALSE(line.contains(kApiSecret));
        EXPECT_FALSE(line.contains(QStringLiteral("Signature=")));
    }
}

TEST_F(HtxUserTest, AnHtx401NeverClearsTheVendorSignIn)
{
    int cleared = 0;
    HttpService::to().setSignInSessionHook({[] { return true; },
                                            [&cleared]() -> QCoro::Task<> {
                                                ++cleared;
                                                co_return;
                                            }});
    rest.route("GET", QStringLiteral("/v1/account/accounts"),
               ScriptedHttpReply::json(payload("rest_error_login_required.json"), 401));
    const QVariantMap result = run(htx->verifyApiKey(SecretText(kApiKey), SecretText(kApiSecret), {}));
    EXPECT_EQ(result.value("status").toInt(), 1);
    EXPECT_EQ(cleared, 0);
}

TEST_F(HtxUserTest, PermissionsComeFromTheUidAndTheApiKeyQuery)
{
    routeSigned(rest, "GET", QStringLiteral("/v2/user/uid"), payload("rest_v2_user_uid.json"));
    struct Case {
        const char *name;
        QByteArray reply;
        bool trade;
        bool withdraw;
    };
    // HTX's documented reply (its first key may trade), its first key with its
    // permissions as a list, and with the words in other cases.
    for (const Case &c :
         {Case{"documented", payload("rest_v2_user_api_key.json"), true, false},
          Case{"list", htx_rows::apiKeyWithPermission(QJsonArray{"readOnly", "trade", "withdraw"}), true, true},
          Case{"upper case", htx_rows::apiKeyWithPermission("readOnly,Trade,TRADE"), false, false}}) {
        SCOPED_TRACE(c.name);
        routeSigned(rest, "GET", QStringLiteral("/v2/user/api-key"), c.reply);
        const QVariantMap result = run(htx->verifyApiPermissions(credentials()));
        EXPECT_EQ(result.value("status").toInt(), 0);
        EXPECT_EQ(result.value("enableSpotAndMarginTrading").toBool(), c.trade);
        EXPECT_EQ(result.value("enableFutures").toBool(), c.trade);
        EXPECT_EQ(result.value("enableWithdrawals").toBool(), c.withdraw);
    }
    // The key's own parameters sort after the upper-case signature ones.
    const RecordedHttpRequest sent = requestsTo("GET", QStringLiteral("/v2/user/api-key")).last();
    EXPECT_EQ(sent.rawQueryWithout(QStringLiteral("Signature")),
              QStringLiteral(
                  "AccessKeyId=%1&SignatureMethod=HmacSHA256&SignatureVersion=2&Timestamp=2025-03-07T04%3A05%3A06"
                  "&access-key=%1&uid=63628520")
                  .arg(kApiKey));

    // An HTX error text reaches the user; a failing uid asks nothing more.
    routeSigned(rest, "GET", QStringLiteral("/v2/user/api-key"), payload("rest_v2_error_invalid_key.json"));
    EXPECT_EQ(run(htx->verifyApiPermissions(credentials())).value("message").toString(),
              QStringLiteral("HTX error: 1003 invalid.auth.state"));
    rest.clearRequests();
    rest.route("GET", QStringLiteral("/v2/user/uid"),
               ScriptedHttpReply::json(payload("rest_v2_error_invalid_key.json")));
    const QVariantMap failed = run(htx->verifyApiPermissions(credentials()));
    EXPECT_EQ(failed, (QVariantMap{{"status", 1},
                                   {"message", "Failed to fetch UID"},
                                   {"enableSpotAndMarginTrading", false},
                                   {"enableFutures", false},
                                   {"enableWithdrawals", false}}));
    EXPECT_TRUE(requestsTo("GET", QStringLiteral("/v2/user/api-key")).isEmpty());
}

TEST_F(HtxUserTest, ANewKeyIsSavedWhenItMayTradeInTheMarketOrWhenItsKeyCheckPasses)
{
    const QVariantMap account{{"apiKey", " " + kApiKey + " "}, {"apiSecret", kApiSecret}};
    routeSigned(rest, "GET", QStringLiteral("/v2/user/uid"), payload("rest_v2_user_uid.json"));
    routeSigned(rest, "GET", QStringLiteral("/v2/user/api-key"), payload("rest_v2_user_api_key.json"));
    config->marketMode.set(QStringLiteral("Futures"));
    EXPECT_TRUE(run(htx->loginHandle(account)));
    routeSigned(rest, "GET", QStringLiteral("/v2/user/api-key"),
                htx_rows::apiKeyWithPermission("readOnly,Trade,TRADE"));
    EXPECT_FALSE(run(htx->loginHandle(account)));

    // A refused permission query falls back to the key check.
    routeSigned(rest, "GET", QStringLiteral("/v2/user/api-key"), payload("rest_v2_error_invalid_key.json"));
    routeSigned(rest, "GET", QStringLiteral("/v1/account/accounts"), htx_rows::spotAccountsOfTheTests());
    EXPECT_TRUE(run(htx->loginHandle(account)));
    EXPECT_FALSE(run(htx->loginHandle({{"apiKey", kApiKey}, {"apiSecret", "  "}})));
}

TEST_F(HtxUserTest, RestBalancesReadTheSpotAccountAndTheFuturesValuation)
{
    routeSigned(rest, "GET", QStringLiteral("/v1/account/accounts"), htx_rows::spotAccountsOfTheTests());
    routeSigned(rest, "GET", QStringLiteral("/v1/account/accounts/100009/balance"), htx_rows::spotBalanceOfTheTests());
    // The spot account (not the first) is asked; zero and negative balances
    // drop; the two USDT entries (trade, frozen) stay apart.
    expectBalances(run(htx->fetchUserBalanceList(credentials(), false)), balances({{"USDT", 91.850043797676510303},
                                                                                   {"USDT", 5.160000000000000015},
                                                                                   {"POLY", 147.928994082840236}}));
    routeSigned(rest, "GET", QStringLiteral("/v1/account/accounts/100009/balance"),
                htx_rows::spotZeroBalanceOfTheTests());
    expectBalances(run(htx->fetchUserBalanceList(credentials(), false)), balances({{"USDT", 0}}));

    const QString valuation = QStringLiteral("/linear-swap-api/v1/swap_balance_valuation");
    routeSigned(rest, "POST", valuation, htx_rows::valuationInUsdt());
    expectBalances(run(htx->fetchUserBalanceList(credentials(), true)), balances({{"USDT", 1.3226}}));
    EXPECT_EQ(QJsonDocument::fromJson(requestsTo("POST", valuation).last().body).object(),
              (QJsonObject{{"valuation_asset", "USDT"}}));
    // Without "balance" the first positive field counts; "0" stays 0; one asset sums up.
    routeSigned(rest, "POST", valuation, htx_rows::valuationOfOtherFields());
    expectBalances(run(htx->fetchUserBalanceList(credentials(), true)), balances({{"USDT", 10}}));

    rest.route("POST", valuation, ScriptedHttpReply::json(payload("rest_error_login_required.json")));
    EXPECT_TRUE(run(htx->fetchUserBalanceList(credentials(), true)).isEmpty());
}

TEST_F(HtxUserTest, SocketBalancesReadSpotPushesAndGzipFuturesPushes)
{
    // HTX's documented change of 23.111 btc ("accounts.update#0"), and its
    // change of the available balance alone, written by hand into it.
    const QByteArray spot = payload("ws_spot_accounts_update.json");
    expectBalances(htx->parseUserBalanceList(QString::fromUtf8(spot)), balances({{"BTC", 23.111}}));
    QJsonObject availableOnly = QJsonDocument::fromJson(spot).object();
    QJsonObject data = availableOnly.value("data").toObject();
    data.remove("balance");
    data.insert("available", "10");
    availableOnly.insert("data", data);
    expectBalances(htx->parseUserBalanceList(availableOnly.toVariantMap()), balances({{"BTC", 10}}));

    const QByteArray futures = GzipCodec::compress(payload("ws_accounts_unify.json"));
    expectBalances(htx->parseUserBalanceList(futures), balances({{"USDT", 120.5}}));

    EXPECT_TRUE(htx->parseUserBalanceList(payloadObject("ws_futures_auth.json").toVariantMap()).isEmpty());
    EXPECT_TRUE(htx->parseUserBalanceList(QStringLiteral("not json")).isEmpty());

    struct NumberCase {
        QVariant value;
        std::optional<double> number;
    };
    for (const NumberCase &c :
         {NumberCase{QStringLiteral("≈ 1.5e3 USDT"), 1500.0}, NumberCase{QVariantMap{{"value", "2"}}, 2.0},
          NumberCase{QStringLiteral(" "), std::nullopt}, NumberCase{QVariant(), std::nullopt}, NumberCase{-3, -3.0},
          NumberCase{QStringLiteral("n/a"), std::nullopt}}) {
        SCOPED_TRACE(c.value.toString().toStdString());
        EXPECT_EQ(HtxService::parseHtxNumber(c.value), c.number);
    }
    EXPECT_EQ(HtxService::resolveFuturesAsset({{"contract_code", "BTC-USDT"}}), QStringLiteral("USDT"));
    EXPECT_EQ(htx->buildUserWsKey(QStringLiteral("a1"), true), QStringLiteral("a1_htx_futures_user"));
    EXPECT_EQ(htx->buildUserWsKey(QStringLiteral("a1"), false), QStringLiteral("a1_htx_spot_user"));
}

TEST_F(HtxUserTest, TheFuturesSocketSubscribesOnlyAfterAnAcceptedAuthAndAnswersPings)
{
    answerAuth(QStringLiteral("ws_futures_auth.json"), true);
    const QString key = openUserSocket(true);
    EXPECT_EQ(ws.requestedPaths().last(), QStringLiteral("/linear-swap-notification"));
    run(htx->initUserWs(credentials(), true, key));

    ASSERT_TRUE(waitUntil([&] { return ws.framesOf(1).size() >= 5; }));
    const QList<QJsonObject> frames = framesOf(1);
    ASSERT_EQ(frames.size(), 5);
    const QJsonObject auth = frames[0];
    EXPECT_EQ(auth.value("op"), QJsonValue("auth"));
    EXPECT_EQ(auth.value("type"), QJsonValue("api"));
    EXPECT_EQ(auth.value("AccessKeyId"), QJsonValue(kApiKey));
    EXPECT_EQ(auth.value("SignatureMethod"), QJsonValue("HmacSHA256"));
    EXPECT_EQ(auth.value("SignatureVersion"), QJsonValue("2"));
    EXPECT_EQ(auth.value("Timestamp"), QJsonValue(kTimestamp));
    const QString signedText = QStringLiteral(
                                   "GET\n127.0.0.1\n/linear-swap-notification\nAccessKeyId=%1&SignatureMethod="
                                   "HmacSHA256&SignatureVersion=2&Timestamp=2025-03-07T04%3A05%3A06")
                                   .arg(kApiKey);
    EXPECT_TRUE(FakeExchangeSignature::verify(kApiSecret.toUtf8(), signedText.toUtf8(),
                                              auth.value("Signature").toString().toLatin1()));
    const std::pair<const char *, const char *> topics[] = {{"accounts_unify.USDT", "_account"},
                                                            {"trigger_order_cross.*", "_trigger_order_cross"},
                                                            {"positions_cross.*", "_positions_cross"},
                                                            {"orders_cross.*", "_orders_cross"}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(frames[i + 1].value("op"), QJsonValue("sub"));
        EXPECT_EQ(frames[i + 1].value("topic"), QJsonValue(QLatin1String(topics[i].first)));
        EXPECT_EQ(frames[i + 1].value("cid"), QJsonValue(QString::number(kNowMs) + QLatin1String(topics[i].second)));
    }

    // The notification socket's gzip pings are answered with the same "ts".
    ws.sendToAll(ScriptedWsFrame::gzipJson(payloadObject("ws_futures_ping.json")));
    ASSERT_TRUE(waitUntil([&] { return ws.frames().size() == 6; }));
    EXPECT_EQ(ws.frames().last().json(), (QJsonObject{{"op", "pong"}, {"ts", "1492420473058"}}));
}

TEST_F(HtxUserTest, ARefusedOrMissingFuturesAuthFailsWithoutSubscribing)
{
    answerAuth(QStringLiteral("ws_futures_auth_refused.json"), true);
    QString key = openUserSocket(true);
    EXPECT_THROW(run(htx->initUserWs(credentials(), true, key)), AppError);
    EXPECT_EQ(ws.framesOf(1).size(), 1);

    // No reply at all: the wait ends after 5 s on the injectable clock.
    FakeWsServer silent;
    ASSERT_TRUE(silent.start());
    TradePlatform::clearEndpointOverrides();
    ASSERT_TRUE(TradePlatform::redirectEndpoints(HtxService::platformName(), rest.baseUrl(), silent.url(QString())));
    key = openUserSocket(true, QStringLiteral("id:8"));
    bool done = false;
    bool refused = false;
    auto running = [](HtxService *service, ApiCredentials credentials, QString key, bool &done,
                      bool &refused) -> QCoro::Task<> {
        try {
            co_await service->initUserWs(credentials, true, key);
        } catch (const AppError &) {
            refused = true;
        }
        done = true;
    }(htx, credentials(), key, done, refused);
    ASSERT_TRUE(waitUntil([&] { return silent.frames().size() == 1; }));
    clock->advance(std::chrono::milliseconds(4999));
    QCoreApplication::processEvents();
    EXPECT_FALSE(done);
    clock->advance(std::chrono::milliseconds(1));
    ASSERT_TRUE(waitUntil([&] { return done; }));
    EXPECT_TRUE(refused);
    EXPECT_EQ(silent.frames().size(), 1);
}

TEST_F(HtxUserTest, TheSpotSocketAuthenticatesWithVersion21AndKeepsPerSymbolChannels)
{
    answerAuth(QStringLiteral("ws_spot_auth.json"), false);
    ws.replyWhenField(QStringLiteral("ch"), QJsonValue("accounts.update#2"),
                      {ScriptedWsFrame::json(htx_rows::spotSubscribed(QStringLiteral("accounts.update#2")))});
    config->spotSymbolCatalog.set({{{"platform", "HTX"}, {"symbol", "ETH/USDT"}, {"mode", ""}}});
    config->chartSymbols.set(
        {QStringLiteral("BTC/USDT"), QStringLiteral("BTCUSDT"), QStringLiteral("ethusdt"), QStringLiteral("--")});
    const QString key = openUserSocket(false);
    EXPECT_EQ(ws.requestedPaths().last(), QStringLiteral("/ws/v2"));
    run(htx->initUserWs(credentials(), false, key));
    EXPECT_TRUE(htx->isSpotUserWsAuthed(key));

    ASSERT_TRUE(waitUntil([&] { return ws.framesOf(1).size() >= 7; }));
    const QList<QJsonObject> frames = framesOf(1);
    ASSERT_EQ(frames.size(), 7);
    EXPECT_EQ(frames[0].value("action"), QJsonValue("req"));
    EXPECT_EQ(frames[0].value("ch"), QJsonValue("auth"));
    const QJsonObject params = frames[0].value("params").toObject();
    EXPECT_EQ(params.value("authType"), QJsonValue("api"));
    EXPECT_EQ(params.value("accessKey"), QJsonValue(kApiKey));
    EXPECT_EQ(params.value("signatureMethod"), QJsonValue("HmacSHA256"));
    EXPECT_EQ(params.value("signatureVersion"), QJsonValue("2.1"));
    EXPECT_EQ(params.value("timestamp"), QJsonValue(kTimestamp));
    // Signed against the REST host and "/ws/v2"; "authType" is not signed.
    const QString signedText = QStringLiteral("GET\n127.0.0.1\n/ws/v2\naccessKey=%1&signatureMethod=HmacSHA256"
                                              "&signatureVersion=2.1&timestamp=2025-03-07T04%3A05%3A06")
                                   .arg(kApiKey);
    EXPECT_TRUE(FakeExchangeSignature::verify(kApiSecret.toUtf8(), signedText.toUtf8(),
                                              params.value("signature").toString().toLatin1()));
    const QList<QJsonObject> channels{
        {{"action", "sub"}, {"ch", "accounts.update#2"}},
        {{"action", "sub"}, {"ch", "orders.update"}},
        {{"action", "sub"}, {"ch", "orders#btcusdt"}},
        {{"action", "sub"}, {"ch", "orders#ethusdt"}},
        {{"action", "sub"}, {"ch", "trade.clearing#btcusdt#1"}},
        {{"action", "sub"}, {"ch", "trade.clearing#ethusdt#1"}},
    };
    EXPECT_EQ(frames.mid(1), channels);

    // The v2 socket's pings are answered with the same data.
    ws.sendToAll(ScriptedWsFrame::json(payloadObject("ws_spot_ping.json")));
    ASSERT_TRUE(waitUntil([&] { return ws.frames().size() == 8; }));
    EXPECT_EQ(ws.frames().last().json(),
              (QJsonObject{{"action", "pong"}, {"data", QJsonObject{{"ts", 1575537778295LL}}}}));

    // Chart symbols changing in spot mode move the channels; the same set
    // sends nothing; an emptied list unsubscribes all, ascending.
    config->marketMode.set(QStringLiteral("Spot"));
    config->chartSymbols.set({QStringLiteral("ETHUSDT"), QStringLiteral("SOLUSDT")});
    ASSERT_TRUE(waitUntil([&] { return ws.frames().size() == 12; }));
    EXPECT_EQ(framesOf(1).mid(8), (QList<QJsonObject>{{{"action", "unsub"}, {"ch", "orders#btcusdt"}},
                                                      {{"action", "sub"}, {"ch", "orders#solusdt"}},
                                                      {{"action", "unsub"}, {"ch", "trade.clearing#btcusdt#1"}},
                                                      {{"action", "sub"}, {"ch", "trade.clearing#solusdt#1"}}}));
    run(htx->syncSpotOrderSubscriptions({QStringLiteral("SOL-USDT"), QStringLiteral("ETHUSDT")}, key));
    run(htx->syncSpotOrderSubscriptions({}, " " + key + " "));
    ASSERT_TRUE(waitUntil([&] { return ws.frames().size() == 14; }));
    EXPECT_EQ(framesOf(1).mid(12), (QList<QJsonObject>{{{"action", "unsub"}, {"ch", "orders#ethusdt"}},
                                                       {{"action", "unsub"}, {"ch", "orders#solusdt"}}}));
    EXPECT_TRUE(htx->spotOrderChannels(key).isEmpty());
    EXPECT_EQ(htx->spotTradeClearingChannels(key).size(), 2);
    run(htx->syncSpotOrderSubscriptions({QStringLiteral("BTCUSDT")}, QStringLiteral("  ")));
    htx->clearSpotTradeClearingSubscriptions(key);
    EXPECT_TRUE(htx->spotTradeClearingChannels(key).isEmpty());
}

TEST_F(HtxUserTest, ARefusedSpotAuthSubscribesNothingAndARepeatedOneCounts)
{
    answerAuth(QStringLiteral("ws_spot_auth_refused.json"), false);
    config->chartSymbols.set({QStringLiteral("BTCUSDT")});
    QString key = openUserSocket(false);
    run(htx->initUserWs(credentials(), false, key));
    EXPECT_FALSE(htx->isSpotUserWsAuthed(key));
    EXPECT_EQ(ws.framesOf(1).size(), 1);
    // A sync on an unauthenticated key sends nothing.
    run(htx->syncSpotOrderSubscriptions({QStringLiteral("BTCUSDT")}, key));
    EXPECT_EQ(ws.framesOf(1).size(), 1);

    // Two initialisations at once share one authentication.
    FakeWsServer repeated;
    ASSERT_TRUE(repeated.start());
    repeated.replyWhenField(QStringLiteral("ch"), QJsonValue("auth"),
                            {ScriptedWsFrame::json(payloadObject("ws_spot_auth_repeated.json"))});
    repeated.replyWhenField(QStringLiteral("ch"), QJsonValue("accounts.update#2"),
                            {ScriptedWsFrame::json(htx_rows::spotSubscribed(QStringLiteral("accounts.update#2")))});
    TradePlatform::clearEndpointOverrides();
    ASSERT_TRUE(TradePlatform::redirectEndpoints(HtxService::platformName(), rest.baseUrl(), repeated.url(QString())));
    key = openUserSocket(false, QStringLiteral("id:9"));
    run([](HtxService *service, ApiCredentials credentials, QString key) -> QCoro::Task<> {
        auto first = service->initUserWs(credentials, false, key);
        auto second = service->initUserWs(credentials, false, key);
        co_await std::move(first);
        co_await std::move(second);
    }(htx, credentials(), key));
    EXPECT_TRUE(htx->isSpotUserWsAuthed(key));
    int authFrames = 0;
    for (const RecordedWsFrame &frame : repeated.frames())
        authFrames += frame.json().value("ch") == QJsonValue("auth") ? 1 : 0;
    EXPECT_EQ(authFrames, 1);
}

} // namespace
