#include "core/accounts/account_user_ws_service.h"
#include "core/storage/config_service.h"
#include "exchanges/okx/okx_service.h"
#include "tests/exchanges/common/account_stream_fixture.h"
#include "tests/exchanges/okx/okx_test_support.h"

using testing_support::runTask;
using testing_support::waitUntil;

// The account streams of an OKX account, with the real OKX service against
// the harness: the private socket and the business socket, each logged in
// and subscribed, kept alive with OKX's text ping, their frames reaching the
// order service's lists and the account's balances.
class AccountOkxStreamTest : public AccountStreamFixture {
protected:
    void SetUp() override
    {
        AccountStreamFixture::SetUp();
        ASSERT_TRUE(startLoopback(QStringLiteral("OKX")));
        ws.answerTextPing(QStringLiteral("ping"), QStringLiteral("pong"));
        ws.addResponder([](const RecordedWsFrame &frame) -> QList<ScriptedWsFrame> {
            if (!okx_test::isOp(frame, "login"))
                return {};
            const char *reply = okx_test::hasValidLoginSign(frame.json()) ? "ws_login.json" : "ws_login_error.json";
            return {ScriptedWsFrame::text(okx_test::payload(QLatin1String(reply)))};
        });
        registerService<OkxService>();
        putStreams();
    }
    void TearDown() override
    {
        streams->onClose();
        AccountStreamFixture::TearDown();
    }

    QStringList ops(int connection) const
    {
        QStringList result;
        for (const RecordedWsFrame &frame : ws.framesOf(connection))
            result << (frame.json().isEmpty() ? frame.text : frame.json().value(QStringLiteral("op")).toString());
        return result;
    }
    int connectionOfPath(const QString &path) const { return static_cast<int>(ws.requestedPaths().indexOf(path)) + 1; }
    // The account's private socket: the one subscribing positions. The order
    // socket the session warms up opens the same path for its orders channel.
    int userConnection() const
    {
        const QStringList paths = ws.requestedPaths();
        for (int connection = 1; connection <= paths.size(); ++connection)
            if (paths[connection - 1] == QLatin1String("/ws/v5/private"))
                for (const RecordedWsFrame &frame : ws.framesOf(connection))
                    if (frame.text.contains(QLatin1String(R"("channel":"positions")")))
                        return connection;
        return 0;
    }
    // Both account sockets logged in and subscribed (the user socket twice).
    bool accountSocketsStreaming() const
    {
        const int user = userConnection();
        const int business = connectionOfPath(QStringLiteral("/ws/v5/business"));
        return user > 0 && business > 0 && ops(user).size() >= 3 && ops(business).size() >= 2;
    }
};

