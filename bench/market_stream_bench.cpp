// The candle socket's whole path: recorded candle, trade and depth frames
// handed to WebSocketStreamService's frame handler, parsed, coalesced, and
// flushed (on a fake clock, no sleeping) to the candle stream, to 8 home
// tiles over 50 streams and to the depth windows of 10 of them. The depth
// books are synced first from a REST snapshot the loopback server serves, so
// every depth frame continues its book and takes the path a depth window's
// book takes. Each pass's frames are also parsed bare by simdjson, in the same
// run and pass, and the ratio is shown beside that baseline ("vs_simdjson");
// both are timed in the thread's CPU time.
//
// Notes (vs_simdjson, under a load of 25-40 on 15 cores): before the depth
// and frame-reading work CandleSocketToTiles 3.17 and DepthSocketToWindows
// 4.86-5.01 (5.0-5.3 measured by review); after, the median of five runs,
// 2.98 (2.87-3.11) and 4.19 (4.07-4.26). What a depth frame costs, in bare
// parses (sampled, total about 4): decoding its UTF-16 text into the pooled
// document 1.30 (simdjson's parse itself 1.0, narrowing to UTF-8 0.1, the
// marker survey and pool 0.2); Binance's depth reader 1.41 (the two level
// lists with their decimal texts 0.6, the event's nine fields 0.25, the
// symbol 0.08, the payload 0.2); the book's sequence check and the 200 ms
// fold 0.56 (two lookups of the book's key 0.3, the fold 0.15); the candle
// and trade readers asked first 0.31; the market-mode setting, read afresh
// for each frame, 0.14; dropping the payload 0.13. Then, with the config
// service found once per locator generation and Binance depth events sent to
// the depth readers at once: four runs under a load of 38-40, 3.88-4.11,
// median 4.02 (4.19 before, same bench). The key's two lookups are left: a
// key's hash is a short symbol's, the cost is in the probing and comparing.
// Then, with a frame's fields told apart by their keys' length and first
// byte, Binance's stream name read in the same walk of the event's keys, the
// levels' decimal texts read once for the number, and a blank symbol or an
// empty stream name seen without Qt's searches: DepthSocketToWindows, the
// median of 30 runs under a load of 19-26, 3.66 (3.52-4.23; 4.08, 3.90-4.44,
// before). What a depth frame costs now, in the path's samples: decoding
// 41% (simdjson's parse 29%, narrowing to UTF-8 3%, the look for integers
// beyond 64 bits 2.5%, the marker survey 2.5%), Binance's depth reader 33%
// (the walk of the event's ten keys 8%, the decimals 4.6%, the symbol 2.4%,
// the level lists and the payload the rest), the 200 ms fold 7%, the book's
// sequence check 5% (with the key's lookup), asking whether the frame names
// only depth 5%, dropping the payload 4%.
// Then, with the depth payload built where it is returned (no move of its
// lists): DepthSocketToWindows, 13 runs in two sets, each alternating with
// another build, under loads of 12-25: median 3.48 in both (3.20-3.72; main
// 3.63 in the first set); CandleSocketToTiles 3.01 (2.95-3.05; main 3.05).
// What a depth frame costs now, in the path's samples: decoding 42%
// (simdjson's parse 31%, the look for integers beyond 64 bits 3.9%, narrowing
// to UTF-8 3%, the marker survey 1.9%), Binance's depth reader 33% (the level
// lists 14%, their decimals 6% of that, the walk of the event's ten keys 8%,
// the symbol 3%), the book's sequence check and the 200 ms fold 13% (the
// key's two lookups 7%: the book's 3.7%, the pending payload's 3.3%; the
// fold 2.2%), asking whether the frame names only depth 5% (most of it spent
// waiting for copies of the frame's values), dropping the payload 3%.
// Then, with the frame readers' field helpers taking a value by reference
// (a value copied into an argument was read back in words over its flag
// byte, just written as a byte, and the read waited for the write: 70% of
// the samples of asking whether the frame names only depth, 40% of Binance's
// depth reader's own) and a depth payload's level lists built in the lists
// kept from the frame before (refilled in place once that frame's payload is
// dropped: no allocation and free a side a frame), DepthSocketToWindows
// takes 6644 instructions a frame (6960 before; a bare simdjson parse 2261),
// and ten runs alternating with main's build under a load of 6-12 give a
// median of 3.36 (3.31-3.58; main 3.64, 3.45-3.94), CandleSocketToTiles 2.95
// (main 3.00). The by-reference values alone measured within the noise (3.63
// against 3.64-3.76); the kept lists are most of the gain. Tried, measuring
// nothing (eight runs each, 3.60-3.66 against 3.63): the ten keys of Binance's
// depth event found by a branch-free comparison of every key's tag, and a
// search that starts after the key found last, the keys listed in the order
// Binance sends them. What a depth frame costs now, in the path's samples:
// decoding 43% (simdjson's parse 32%, the look for integers beyond 64 bits
// 3.2%, narrowing to UTF-8 4%, the marker survey 2%), Binance's depth reader
// 33% (the walk of the event's keys 9.7%, the level lists 12%, their decimals
// 7% of that, the symbol 3.3%), the book's sequence check 5.8% and the 200 ms
// fold 7.4% (the key's two lookups 8%), asking whether the frame names only
// depth 4%.

