#include "core/net/gzip_codec.h"
#include "core/net/web_socket_service.h"
#include "tests/core/net/network_test_support.h"
#include "tests/support/fake_exchange_ws_server.h"

#include <QJsonArray>
#include <QSet>

#include <gtest/gtest.h>

using namespace network_test;
using namespace std::chrono_literals;
using testing_support::runTask;
using testing_support::waitUntil;

namespace {

// Records what a key's stream delivers.
struct StreamRecorder {
    void attach(const std::shared_ptr<WsStream> &stream)
    {
        subscription = stream->listen([this](const WsEvent &event) { events.append(event); });
    }
    int count(WsEvent::Kind kind) const
    {
        return static_cast<int>(
            std::count_if(events.cbegin(), events.cend(), [kind](const WsEvent &e) { return e.kind == kind; }));
    }
    QStringList texts() const
    {
        QStringList result;
        for (const WsEvent &event : events)
            if (event.kind == WsEvent::Kind::text)
                result.append(event.text);
        return result;
    }
    QList<WsEvent> events;
    Subscription subscription;
};

class WebSocketServiceTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(server.start()); }

    void connect(const QString &key, const QString &url, WsConnectOptions options = {})
    {
        runTask(service.connect(key, url, std::move(options)));
    }
    // Moves the fake clock, then lets the loop deliver what that caused.
    void advance(std::chrono::milliseconds step)
    {
        clockScope.clock().advance(step);
        QCoreApplication::processEvents();
    }
    // The waits of the reconnect schedule (the 15-second ping and open timers left out).
    std::vector<qint64> reconnectWaits()
    {
        std::vector<qint64> result;
        for (const qint64 wait : clockScope.clock().sleeps())
            if (wait != 15'000)
                result.push_back(wait);
        return result;
    }

    FakeClockScope clockScope;
    std::shared_ptr<ProxyInputs> inputs = std::make_shared<ProxyInputs>();
    WebSocketService service{resolverFor(inputs)};
    FakeWsServer server;
};

TEST(WebSocketUrlTest, NormalisesSchemesAndDropsFragments)
{
    const std::pair<QString, QString> cases[] = {
        {"https://stream.example.com/ws", "wss://stream.example.com/ws"},
        {"http://127.0.0.1:9000/ws?x=1", "ws://127.0.0.1:9000/ws?x=1"},
        {"  wss://stream.example.com/ws#frag ", "wss://stream.example.com/ws"},
        {"stream.example.com/ws", "wss://stream.example.com/ws"},
        {"", ""},
    };
    for (const auto &[input, expected] : cases)
        EXPECT_EQ(WebSocketService::normalizeWsUrl(input), expected) << input.toStdString();
}

TEST_F(WebSocketServiceTest, SameKeyAndSettingsReuseTheClientAndTheLatestCallback)
{
    int firstCalls = 0;
    int secondCalls = 0;
    WsConnectOptions first;
    first.onConnected = [&firstCalls]() -> QCoro::Task<> {
        ++firstCalls;
        co_return;
    };
    connect("binance_kline", server.url(), first);
    WsConnectOptions second;
    second.onConnected = [&secondCalls]() -> QCoro::Task<> {
        ++secondCalls;
        co_return;
    };
    connect("binance_kline", server.url(), second);

    EXPECT_EQ(server.connectionCount(), 1);
    EXPECT_EQ(firstCalls, 1);
    EXPECT_EQ(secondCalls, 0);

    // After a reconnect only the latest callback resubscribes.
    server.dropAll();
    ASSERT_TRUE(waitUntil([&]() { return !service.isConnected("binance_kline"); }));
    advance(2s);
    ASSERT_TRUE(waitUntil([&]() { return secondCalls == 1; }));
    EXPECT_EQ(firstCalls, 1);
    EXPECT_EQ(server.connectionCount(), 2);
}