TEST_F(AccountOkxStreamTest, BothAccountSocketsLogInSubscribeAndFeedTheLists)
{
    DebugCapture debug;
    runTask(accounts->saveAccountAndCache(QStringLiteral("OKX"), QStringLiteral("main"), okx_test::kApiKey,
                                          okx_test::kApiSecret, okx_test::kPassphrase));
    runTask(streams->syncNowAsync());
    ASSERT_TRUE(waitUntil([&] { return accountSocketsStreaming(); }));
    const int user = userConnection();
    const int business = connectionOfPath(QStringLiteral("/ws/v5/business"));
    ASSERT_TRUE(user > 0 && business > 0);
    EXPECT_EQ(ops(user), (QStringList{"login", "subscribe", "subscribe"})); // channels, then balances
    EXPECT_EQ(ops(business), (QStringList{"login", "subscribe"}));
    EXPECT_TRUE(okx_test::hasValidLoginSign(ws.framesOf(business)[0].json()));
    EXPECT_EQ(ws.framesOf(business)[1].text,
              QStringLiteral(R"({"op":"subscribe","args":[{"channel":"orders-algo","instType":"ANY"}]})"));
    EXPECT_TRUE(ws.framesOf(user)[1].text.contains(QStringLiteral(R"({"channel":"positions","instType":"SWAP"})")));

    const QString accountKey = AccountUserWsService::accountKeyOf(*accounts->currentLoggedInAccount());
    ws.sendToAll(
        ScriptedWsFrame::text(R"({"arg":{"channel":"orders-algo","instType":"ANY"},"data":[{"instId":"BTC-USDT-SWAP",
        "algoId":"91","algoClOrdId":"lmotsl9","ordType":"conditional","slTriggerPx":"90","state":"live","side":"sell","sz":"1"}]})"));
    ws.sendToAll(ScriptedWsFrame::text(okx_test::positionsPushOfTheTests()));
    ws.sendToAll(ScriptedWsFrame::text(okx_test::balanceAndPositionOfTheTests()));
    ASSERT_TRUE(waitUntil([&] {
        return orders->currentAccountOrders(OrderListKind::futuresOpenOrders, accountKey).size() == 1
               && accounts->currentLoggedInAccount()->contains(QStringLiteral("balance"));
    }));
    const QVariantMap algo = orders->currentAccountOrders(OrderListKind::futuresOpenOrders, accountKey).first();
    EXPECT_EQ(algo.value(QStringLiteral("platform")).toString(), QStringLiteral("OKX"));
    EXPECT_EQ(algo.value(QStringLiteral("typeLabel")).toString(), QStringLiteral("Market TP/SL"));
    // The balance_and_position net position joins the stream's long position.
    EXPECT_EQ(orders->currentAccountOrders(OrderListKind::futuresPositions, accountKey).size(), 2);
    const QVariantList balance = accounts->currentLoggedInAccount()->value(QStringLiteral("balance")).toList();
    EXPECT_EQ(balance.size(), 2);

    // OKX's keep-alive: "ping" on both sockets every 25 s, answered by "pong".
    clock->advance(std::chrono::seconds(25));
    ASSERT_TRUE(waitUntil([&] { return ops(user).contains("ping") && ops(business).contains("ping"); }));
    AccountFixture::expectNoSecrets(debug.lines(), {okx_test::kApiSecret, okx_test::kPassphrase});
}

TEST_F(AccountOkxStreamTest, AccountsCloseBothSocketsWhenTheAccountStopsBeingCurrent)
{
    runTask(accounts->saveAccountAndCache(QStringLiteral("OKX"), QStringLiteral("main"), okx_test::kApiKey,
                                          okx_test::kApiSecret, okx_test::kPassphrase));
    runTask(streams->syncNowAsync());
    ASSERT_TRUE(waitUntil([&] { return accountSocketsStreaming(); }));
    const QStringList keys = WebSocketService::to().keys().filter(QStringLiteral("_okx_"));
    EXPECT_EQ(keys.size(), 2);
    EXPECT_TRUE(keys.contains(QStringLiteral("id:1_okx_futures_user"))
                || keys.first().endsWith(QStringLiteral("_okx_futures_user")));
    runTask(accounts->deleteAccount(QStringLiteral("main"), QStringLiteral("OKX")));
    runTask(streams->syncNowAsync());
    EXPECT_TRUE(waitUntil([&] { return ws.openConnections() == 0; }));
    EXPECT_TRUE(WebSocketService::to().keys().isEmpty());
}

TEST_F(AccountOkxStreamTest, ReopenedSocketsLogInAndSubscribeAgain)
{
    runTask(accounts->saveAccountAndCache(QStringLiteral("OKX"), QStringLiteral("main"), okx_test::kApiKey,
                                          okx_test::kApiSecret, okx_test::kPassphrase));
    runTask(streams->syncNowAsync());
    ASSERT_TRUE(waitUntil([&] { return accountSocketsStreaming(); }));
    const int before = ws.connectionCount();
    ws.dropAll();
    // Every socket (the two account sockets and the order socket) reopens after
    // its back-off on the clock, then logs in and subscribes.
    const auto loggedInAgain = [&](int connection) {
        const QStringList frames = ops(connection);
        return frames.size() >= 2 && frames[0] == QLatin1String("login")
               && frames.contains(QStringLiteral("subscribe"));
    };
    ASSERT_TRUE(waitUntil([&] {
        clock->advance(std::chrono::milliseconds(500));
        return ws.connectionCount() >= before + 3 && loggedInAgain(before + 1) && loggedInAgain(before + 2)
               && loggedInAgain(before + 3);
    }));
    for (const int connection : {before + 1, before + 2, before + 3})
        EXPECT_TRUE(okx_test::hasValidLoginSign(ws.framesOf(connection)[0].json()));
}

