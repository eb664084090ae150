#include "core/accounts/account_policy.h"
#include "exchanges/bitget/account/bitget_account_policy.h"
#include "tests/integration/accounts/scripted_user_streams.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QScopeGuard>

using testing_support::runTask;
using testing_support::waitUntil;

namespace {

QJsonObject binanceEvent(const char *type)
{
    return QJsonObject{{QStringLiteral("e"), QLatin1String(type)}, {QStringLiteral("E"), 1700000000000LL}};
}

QVariantMap json(const QByteArray &text)
{
    return QJsonDocument::fromJson(text).toVariant().toMap();
}

// Lets queued work run without the clock moving.
void settle()
{
    waitUntil([] { return false; }, std::chrono::milliseconds(60));
}

} // namespace

TEST_F(AccountUserWsTest, ABinanceSpotAccountWithoutListenKeyRunsOnPolling)
{
    config->marketMode.set(QStringLiteral("Spot"));
    exchange->listenKey.reset();
    exchange->restBalances = {
        {{QStringLiteral("asset"), QStringLiteral("usdt")}, {QStringLiteral("amount"), QStringLiteral("5")}}};
    runTask(accounts->saveAccountAndCache(QStringLiteral("Binance"), QStringLiteral("main"), QStringLiteral("uk-1"),
                                          QStringLiteral("us-1"), {}));
    runTask(streams->syncNowAsync());
    const QString key = AccountUserWsService::accountKeyOf(*accounts->currentLoggedInAccount());

    // No socket and no reconnect: balances by REST at once, then every 5 s;
    // a forced snapshot with histories, then open orders every 3 s.
    EXPECT_TRUE(streams->isPolling(key));
    EXPECT_FALSE(streams->isReconnectPending(key));
    EXPECT_EQ(server.connectionCount(), 0);
    EXPECT_EQ(exchange->balanceFetches, QList<bool>{false});
    const QVariantList balance = accounts->currentLoggedInAccount()->value(QStringLiteral("balance")).toList();
    ASSERT_EQ(balance.size(), 1);
    EXPECT_EQ(balance[0].toMap().value(QStringLiteral("asset")).toString(), QStringLiteral("USDT"));
    ASSERT_TRUE(waitUntil([&] { return exchange->spotHistoryFetches == 1; }));
    const int openOrderFetches = exchange->spotOpenOrderFetches;

    clock->advance(std::chrono::seconds(3));
    ASSERT_TRUE(waitUntil([&] { return exchange->spotOpenOrderFetches > openOrderFetches; }));
    clock->advance(std::chrono::seconds(2));
    ASSERT_TRUE(waitUntil([&] { return exchange->balanceFetches.size() == 2; }));
    EXPECT_EQ(exchange->listenKeyCalls, 1);

    // A listen key later (here: after a market switch back and forth) ends the polling.
    exchange->listenKey = QStringLiteral("lk-9");
    config->marketMode.set(QStringLiteral("Futures"));
    runTask(streams->reconnectAllSessionsByMarketMode());
    EXPECT_FALSE(streams->isPolling(key));
    const qsizetype fetches = exchange->balanceFetches.size();
    clock->advance(std::chrono::seconds(5));
    settle();
    EXPECT_LE(exchange->balanceFetches.size(), fetches + 1); // at most the connect's own refresh
}

