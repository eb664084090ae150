#include "core/accounts/account_balances.h"
#include "core/accounts/account_policy.h"
#include "core/accounts/account_user_ws_service.h"
#include "core/i18n/translation.h"
#include "core/net/web_socket_service.h"
#include "core/orders/contract/trade_platform_service.h"
#include "core/orders/service/order_service.h"
#include "tests/core/accounts/account_test_support.h"
#include "tests/core/net/network_test_support.h"
#include "tests/integration/accounts/scripted_user_streams.h"

#include <QJsonObject>

using testing_support::runTask;
using testing_support::waitUntil;

TEST_F(AccountUserWsTest, ASavedAccountGetsOneStreamWhoseFramesReachTheOrderService)
{
    DebugCapture debug;
    runTask(accounts->saveAccountAndCache(QStringLiteral("Binance"), QStringLiteral("main"), QStringLiteral("uk-1"),
                                          QStringLiteral("us-1"), {}));
    // A doubled start joins the running one.
    streams->syncNow();
    runTask(streams->syncNowAsync());
    ASSERT_TRUE(waitUntil([&] { return exchange->initCalls == 1 && server.openConnections() == 1; }));
    EXPECT_EQ(exchange->listenKeyCalls, 1);
    EXPECT_EQ(exchange->lastApiKey, QStringLiteral("uk-1"));
    EXPECT_TRUE(exchange->lastFutures);
    EXPECT_EQ(server.requestedPaths(), QStringList{QStringLiteral("/ws/lk-1")});
    const QString key = AccountUserWsService::accountKeyOf(*accounts->currentLoggedInAccount());
    EXPECT_TRUE(key.startsWith(QStringLiteral("id:")));

    server.sendToAll(ScriptedWsFrame::json(QJsonObject{{QStringLiteral("e"), QStringLiteral("ORDER_TRADE_UPDATE")},
                                                       {QStringLiteral("E"), 1700000000000LL}}));
    ASSERT_TRUE(waitUntil([&] { return !exchange->events.isEmpty(); }));
    const auto &[accountKey, message, futures] = exchange->events.first();
    EXPECT_EQ(accountKey, key);
    EXPECT_EQ(message.value(QStringLiteral("e")).toString(), QStringLiteral("ORDER_TRADE_UPDATE"));
    EXPECT_TRUE(futures);

    // Balances merge into the cached account; positions' profits add up.
    const QByteArray update = R"({"e":"ACCOUNT_UPDATE","a":{"B":[{"a":"usdt","wb":"120.5"},{"a":"BNB","wb":"0.2"}],
        "P":[{"s":"BTCUSDT","up":"1.25"},{"s":"ETHUSDT","up":"-0.5"}]}})";
    server.sendToAll(ScriptedWsFrame::text(update));
    ASSERT_TRUE(waitUntil([&] { return accounts->currentLoggedInAccount()->contains(QStringLiteral("balance")); }));
    const QVariantMap current = *accounts->currentLoggedInAccount();
    const QVariantList balance = current.value(QStringLiteral("balance")).toList();
    ASSERT_EQ(balance.size(), 2);
    EXPECT_EQ(balance[0].toMap().value(QStringLiteral("asset")).toString(), QStringLiteral("BNB"));
    EXPECT_DOUBLE_EQ(balance[1].toMap().value(QStringLiteral("amount")).toDouble(), 120.5);
    EXPECT_DOUBLE_EQ(current.value(QStringLiteral("floatingPnl")).toDouble(), 0.75);
    server.sendToAll(ScriptedWsFrame::text(R"({"e":"ACCOUNT_UPDATE","a":{"B":[{"a":"USDT","wb":"99"}]}})"));
    ASSERT_TRUE(waitUntil([&] { return exchange->events.size() == 3; }));
    const QVariantList after = accounts->currentLoggedInAccount()->value(QStringLiteral("balance")).toList();
    ASSERT_EQ(after.size(), 2); // BNB kept, USDT replaced
    EXPECT_DOUBLE_EQ(after[1].toMap().value(QStringLiteral("amount")).toDouble(), 99);

    // The listen key is kept alive every 30 minutes.
    clock->advance(std::chrono::seconds(1800));
    ASSERT_TRUE(waitUntil([&] { return exchange->keptAlive == QStringList{QStringLiteral("lk-1")}; }));

    // Deleting the account ends its stream.
    runTask(accounts->deleteAccount(QStringLiteral("main"), QStringLiteral("Binance")));
    EXPECT_FALSE(streams->hasSession(key));
    EXPECT_TRUE(waitUntil([&] { return server.openConnections() == 0; }));
    expectNoSecrets(debug.lines(), {QStringLiteral("uk-1"), QStringLiteral("us-1")});
}