TEST_F(WebSocketServiceTest, ChangedPingSettingsReplaceTheClientAndEndItsStream)
{
    connect("OKX_kline", server.url());
    StreamRecorder old;
    old.attach(service.stream("OKX_kline"));

    WsConnectOptions options;
    options.appPingInterval = 20s;
    options.appPingMessage = "ping";
    connect("OKX_kline", server.url(), options);

    EXPECT_EQ(old.count(WsEvent::Kind::done), 1);
    EXPECT_NE(service.stream("OKX_kline"), nullptr);
    EXPECT_TRUE(service.isConnected("OKX_kline"));
    EXPECT_EQ(server.connectionCount(), 2);
}

TEST_F(WebSocketServiceTest, SendsMapsAsJsonTextAndBytesAsBinaryFrames)
{
    connect("k", server.url());
    EXPECT_TRUE(runTask(service.send("k", QVariantMap{{"method", "SUBSCRIBE"}, {"id", 1}})));
    EXPECT_TRUE(runTask(service.send("k", QByteArray("\x01\x02", 2))));
    EXPECT_TRUE(runTask(service.send("k", QStringLiteral("ping"))));
    ASSERT_TRUE(waitUntil([&]() { return server.frames().size() == 3; }));

    EXPECT_EQ(server.frames()[0].json(), QJsonObject({{"method", "SUBSCRIBE"}, {"id", 1}}));
    EXPECT_TRUE(server.frames()[1].binary);
    EXPECT_EQ(server.frames()[1].data, QByteArray("\x01\x02", 2));
    EXPECT_EQ(server.frames()[2].text, "ping");
}

TEST_F(WebSocketServiceTest, SendTellsWhenTheFrameCouldNotGoOut)
{
    EXPECT_FALSE(runTask(service.send("missing", QStringLiteral("x"))));

    connect("order", QStringLiteral("ws://127.0.0.1:%1/ws").arg(refusingPort()));
    EXPECT_FALSE(runTask(service.send("order", QVariantMap{{"op", "order"}})));
}

TEST_F(WebSocketServiceTest, ApplicationPongIsRecognisedAndSwallowedUnlessForwarded)
{
    server.answerTextPing("ping", "PONG ");
    for (const bool forward : {false, true}) {
        SCOPED_TRACE(forward);
        const QString key = forward ? "Bitget_kline" : "ByBit_kline";
        WsConnectOptions options;
        options.appPingInterval = 5s;
        options.appPingMessage = "ping";
        options.appPongMessage = "pong";
        options.forwardAppPongToStream = forward;
        connect(key, server.url(), options);
        StreamRecorder recorder;
        recorder.attach(service.stream(key));

        advance(5s);
        ASSERT_TRUE(
            waitUntil([&]() { return !recorder.texts().isEmpty() || server.frames().size() >= (forward ? 2 : 1); }));
        // Far beyond the pong deadline counted from the start: the pong kept it alive.
        for (int i = 0; i < 3; ++i) {
            const int pings = static_cast<int>(server.frames().size());
            advance(5s);
            ASSERT_TRUE(waitUntil([&]() { return server.frames().size() > pings; }));
            QCoreApplication::processEvents();
        }
        EXPECT_TRUE(service.isConnected(key));
        EXPECT_EQ(recorder.texts().isEmpty(), !forward);
        runTask(service.close(key));
        server.clearFrames();
    }
}

TEST_F(WebSocketServiceTest, MissingApplicationPongClosesTheSocketAfterTheDeadline)
{
    WsConnectOptions options;
    options.appPingInterval = 7s;
    options.appPingMessage = "ping";
    options.appPongTimeout = 10s;
    connect("ByBit_kline", server.url(), options);

    advance(7s); // 7 s since the start: within the deadline, a ping goes out
    ASSERT_TRUE(waitUntil([&]() { return server.frames().size() == 1; }));
    EXPECT_TRUE(service.isConnected("ByBit_kline"));

    advance(7s); // 14 s without a pong: taken for dead
    EXPECT_FALSE(service.isConnected("ByBit_kline"));
    EXPECT_TRUE(waitUntil([&]() { return server.openConnections() == 0; }));
    EXPECT_EQ(reconnectWaits().back(), 2000);
}

