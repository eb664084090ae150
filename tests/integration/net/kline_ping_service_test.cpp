#include "core/net/http_service.h"
#include "core/net/kline_ping_service.h"
#include "core/net/trade_platform.h"
#include "core/net/web_socket_service.h"
#include "core/storage/config_service.h"
#include "tests/core/net/network_test_support.h"
#include "tests/support/fake_exchange_http_server.h"
#include "tests/support/fake_exchange_ws_server.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace network_test;
using namespace std::chrono_literals;
using testing_support::runTask;
using testing_support::waitUntil;

namespace {

class KlinePingServiceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(server.start());
        auto &locator = ServiceLocator::instance();
        config = &locator.put<ConfigService>(std::make_unique<ConfigService>(AppDataDirectory(dir.path(), dir.path())));
        sockets = &locator.put<WebSocketService>(std::make_unique<WebSocketService>(resolverFor(inputs)));
        http = &locator.put<HttpService>(std::make_unique<HttpService>(resolverFor(inputs)));
        runTask(http->init());
        ping = &locator.put<KlinePingService>(std::make_unique<KlinePingService>());
    }
    void TearDown() override
    {
        ServiceLocator::instance().reset();
        TradePlatform::clearEndpointOverrides();
    }

    void useSource(const QString &source, const QString &marketMode)
    {
        config->defaultDataSource.set(source);
        config->marketMode.set(marketMode);
    }
    void connectKey(const QString &key) { runTask(sockets->connect(key, server.url("/" + key))); }
    void advance(std::chrono::milliseconds step)
    {
        clockScope.clock().advance(step);
        QCoreApplication::processEvents();
    }
    bool waitForFrames(qsizetype count)
    {
        return waitUntil([&]() { return server.frames().size() >= count; });
    }

    FakeClockScope clockScope;
    QTemporaryDir dir;
    std::shared_ptr<ProxyInputs> inputs = std::make_shared<ProxyInputs>();
    FakeWsServer server;
    ConfigService *config = nullptr;
    WebSocketService *sockets = nullptr;
    HttpService *http = nullptr;
    KlinePingService *ping = nullptr;
};

TEST(KlinePingKeysTest, SocketKeyByDataSourceAndMarketMode)
{
    EXPECT_EQ(KlinePingService::socketKeyFor("Binance", "Futures"), "binance_futures_kline_usdt");
    EXPECT_EQ(KlinePingService::socketKeyFor(" binance ", "Spot"), "binance_kline");
    EXPECT_EQ(KlinePingService::socketKeyFor("ByBit", "Futures"), "ByBit_futures_kline_usdt");
    EXPECT_EQ(KlinePingService::socketKeyFor("OKX", "Spot"), "OKX_kline");
    EXPECT_EQ(KlinePingService::socketKeyFor("bitget", "Futures"), "Bitget_futures_kline_usdt");
    EXPECT_EQ(KlinePingService::socketKeyFor("HTX", "Futures"), std::nullopt);
    EXPECT_EQ(KlinePingService::socketKeyFor("Kraken", "Spot"), std::nullopt);
}

// Each exchange's probe, as its registration installs it (the test main registers them).
TEST(KlinePingKeysTest, AnswersAreMatchedByEachExchangesProbe)
{
    const auto answers = [](const char *source, const char *frame, const char *requestId) {
        const std::optional<MarketPingProbe> probe = MarketPingProbes::of(source);
        return probe && probe->answers && probe->answers(WsEvent{WsEvent::Kind::text, frame, {}}, requestId);
    };
    EXPECT_TRUE(answers("OKX", "PONG", "1"));
    EXPECT_TRUE(answers("Bitget", "pong", "1"));
    EXPECT_FALSE(answers("OKX", "{\"arg\":{}}", "1"));
    EXPECT_TRUE(answers("ByBit", R"({"ret_msg":"pong","op":"ping"})", "4"));
    EXPECT_TRUE(answers("ByBit", R"({"op":"PONG","req_id":"4"})", "4"));
    EXPECT_FALSE(answers("ByBit", R"({"op":"pong","req_id":"3"})", "4"));
    EXPECT_TRUE(answers("Binance", R"({"result":[],"id":"2"})", "2"));
    EXPECT_TRUE(answers("Binance", R"({"result":[],"id":2})", "2"));
    EXPECT_FALSE(answers("Binance", R"({"result":[]})", "2"));
    EXPECT_FALSE(answers("Binance", "pong", "2"));
    // HTX is timed over REST; a source without a probe has none.
    EXPECT_FALSE(answers("HTX", "pong", "1"));
    EXPECT_FALSE(MarketPingProbes::of("Kraken").has_value());
}

TEST_F(KlinePingServiceTest, BinanceFuturesListsSubscriptionsAndTimesTheAnswer)
{
    // Binance echoes the id as a number; it still answers the request "1".
    server.replyWhenField("method", "LIST_SUBSCRIPTIONS",
                          {ScriptedWsFrame::json({{"result", QJsonArray()}, {"id", 1}})});
    useSource("Binance", "Futures");
    connectKey("binance_futures_kline_usdt");
    server.holdReplies(true);
    runTask(ping->init());

    ASSERT_TRUE(waitForFrames(1));
    EXPECT_EQ(server.frames()[0].json(), QJsonObject({{"id", "1"}, {"method", "LIST_SUBSCRIPTIONS"}}));
    ASSERT_TRUE(waitUntil([&]() { return server.heldCount() == 1; }));
    advance(40ms);
    server.releaseHeld();
    ASSERT_TRUE(waitUntil([&]() { return ping->latency().has_value(); }));
    EXPECT_EQ(ping->latency(), 40);
}

