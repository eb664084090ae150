#include "core/storage/config_service.h"
#include "tests/core/orders/order_test_support.h"
#include "tests/exchanges/binance/binance_test_support.h"

#include <QJsonArray>
#include <QTemporaryDir>

namespace {

using namespace binance_test;

// Listen keys, user-socket addresses, balances and key checks of the Binance
// service against the harness.
class BinanceUserTest : public BinanceHarness {
protected:
    void SetUp() override
    {
        BinanceHarness::SetUp();
        rest.route("GET", QStringLiteral("/api/v3/time"), ScriptedHttpReply::json(payload("rest_fapi_v1_time.json")));
        accounts = static_cast<FakeAccountCache *>(
            &ServiceLocator::instance().put<AccountCache, FakeAccountCache>(std::make_unique<FakeAccountCache>()));
    }

    ApiCredentials credentials() const { return {SecretText(kApiKey), SecretText(kApiSecret), {}, {}, {}}; }

    // Runs a task and returns the waits it made on the fake clock.
    std::vector<qint64> waitsOf(QCoro::Task<> task)
    {
        std::vector<qint64> waits;
        network_test::runAdvancing(
            [](QCoro::Task<> inner) -> QCoro::Task<bool> {
                co_await std::move(inner);
                co_return true;
            }(std::move(task)),
            *clock, &waits);
        return waits;
    }

    static QList<QVariantMap> balances(std::initializer_list<std::pair<const char *, double>> entries)
    {
        QList<QVariantMap> list;
        for (const auto &[asset, amount] : entries)
            list.append({{"asset", QString::fromLatin1(asset)}, {"amount", amount}});
        return list;
    }

    // The last wait started on the clock lasts `ms`.
    bool isLastWait(qint64 ms) const { return !clock->sleeps().empty() && clock->sleeps().back() == ms; }

    // The service goes while `running` waits: the wait ends with it, and the clock holds one wait less.
    template <typename Task>
    void removeServiceWhileWaiting(Task &running, size_t waiting)
    {
        ServiceLocator::instance().remove<TradePlatformService>(BinanceService::platformName());
        ServiceLocator::instance().remove<BinanceService>();
        binance = nullptr;
        EXPECT_TRUE(running.done());
        EXPECT_EQ(clock->pendingCount(), waiting - 1);
    }

    FakeAccountCache *accounts = nullptr;
};

TEST_F(BinanceUserTest, ListenKeysAreCreatedWithTheApiKeyHeaderOnly)
{
    rest.route("POST", QStringLiteral("/fapi/v1/listenKey"), ScriptedHttpReply::json(payload("rest_listen_key.json")));
    rest.route("POST", QStringLiteral("/api/v3/userDataStream"), ScriptedHttpReply::json("{}"));

    EXPECT_EQ(run(binance->createUserListenKey(SecretText(kApiKey), true)),
              QStringLiteral("pqia91ma19a5s61cv6a81va65sdf19v8a65a1a5s61cv6a81va65sdf19v8a65a1"));
    const auto sent = requestsTo("POST", QStringLiteral("/fapi/v1/listenKey"));
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent[0].header("X-MBX-APIKEY"), kApiKey.toUtf8());
    EXPECT_TRUE(sent[0].rawQuery.isEmpty());
    EXPECT_TRUE(sent[0].body.isEmpty());

    // A reply without a key, and an error status, give none.
    EXPECT_FALSE(run(binance->createUserListenKey(SecretText(kApiKey), false)).has_value());
    rest.route("POST", QStringLiteral("/api/v3/userDataStream"), ScriptedHttpReply::json("{}", 401));
    DebugCapture debug;
    EXPECT_FALSE(run(binance->createUserListenKey(SecretText(kApiKey), false)).has_value());
    EXPECT_TRUE(debug.contains(QStringLiteral("Binance create spot listenKey error: ")));
    EXPECT_FALSE(debug.contains(kApiKey));
}