TEST_F(AccountUserWsTest, AMarketModeSwitchMovesTheStreamToTheOtherMarketOnce)
{
    runTask(accounts->saveAccountAndCache(QStringLiteral("Binance"), QStringLiteral("main"), QStringLiteral("uk-1"),
                                          QStringLiteral("us-1"), {}));
    runTask(streams->init());
    ASSERT_TRUE(waitUntil([&] { return exchange->initCalls == 1 && server.openConnections() == 1; }));
    const QString key = AccountUserWsService::accountKeyOf(*accounts->currentLoggedInAccount());
    EXPECT_TRUE(WebSocketService::to().keys().contains(key + QStringLiteral("_user_F")));

    // The watcher and the switch's own step both ask; the second joins the first.
    exchange->listenKey = QStringLiteral("lk-spot");
    config->marketMode.set(QStringLiteral("Spot"));
    runTask(streams->reconnectAllSessionsByMarketMode());
    EXPECT_EQ(exchange->listenKeyCalls, 2);
    EXPECT_FALSE(exchange->lastFutures);
    // The futures user and order sockets are closed; the spot ones open.
    const QStringList keys = WebSocketService::to().keys();
    EXPECT_TRUE(keys.contains(key + QStringLiteral("_user_S")));
    EXPECT_FALSE(keys.contains(key + QStringLiteral("_user_F")));
    EXPECT_TRUE(
        std::none_of(keys.begin(), keys.end(), [](const QString &k) { return k.contains(QLatin1String("futures")); }));
    ASSERT_TRUE(waitUntil([&] { return server.openConnections() == 1 && exchange->initCalls == 2; }));
    EXPECT_EQ(server.requestedPaths().last(), QStringLiteral("/ws/lk-spot"));

    // Frames of the new socket are spot frames.
    server.sendToAll(ScriptedWsFrame::json(binanceEvent("executionReport")));
    ASSERT_TRUE(waitUntil([&] { return !exchange->events.isEmpty(); }));
    EXPECT_FALSE(std::get<2>(exchange->events.last()));
}

TEST_F(AccountUserWsTest, ConnectSnapshotsKeepAnEightSecondWindow)
{
    startStreaming();
    ASSERT_TRUE(waitUntil([&] { return exchange->futuresOpenOrderFetches == 1; }));
    const auto advanceAndSettle = [&](std::chrono::milliseconds by) {
        for (auto step = std::chrono::milliseconds(0); step < by; step += std::chrono::milliseconds(500)) {
            clock->advance(std::chrono::milliseconds(500));
            settle();
        }
    };
    // A reconnect 5 s later logs in again but asks for no second snapshot.
    advanceAndSettle(std::chrono::seconds(5));
    runTask(streams->reconnectAllSessionsByMarketMode());
    EXPECT_EQ(exchange->initCalls, 2);
    advanceAndSettle(std::chrono::milliseconds(3500));
    EXPECT_EQ(exchange->futuresOpenOrderFetches, 1);
    // Past the window (8.5 s after the first) it does.
    runTask(streams->reconnectAllSessionsByMarketMode());
    EXPECT_TRUE(waitUntil([&] {
        clock->advance(std::chrono::milliseconds(500));
        return exchange->futuresOpenOrderFetches == 2;
    }));
}

TEST_F(AccountUserWsTest, ADroppedBinanceSocketReopensOnItsListenKeyAndKeepsStreaming)
{
    const QString key = startStreaming();
    server.dropAll();
    ASSERT_TRUE(waitUntil([&] {
        clock->advance(std::chrono::milliseconds(250));
        return server.connectionCount() == 2 && server.openConnections() == 1;
    }));
    EXPECT_EQ(server.requestedPaths().last(), QStringLiteral("/ws/lk-1"));
    EXPECT_EQ(exchange->listenKeyCalls, 1);
    EXPECT_FALSE(streams->isReconnectPending(key));
    server.sendToAll(ScriptedWsFrame::json(binanceEvent("ORDER_TRADE_UPDATE")));
    EXPECT_TRUE(waitUntil([&] { return exchange->events.size() == 1; }));
    // What happened while it was down is read back: the open orders once more.
    EXPECT_TRUE(waitUntil([&] {
        clock->advance(std::chrono::milliseconds(250));
        return exchange->futuresOpenOrderFetches >= 2;
    }));
}