TEST_F(KlinePingServiceTest, ByBitPongWithoutRequestIdIsRecognised)
{
    server.replyWhenField("op", "ping",
                          {ScriptedWsFrame::json({{"success", true}, {"ret_msg", "pong"}, {"op", "ping"}})});
    useSource("ByBit", "Spot");
    connectKey("ByBit_kline");
    runTask(ping->init());

    ASSERT_TRUE(waitUntil([&]() { return ping->latency().has_value(); }));
    EXPECT_EQ(server.frames()[0].json(), QJsonObject({{"op", "ping"}, {"req_id", "1"}}));
}

TEST_F(KlinePingServiceTest, OkxTextPongInAnyCaseAnswers)
{
    server.answerTextPing("ping", "PONG");
    useSource("OKX", "Futures");
    connectKey("OKX_futures_kline_usdt");
    runTask(ping->init());

    ASSERT_TRUE(waitUntil([&]() { return ping->latency().has_value(); }));
    EXPECT_EQ(server.frames()[0].text, "ping");
}

TEST_F(KlinePingServiceTest, NoSignalUntilTheSocketExistsAndIsConnected)
{
    server.answerTextPing("ping", "pong");
    useSource("Bitget", "Spot");
    runTask(ping->init());
    for (int tick = 0; tick < 2; ++tick) {
        EXPECT_EQ(ping->latency(), std::nullopt);
        advance(3s);
    }
    EXPECT_TRUE(server.frames().isEmpty());

    connectKey("Bitget_kline");
    advance(3s);
    ASSERT_TRUE(waitUntil([&]() { return ping->latency().has_value(); }));
}

TEST_F(KlinePingServiceTest, UnansweredRequestClearsTheLatencyAfterFiveSecondsThenTheNextIdGoesOut)
{
    server.replyWhenField("id", "1", {ScriptedWsFrame::json({{"result", QJsonArray()}, {"id", "1"}})});
    useSource("Binance", "Spot");
    connectKey("binance_kline");
    runTask(ping->init());
    ASSERT_TRUE(waitUntil([&]() { return ping->latency().has_value(); }));

    advance(3s); // id 2: never answered
    ASSERT_TRUE(waitForFrames(2));
    EXPECT_EQ(server.frames()[1].json().value("id"), "2");
    advance(3s); // still pending: this tick is skipped
    EXPECT_EQ(server.frames().size(), 2);
    EXPECT_TRUE(ping->latency().has_value());
    advance(2s); // 5 s after id 2
    EXPECT_EQ(ping->latency(), std::nullopt);
    advance(1s);
    ASSERT_TRUE(waitForFrames(3));
    EXPECT_EQ(server.frames()[2].json().value("id"), "3");
}

TEST_F(KlinePingServiceTest, SwitchingTheMarketModeClearsTheLatencyAndProbesTheOtherSocket)
{
    server.answerTextPing("ping", "pong");
    useSource("OKX", "Futures");
    connectKey("OKX_futures_kline_usdt");
    connectKey("OKX_kline");
    runTask(ping->init());
    ASSERT_TRUE(waitUntil([&]() { return ping->latency().has_value(); }));
    server.holdReplies(true);

    config->marketMode.set("Spot");

    EXPECT_EQ(ping->latency(), std::nullopt);
    ASSERT_TRUE(waitForFrames(2));
    EXPECT_EQ(server.frames()[0].connection, 1);
    EXPECT_EQ(server.frames()[1].connection, 2); // the spot socket, connected second
}

TEST_F(KlinePingServiceTest, ClosingTheSocketWhileAProbeIsPendingClearsTheLatency)
{
    server.answerTextPing("ping", "pong");
    useSource("Bitget", "Futures");
    connectKey("Bitget_futures_kline_usdt");
    runTask(ping->init());
    ASSERT_TRUE(waitUntil([&]() { return ping->latency().has_value(); }));
    server.holdReplies(true);
    advance(3s);
    ASSERT_TRUE(waitForFrames(2));

    runTask(sockets->close("Bitget_futures_kline_usdt"));

    EXPECT_EQ(ping->latency(), std::nullopt);
    advance(3s); // no client for the key any more: nothing is sent
    EXPECT_EQ(server.frames().size(), 2);
}

TEST_F(KlinePingServiceTest, HtxIsProbedOverRestOneCallAtATime)
{
    FakeHttpServer rest;
    ASSERT_TRUE(rest.start());
    ASSERT_TRUE(TradePlatform::setEndpointOverride("HTX", "spot_http", rest.baseUrl()));
    rest.route("GET", "/v1/common/timestamp",
               {ScriptedHttpReply::json(R"({"status":"ok","data":1})"), ScriptedHttpReply::stall()});
    useSource("HTX", "Spot");
    runTask(ping->init());
    ASSERT_TRUE(waitUntil([&]() { return ping->latency().has_value(); }));

    advance(3s); // the second call stalls: later ticks wait for it
    ASSERT_TRUE(waitUntil([&]() { return rest.countOf("/v1/common/timestamp") == 2; }));
    advance(3s);
    advance(3s);
    QCoreApplication::processEvents();
    EXPECT_EQ(rest.countOf("/v1/common/timestamp"), 2);
    // The stalled call's connection breaks and its resend is answered, so it ends with this test
    // (measured from its start, two ticks ago) instead of outliving it.
    rest.route("GET", "/v1/common/timestamp", ScriptedHttpReply::json(R"({"status":"ok","data":1})"));
    rest.dropConnections();
    EXPECT_TRUE(waitUntil([&]() { return ping->latency() == 6000; }));
}

} // namespace