TEST_F(WebSocketServiceTest, DefaultPongDeadlineIsFortySecondsSoTheSecondTickCloses)
{
    WsConnectOptions options;
    options.appPingMessage = "ping";
    connect("k", server.url(), options);
    const auto client = service.client("k");

    // Protocol pongs arrive, so only the application deadline can close the socket.
    for (int seconds = 15; seconds <= 45; seconds += 15) {
        advance(15s);
        ASSERT_TRUE(waitUntil([&]() { return !client->isAwaitingProtocolPong(); }));
        EXPECT_TRUE(service.isConnected("k")) << seconds;
    }
    advance(15s); // 60 s: second application tick, 60 s after the last pong
    EXPECT_FALSE(service.isConnected("k"));
}

TEST_F(WebSocketServiceTest, HtxGzipPingIsAnsweredAndNotDelivered)
{
    connect("HTX_market", server.url());
    StreamRecorder recorder;
    recorder.attach(service.stream("HTX_market"));

    server.sendToAll(ScriptedWsFrame::gzipJson({{"ping", 1234}}));
    ASSERT_TRUE(waitUntil([&]() { return server.frames().size() == 1; }));
    EXPECT_EQ(server.frames()[0].text, R"({"pong":1234})");

    const ScriptedWsFrame ticker = ScriptedWsFrame::gzipJson({{"ch", "market.btcusdt.ticker"}});
    server.sendToAll(ticker);
    ASSERT_TRUE(waitUntil([&]() { return recorder.count(WsEvent::Kind::binary) == 1; }));
    EXPECT_EQ(GzipCodec::decompress(recorder.events.last().data), ticker.payload);
    EXPECT_EQ(recorder.count(WsEvent::Kind::binary), 1);
}

TEST_F(WebSocketServiceTest, OtherKeysDeliverPingFramesUntouched)
{
    connect("OKX_market", server.url());
    StreamRecorder recorder;
    recorder.attach(service.stream("OKX_market"));
    server.sendToAll(ScriptedWsFrame::gzipJson({{"ping", 1}}));
    ASSERT_TRUE(waitUntil([&]() { return recorder.count(WsEvent::Kind::binary) == 1; }));
    EXPECT_TRUE(server.frames().isEmpty());
}

TEST_F(WebSocketServiceTest, ReconnectBacksOffTo30SecondsAndStartsOverAfterSuccess)
{
    const quint16 port = refusingPort();
    connect("binance_kline", QStringLiteral("ws://127.0.0.1:%1/ws").arg(port));
    StreamRecorder recorder;
    recorder.attach(service.stream("binance_kline"));
    for (int attempt = 1; attempt <= 5; ++attempt) {
        const size_t before = reconnectWaits().size();
        advance(std::chrono::milliseconds(reconnectWaits().back()));
        ASSERT_TRUE(waitUntil([&]() { return reconnectWaits().size() > before; })) << attempt;
    }
    EXPECT_EQ(reconnectWaits(), (std::vector<qint64>{2000, 4000, 8000, 16000, 30000, 30000}));
    EXPECT_GE(recorder.count(WsEvent::Kind::error), 1); // refusals reach listeners

    FakeWsServer revived;
    releasePort(port);
    ASSERT_TRUE(revived.start(port));
    advance(30s);
    ASSERT_TRUE(waitUntil([&]() { return service.isConnected("binance_kline"); }));
    revived.dropAll();
    ASSERT_TRUE(waitUntil([&]() { return !service.isConnected("binance_kline"); }));
    EXPECT_EQ(reconnectWaits().back(), 2000);
}

TEST_F(WebSocketServiceTest, ReconnectBaseDelayScalesTheSchedule)
{
    WsConnectOptions options;
    options.reconnectBaseDelay = 3s;
    connect("k", QStringLiteral("ws://127.0.0.1:%1/ws").arg(refusingPort()), options);
    for (int attempt = 0; attempt < 3; ++attempt) {
        const size_t before = reconnectWaits().size();
        advance(std::chrono::milliseconds(reconnectWaits().back()));
        ASSERT_TRUE(waitUntil([&]() { return reconnectWaits().size() > before; }));
    }
    EXPECT_EQ(reconnectWaits(), (std::vector<qint64>{3000, 6000, 12000, 24000}));
}

