// The market-data fan-out over the real Binance service: its sockets at the
// platform table's paths on the harness, its subscribe messages, Binance's
// own frames, and the futures ticker REST fallback.

#include "tests/integration/market/market_stream_fixture.h"

#include "core/net/http_service.h"
#include "exchanges/binance/binance_service.h"
#include "exchanges/binance/signing/binance_time_sync.h"
#include "framework/async.h"
#include "tests/exchanges/binance/binance_documented_rows.h"
#include "tests/support/debug_capture.h"
#include "tests/support/fake_exchange_http_server.h"

#include <QElapsedTimer>
#include <QFile>

using namespace market_stream_test;
using namespace std::chrono_literals;

namespace {

QByteArray binancePayload(const QString &name)
{
    QFile file(QStringLiteral(OMBRIX_TEST_DATA_DIR "/exchanges/binance/") + name);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name.toStdString();
    return file.readAll();
}

class BinanceMarketFanOutTest : public MarketStreamFixture {
protected:
    void SetUp() override
    {
        MarketStreamFixture::SetUp();
        ASSERT_TRUE(rest.start());
        ASSERT_TRUE(TradePlatform::redirectEndpoints(QStringLiteral("Binance"), rest.baseUrl(), server.url(QString())));
        BinanceTimeSync::reset();
        auto &locator = ServiceLocator::instance();
        locator.put<HttpService>(std::make_unique<HttpService>(network_test::resolverFor(inputs)));
        locator.remove<TradePlatformService>(QStringLiteral("Binance"), true);
        service = &locator.put<BinanceService>(std::make_unique<BinanceService>());
        locator.putAlias<TradePlatformService>(*service, {.tag = BinanceService::platformName()});
        binance = nullptr; // the test exchange is gone
        trades = std::make_shared<Subscription>();
    }

    // The frames the harness received on the socket opened at `path`.
    QList<QJsonObject> framesAt(const QString &path) const
    {
        QList<QJsonObject> result;
        const int connection = server.requestedPaths().lastIndexOf(path) + 1;
        for (const RecordedWsFrame &frame : server.framesOf(connection))
            result.append(frame.json());
        return result;
    }

    FakeHttpServer rest;
    BinanceService *service = nullptr;
    std::shared_ptr<Subscription> trades;
};

TEST_F(BinanceMarketFanOutTest, CandlesTradesAndDepthFlowFromTheBinanceCandleSocket)
{
    // The diff stream continues the REST snapshot (lastUpdateId 156 < U 157).
    rest.route("GET", QStringLiteral("/api/v3/depth"),
               ScriptedHttpReply::json(R"({"lastUpdateId":156,"bids":[["0.0023","5"]],"asks":[["0.0027","1"]]})"));
    ChartTile tile = addTile(QStringLiteral("BTCUSDT"), QStringLiteral("1m"));
    QList<AggTradePayload> received;
    QList<DepthPayload> depths;
    startConnected();
    *trades = streams->aggTradeStream().listen([&](const AggTradePayload &trade) { received.append(trade); });
    const Subscription depthSubscription = streams->depthStream().listen(
        [&](const DepthPayload &d) { depths.append(d); });
    EXPECT_TRUE(server.requestedPaths().contains(QStringLiteral("/ws")));

    subscribe(QStringLiteral("BTCUSDT"), QStringLiteral("1m"));
    runTask(service->depthSubscribe(QString(), QStringLiteral("BTCUSDT"), QStringLiteral("Spot")));
    ASSERT_TRUE(waitUntil([&] { return framesAt(QStringLiteral("/ws")).size() >= 2; }));
    const QList<QJsonObject> frames = framesAt(QStringLiteral("/ws"));
    EXPECT_EQ(frames[0].value("method").toString(), QStringLiteral("SUBSCRIBE"));
    EXPECT_EQ(params(frames[0]), (QStringList{"btcusdt@kline_1m", "btcusdt@aggTrade"}));
    EXPECT_EQ(params(frames[1]), QStringList{"btcusdt@depth"});

    // Binance's documented frames, as the socket sends them.
    server.sendToAll(ScriptedWsFrame::text(R"({"e":"kline","E":1672515782136,"s":"BTCUSDT","k":{"t":1672515780000,
        "T":1672515839999,"s":"BTCUSDT","i":"1m","f":100,"L":200,"o":"0.0010","c":"0.0020","h":"0.0025","l":"0.0015",
        "v":"1000","n":100,"x":false,"q":"1.0000","V":"500","Q":"0.500","B":"123456"}})"));
    server.sendToAll(ScriptedWsFrame::text(R"({"e":"aggTrade","E":1672515782136,"s":"BTCUSDT","a":12345,"p":"0.001",
        "q":"100","f":100,"l":105,"T":1672515782136,"m":true,"M":true})"));
    server.sendToAll(ScriptedWsFrame::text(R"({"e":"depthUpdate","E":1672515782136,"s":"BTCUSDT","U":157,"u":160,
        "b":[["0.0024","10"]],"a":[["0.0026","100"]]})"));
    ASSERT_TRUE(waitUntil([&] {
        advance(100ms, 100ms);
        return !tile->klines().isEmpty() && !received.isEmpty() && !depths.isEmpty();
    }));
    EXPECT_DOUBLE_EQ(tile->klines().last().close, 0.002);
    EXPECT_EQ(tile->klines().last().timestamp, 1672515780000);
    EXPECT_DOUBLE_EQ(received.first().price, 0.001);
    EXPECT_TRUE(received.first().isBuyerMaker);
    EXPECT_EQ(depths.first().symbol, QStringLiteral("BTCUSDT"));
    EXPECT_EQ(depths.first().finalUpdateId, 160);
    EXPECT_TRUE(depths.first().snapshot); // the snapshot with the frame applied
    EXPECT_EQ(depths.first().bids, (QList<DepthLevel>{{0.0024, 10}, {0.0023, 5}}));
    EXPECT_EQ(rest.countOf(QStringLiteral("/api/v3/depth")), 1);
}

