#pragma once

#include "core/accounts/account_user_ws_service.h"
#include "core/i18n/translation.h"
#include "core/net/trade_platform.h"
#include "core/net/web_socket_service.h"
#include "core/orders/contract/trade_platform_service.h"
#include "core/orders/service/order_service.h"
#include "core/storage/config_service.h"
#include "exchanges/htx/htx_service.h"
#include "tests/core/accounts/account_test_support.h"
#include "tests/core/net/network_test_support.h"
#include "tests/support/fake_exchange_ws_server.h"

// The user-stream side of an exchange service under any exchange's name:
// listen keys from a script, the user socket on the harness, balances and
// order lists from a script, and every call and frame it is handed recorded.
class ScriptedUserStreams final : public TradePlatformService {
public:
    ScriptedUserStreams(FakeWsServer &server, QString name) : m_server(server), m_name(std::move(name)) {}
    QString displayName() const override { return m_name; }
    bool isHtx() const { return m_name == QLatin1String("HTX"); }

    QCoro::Task<std::optional<QString>> createUserListenKey(SecretText apiKey, bool futures) override
    {
        ++listenKeyCalls;
        lastApiKey = apiKey.reveal();
        lastFutures = futures;
        const std::optional<QString> copy = listenKey; // co_return would move the member out
        co_return copy;
    }
    QString buildUserWsUrl(bool, const QString &key) const override
    {
        return m_server.url(QStringLiteral("/ws/") + key);
    }
    QString buildUserWsKey(const QString &accountKey, bool futures) const override
    {
        return accountKey + (futures ? QStringLiteral("_user_F") : QStringLiteral("_user_S"));
    }
    QCoro::Task<> initUserWs(ApiCredentials, bool, QString) override
    {
        ++initCalls;
        co_return;
    }
    QCoro::Task<> requestUserBalance(ApiCredentials, bool, QString socketKey) override
    {
        balanceRequests << socketKey;
        co_return;
    }
    QCoro::Task<> keepAliveUserListenKey(SecretText, bool, QString key) override
    {
        keptAlive << key;
        co_return;
    }
    // Under HTX's name its frames are gzipped and it pings the client, as the HTX service has it.
    QVariant decodeUserFrame(const WsEvent &event) const override
    {
        return isHtx() ? HtxService::decodeWsEvent(event) : TradePlatformService::decodeUserFrame(event);
    }
    bool isUserPing(const QVariant &message) const override
    {
        return isHtx() && HtxService::pingAnswer(message).has_value();
    }
    void handleUserWsEvent(const QString &accountKey, const QVariant &message, bool futures) override
    {
        events << std::make_tuple(accountKey, message.toMap(), futures);
    }
    // Binance futures "ACCOUNT_UPDATE": balances in a.B as {"a": asset, "wb": wallet balance}.
    QList<QVariantMap> parseUserBalanceList(const QVariant &message) const override
    {
        QList<QVariantMap> rows;
        for (const QVariant &item :
             message.toMap().value(QStringLiteral("a")).toMap().value(QStringLiteral("B")).toList())
            rows << QVariantMap{{QStringLiteral("asset"), item.toMap().value(QStringLiteral("a"))},
                                {QStringLiteral("amount"), item.toMap().value(QStringLiteral("wb"))}};
        return rows;
    }
    QCoro::Task<QList<QVariantMap>> fetchUserBalanceList(ApiCredentials, bool futures) override
    {
        balanceFetches << futures;
        const QList<QVariantMap> copy = restBalances;
        co_return copy;
    }
    QCoro::Task<QList<QVariantMap>> fetchFuturesPositions(ApiCredentials) override { co_return {}; }
    QCoro::Task<QList<QVariantMap>> fetchFuturesOpenOrders(ApiCredentials) override
    {
        ++futuresOpenOrderFetches;
        co_return {};
    }
    QCoro::Task<QList<QVariantMap>> fetchFuturesOrderHistory(ApiCredentials) override { co_return {}; }
    QCoro::Task<QList<QVariantMap>> fetchFuturesPositionHistory(ApiCredentials) override { co_return {}; }
    QCoro::Task<QList<QVariantMap>> fetchSpotOpenOrders(ApiCredentials) override
    {
        ++spotOpenOrderFetches;
        co_return {};
    }
    QCoro::Task<QList<QVariantMap>> fetchSpotOrderHistory(ApiCredentials) override
    {
        ++spotHistoryFetches;
        co_return {};
    }
    QCoro::Task<QList<QVariantMap>> fetchSpotTradeHistory(ApiCredentials) override { co_return {}; }