TEST_F(WebSocketServiceTest, ClosingAKeyCancelsItsPendingReconnect)
{
    const quint16 port = refusingPort();
    connect("k", QStringLiteral("ws://127.0.0.1:%1/ws").arg(port));
    runTask(service.close("k"));
    FakeWsServer revived;
    releasePort(port);
    ASSERT_TRUE(revived.start(port));
    advance(2s);
    waitUntil([&]() { return revived.connectionCount() > 0; }, 50ms);
    EXPECT_EQ(revived.connectionCount(), 0);
    EXPECT_EQ(service.stream("k"), nullptr);
    EXPECT_FALSE(service.isConnected("k"));
}

TEST_F(WebSocketServiceTest, RefusingLocalProxyIsBypassedButNotForSignedTraffic)
{
    inputs->preferences.configuredProxy = QStringLiteral("127.0.0.1:%1").arg(refusingPort());

    WsConnectOptions signedOptions;
    signedOptions.signedTraffic = true;
    connect("private", server.url(), signedOptions);
    advance(2s);
    waitUntil([&]() { return server.connectionCount() > 0; }, 50ms);
    EXPECT_EQ(server.connectionCount(), 0); // the configured proxy is kept

    connect("public", server.url()); // the first refusal starts the bypass
    advance(2s);
    EXPECT_TRUE(waitUntil([&]() { return service.isConnected("public"); }));
    EXPECT_EQ(server.connectionCount(), 1);
}

} // namespace

namespace {

// The topics each connection of the fake server was asked to subscribe, by connection.
QMap<int, QStringList> subscribedTopics(const FakeWsServer &server)
{
    QMap<int, QStringList> topics;
    for (const RecordedWsFrame &frame : server.frames()) {
        const QJsonObject json = frame.json();
        QJsonArray list;
        if (json.value("method").toString() == QLatin1String("SUBSCRIBE"))
            list = json.value("params").toArray();
        else if (json.value("op").toString() == QLatin1String("subscribe"))
            list = json.value("args").toArray();
        else if (json.contains("sub"))
            list = QJsonArray{json.value("sub")};
        for (const QJsonValue &topic : list)
            topics[frame.connection].append(topic.isObject() ? topic.toObject().value("instId").toString()
                                                             : topic.toString());
    }
    return topics;
}

} // namespace

TEST_F(WebSocketServiceTest, TopicsPastAConnectionsLimitGoToAnotherConnectionInEveryFrameShape)
{
    const auto params = [](const QStringList &topics) {
        return QVariantList{
            QVariantMap{{"method", "SUBSCRIBE"}, {"params", QVariantList(topics.begin(), topics.end())}, {"id", 1}}};
    };
    const auto args = [](const QStringList &topics) {
        QVariantList list;
        for (const QString &topic : topics)
            list.append(QVariantMap{{"channel", "books"}, {"instId", topic}});
        return QVariantList{QVariantMap{{"op", "subscribe"}, {"args", list}}};
    };
    const auto single = [](const QStringList &topics) {
        QVariantList frames;
        for (const QString &topic : topics)
            frames.append(QVariantMap{{"sub", topic}, {"id", topic}});
        return frames;
    };
    const std::pair<const char *, std::function<QVariantList(const QStringList &)>> shapes[] = {{"params", params},
                                                                                                {"args", args},
                                                                                                {"sub", single}};
    for (const auto &[name, frames] : shapes) {
        SCOPED_TRACE(name);
        WebSocketService sockets{resolverFor(inputs)};
        FakeWsServer exchange;
        ASSERT_TRUE(exchange.start());
        WsConnectOptions options;
        options.topicLimits = {.topicsPerConnection = 2};
        runTask(sockets.connect("k", exchange.url(), options));
        for (const QVariant &frame : frames({"a", "b", "c"}))
            EXPECT_TRUE(runTask(sockets.send("k", frame)));
        ASSERT_TRUE(waitUntil([&] { return subscribedTopics(exchange).value(2).size() == 1; }));
        EXPECT_EQ(subscribedTopics(exchange).value(1), QStringList({"a", "b"}));
        EXPECT_EQ(subscribedTopics(exchange).value(2), QStringList({"c"}));
        EXPECT_EQ(exchange.connectionCount(), 2);
        EXPECT_EQ(sockets.keys(), QStringList({"k"}));
    }
}