// Binance's local-book procedure: a diff frame whose first id does not follow
// the last one is a gap. The book is cleared for subscribers (never shown
// built across the gap), a new REST snapshot is fetched, and the frames after
// it start the book again; frames older than the book are dropped.
TEST_F(BinanceMarketFanOutTest, AGapInTheDiffStreamFetchesANewSnapshot)
{
    rest.route("GET", QStringLiteral("/api/v3/depth"),
               {ScriptedHttpReply::json(R"({"lastUpdateId":156,"bids":[["100","1"]],"asks":[["101","1"]]})"),
                ScriptedHttpReply::json(R"({"lastUpdateId":180,"bids":[["90","2"]],"asks":[["91","2"]]})")});
    QList<DepthPayload> depths;
    startConnected();
    const Subscription depthSubscription = streams->depthStream().listen(
        [&](const DepthPayload &d) { depths.append(d); });
    DebugCapture debug;
    const auto diff = [&](int first, int last, const char *bid) {
        server.sendToAll(ScriptedWsFrame::text(
            QStringLiteral(R"({"e":"depthUpdate","E":1,"s":"BTCUSDT","U":%1,"u":%2,"b":[["%3","1"]],"a":[]})")
                .arg(first)
                .arg(last)
                .arg(QLatin1String(bid))
                .toUtf8()));
    };
    const auto settle = [&](auto done) {
        return waitUntil([&] {
            advance(100ms, 100ms);
            return done();
        });
    };
    diff(157, 160, "99");
    ASSERT_TRUE(settle([&] { return !depths.isEmpty(); }));
    diff(150, 158, "98"); // stale: dropped
    diff(161, 165, "97");
    ASSERT_TRUE(settle([&] { return depths.last().finalUpdateId == 165; }));
    EXPECT_FALSE(depths.last().snapshot);
    EXPECT_EQ(depths.last().bids, (QList<DepthLevel>{{97, 1}}));

    diff(170, 175, "96"); // 166..169 are missing
    ASSERT_TRUE(settle([&] { return depths.last().finalUpdateId == 180; }));
    EXPECT_EQ(rest.countOf(QStringLiteral("/api/v3/depth")), 2);
    diff(176, 181, "95");
    ASSERT_TRUE(settle([&] { return depths.last().finalUpdateId == 181; }));
    EXPECT_TRUE(debug.contains(QStringLiteral("U 170 after u 165")));

    QList<qint64> ids;
    for (const DepthPayload &depth : depths)
        ids.append(depth.finalUpdateId);
    EXPECT_EQ(ids, (QList<qint64>{160, 165, 175, 180, 181}));
    const DepthPayload &cleared = depths[2];
    EXPECT_TRUE(cleared.snapshot);
    EXPECT_TRUE(cleared.bids.isEmpty() && cleared.asks.isEmpty());
    EXPECT_TRUE(depths[3].snapshot);
    EXPECT_EQ(depths[3].bids, (QList<DepthLevel>{{90, 2}}));
    EXPECT_EQ(depths.last().bids, (QList<DepthLevel>{{95, 1}}));
    for (const DepthPayload &depth : depths)
        EXPECT_FALSE(depth.bids.contains(DepthLevel{96, 1})); // the frame after the gap never shows
}