TEST_F(AccountUserWsTest, WithoutItsAccountPolicyASpotSessionWithoutListenKeyTriesAgainLater)
{
    // The exchange's policy taken away for this test: the session follows the defaults.
    const std::shared_ptr<const AccountPolicy> installed = AccountPolicies::install(QStringLiteral("Binance"), nullptr);
    ASSERT_TRUE(installed);
    const auto restore = qScopeGuard([&] { AccountPolicies::install(QStringLiteral("Binance"), installed); });

    // A spot session without a listen key tries again later instead of polling.
    config->marketMode.set(QStringLiteral("Spot"));
    exchange->listenKey.reset();
    save(QStringLiteral("Binance"), QStringLiteral("main"), QStringLiteral("uk-1"), QStringLiteral("us-1"));
    runTask(accounts->initAccountCache(false));
    runTask(streams->syncNowAsync());
    const QString key = AccountUserWsService::accountKeyOf(*accounts->currentLoggedInAccount());
    EXPECT_FALSE(streams->isPolling(key));
    EXPECT_TRUE(streams->isReconnectPending(key));
    EXPECT_EQ(server.connectionCount(), 0);

    // The retry connects once a listen key is there.
    exchange->listenKey = QStringLiteral("lk-2");
    clock->advance(std::chrono::seconds(2));
    EXPECT_TRUE(waitUntil([&] { return exchange->initCalls == 1 && server.openConnections() == 1; }));
}

TEST_F(AccountUserWsTest, ADroppedSocketOfALoggedInStreamLogsInAgainAndAsksForBalances)
{
    useExchange(QStringLiteral("ByBit"));
    DebugCapture debug;
    startStreaming(QStringLiteral("ByBit"));
    ASSERT_TRUE(waitUntil([&] { return exchange->balanceRequests.size() == 1; }));
    server.dropAll();
    ASSERT_TRUE(waitUntil([&] {
        clock->advance(std::chrono::milliseconds(250));
        return exchange->initCalls == 2 && exchange->balanceRequests.size() == 2;
    }));
    EXPECT_EQ(exchange->listenKeyCalls, 1); // the same connection, logged in again
    expectNoSecrets(debug.lines(), {QStringLiteral("us-1"), QStringLiteral("up-1")});
}

TEST_F(AccountUserWsTest, ListenKeyExpiryReconnectsUnlessTheFrameNamesAnotherKey)
{
    const QString key = startStreaming();
    QJsonObject stale = binanceEvent("listenKeyExpired");
    stale.insert(QStringLiteral("listenKey"), QStringLiteral("an-old-key"));
    server.sendToAll(ScriptedWsFrame::json(stale));
    ASSERT_TRUE(waitUntil([&] { return exchange->events.size() == 1; }));
    EXPECT_FALSE(streams->isReconnectPending(key));

    server.sendToAll(ScriptedWsFrame::json(binanceEvent("eventStreamTerminated")));
    server.sendToAll(ScriptedWsFrame::json(binanceEvent("listenKeyExpired")));
    ASSERT_TRUE(waitUntil([&] { return streams->isReconnectPending(key); }));
    settle();
    EXPECT_EQ(exchange->events.size(), 1);         // not handed on
    EXPECT_EQ(streams->reconnectAttempts(key), 1); // the second expiry joins the pending reconnect
    exchange->listenKey = QStringLiteral("lk-2");
    clock->advance(std::chrono::seconds(2));
    ASSERT_TRUE(waitUntil([&] { return exchange->listenKeyCalls == 2 && !streams->isReconnectPending(key); }));
    EXPECT_TRUE(waitUntil([&] { return server.requestedPaths().contains(QStringLiteral("/ws/lk-2")); }));
}