TEST_F(WebSocketServiceTest, AnAddedConnectionFeedsTheKeysStreamTakesItsUnsubscribesAndResubscribesAfterADrop)
{
    QStringList all;
    WsConnectOptions options;
    options.topicLimits = {.topicsPerConnection = 3, .topicsPerFrame = 2};
    // The owner's replay after every connect names all its topics, as the market streams do.
    options.onConnected = [&]() -> QCoro::Task<> {
        if (!all.isEmpty())
            co_await service.send("k", QVariantMap{{"method", "SUBSCRIBE"},
                                                   {"params", QVariantList(all.begin(), all.end())},
                                                   {"id", 9}});
    };
    connect("k", server.url(), options);
    StreamRecorder recorder;
    recorder.attach(service.stream("k"));

    all = {"a", "b", "c", "d", "e"};
    EXPECT_TRUE(runTask(service.send("k", QVariantMap{{"method", "SUBSCRIBE"},
                                                      {"params", QVariantList(all.begin(), all.end())},
                                                      {"id", 7}})));
    ASSERT_TRUE(waitUntil([&] { return subscribedTopics(server).value(2).size() == 2; }));
    EXPECT_EQ(subscribedTopics(server).value(1), QStringList({"a", "b", "c"}));
    EXPECT_EQ(subscribedTopics(server).value(2), QStringList({"d", "e"}));
    // At most two topics a frame.
    for (const RecordedWsFrame &frame : server.frames())
        EXPECT_LE(frame.json().value("params").toArray().size(), 2) << frame.text.toStdString();

    // Pushes of both connections reach the key's one stream.
    server.sendToAll(ScriptedWsFrame::text(R"({"stream":"x"})"));
    ASSERT_TRUE(waitUntil([&] { return recorder.texts().size() == 2; }));

    // An unsubscribe goes to the connection holding the topic; the freed room is used again.
    server.clearFrames();
    EXPECT_TRUE(
        runTask(service.send("k", QVariantMap{{"method", "UNSUBSCRIBE"}, {"params", QVariantList{"d"}}, {"id", 8}})));
    EXPECT_TRUE(
        runTask(service.send("k", QVariantMap{{"method", "SUBSCRIBE"}, {"params", QVariantList{"f"}}, {"id", 10}})));
    ASSERT_TRUE(waitUntil([&] { return server.frames().size() == 2; }));
    EXPECT_EQ(server.frames()[0].connection, 2);
    EXPECT_EQ(server.frames()[0].json().value("method").toString(), "UNSUBSCRIBE");
    EXPECT_EQ(server.frames()[1].connection, 2);
    all = {"a", "b", "c", "e", "f"};

    // Both connections drop and come back: every topic is subscribed again, none on two connections.
    server.clearFrames();
    server.dropAll();
    ASSERT_TRUE(waitUntil([&] { return !service.isConnected("k"); }));
    ASSERT_TRUE(waitUntil([&] {
        advance(2s);
        QStringList again;
        for (const QStringList &topics : subscribedTopics(server))
            again += topics;
        again.sort();
        again.removeDuplicates();
        return again == QStringList({"a", "b", "c", "e", "f"});
    }));
    QMap<QString, QSet<int>> holders;
    const QMap<int, QStringList> after = subscribedTopics(server);
    for (auto it = after.cbegin(); it != after.cend(); ++it)
        for (const QString &topic : it.value())
            holders[topic].insert(it.key());
    for (auto it = holders.cbegin(); it != holders.cend(); ++it)
        EXPECT_EQ(it.value().size(), 1) << it.key().toStdString();
    EXPECT_EQ(server.openConnections(), 2);
}