#include "bench/support/binance_spot_streams.h"
#include "core/market/web_socket_stream_service.h"
#include "core/net/http_service.h"
#include "core/net/trade_platform.h"
#include "core/net/web_socket_client.h"
#include "core/shell/chart_window_model.h"
#include "core/shell/home_presentation_bridge_service.h"
#include "core/storage/config_service.h"
#include "exchanges/binance/binance_registration.h"
#include "exchanges/binance/binance_service.h"
#include "tests/core/net/network_test_support.h"
#include "tests/support/fake_clock.h"
#include "tests/support/fake_exchange_http_server.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <simdjson.h>

#include <chrono>
#include <cstdlib>
#include <ctime>

using namespace std::chrono_literals;

namespace {

constexpr int kStreams = 50;
constexpr int kTiles = 8;
constexpr int kRounds = 20;    // frames of each stream in one pass
constexpr int kDepthEvery = 5; // every fifth stream has a depth window
constexpr int kTradeEvery = 2; // every second stream trades
constexpr int kFramesPerFlush = 200;
constexpr qint64 kSnapshotUpdateId = 156; // the REST snapshot's lastUpdateId: the first frame starts at 157
constexpr int kIdsPerDepthFrame = 4;      // U..u of one depth frame

struct FrameMix {
    bool candles = true;
    bool trades = true;
    bool depth = true;
};

QByteArray fixture(const char *kind)
{
    // From the source tree, wherever the benchmark is started.
    const QDir data(QStringLiteral(OMBRIX_TEST_DATA_DIR "/exchanges"));
    QFile file(data.filePath(QStringLiteral("binance/market/%1.json").arg(QLatin1String(kind))));
    if (!file.open(QIODevice::ReadOnly))
        std::abort();
    return file.readAll().trimmed();
}

QByteArray streamSymbol(int stream)
{
    return "SYM" + QByteArray::number(stream) + "USDT";
}

// The `sequence`-th depth frame of a symbol (0 is the first after the
// snapshot): it continues the one before it.
QByteArray depthFrame(const QByteArray &symbol, qint64 sequence)
{
    static const QByteArray recorded = fixture("depth_delta");
    const qint64 first = kSnapshotUpdateId + 1 + sequence * kIdsPerDepthFrame;
    QByteArray frame = recorded;
    frame.replace("BNBBTC", symbol);
    frame.replace(R"("U":157,"u":160)",
                  "\"U\":" + QByteArray::number(first) + ",\"u\":" + QByteArray::number(first + kIdsPerDepthFrame - 1));
    return frame;
}

// The recorded frames of pass `pass`, one copy per stream symbol, candles
// advancing in time within a pass; depth frames go on from the pass before.
QList<QByteArray> recordedFrames(FrameMix mix, int pass)
{
    static const QByteArray candle = fixture("candle");
    static const QByteArray trade = fixture("trade");
    QList<QByteArray> frames;
    for (int round = 0; round < kRounds; ++round) {
        for (int s = 0; s < kStreams; ++s) {
            const QByteArray symbol = streamSymbol(s);
            if (mix.candles) {
                QByteArray k = candle;
                k.replace("BNBBTC", symbol);
                k.replace("1672515780000", QByteArray::number(1672515780000LL + (round / 4) * 60'000LL));
                frames.append(k);
            }
            if (mix.trades && s % kTradeEvery == 0) {
                QByteArray t = trade;
                frames.append(t.replace("BNBBTC", symbol));
            }
            if (mix.depth && s % kDepthEvery == 0)
                frames.append(depthFrame(symbol, 1 + qint64(pass) * kRounds + round)); // 0 went before the timing
        }
    }
    return frames;
}

QList<WsEvent> asEvents(const QList<QByteArray> &frames)
{
    QList<WsEvent> events;
    for (const QByteArray &frame : frames) {
        WsEvent event;
        event.text = QString::fromUtf8(frame);
        events.append(event);
    }
    return events;
}

// A depth window's side of the depth stream: the payloads of its symbol.
struct DepthWindow {
    QString symbol;
    qint64 lastUpdateId = 0;
    bool synced = false; // a snapshot with the REST book's levels came
    qint64 payloads = 0;
    Subscription subscription;

    void listen(const WebSocketStreamService &streams)
    {
        subscription = streams.depthStream().listen([this](const DepthPayload &payload) {
            if (payload.symbol != symbol)
                return;
            synced = synced || (payload.snapshot && !payload.bids.isEmpty());
            lastUpdateId = payload.finalUpdateId;
            ++payloads;
        });
    }
};

// The service with a home board of 8 tiles (1000 candles each) on 8 of the 50
// streams, depth windows on 10, and Binance's REST depth on the loopback server.
struct Pipeline {
    Pipeline()
    {
        previousClock = Clock::install(clock);
        if (!rest.start())
            std::abort();
        rest.route("GET", QStringLiteral("/api/v3/depth"),
                   ScriptedHttpReply::json("{\"lastUpdateId\":" + QByteArray::number(kSnapshotUpdateId)
                                           + R"(,"bids":[["0.0023","5"]],"asks":[["0.0027","1"]]})"));
        TradePlatform::redirectEndpoints(QStringLiteral("Binance"), rest.baseUrl(),
                                         QStringLiteral("ws://127.0.0.1:%1").arg(rest.port()));
        const BinanceSpotStreams services = BinanceSpotStreams::install(dir.path());
        HomePresentationBridgeService &bridge = services.bridge;
        streams = &services.streams;
        for (int i = 0; i < kTiles; ++i) {
            ChartWindowModelArgs args;
            args.symbol = QStringLiteral("SYM%1USDT").arg(i * 6);
            args.interval = QStringLiteral("1m");
            auto tile = std::make_shared<ChartWindowModel>(args);
            tile->markKlineHistoryLoaded(tile->beginKlineHistoryLoad());
            QList<KLineEntity> history;
            for (int c = 0; c < 1000; ++c)
                history.append({1, 2, 0.5, 1.5, 10, 1672515780000LL - (1000 - c) * 60'000LL});
            tile->klines.set(history);
            tiles.append(tile);
        }
        ChartPresentation board;
        board.chartWindowsSnapshot = [this] { return tiles; };
        board.chartWindowKey = [](const ChartTile &tile) { return tile->symbol; };
        board.activeChartWindowKey = [this] { return tiles.first()->symbol; };
        board.isChartWindowActive = [this](const ChartTile &tile) { return tile == tiles.first(); };
        bridge.registerChartPresentation(board);
        candles = streams->klinePayloadStream().listen([this](const KlinePayload &) { ++delivered; });
        for (int s = 0; s < kStreams; s += kDepthEvery) {
            auto window = std::make_unique<DepthWindow>();
            window->symbol = QString::fromLatin1(streamSymbol(s));
            window->listen(*streams);
            depthWindows.push_back(std::move(window));
        }
    }
    ~Pipeline()
    {
        candles.cancel();
        depthWindows.clear();
        tiles.clear();
        ServiceLocator::instance().reset();
        TradePlatform::clearEndpointOverrides();
        Clock::install(previousClock);
    }

    // Every window's first frame waits for the REST snapshot; the books are
    // synced once each window has the snapshot with that frame applied.
    void syncDepthBooks()
    {
        for (const auto &window : depthWindows) {
            WsEvent event;
            event.text = QString::fromUtf8(depthFrame(window->symbol.toLatin1(), 0));
            streams->handleKlineMessage(event);
        }
        QElapsedTimer waited;
        waited.start();
        const auto allSynced = [this] {
            return std::all_of(depthWindows.begin(), depthWindows.end(), [](const auto &w) { return w->synced; });
        };
        // The fake clock keeps to real time here, so that no request times out
        // before the loopback answers; the 200 ms depth flush passes it on.
        qint64 clockMovedAtMs = 0;
        while (!allSynced()) {
            if (waited.elapsed() > 30'000)
                std::abort(); // the loopback snapshot never came: the depth numbers would mean nothing
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            if (waited.elapsed() - clockMovedAtMs >= 200) {
                clockMovedAtMs = waited.elapsed();
                clock->advance(200ms);
            }
        }
    }

    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
    std::shared_ptr<Clock> previousClock;
    QTemporaryDir dir;
    FakeHttpServer rest;
    WebSocketStreamService *streams = nullptr;
    QList<ChartTile> tiles;
    std::vector<std::unique_ptr<DepthWindow>> depthWindows;
    Subscription candles;
    qint64 delivered = 0;
};

// The thread's CPU time: on a busy machine the path and its baseline are
// both timed without the time the thread waits for a core.
double threadNanoseconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e9 + static_cast<double>(now.tv_nsec);
}

// The baseline: a bare simdjson parse of each frame.
double bareParseNanoseconds(simdjson::dom::parser &parser, const QList<QByteArray> &frames)
{
    const double started = threadNanoseconds();
    for (const QByteArray &frame : frames) {
        simdjson::dom::element root;
        benchmark::DoNotOptimize(parser.parse(frame.constData(), static_cast<size_t>(frame.size())).get(root));
    }
    return threadNanoseconds() - started;
}

void BM_SimdjsonParse(benchmark::State &state)
{
    const QList<QByteArray> frames = recordedFrames({}, 0);
    simdjson::dom::parser parser;
    for (auto _ : state)
        benchmark::DoNotOptimize(bareParseNanoseconds(parser, frames));
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * frames.size());
}

// Each pass's frames parsed bare, then through the whole path; the pass's
// time is the path's.
void BM_MarketSocketFanOut(benchmark::State &state, FrameMix mix)
{
    Pipeline pipeline;
    if (mix.depth)
        pipeline.syncDepthBooks();
    simdjson::dom::parser parser;
    double pathNs = 0;
    double baselineNs = 0;
    qint64 handled = 0;
    int pass = 0;
    for (auto _ : state) {
        const QList<QByteArray> frames = recordedFrames(mix, pass++);
        const QList<WsEvent> events = asEvents(frames);
        baselineNs += bareParseNanoseconds(parser, frames);
        const double started = threadNanoseconds();
        for (const WsEvent &event : events) {
            pipeline.streams->handleKlineMessage(event);
            if (++handled % kFramesPerFlush == 0)
                pipeline.clock->advance(60ms); // the 60 ms candle and 200 ms depth flushes
        }
        const double passNs = threadNanoseconds() - started;
        pathNs += passNs;
        state.SetIterationTime(passNs / 1e9);
    }
    pipeline.clock->advance(600ms);
    // Nothing reached the candle stream, the tiles or the windows' books: the numbers would mean nothing.
    if (mix.candles && (pipeline.delivered == 0 || pipeline.tiles.first()->klines().size() <= 1000))
        std::abort();
    const qint64 lastDepthId = kSnapshotUpdateId + qint64(pass) * kRounds * kIdsPerDepthFrame + kIdsPerDepthFrame;
    if (mix.depth)
        for (const auto &window : pipeline.depthWindows)
            if (window->lastUpdateId != lastDepthId)
                std::abort();
    state.SetItemsProcessed(handled);
    state.counters["ns_per_frame"] = pathNs / static_cast<double>(handled);
    state.counters["simdjson_ns_per_frame"] = baselineNs / static_cast<double>(handled);
    state.counters["vs_simdjson"] = pathNs / baselineNs;
}

BENCHMARK(BM_SimdjsonParse);
// Candles, trades and depth, as the candle socket carries them.
BENCHMARK_CAPTURE(BM_MarketSocketFanOut, CandleSocketToTiles, FrameMix{true, true, true})->UseManualTime();
// Depth frames alone, each continuing its synced book.
BENCHMARK_CAPTURE(BM_MarketSocketFanOut, DepthSocketToWindows, FrameMix{false, false, true})->UseManualTime();

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    binance::registerMarketParts(); // its frame reader
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