TEST_F(AccountUserWsTest, SpotOrderFramesStartTheirFollowUpsOncePerWindow)
{
    config->marketMode.set(QStringLiteral("Spot"));
    startStreaming();
    // The connect's own balance refresh and snapshot first.
    ASSERT_TRUE(waitUntil([&] { return exchange->balanceFetches.size() == 1 && exchange->spotOpenOrderFetches >= 1; }));
    settle();
    const int openOrders = exchange->spotOpenOrderFetches;

    // An order report: a balance refresh and a fast open-order fetch.
    server.sendToAll(ScriptedWsFrame::json(binanceEvent("executionReport")));
    ASSERT_TRUE(waitUntil([&] {
        return exchange->balanceFetches.size() == 2 && exchange->spotOpenOrderFetches == openOrders + 1
               && exchange->events.size() == 1;
    }));
    // 500 ms later: inside both windows, nothing but the frame itself.
    clock->advance(std::chrono::milliseconds(500));
    server.sendToAll(ScriptedWsFrame::json(binanceEvent("executionReport")));
    ASSERT_TRUE(waitUntil([&] { return exchange->events.size() == 2; }));
    settle();
    EXPECT_EQ(exchange->balanceFetches.size(), 2);
    EXPECT_EQ(exchange->spotOpenOrderFetches, openOrders + 1);
    // A frame that moves no balance starts nothing.
    clock->advance(std::chrono::milliseconds(1500));
    server.sendToAll(ScriptedWsFrame::json(binanceEvent("somethingElse")));
    ASSERT_TRUE(waitUntil([&] { return exchange->events.size() == 3; }));
    settle();
    EXPECT_EQ(exchange->balanceFetches.size(), 2);
    // Past both windows: both again.
    server.sendToAll(ScriptedWsFrame::json(binanceEvent("executionReport")));
    EXPECT_TRUE(waitUntil(
        [&] { return exchange->balanceFetches.size() == 3 && exchange->spotOpenOrderFetches == openOrders + 2; }));
}

TEST_F(AccountUserWsTest, BitgetSpotOrderPushesFetchTheOpenOrdersOnlyWhenTheListLacksThem)
{
    useExchange(QStringLiteral("Bitget"));
    config->marketMode.set(QStringLiteral("Spot"));
    const QString key = startStreaming(QStringLiteral("Bitget"));
    // Start-up and connect both ask for the balances; Bitget's own 3 s window keeps it to one.
    settle();
    EXPECT_EQ(exchange->balanceFetches.size(), 1);
    ASSERT_TRUE(waitUntil([&] { return exchange->spotOpenOrderFetches >= 1; }));
    settle();
    const int fetches = exchange->spotOpenOrderFetches;

    orders->spotOpenOrders.set({{{QStringLiteral("orderId"), QStringLiteral("11")},
                                 {QStringLiteral("accountKey"), key},
                                 {QStringLiteral("platform"), QStringLiteral("Bitget")}}});
    const auto push = [&](const char *orderId, const char *status) {
        server.sendToAll(ScriptedWsFrame::text(QStringLiteral(R"({"arg":{"instType":"SPOT","channel":"orders"},
            "data":[{"orderId":"%1","status":"%2","instId":"BTCUSDT"}]})")
                                                   .arg(QLatin1String(orderId), QLatin1String(status))
                                                   .toUtf8()));
    };
    push("11", "live");   // known
    push("12", "filled"); // not open
    ASSERT_TRUE(waitUntil([&] { return exchange->events.size() == 2; }));
    settle();
    EXPECT_EQ(exchange->spotOpenOrderFetches, fetches);
    push("13", "live"); // unknown and open
    EXPECT_TRUE(waitUntil([&] { return exchange->spotOpenOrderFetches == fetches + 1; }));
}

TEST_F(AccountUserWsTest, OkxSpotOrderPushesAskForBalancesOnTheSocketThenByRest)
{
    useExchange(QStringLiteral("OKX"));
    config->marketMode.set(QStringLiteral("Spot"));
    startStreaming(QStringLiteral("OKX"));
    ASSERT_TRUE(waitUntil([&] { return exchange->balanceRequests.size() == 1; }));
    settle();
    EXPECT_TRUE(exchange->balanceFetches.isEmpty()); // OKX's balances come on the socket
    server.sendToAll(ScriptedWsFrame::text(R"({"arg":{"channel":"orders","instType":"SPOT"},"data":[{"ordId":"1"}]})"));
    ASSERT_TRUE(
        waitUntil([&] { return exchange->balanceRequests.size() == 2 && exchange->balanceFetches.size() == 1; }));
    EXPECT_EQ(exchange->balanceRequests.last(), exchange->balanceRequests.first());
    EXPECT_EQ(exchange->balanceFetches.first(), false);
}