TEST_F(BinanceUserTest, KeepAliveStopsAtAGoneKeyAndRetriesOtherFailuresThirtyTimes)
{
    const QString path = QStringLiteral("/fapi/v1/listenKey");
    rest.route("PUT", path, ScriptedHttpReply::json(listenKeyGone(), 410));
    EXPECT_TRUE(waitsOf(binance->keepAliveUserListenKey(SecretText(kApiKey), true, QStringLiteral("key-1"))).empty());
    ASSERT_EQ(requestsTo("PUT", path).size(), 1);
    EXPECT_EQ(requestsTo("PUT", path)[0].rawQuery, QStringLiteral("listenKey=key-1"));

    rest.clearRequests();
    rest.route("PUT", path, ScriptedHttpReply::json("{}", 500));
    DebugCapture debug;
    const std::vector<qint64> waits = waitsOf(
        binance->keepAliveUserListenKey(SecretText(kApiKey), true, QStringLiteral("key-1")));
    EXPECT_EQ(requestsTo("PUT", path).size(), 30);
    ASSERT_EQ(waits.size(), 29u);
    EXPECT_EQ(waits.front(), 300);
    EXPECT_EQ(waits.back(), 8700);
    EXPECT_EQ(std::accumulate(waits.cbegin(), waits.cend(), qint64{0}), 130'500);
    EXPECT_TRUE(debug.contains(QStringLiteral("Binance keepAlive futures listenKey error: ")));

    rest.clearRequests();
    rest.route("PUT", QStringLiteral("/api/v3/userDataStream"), ScriptedHttpReply::json("{}"));
    EXPECT_TRUE(waitsOf(binance->keepAliveUserListenKey(SecretText(kApiKey), false, QStringLiteral("key-2"))).empty());
    EXPECT_EQ(requestsTo("PUT", QStringLiteral("/api/v3/userDataStream")).size(), 1);
}

TEST_F(BinanceUserTest, UserSocketAddressesAndKeys)
{
    EXPECT_EQ(binance->buildUserWsUrl(true, QStringLiteral("abc")), ws.url(QStringLiteral("/private/ws/abc")));
    EXPECT_EQ(binance->buildUserWsUrl(false, QStringLiteral("abc")), ws.url(QStringLiteral("/ws/abc")));
    EXPECT_EQ(binance->buildUserWsKey(QStringLiteral("id:7"), true), QStringLiteral("id:7_futures_user"));
    EXPECT_EQ(binance->buildUserWsKey(QStringLiteral("id:7"), false), QStringLiteral("id:7_spot_user"));
    EXPECT_EQ(BinanceService::accountKeyOfUserSocket(QStringLiteral("id:7_spot_user")), QStringLiteral("id:7"));
    EXPECT_EQ(BinanceService::accountKeyOfUserSocket(QStringLiteral("id:7_futures_user")), QStringLiteral("id:7"));
    EXPECT_EQ(BinanceService::accountKeyOfUserSocket(QStringLiteral("id:7")), QStringLiteral("id:7"));
}

TEST_F(BinanceUserTest, RestBalancesOfBothMarketsAreSignedAndFiltered)
{
    rest.route("GET", QStringLiteral("/api/v3/account"), ScriptedHttpReply::json(payload("rest_api_v3_account.json")));
    rest.route("GET", QStringLiteral("/fapi/v2/account"),
               ScriptedHttpReply::json(binance_rows::futuresAccountOfTheTests()));

    EXPECT_EQ(run(binance->fetchUserBalanceList(credentials(), false)),
              balances({{"BTC", 4723846.89208129}, {"LTC", 4763368.68006011}}));
    // Free and locked add up, codes are upper-cased, empty and nameless balances go.
    rest.route("GET", QStringLiteral("/api/v3/account"),
               ScriptedHttpReply::json(binance_rows::spotAccountOfTheTests()));
    EXPECT_EQ(run(binance->fetchUserBalanceList(credentials(), false)),
              balances({{"BTC", 4723846.89208129}, {"LTC", 4763368.68006011 + 1.5}}));
    // Futures keep USDT and USDC at zero and drop other empty assets.
    EXPECT_EQ(run(binance->fetchUserBalanceList(credentials(), true)),
              balances({{"USDT", 23.72469206}, {"USDC", 0.0}, {"BUSD", 103.12345678}}));
    for (const RecordedHttpRequest &request : rest.requests())
        if (request.path.endsWith(QLatin1String("/account")))
            EXPECT_TRUE(hasValidSignature(request)) << request.path.toStdString();

    // An all-zero spot account shows USDT at zero; an error gives nothing.
    rest.route("GET", QStringLiteral("/api/v3/account"),
               ScriptedHttpReply::json(binance_rows::spotAccountHoldingNothing()));
    EXPECT_EQ(run(binance->fetchUserBalanceList(credentials(), false)), balances({{"USDT", 0.0}}));
    rest.route("GET", QStringLiteral("/api/v3/account"),
               ScriptedHttpReply::json(payload("rest_error_invalid_symbol.json"), 400));
    EXPECT_TRUE(run(binance->fetchUserBalanceList(credentials(), false)).isEmpty());
}

TEST_F(BinanceUserTest, BalanceEventsGiveEveryAssetOfTheirMarket)
{
    EXPECT_EQ(binance->parseUserBalanceList(QString::fromUtf8(payload("ws_outbound_account_position.json"))),
              balances({{"ETH", 10000.0}}));
    const QString spot = QString::fromUtf8(binance_rows::outboundAccountPositionOfTheTests());
    EXPECT_EQ(binance->parseUserBalanceList(spot), balances({{"ETH", 10000.0}, {"BTC", 0.0}}));
    const QVariant futures = QJsonDocument::fromJson(payload("ws_account_update.json")).toVariant();
    EXPECT_EQ(binance->parseUserBalanceList(futures), balances({{"USDT", 122624.12345678}, {"BUSD", 1.0}}));
    // Wrapped in an "event" envelope, as the combined user streams send them.
    EXPECT_EQ(binance->parseUserBalanceList(QVariantMap{{"event", futures}}).size(), 2);
    EXPECT_TRUE(binance->parseUserBalanceList(QVariantMap{{"e", "executionReport"}}).isEmpty());
    EXPECT_TRUE(binance->parseUserBalanceList(QStringLiteral("not json")).isEmpty());
}

TEST_F(BinanceUserTest, BalancesAreStoredOnTheAccountTheSocketKeyNames)
{
    accounts->accounts.set({{{"id", "3"}, {"platform", "Binance"}, {"name", "Other"}},
                            {{"id", "7"}, {"platform", "Binance"}, {"name", "Main"}, {"balanceText", "old"}}});
    int notified = 0;
    const auto subscription = accounts->accounts.listen([&](const QList<QVariantMap> &) { ++notified; });

    BinanceService::storeBalances(QStringLiteral("id:7_futures_user"), balances({{"USDT", 5.0}}));
    const QList<QVariantMap> rows = accounts->accounts();
    EXPECT_FALSE(rows[0].contains("balance"));
    EXPECT_EQ(rows[1].value("balance").toList(), QVariantList{balances({{"USDT", 5.0}}).first()});
    EXPECT_FALSE(rows[1].contains("balanceText"));
    EXPECT_EQ(notified, 1);

    // An empty list and an unknown account store nothing.
    BinanceService::storeBalances(QStringLiteral("id:7_futures_user"), {});
    BinanceService::storeBalances(QStringLiteral("id:9_spot_user"), balances({{"BTC", 1.0}}));
    EXPECT_EQ(notified, 1);
}

TEST_F(BinanceUserTest, KeyChecksReadTheApiRestrictions)
{
    const QString path = QStringLiteral("/sapi/v1/account/apiRestrictions");
    rest.route("GET", path, ScriptedHttpReply::json(binance_rows::apiKeyOfTheTests()));
    const QVariantMap accepted = run(binance->verifyApiKey(SecretText(kApiKey), SecretText(kApiSecret), {}));
    EXPECT_EQ(accepted.value("status").toInt(), 0);
    EXPECT_TRUE(accepted.value("enableFutures").toBool()); // the flags stay for the caller
    EXPECT_TRUE(hasValidSignature(requestsTo("GET", path).first()));

    // A portfolio-margin key: Binance's documented one, and one whose flag is sent as "1".
    QJsonObject flaggedAsText = QJsonDocument::fromJson(binance_rows::apiKeyOfTheTests()).object();
    flaggedAsText.insert("enablePortfolioMarginTrading", "1");
    for (const QByteArray &unified :
         {payload("rest_sapi_v1_account_api_restrictions.json"), QJsonDocument(flaggedAsText).toJson()}) {
        rest.route("GET", path, ScriptedHttpReply::json(unified));
        const QVariantMap rejected = run(binance->verifyApiKey(SecretText(kApiKey), SecretText(kApiSecret), {}));
        EXPECT_EQ(rejected.value("status").toInt(), 1);
        EXPECT_EQ(rejected.value("message").toString(), QStringLiteral("Unified account is not supported yet"));
    }

    rest.route("GET", path,
               ScriptedHttpReply::json(R"({"code":-2015,"msg":"Invalid API-key, IP, or permissions for action."})",
                                       401));
    const QVariantMap invalid = run(binance->verifyApiKey(SecretText(kApiKey), SecretText(kApiSecret), {}));
    EXPECT_EQ(invalid.value("status").toInt(), 1);
    EXPECT_TRUE(invalid.value("message").toString().contains(QStringLiteral("-2015")));
    EXPECT_EQ(run(binance->verifyApiPermissions(credentials())).value("status").toInt(), 1);

    // No credentials: no request, a failed check.
    rest.clearRequests();
    const QVariantMap empty = run(binance->verifyApiKey(SecretText(), SecretText(), {}));
    EXPECT_EQ(empty.value("status").toInt(), 1);
    EXPECT_EQ(empty.value("message").toString(), QStringLiteral("Verification failed"));
    EXPECT_TRUE(requestsTo("GET", path).isEmpty());
}

// The service's own futures login: one listen key and socket at a time, kept
// alive every 30 minutes until the service closes.
TEST_F(BinanceUserTest, LoginKeepsOnlyTheLatestFuturesListenKeyAlive)
{
    QTemporaryDir folder;
    auto &config = ServiceLocator::instance().put<ConfigService>(
        std::make_unique<ConfigService>(AppDataDirectory(folder.path(), folder.path())));
    const QString path = QStringLiteral("/fapi/v1/listenKey");
    rest.route("POST", path,
               QList{ScriptedHttpReply::json(R"({"listenKey":"key-1"})"),
                     ScriptedHttpReply::json(R"({"listenKey":"key-2"})")});
    rest.route("PUT", path, ScriptedHttpReply::json("{}"));

    EXPECT_FALSE(run(binance->loginHandle({{"apiKey", "  "}})));
    config.marketMode.set(QStringLiteral("Spot"));
    EXPECT_TRUE(run(binance->loginHandle({{"apiKey", kApiKey}})));
    EXPECT_EQ(rest.countOf(path), 0);

    config.marketMode.set(QStringLiteral("Futures"));
    EXPECT_TRUE(run(binance->loginHandle({{"apiKey", kApiKey}})));
    EXPECT_TRUE(run(binance->loginHandle({{"apiKey", kApiKey}})));
    EXPECT_EQ(binance->currentFuturesListenKey(), QStringLiteral("key-2"));
    EXPECT_TRUE(
        testing_support::waitUntil([&] { return ws.requestedPaths().contains(QStringLiteral("/private/ws/key-2")); }));
    EXPECT_TRUE(ws.requestedPaths().contains(QStringLiteral("/private/ws/key-1")));

    clock->advance(std::chrono::minutes(29));
    testing_support::waitUntil([] { return false; }, std::chrono::milliseconds(50));
    EXPECT_TRUE(requestsTo("PUT", path).isEmpty());
    clock->advance(std::chrono::minutes(1));
    ASSERT_TRUE(testing_support::waitUntil([&] { return !requestsTo("PUT", path).isEmpty(); }));
    const RecordedHttpRequest keepAlive = requestsTo("PUT", path).first();
    EXPECT_EQ(keepAlive.query().queryItemValue("listenKey"), QStringLiteral("key-2"));
    EXPECT_EQ(keepAlive.header("x-mbx-apikey"), kApiKey.toUtf8());

    // Closing the service stops the keep-alive.
    binance->onClose();
    clock->advance(std::chrono::minutes(60));
    testing_support::waitUntil([] { return false; }, std::chrono::milliseconds(50));
    EXPECT_EQ(requestsTo("PUT", path).size(), 1);
}

// Balances over the socket API: a reply for another request is ignored, the
// right one is stored; without a reply the REST balances are stored after 3 s.
TEST_F(BinanceUserTest, SocketApiBalancesFallBackToRestAfterThreeSeconds)
{
    accounts->accounts.set({{{"id", "7"}, {"platform", "Binance"}, {"name", "Main"}}});
    rest.route("GET", QStringLiteral("/fapi/v2/account"),
               ScriptedHttpReply::json(binance_rows::futuresAccountOfTheTests()));
    bool answer = true;
    ws.addResponder([&answer](const RecordedWsFrame &frame) -> QList<ScriptedWsFrame> {
        if (!answer)
            return {};
        const QJsonArray entries{QJsonObject{{"asset", "btc"}, {"free", "0.5"}, {"locked", "0.25"}},
                                 QJsonObject{{"asset", "ETH"}, {"free", "0"}, {"locked", "0"}}};
        const QJsonObject balances{{"balances", entries}};
        return {ScriptedWsFrame::json({{"id", "balance_other"}, {"result", QJsonArray{}}}),
                ScriptedWsFrame::json({{"id", frame.json().value("id")}, {"status", 200}, {"result", balances}})};
    });
    const auto storedBalance = [this] { return accounts->accounts().first().value("balance").toList(); };

    run(binance->requestUserBalance(credentials(), true, QStringLiteral("id:7_futures_user")));
    ASSERT_EQ(ws.frames().size(), 1);
    const QJsonObject request = ws.frames().first().json();
    EXPECT_EQ(request.value("method").toString(), QStringLiteral("v2/account.balance"));
    EXPECT_EQ(request.value("id").toString(), QStringLiteral("balance_%1").arg(kNowMs));
    EXPECT_TRUE(hasValidSignature(request.value("params").toObject()));
    EXPECT_EQ(request.value("params").toObject().value("recvWindow").toInt(), 60000);
    EXPECT_EQ(request.value("params").toObject().value("timestamp").toInteger(),
              kServerTimeMs - 3000); // the safe server time
    EXPECT_EQ(storedBalance(), QVariantList{balances({{"BTC", 0.75}}).first()});
    EXPECT_EQ(rest.countOf(QStringLiteral("/fapi/v2/account")), 0);
    EXPECT_TRUE(testing_support::waitUntil([&] { return ws.openConnections() == 0; })); // the balance socket is closed

    answer = false;
    auto running = start([](BinanceService *binance, ApiCredentials credentials) -> QCoro::Task<bool> {
        co_await binance->requestUserBalance(credentials, true, QStringLiteral("id:7_futures_user"));
        co_return true;
    }(binance, credentials()));
    ASSERT_TRUE(testing_support::waitUntil([&] { return ws.frames().size() == 2; }));
    clock->advance(std::chrono::milliseconds(2999));
    testing_support::waitUntil([] { return false; }, std::chrono::milliseconds(50));
    EXPECT_FALSE(running.done());
    clock->advance(std::chrono::milliseconds(1));
    ASSERT_TRUE(testing_support::waitUntil([&] { return running.done(); }));
    EXPECT_EQ(rest.countOf(QStringLiteral("/fapi/v2/account")), 1);
    EXPECT_EQ(storedBalance().size(), 3); // USDT, USDC and BUSD of the REST reply

    EXPECT_EQ(BinanceService::parseWsApiBalance(QVariantMap{
                  {"result", QVariantMap{{"B", QVariantList{QVariantMap{{"a", "usdc"}, {"wb", "0"}},
                                                            QVariantMap{{"coin", "BNB"}, {"balance", "2"}}}}}}}),
              (QList<QVariantMap>{{{"asset", "USDC"}, {"amount", 0.0}}, {{"asset", "BNB"}, {"amount", 2.0}}}));
    EXPECT_TRUE(BinanceService::parseWsApiBalance(QVariantMap{{"result", "none"}}).isEmpty());
}

// The service going while the balance reply is awaited ends the wait at once,
// and nothing more is asked of it: no REST read, no 3 s left on the clock.
TEST_F(BinanceUserTest, ABalanceWaitEndsWithTheServiceAndAsksNoRest)
{
    accounts->accounts.set({{{"id", "7"}, {"platform", "Binance"}, {"name", "Main"}}});
    rest.route("GET", QStringLiteral("/fapi/v2/account"),
               ScriptedHttpReply::json(payload("rest_fapi_v2_account.json")));
    auto running = start([](BinanceService *binance, ApiCredentials credentials) -> QCoro::Task<bool> {
        co_await binance->requestUserBalance(credentials, true, QStringLiteral("id:7_futures_user"));
        co_return true;
    }(binance, credentials()));
    ASSERT_TRUE(testing_support::waitUntil([&] { return isLastWait(3000); }));
    const size_t waiting = clock->pendingCount();

    removeServiceWhileWaiting(running, waiting);
    clock->advance(std::chrono::seconds(3));
    testing_support::waitUntil([] { return false; }, std::chrono::milliseconds(50));
    EXPECT_EQ(rest.countOf(QStringLiteral("/fapi/v2/account")), 0);
}

// A keep-alive waiting to try again ends with the service, sending no more.
TEST_F(BinanceUserTest, AKeepAlivePauseEndsWithTheService)
{
    const QString path = QStringLiteral("/fapi/v1/listenKey");
    rest.route("PUT", path, ScriptedHttpReply::json("{}", 503));
    auto running = start([](BinanceService *binance) -> QCoro::Task<bool> {
        co_await binance->keepAliveUserListenKey(SecretText(kApiKey), true, QStringLiteral("key-1"));
        co_return true;
    }(binance));
    ASSERT_TRUE(testing_support::waitUntil([&] { return isLastWait(300); })); // the first pause
    ASSERT_EQ(requestsTo("PUT", path).size(), 1);
    const size_t waiting = clock->pendingCount();

    removeServiceWhileWaiting(running, waiting);
    clock->advance(std::chrono::seconds(10));
    testing_support::waitUntil([] { return false; }, std::chrono::milliseconds(50));
    EXPECT_EQ(requestsTo("PUT", path).size(), 1);
}

} // namespace