// The business socket carries the conditional orders: after it alone
// dropped and reopened, they are read back too.
TEST_F(AccountOkxStreamTest, AReopenedBusinessSocketReadsTheConditionalOrdersBack)
{
    for (const char *path : {"/api/v5/trade/orders-pending", "/api/v5/trade/orders-algo-pending"})
        rest.route("GET", QLatin1String(path), ScriptedHttpReply::json(R"({"code":"0","msg":"","data":[]})"));
    runTask(accounts->saveAccountAndCache(QStringLiteral("OKX"), QStringLiteral("main"), okx_test::kApiKey,
                                          okx_test::kApiSecret, okx_test::kPassphrase));
    runTask(streams->syncNowAsync());
    ASSERT_TRUE(waitUntil([&] { return accountSocketsStreaming(); }));
    const int business = connectionOfPath(QStringLiteral("/ws/v5/business"));
    ASSERT_GT(business, 0);
    const auto algoReads = [&] { return rest.countOf(QStringLiteral("/api/v5/trade/orders-algo-pending")); };
    // Let the start-up reads settle first.
    ASSERT_TRUE(waitUntil([&] {
        clock->advance(std::chrono::milliseconds(500));
        return algoReads() > 0;
    }));
    const int before = ws.connectionCount();
    const int readsBefore = algoReads();
    ws.drop(business);
    ASSERT_TRUE(waitUntil([&] {
        clock->advance(std::chrono::milliseconds(500));
        return ws.connectionCount() > before && ops(before + 1).contains(QStringLiteral("subscribe"))
               && algoReads() > readsBefore;
    }));
    EXPECT_EQ(ws.requestedPaths().value(before), QStringLiteral("/ws/v5/business"));
}

TEST_F(AccountOkxStreamTest, ASwitchToFuturesMovesBothAccountSocketsToFutures)
{
    // The market mode only (saving through the cache would also sync the symbol lists).
    auto *config = &ServiceLocator::instance().put<ConfigService>(std::make_unique<ConfigService>(folders.directory()));
    config->marketMode.set(QStringLiteral("Spot"));
    save(QStringLiteral("OKX"), QStringLiteral("main"), okx_test::kApiKey, okx_test::kApiSecret, okx_test::kPassphrase);
    runTask(accounts->initAccountCache(false));
    runTask(streams->syncNowAsync());
    const auto accountSockets = [] {
        QStringList keys = WebSocketService::to().keys().filter(QStringLiteral("_okx_"));
        keys.sort();
        return keys;
    };
    const QString accountKey = AccountUserWsService::accountKeyOf(*accounts->currentLoggedInAccount());
    ASSERT_TRUE(waitUntil([&] { return ws.openConnections() >= 2 && accountSockets().size() == 2; }));
    EXPECT_EQ(accountSockets(), (QStringList{accountKey + "_okx_spot_business", accountKey + "_okx_spot_user"}));

    config->marketMode.set(QStringLiteral("Futures"));
    runTask(streams->reconnectAllSessionsByMarketMode());
    EXPECT_EQ(accountSockets(), (QStringList{accountKey + "_okx_futures_business", accountKey + "_okx_futures_user"}));
    // The futures business socket logs in and subscribes.
    ASSERT_TRUE(waitUntil([&] {
        const int business = static_cast<int>(ws.requestedPaths().lastIndexOf(QStringLiteral("/ws/v5/business"))) + 1;
        return business > 2 && ops(business).contains(QStringLiteral("subscribe"));
    }));
}