TEST_F(AccountUserWsTest, AnHtxPingCarriesNothingFurther)
{
    useExchange(QStringLiteral("HTX"));
    config->marketMode.set(QStringLiteral("Spot"));
    startStreaming(QStringLiteral("HTX"));
    ASSERT_TRUE(waitUntil([&] { return exchange->balanceFetches.size() >= 1; }));
    settle();
    const qsizetype fetches = exchange->balanceFetches.size();
    server.sendToAll(ScriptedWsFrame::gzipJson(QJsonObject{{QStringLiteral("ping"), 42}}));
    // A gzipped order push is decoded and starts the spot balance sync.
    server.sendToAll(
        ScriptedWsFrame::gzipJson(QJsonObject{{QStringLiteral("action"), QStringLiteral("push")},
                                              {QStringLiteral("ch"), QStringLiteral("orders#btcusdt")},
                                              {QStringLiteral("data"), QJsonObject{{QStringLiteral("orderId"), 7}}}}));
    ASSERT_TRUE(waitUntil([&] { return exchange->events.size() == 1; }));
    EXPECT_EQ(std::get<1>(exchange->events.first()).value(QStringLiteral("ch")).toString(),
              QStringLiteral("orders#btcusdt"));
    EXPECT_TRUE(waitUntil([&] { return exchange->balanceFetches.size() == fetches + 1; }));
}

TEST_F(AccountUserWsTest, MissingCredentialsRaiseOneAlertPerAccount)
{
    RecordingAccountScreens screens;
    ServiceLocator::instance().putAlias<AccountScreens>(screens);
    save(QStringLiteral("Binance"), QStringLiteral("main"), QStringLiteral("uk-1"), QStringLiteral("us-1"));
    startDatabase(QByteArray(32, 'z')); // another master key: nothing decrypts
    runTask(accounts->initAccountCache(false));
    runTask(streams->syncNowAsync());
    runTask(streams->syncNowAsync());
    ASSERT_TRUE(waitUntil([&] { return screens.alerts.size() == 1; }));
    settle();
    ASSERT_EQ(screens.alerts.size(), 1);
    EXPECT_TRUE(screens.alerts[0].warning);
    EXPECT_EQ(screens.alerts[0].titleKey, QStringLiteral("account_exception"));
    EXPECT_TRUE(screens.alerts[0].message.startsWith(QStringLiteral("The current logged-in account is missing")));

    // Entered again with its key, the account gets its stream.
    runTask(accounts->deleteAccount(QStringLiteral("main"), QStringLiteral("Binance")));
    runTask(accounts->saveAccountAndCache(QStringLiteral("Binance"), QStringLiteral("main"), QStringLiteral("uk-2"),
                                          QStringLiteral("us-2"), {}));
    runTask(streams->syncNowAsync());
    EXPECT_TRUE(streams->hasSession(AccountUserWsService::accountKeyOf(*accounts->currentLoggedInAccount())));
    EXPECT_EQ(exchange->lastApiKey, QStringLiteral("uk-2"));
    EXPECT_EQ(screens.alerts.size(), 1);
}

