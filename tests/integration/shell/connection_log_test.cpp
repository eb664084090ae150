// The runtime log's line for a socket that came back after a drop: written
// once per return, in the trader's language, never for the first connect or
// a closed key.

#include "core/i18n/translation.h"
#include "core/net/web_socket_service.h"
#include "core/shell/connection_log.h"
#include "core/shell/log_service.h"
#include "framework/service_locator.h"
#include "tests/core/net/network_test_support.h"
#include "tests/support/fake_exchange_ws_server.h"
#include "tests/support/task_runner.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using testing_support::runTask;
using testing_support::waitUntil;

namespace {

class ConnectionLogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(server.start());
        auto &locator = ServiceLocator::instance();
        locator.reset();
        Translation::ensureRegistered();
        Translation::setCurrentLocale(QStringLiteral("en_US"));
        sockets = &locator.put<WebSocketService>(std::make_unique<WebSocketService>(
            network_test::resolverFor(std::make_shared<network_test::ProxyInputs>())));
        logs = &locator.put<LogService>(std::make_unique<LogService>());
        runTask(logs->init());
        locator.put<ConnectionLog>(std::make_unique<ConnectionLog>());
    }
    void TearDown() override
    {
        Translation::setCurrentLocale(QStringLiteral("en_US"));
        ServiceLocator::instance().reset();
    }

    // Drops the key's connection and lets its back-off bring it back.
    void dropAndReturn(const QString &key)
    {
        server.dropAll();
        ASSERT_TRUE(waitUntil([&] { return !sockets->isConnected(key); }));
        clockScope.clock().advance(2s);
        ASSERT_TRUE(waitUntil([&] { return sockets->isConnected(key); }));
    }
    QStringList lines() const
    {
        QStringList result;
        for (const RuntimeLogEntry &entry : logs->runtimeLogs())
            result << entry.level + QLatin1Char(' ') + entry.source + QStringLiteral(": ") + entry.message;
        return result;
    }

    network_test::FakeClockScope clockScope;
    FakeWsServer server;
    WebSocketService *sockets = nullptr;
    LogService *logs = nullptr;
};

TEST_F(ConnectionLogTest, ASocketBackAfterADropIsLoggedInTheTradersLanguage)
{
    const QString key = QStringLiteral("binance_futures_market");
    runTask(sockets->connect(key, server.url()));
    ASSERT_TRUE(sockets->isConnected(key));
    EXPECT_TRUE(lines().isEmpty()) << "the first connect is no reconnect";

    dropAndReturn(key);
    ASSERT_TRUE(waitUntil([&] { return lines().size() == 1; }));
    EXPECT_EQ(lines(), QStringList{"warning 127.0.0.1: Connection restored after a drop"});

    Translation::setCurrentLocale(QStringLiteral("zh_CN"));
    dropAndReturn(key);
    ASSERT_TRUE(waitUntil([&] { return lines().size() == 2; }));
    EXPECT_EQ(lines().last(), QStringLiteral("warning 127.0.0.1: ") + QString::fromUtf8("连接中断后已恢复"));

    // A key its owner closed stays down and says nothing more.
    runTask(sockets->close(key));
    server.dropAll();
    clockScope.clock().advance(5s);
    waitUntil([] { return false; }, 100ms);
    EXPECT_EQ(lines().size(), 2);
}

} // namespace
