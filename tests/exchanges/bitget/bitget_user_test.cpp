#include "core/exchange_kit/request_pause.h"
#include "tests/exchanges/bitget/bitget_test_support.h"

#include <QJsonArray>

namespace {

using namespace bitget_test;

// Key checks, permissions, balances and the private socket of Bitget against
// the harness (REST recomputing "ACCESS-SIGN", a private socket checking the
// login sign).
class BitgetUserTest : public BitgetHarness {
protected:
    QString openPrivateSocket(const QString &key = QStringLiteral("id:1_bitget_spot_user"))
    {
        run(WebSocketService::to().connect(key, bitget->buildUserWsUrl(false, {})));
        return key;
    }

    QList<QJsonObject> framesWithOp(const QString &op) const
    {
        QList<QJsonObject> matching;
        for (const RecordedWsFrame &frame : ws.frames())
            if (frame.json().value(QStringLiteral("op")).toString() == op)
                matching << frame.json();
        return matching;
    }
};

TEST_F(BitgetUserTest, ThePrivateSocketSubscribesOnlyAfterAnAcceptedLogin)
{
    answerLogins(ws);
    const QString key = openPrivateSocket();
    EXPECT_EQ(ws.requestedPaths().last(), QStringLiteral("/v2/ws/private"));
    const qint64 before = clock->nowMs();
    run(bitget->initUserWs(credentials(), false, key));

    const QList<QJsonObject> logins = framesWithOp(QStringLiteral("login"));
    ASSERT_EQ(logins.size(), 1);
    const QJsonObject arg = logins.first().value("args").toArray().first().toObject();
    EXPECT_EQ(arg.value("apiKey").toString(), kApiKey);
    EXPECT_EQ(arg.value("passphrase").toString(), kPassphrase);
    // Whole seconds of the exchange's time, as Bitget's socket login documents.
    EXPECT_EQ(arg.value("timestamp").toString(), QString::number((kNowMs + 2000 - 500) / 1000));
    EXPECT_TRUE(hasValidLoginSign(logins.first()));

    ASSERT_TRUE(testing_support::waitUntil([&] { return framesWithOp(QStringLiteral("subscribe")).size() == 2; }));
    EXPECT_GE(clock->nowMs() - before, 200); // the subscriptions wait 200 ms after the accepted login
    const QList<QJsonObject> subscribes = framesWithOp(QStringLiteral("subscribe"));
    EXPECT_EQ(subscribes[0].value("args").toArray(),
              QJsonArray::fromVariantList(BitGetService::accountSubscribeArgs(false)));
    EXPECT_EQ(subscribes[0].value("args").toArray().first().toObject().value("channel").toString(),
              QStringLiteral("account"));
    const QJsonArray orders = subscribes[1].value("args").toArray();
    ASSERT_EQ(orders.size(), 2);
    EXPECT_EQ(orders[1].toObject().value("channel").toString(), QStringLiteral("orders-algo"));
    EXPECT_EQ(orders[1].toObject().value("instType").toString(), QStringLiteral("SPOT"));
    EXPECT_EQ(BitGetService::orderSubscribeArgs(true).size(), 9);
    EXPECT_EQ(BitGetService::accountSubscribeArgs(true).size(), 2);

    // A balance request subscribes the account channel again.
    run(bitget->requestUserBalance(credentials(), false, key));
    EXPECT_TRUE(testing_support::waitUntil([&] { return framesWithOp(QStringLiteral("subscribe")).size() == 3; }));
}

TEST_F(BitgetUserTest, ARefusedOrUnansweredLoginSubscribesNothing)
{
    answerLogins(ws, false);
    const QString key = openPrivateSocket();
    DebugCapture debug;
    EXPECT_THROW(run(bitget->initUserWs(credentials(), false, key)), AppError);
    EXPECT_EQ(framesWithOp(QStringLiteral("login")).size(), 1);
    EXPECT_TRUE(framesWithOp(QStringLiteral("subscribe")).isEmpty());

    // No answer at all: the login gives up after 10 s.
    ws.clearFrames();
    FakeWsServer silent;
    ASSERT_TRUE(silent.start());
    run(WebSocketService::to().connect(QStringLiteral("quiet"), silent.url(QStringLiteral("/v2/ws/private"))));
    bool failed = false;
    auto attempt = [&]() -> QCoro::Task<> {
        try {
            co_await bitget->initUserWs(credentials(), true, QStringLiteral("quiet"));
        } catch (const AppError &) {
            failed = true;
        }
    };
    auto running = attempt();
    ASSERT_TRUE(testing_support::waitUntil([&] { return silent.frames().size() == 1; }));
    clock->advance(std::chrono::seconds(10));
    ASSERT_TRUE(testing_support::waitUntil([&] { return failed; }));
    EXPECT_EQ(silent.frames().size(), 1);
    for (const QString &line : debug.lines())
        EXPECT_FALSE(line.contains(kApiSecret) || line.contains(kPassphrase)) << line.toStdString();
}

TEST_F(BitgetUserTest, PermissionsAreReadFromTheAccountsAuthorities)
{
    struct Case {
        QVariant authorities;
        int status;
        bool spot;
        bool futures;
        bool withdrawals;
        const char *message;
    };
    const QList<Case> cases{
        {QVariantList{"stor", "stow", "coor", "coow"}, 0, true, true, false, ""},
        {QVariantList{"trade", "readonly"}, 0, true, true, false, ""},
        {QVariantList{"stow", "coor"}, 1, true, false, false, "Futures trading permission is not enabled"},
        {QVariantList{"coow", "wwow"}, 1, false, true, true, "Spot trading is not enabled"},
        {QStringLiteral("stow,coow"), 0, true, true, false, ""},
        {QVariant(), 1, false, false, false, "Futures trading permission is not enabled"},
    };
    for (const Case &c : cases) {
        const QVariantMap result = BitGetService::permissionsFromAuthorities(c.authorities);
        SCOPED_TRACE(c.authorities.toStringList().join(',').toStdString());
        EXPECT_EQ(result.value("status").toInt(), c.status);
        EXPECT_EQ(result.value("enableSpotAndMarginTrading").toBool(), c.spot);
        EXPECT_EQ(result.value("enableFutures").toBool(), c.futures);
        EXPECT_EQ(result.value("enableWithdrawals").toBool(), c.withdrawals);
        EXPECT_EQ(result.value("message").toString(), QString::fromUtf8(c.message));
    }

    rest.route("GET", QStringLiteral("/api/v2/spot/account/info"),
               ScriptedHttpReply::json(payload("rest_spot_account_info.json")));
    const QVariantMap result = run(bitget->verifyApiPermissions(credentials()));
    EXPECT_EQ(result.value("status").toInt(), 0);
    EXPECT_TRUE(result.value("enableFutures").toBool());
    // One signed GET, and nothing sent to any order or withdrawal endpoint.
    for (const RecordedHttpRequest &request : rest.requests()) {
        EXPECT_EQ(request.method, "GET");
        EXPECT_FALSE(request.path.contains(QLatin1String("order")) || request.path.contains(QLatin1String("withdraw")));
    }
    EXPECT_TRUE(hasValidSignature(requestsTo(QStringLiteral("/api/v2/spot/account/info")).first()));

    rest.clearRequests();
    const QVariantMap blank = run(bitget->verifyApiPermissions(
        {SecretText(kApiKey), SecretText(kApiSecret), SecretText(QStringLiteral("  ")), nullptr, {}}));
    EXPECT_EQ(blank.value("message").toString(), QStringLiteral("Missing API passphrase"));
    EXPECT_TRUE(rest.requests().isEmpty());

    rest.route("GET", QStringLiteral("/api/v2/spot/account/info"),
               ScriptedHttpReply::json(R"({"code":"40037","msg":"Apikey does not exist"})", 400));
    EXPECT_EQ(run(bitget->verifyApiPermissions(credentials())).value("message").toString(),
              QStringLiteral("Bitget error: 40037 Apikey does not exist"));
}

TEST_F(BitgetUserTest, KeyChecksNameBitgetsErrorAndA401LeavesTheVendorSessionAlone)
{
    int cleared = 0;
    HttpService::to().setSignInSessionHook({[] { return true; },
                                            [&cleared]() -> QCoro::Task<> {
                                                ++cleared;
                                                co_return;
                                            }});
    rest.route("GET", QStringLiteral("/api/v2/spot/account/info"),
               ScriptedHttpReply::json(payload("rest_spot_account_info.json")));
    const QVariantMap ok = run(
        bitget->verifyApiKey(SecretText(kApiKey), SecretText(kApiSecret), SecretText(kPassphrase)));
    EXPECT_EQ(ok.value("status").toInt(), 0);
    EXPECT_EQ(ok.value("data").toMap().value("code").toString(), QStringLiteral("00000"));

    rest.route("GET", QStringLiteral("/api/v2/spot/account/info"),
               ScriptedHttpReply::json(R"({"code":"40012","msg":"apikey/password is incorrect"})", 401));
    const QVariantMap refused = run(
        bitget->verifyApiKey(SecretText(kApiKey), SecretText(kApiSecret), SecretText(kPassphrase)));
    EXPECT_EQ(refused.value("status").toInt(), 1);
    EXPECT_EQ(refused.value("message").toString(), QStringLiteral("Bitget error: 40012 apikey/password is incorrect"));
    EXPECT_EQ(cleared, 0);

    rest.route("GET", QStringLiteral("/api/v2/spot/account/info"), ScriptedHttpReply::drop());
    EXPECT_EQ(run(bitget->verifyApiKey(SecretText(kApiKey), SecretText(kApiSecret), SecretText(kPassphrase)))
                  .value("message"),
              QStringLiteral("Verification failed"));
    EXPECT_EQ(run(bitget->verifyApiKey(SecretText(kApiKey), SecretText(kApiSecret), SecretText(QStringLiteral(" "))))
                  .value("message"),
              QStringLiteral("Missing API passphrase"));
}

TEST_F(BitgetUserTest, SpotAndFuturesBalancesWithOneRetryAfterARateLimit)
{
    rest.route("GET", QStringLiteral("/api/v2/spot/account/assets"),
               {ScriptedHttpReply::json(payload("rest_error_too_many_requests.json"), 429),
                ScriptedHttpReply::json(spotAssetsOfTheTests())});
    const QList<QVariantMap> spot = run(bitget->fetchUserBalanceList(credentials(), false));
    EXPECT_EQ(rest.countOf(QStringLiteral("/api/v2/spot/account/assets")), 2);
    EXPECT_NE(std::find(clock->sleeps().begin(), clock->sleeps().end(), 1200), clock->sleeps().end());
    ASSERT_EQ(spot.size(), 3);
    // Sorted by amount: USDT 100.5, ETH 1 (the unreadable "frozen" counts 0), BTC 0.5 + 0.1 + 0.4.
    EXPECT_EQ(spot[0].value("asset").toString(), QStringLiteral("USDT"));
    EXPECT_DOUBLE_EQ(spot[0].value("amount").toDouble(), 100.5);
    EXPECT_EQ(spot[1].value("asset").toString(), QStringLiteral("BTC"));
    EXPECT_DOUBLE_EQ(spot[1].value("amount").toDouble(), 1.0);
    EXPECT_EQ(spot[2].value("asset").toString(), QStringLiteral("ETH")); // equal amounts: by name
    EXPECT_EQ(requestsTo(QStringLiteral("/api/v2/spot/account/assets")).last().rawQuery,
              QStringLiteral("assetType=all"));

    rest.route("GET", QStringLiteral("/api/v2/account/all-account-balance"),
               ScriptedHttpReply::json(payload("rest_account_all_account_balance.json")));
    const QList<QVariantMap> futures = run(bitget->fetchUserBalanceList(credentials(), true));
    ASSERT_EQ(futures.size(), 1); // the futures account of the six
    EXPECT_EQ(futures[0].value("asset").toString(), QStringLiteral("USDT"));
    EXPECT_DOUBLE_EQ(futures[0].value("amount").toDouble(), 280108.503808983783);
    rest.route("GET", QStringLiteral("/api/v2/account/all-account-balance"),
               ScriptedHttpReply::json(accountBalancesWithEmptyFuturesOfTheTests()));
    const QList<QVariantMap> equity = run(bitget->fetchUserBalanceList(credentials(), true));
    ASSERT_EQ(equity.size(), 1);
    EXPECT_DOUBLE_EQ(equity[0].value("amount").toDouble(), 25.5);

    // A second 429 gives no balances; so does an empty list.
    rest.route("GET", QStringLiteral("/api/v2/account/all-account-balance"),
               ScriptedHttpReply::json(payload("rest_error_too_many_requests.json"), 429));
    EXPECT_TRUE(run(bitget->fetchUserBalanceList(credentials(), true)).isEmpty());
    clock->advance(std::chrono::milliseconds(RequestPause::remainingMs(QStringLiteral("Bitget")))); // the pause ends
    rest.route("GET", QStringLiteral("/api/v2/account/all-account-balance"),
               ScriptedHttpReply::json(R"({"code":"00000","data":[]})"));
    EXPECT_TRUE(run(bitget->fetchUserBalanceList(credentials(), true)).isEmpty());
    rest.route("GET", QStringLiteral("/api/v2/spot/account/assets"),
               ScriptedHttpReply::json(R"({"code":"00000","data":[{"coin":" "}]})"));
    EXPECT_EQ(run(bitget->fetchUserBalanceList(credentials(), false)),
              (QList<QVariantMap>{{{"asset", "USDT"}, {"amount", 0.0}}}));

    // Pushed balances.
    const QList<QVariantMap> pushedFutures = bitget->parseUserBalanceList(
        QString::fromUtf8(payload("ws_account_futures.json")));
    ASSERT_EQ(pushedFutures.size(), 1);
    EXPECT_NEAR(pushedFutures[0].value("amount").toDouble(), 11.98545761, 1e-9); // Bitget's documented push
    // Bitget's documented spot account push, its USDT 5 available and 1 frozen by hand.
    QVariantMap spotPush = payloadMap("ws_account_spot.json");
    QVariantMap usdt = spotPush.value("data").toList().first().toMap();
    usdt.insert("coin", "usdt");
    usdt.insert("available", "5");
    usdt.insert("frozen", "1");
    spotPush.insert("data", QVariantList{usdt});
    const QList<QVariantMap> pushedSpot = bitget->parseUserBalanceList(spotPush);
    ASSERT_EQ(pushedSpot.size(), 1);
    EXPECT_EQ(pushedSpot[0].value("asset").toString(), QStringLiteral("USDT"));
    EXPECT_DOUBLE_EQ(pushedSpot[0].value("amount").toDouble(), 6);
    EXPECT_TRUE(bitget->parseUserBalanceList(payloadMap("ws_orders_spot.json")).isEmpty());
}

TEST_F(BitgetUserTest, TheAddAccountCheckLogsInOnItsOwnSocketAndClosesIt)
{
    rest.route("GET", QStringLiteral("/api/v2/account/all-account-balance"),
               ScriptedHttpReply::json(payload("rest_account_all_account_balance.json")));
    answerLogins(ws);
    const QVariantMap account{{"platform", "Bitget"},
                              {"apiKey", kApiKey},
                              {"apiSecret", kApiSecret},
                              {"apiPassphrase", kPassphrase}};
    EXPECT_TRUE(run(bitget->loginHandle(account)));
    EXPECT_EQ(framesWithOp(QStringLiteral("login")).size(), 1);
    EXPECT_TRUE(WebSocketService::to().keys().isEmpty());

    ws.clearFrames();
    FakeWsServer refusing;
    ASSERT_TRUE(refusing.start());
    answerLogins(refusing, false);
    ASSERT_TRUE(TradePlatform::setEndpointOverride(QStringLiteral("Bitget"), QStringLiteral("spot_user_ws"),
                                                   refusing.url(QStringLiteral("/v2/ws/private"))));
    EXPECT_FALSE(run(bitget->loginHandle(account)));
    EXPECT_FALSE(run(bitget->loginHandle({{"apiKey", kApiKey}, {"apiSecret", kApiSecret}})));
    EXPECT_TRUE(WebSocketService::to().keys().isEmpty());
}

} // namespace