    std::optional<QString> listenKey = QStringLiteral("lk-1");
    int listenKeyCalls = 0;
    int initCalls = 0;
    bool lastFutures = false;
    QString lastApiKey;
    QStringList keptAlive;
    QStringList balanceRequests;
    QList<bool> balanceFetches;
    QList<QVariantMap> restBalances;
    int spotOpenOrderFetches = 0;
    int futuresOpenOrderFetches = 0;
    int spotHistoryFetches = 0;
    QList<std::tuple<QString, QVariantMap, bool>> events;

private:
    FakeWsServer &m_server;
    QString m_name;
};

// The user-stream service over the account fixture, the harness WebSocket
// server, a real order service, a ConfigService for the market mode and one
// scripted exchange service (Binance unless a test names another).
class AccountUserWsTest : public AccountFixture {
protected:
    void SetUp() override
    {
        AccountFixture::SetUp();
        Translation::ensureRegistered();
        Translation::setCurrentLocale(QStringLiteral("en_US"));
        ASSERT_TRUE(server.start());
        ASSERT_TRUE(orderServer.start());
        auto &locator = ServiceLocator::instance();
        config = &locator.put<ConfigService>(std::make_unique<ConfigService>(folders.directory()));
        locator.put<WebSocketService>(std::make_unique<WebSocketService>(network_test::resolverFor(proxyInputs)));
        useExchange(QStringLiteral("Binance"));
        orders = &locator.put<OrderService>(std::make_unique<OrderService>());
        streams = &locator.put<AccountUserWsService>(std::make_unique<AccountUserWsService>());
        locator.putAlias<AccountStreamSync>(*streams);
    }
    void TearDown() override
    {
        streams->onClose();
        AccountFixture::TearDown();
        TradePlatform::clearEndpointOverrides();
    }

    void useExchange(const QString &name)
    {
        auto &locator = ServiceLocator::instance();
        if (exchange)
            locator.remove<TradePlatformService>(exchange->displayName(), true);
        exchange = static_cast<ScriptedUserStreams *>(
            &locator.put<TradePlatformService, ScriptedUserStreams>(std::make_unique<ScriptedUserStreams>(server, name),
                                                                    {.tag = name}));
        // The order adapters' sockets (the session warms them up) go to a
        // server of their own.
        const QString origin = QStringLiteral("127.0.0.1:") + QString::number(orderServer.port());
        TradePlatform::redirectEndpoints(name, QStringLiteral("http://") + origin, QStringLiteral("ws://") + origin);
    }
    // Saves an account of the exchange and waits for its session to stream.
    QString startStreaming(const QString &platform = QStringLiteral("Binance"))
    {
        testing_support::runTask(accounts->saveAccountAndCache(platform, QStringLiteral("main"), QStringLiteral("uk-1"),
                                                               QStringLiteral("us-1"), QStringLiteral("up-1")));
        testing_support::runTask(streams->syncNowAsync());
        EXPECT_TRUE(
            testing_support::waitUntil([&] { return exchange->initCalls >= 1 && server.openConnections() == 1; }));
        return AccountUserWsService::accountKeyOf(*accounts->currentLoggedInAccount());
    }

    std::shared_ptr<network_test::ProxyInputs> proxyInputs = std::make_shared<network_test::ProxyInputs>();
    FakeWsServer server;
    FakeWsServer orderServer;
    ConfigService *config = nullptr;
    ScriptedUserStreams *exchange = nullptr;
    OrderService *orders = nullptr;
    AccountUserWsService *streams = nullptr;
};