TEST_F(AccountUserWsTest, AMissingListenKeyBacksOffAndAConnectResetsTheCount)
{
    const QList<std::pair<qint64, qint64>> delays = {{0, 2}, {1, 2}, {2, 4}, {3, 6}, {14, 28}, {15, 30}, {40, 30}};
    for (const auto &[attempt, seconds] : delays)
        EXPECT_EQ(AccountUserWsService::reconnectDelay(attempt).count(), seconds) << attempt;

    exchange->listenKey.reset();
    save(QStringLiteral("Binance"), QStringLiteral("main"), QStringLiteral("uk-1"), QStringLiteral("us-1"));
    runTask(accounts->initAccountCache(false));
    runTask(streams->syncNowAsync());
    const QString key = AccountUserWsService::accountKeyOf(*accounts->currentLoggedInAccount());
    EXPECT_EQ(streams->reconnectAttempts(key), 1);
    clock->advance(std::chrono::milliseconds(1999));
    QCoreApplication::processEvents();
    EXPECT_EQ(exchange->listenKeyCalls, 1);
    clock->advance(std::chrono::milliseconds(1));
    ASSERT_TRUE(waitUntil([&] { return exchange->listenKeyCalls == 2; }));
    EXPECT_EQ(streams->reconnectAttempts(key), 2);

    exchange->listenKey = QStringLiteral("lk-2");
    clock->advance(std::chrono::seconds(4));
    ASSERT_TRUE(waitUntil([&] { return exchange->initCalls == 1; }));
    EXPECT_TRUE(waitUntil([&] { return streams->reconnectAttempts(key) == 0; }));
    EXPECT_EQ(server.requestedPaths(), QStringList{QStringLiteral("/ws/lk-2")});
}

TEST_F(AccountUserWsTest, AnAccountWithoutUsableCredentialsGetsNoStreamAndAMessage)
{
    save(QStringLiteral("Binance"), QStringLiteral("main"), QStringLiteral("uk-1"), QStringLiteral("us-1"));
    startDatabase(QByteArray(32, 'z')); // another master key: nothing decrypts
    runTask(accounts->initAccountCache(false));
    runTask(streams->syncNowAsync());
    EXPECT_EQ(exchange->listenKeyCalls, 0);
    EXPECT_EQ(server.connectionCount(), 0);
    EXPECT_TRUE(accounts->currentLoggedInAccount()
                    ->value(QStringLiteral("message"))
                    .toString()
                    .startsWith(QStringLiteral("The current logged-in account is missing valid API credentials")));
    EXPECT_TRUE(query(QStringLiteral("SELECT message FROM api_accounts;"))
                    .first()
                    .values[0]
                    .toString()
                    .startsWith(QStringLiteral("The current logged-in account")));
    // Not tried again on every cache change.
    runTask(streams->syncNowAsync());
    EXPECT_EQ(exchange->listenKeyCalls, 0);
}

TEST(AccountBalancesTest, NumbersAndMerges)
{
    EXPECT_EQ(AccountBalances::parseNumeric(QStringLiteral("abc")), std::nullopt);
    EXPECT_EQ(AccountBalances::parseNumeric(QString()), std::nullopt);
    EXPECT_EQ(AccountBalances::parseNumeric(3), 3.0);
    EXPECT_EQ(AccountBalances::parseNumeric(QStringLiteral("+.5")), 0.5);
    EXPECT_EQ(AccountBalances::parseNumeric(QStringLiteral(" 12.5 USDT")), 12.5);
    EXPECT_TRUE(std::signbit(*AccountBalances::parseNumeric(QStringLiteral("-0.00"))));
    const QVariant stored = QVariantList{
        QVariantMap{{QStringLiteral("asset"), QStringLiteral("usdt")}, {QStringLiteral("amount"), 1}}};
    const QList<QVariantMap> merged = AccountBalances::merge(stored,
                                                             {{{QStringLiteral("asset"), QStringLiteral(" btc ")},
                                                               {QStringLiteral("balance"), QStringLiteral("0.1")}}});
    ASSERT_EQ(merged.size(), 2);
    EXPECT_EQ(merged[0].value(QStringLiteral("asset")).toString(), QStringLiteral("BTC"));
    EXPECT_TRUE(AccountBalances::equals(QVariantList{merged[1], merged[0]}, merged));
    EXPECT_EQ(AccountPolicies::of(QStringLiteral("Binance"))
                  ->floatingPnl(QVariantMap{{QStringLiteral("e"), QStringLiteral("ACCOUNT_UPDATE")},
                                            {QStringLiteral("a"), QVariantMap{}}},
                                true),
              std::nullopt);
}