// Two fetches of the snapshot can overlap: the first is still on its way when
// frames keep waiting past the retry time, and the retry's answer starts the
// book. The first answer, landing late on the book in sync and no newer than
// it, neither sets the book back nor ends it at the next frame.
TEST_F(BinanceMarketFanOutTest, ALateSnapshotLandingOnABookInSyncLosesNoUpdate)
{
    constexpr int kLateMs = 800;
    const QByteArray snapshot = R"({"lastUpdateId":156,"bids":[["100","1"]],"asks":[["101","1"]]})";
    ScriptedHttpReply late = ScriptedHttpReply::json(snapshot);
    late.delayMs = kLateMs;
    rest.route("GET", QStringLiteral("/api/v3/depth"), {late, ScriptedHttpReply::json(snapshot)});
    QList<DepthPayload> depths;
    startConnected();
    const Subscription depthSubscription = streams->depthStream().listen(
        [&](const DepthPayload &d) { depths.append(d); });
    DebugCapture debug;
    const auto diff = [&](int first, int last) {
        server.sendToAll(ScriptedWsFrame::text(
            QStringLiteral(R"({"e":"depthUpdate","E":1,"s":"BTCUSDT","U":%1,"u":%2,"b":[["99","%2"]],"a":[]})")
                .arg(first)
                .arg(last)
                .toUtf8()));
    };
    const auto settle = [&](qint64 id) {
        return waitUntil([&] {
            advance(100ms, 100ms);
            return !depths.isEmpty() && depths.last().finalUpdateId == id;
        });
    };
    QElapsedTimer sinceFirstFetch;
    diff(157, 160);
    ASSERT_TRUE(waitUntil([&] { return rest.countOf(QStringLiteral("/api/v3/depth")) == 1; }));
    sinceFirstFetch.start();
    advance(3100ms, 3100ms); // past the retry time, the first answer still on its way
    diff(161, 164);
    ASSERT_TRUE(settle(164));
    EXPECT_EQ(rest.countOf(QStringLiteral("/api/v3/depth")), 2);
    diff(165, 168);
    ASSERT_TRUE(settle(168));
    // The late answer lands.
    ASSERT_TRUE(waitUntil([&] { return sinceFirstFetch.elapsed() > kLateMs + 300; }));
    diff(169, 172);
    ASSERT_TRUE(settle(172));

    QList<qint64> ids;
    for (const DepthPayload &depth : depths)
        ids.append(depth.finalUpdateId);
    EXPECT_EQ(ids, (QList<qint64>{164, 168, 172}));
    EXPECT_TRUE(depths.first().snapshot);
    EXPECT_FALSE(depths.last().snapshot);
    EXPECT_FALSE(debug.contains(QStringLiteral("the book is dropped")));
}

TEST_F(BinanceMarketFanOutTest, SpotMiniTickersReachTheMarketList)
{
    startService();
    runTask(streams->initInBackground());
    ASSERT_TRUE(waitUntil(
        [&] { return WebSocketService::to().isConnected(QLatin1String(BinanceService::kSpotTickerSocket)); }));
    EXPECT_TRUE(server.requestedPaths().contains(QStringLiteral("/ws/!miniTicker@arr")));
    server.sendToAll(ScriptedWsFrame::text(R"([{"e":"24hrMiniTicker","E":1672515782136,"s":"BNBBTC","c":"0.0025",
        "o":"0.0010","h":"0.0025","l":"0.0010","v":"10000","q":"18"}])"));
    ASSERT_TRUE(waitUntil([&] {
        advance(1000ms);
        return !symbols->symbolList().isEmpty();
    }));
    EXPECT_EQ(symbols->symbolList()[0].symbol, QStringLiteral("BNBBTC"));
    EXPECT_DOUBLE_EQ(symbols->symbolList()[0].latestPrice.value_or(0), 0.0025);
}