TEST(AccountStreamEventsTest, FollowUpRecognisers)
{
    // What each exchange's installed policy makes of its frames.
    const auto policy = [](const char *platform) { return AccountPolicies::of(QLatin1String(platform)); };
    const auto isBybitSpotOrderOrExecPayload = [&](const QVariant &frame) {
        return policy("ByBit")->refetchesBalancesAfter(frame, false);
    };
    const auto isOkxSpotOrderPayload = [&](const QVariant &frame) {
        return policy("OKX")->refetchesBalancesAfter(frame, false);
    };
    const auto isBinanceBalanceAffectingPayload = [&](const QVariant &frame, bool futures) {
        return policy("Binance")->refetchesBalancesAfter(frame, futures);
    };
    const auto isBinanceSpotOrderPayload = [&](const QVariant &frame) {
        return policy("Binance")->refetchesSpotOpenOrdersAfter(frame, {}, {});
    };
    const auto isHtxSpotOrderOrTradePayload = [&](const QVariant &frame) {
        return policy("HTX")->refetchesBalancesAfter(frame, false);
    };
    const auto isBinanceListenKeyExpiredEvent = [&](const QVariant &frame, const std::optional<QString> &listenKey) {
        return policy("Binance")->endsStream(frame, listenKey);
    };
    // Bybit: spot or uncategorised rows, or none at all.
    EXPECT_FALSE(isBybitSpotOrderOrExecPayload(json(R"({"topic":"order","data":[{"category":"linear"}]})")));
    EXPECT_TRUE(isBybitSpotOrderOrExecPayload(json(R"({"topic":"order","data":[]})")));
    EXPECT_TRUE(isBybitSpotOrderOrExecPayload(json(R"({"topic":"execution.spot","data":{"category":"SPOT"}})")));
    EXPECT_FALSE(isBybitSpotOrderOrExecPayload(json(R"({"topic":"wallet","data":[]})")));
    // OKX: rows on an order channel.
    EXPECT_TRUE(isOkxSpotOrderPayload(QStringLiteral(R"({"arg":{"channel":"orders"},"data":[{}]})")));
    EXPECT_FALSE(isOkxSpotOrderPayload(json(R"({"arg":{"channel":"orders"},"data":[]})")));
    EXPECT_FALSE(isOkxSpotOrderPayload(QStringLiteral("pong")));
    // Binance: by market, also wrapped in "event".
    EXPECT_TRUE(isBinanceBalanceAffectingPayload(json(R"({"event":{"e":"balanceUpdate"}})"), false));
    EXPECT_FALSE(isBinanceBalanceAffectingPayload(json(R"({"e":"balanceUpdate"})"), true));
    EXPECT_TRUE(isBinanceBalanceAffectingPayload(json(R"({"e":" MARGIN_CALL "})"), true));
    EXPECT_TRUE(isBinanceSpotOrderPayload(json(R"({"e":"listStatus"})")));
    // HTX: by channel or by an id in the body; gzip bytes are decoded.
    EXPECT_TRUE(isHtxSpotOrderOrTradePayload(json(R"({"ch":"Trade.Clearing#btcusdt#1"})")));
    EXPECT_TRUE(isHtxSpotOrderOrTradePayload(json(R"({"ch":"accounts.update#2","tick":{"order-id":1}})")));
    EXPECT_FALSE(isHtxSpotOrderOrTradePayload(json(R"({"ch":"accounts.update#2","data":{"balance":"1"}})")));
    EXPECT_FALSE(isHtxSpotOrderOrTradePayload(QByteArray("\x1f\x8b garbage")));
    // Listen-key expiry.
    const std::optional<QString> current = QStringLiteral("k1");
    EXPECT_TRUE(isBinanceListenKeyExpiredEvent(json(R"({"e":"listenKeyExpired"})"), current));
    EXPECT_TRUE(isBinanceListenKeyExpiredEvent(json(R"({"event":"eventStreamTerminated","listenKey":"k1"})"), current));
    EXPECT_FALSE(isBinanceListenKeyExpiredEvent(json(R"({"e":"listenKeyExpired","listen_key":"k0"})"), current));
    EXPECT_TRUE(isBinanceListenKeyExpiredEvent(json(R"({"e":"listenKeyExpired","listenKey":"k0"})"), std::nullopt));
}

TEST(AccountStreamEventsTest, BitgetSpotRowsAgainstTheLocalOpenOrders)
{
    using Bitget = BitgetAccountPolicy;
    const QVariantMap frame = json(R"({"arg":{"instType":"spot","channel":"orders"},"data":[
        {"orderId":"11","status":"live","instId":"BTCUSDT"},{"orderId":"12","status":"partially_filled"},"x"]})");
    ASSERT_TRUE(Bitget::isSpotOrderPayload(frame));
    const QList<QVariantMap> rows = Bitget::extractSpotOrderRows(frame);
    ASSERT_EQ(rows.size(), 2);
    EXPECT_TRUE(Bitget::isSpotOpenLikeStatus(rows[0]));
    EXPECT_FALSE(Bitget::isSpotOpenLikeStatus(rows[1]));
    EXPECT_TRUE(Bitget::isSpotOpenLikeStatus({}));
    EXPECT_FALSE(Bitget::isSpotOpenLikeStatus({{QStringLiteral("state"), QStringLiteral("Canceled")}}));

    const QString account = QStringLiteral("id:1");
    const auto local = [&](QVariantMap row) {
        row.insert(QStringLiteral("accountKey"), account);
        row.insert(QStringLiteral("platform"), QStringLiteral("Bitget"));
        return row;
    };
    const QList<QVariantMap> open = {local({{QStringLiteral("orderId"), QStringLiteral("11")}})};
    EXPECT_TRUE(Bitget::existsSpotOpenOrderRecord(open, account, rows[0]));
    EXPECT_FALSE(Bitget::existsSpotOpenOrderRecord(open, QStringLiteral("id:2"), rows[0]));
    EXPECT_FALSE(Bitget::existsSpotOpenOrderRecord(open, account, {{QStringLiteral("orderId"), QStringLiteral("13")}}));
    // By client id.
    EXPECT_TRUE(Bitget::existsSpotOpenOrderRecord({local({{QStringLiteral("clientOrderId"), QStringLiteral("c1")}})},
                                                  account, {{QStringLiteral("clientOid"), QStringLiteral(" c1 ")}}));
    // An optimistic amend: same symbol, side, type, price and size.
    const QVariantMap amended = local({{QStringLiteral("__localOptimisticAmend"), true},
                                       {QStringLiteral("rawSymbol"), QStringLiteral("btcusdt")},
                                       {QStringLiteral("side"), QStringLiteral("buy")},
                                       {QStringLiteral("type"), QStringLiteral("limit")},
                                       {QStringLiteral("price"), QStringLiteral("100")},
                                       {QStringLiteral("qty"), 0.5}});
    const QVariantMap pushed = json(R"({"orderId":"99","instId":"BTCUSDT","side":"BUY","orderType":"limit",
        "price":"100.000000001","newSize":"0.5"})");
    EXPECT_TRUE(Bitget::existsSpotOpenOrderRecord({amended}, account, pushed));
    QVariantMap otherPrice = pushed;
    otherPrice.insert(QStringLiteral("price"), QStringLiteral("101"));
    EXPECT_FALSE(Bitget::existsSpotOpenOrderRecord({amended}, account, otherPrice));
    // A row without ids matches a plain local row by symbol, side, type and price.
    const QVariantMap plain = local({{QStringLiteral("symbol"), QStringLiteral("BTCUSDT")},
                                     {QStringLiteral("side"), QStringLiteral("SELL")},
                                     {QStringLiteral("rawType"), QStringLiteral("LIMIT")},
                                     {QStringLiteral("price"), QStringLiteral("100 USDT")}});
    EXPECT_TRUE(
        Bitget::existsSpotOpenOrderRecord({plain}, account, json(R"({"instId":"btcusdt","side":"sell","price":100})")));
    EXPECT_FALSE(
        Bitget::existsSpotOpenOrderRecord({plain}, account, json(R"({"instId":"btcusdt","side":"buy","price":100})")));
    EXPECT_FALSE(Bitget::existsSpotOpenOrderRecord({plain}, account, json(R"({"orderId":"5","instId":"btcusdt"})")));
}