TEST_F(BinanceMarketFanOutTest, ASilentFuturesTickerSocketIsCoveredByBinanceRest)
{
    rest.route("GET", QStringLiteral("/fapi/v1/ticker/24hr"),
               ScriptedHttpReply::json(binance_rows::futuresTickersOfTheTests()));
    config->marketMode.set(QStringLiteral("Futures"));
    startConnected();
    EXPECT_TRUE(server.requestedPaths().contains(QStringLiteral("/market/ws")));
    ASSERT_TRUE(waitUntil([&] {
        advance(2000ms, 2000ms);
        return !symbols->symbolList().isEmpty();
    }));
    EXPECT_GE(rest.countOf(QStringLiteral("/fapi/v1/ticker/24hr")), 1);
    EXPECT_FALSE(symbols->symbolList()[0].symbol.isEmpty());
    EXPECT_GT(symbols->symbolList()[0].latestPrice.value_or(0), 0.0);
}

} // namespace

namespace {

// Depth windows opened together: their book subscriptions share the candle
// socket's turns with the candles (Binance: 5 messages a second per
// connection), so at most 3 arrive within any second, each one arriving.
TEST_F(BinanceMarketFanOutTest, ABurstOfDepthWindowSubscriptionsArrivesPaced)
{
    startConnected();
    subscribe(QStringLiteral("BTCUSDT"), QStringLiteral("1m"));
    const QStringList symbols{"BTCUSDT", "ETHUSDT", "BNBUSDT", "XRPUSDT", "ADAUSDT", "SOLUSDT", "DOTUSDT"};
    const auto burst = [](WebSocketStreamService *streams, QStringList symbols) -> QCoro::Task<> {
        std::vector<QCoro::Task<>> sent;
        for (const QString &symbol : symbols)
            sent.push_back(streams->subscribeDepth(QString(), symbol, QStringLiteral("Spot")));
        for (QCoro::Task<> &task : sent)
            co_await std::move(task);
    };
    runDetached(burst(streams, symbols));
    // The clock moves in small steps, so each frame arrives at its own turn.
    ASSERT_TRUE(waitUntil([&] {
        clockScope.clock().advance(100ms);
        return framesAt(QStringLiteral("/ws")).size() == 8;
    }));

    const int connection = static_cast<int>(server.requestedPaths().lastIndexOf(QStringLiteral("/ws"))) + 1;
    const QList<RecordedWsFrame> frames = server.framesOf(connection);
    QStringList books;
    for (const RecordedWsFrame &frame : frames.mid(1))
        books += params(frame.json());
    QStringList expected;
    for (const QString &symbol : symbols)
        expected.append(symbol.toLower() + QStringLiteral("@depth"));
    EXPECT_EQ(books, expected);
    for (qsizetype i = 3; i < frames.size(); ++i)
        EXPECT_GE(frames[i].atMs - frames[i - 3].atMs, 1000) << i;
}

// Binance's partial-book streams (<symbol>@depth<levels>, also at 100 ms) in
// the combined-stream wrapper: each frame is the whole top of the book, so it
// shows as a snapshot of the pair the wrapper names. The spot body is Binance's
// documented one; the futures body is its documented partial-book event.
TEST_F(BinanceMarketFanOutTest, PartialBookStreamsShowAsSnapshots)
{
    startConnected();
    QList<DepthPayload> depths;
    const Subscription depthSubscription = streams->depthStream().listen(
        [&](const DepthPayload &d) { depths.append(d); });
    const QByteArray spot =
        QString::fromUtf8(binancePayload(QStringLiteral("market/depth_partial_spot.json"))).trimmed().toUtf8();
    struct Case {
        const char *stream;
        QString symbol;
    };
    const Case cases[] = {{"bnbbtc@depth5", QStringLiteral("BNBBTC")},
                          {"ethbtc@depth10@100ms", QStringLiteral("ETHBTC")},
                          {"btcusdt@depth20", QStringLiteral("BTCUSDT")}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.stream);
        depths.clear();
        server.sendToAll(ScriptedWsFrame::text(QStringLiteral(R"({"stream":"%1","data":%2})")
                                                   .arg(QLatin1String(c.stream), QString::fromUtf8(spot))
                                                   .toUtf8()));
        ASSERT_TRUE(waitUntil([&] {
            advance(100ms, 100ms);
            return !depths.isEmpty();
        }));
        EXPECT_EQ(depths.last().symbol, c.symbol);
        EXPECT_TRUE(depths.last().snapshot);
        EXPECT_EQ(depths.last().finalUpdateId, 160);
        EXPECT_EQ(depths.last().bids, (QList<DepthLevel>{{0.0024, 10}}));
        EXPECT_EQ(depths.last().asks, (QList<DepthLevel>{{0.0026, 100}}));
    }
}

} // namespace
