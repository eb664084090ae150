// The candle socket's whole path: recorded candle, trade and depth frames
// handed to WebSocketStreamService's frame handler, parsed, coalesced, and
// flushed (on a fake clock, no sleeping) to the candle stream and to 8 home
// tiles over 50 streams. Frames per second and ns per frame, beside a plain
// simdjson parse of the same bytes in the same run ("vs_simdjson").

#include "core/market/chart_window_model.h"
#include "core/market/web_socket_stream_service.h"
#include "core/net/web_socket_client.h"
#include "core/shell/home_presentation_bridge_service.h"
#include "core/storage/config_service.h"
#include "tests/support/fake_clock.h"

#include "tests/support/fake_clock.cpp" // the test clock, without the test support library

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <simdjson.h>

#include <chrono>
#include <cstdlib>

using namespace std::chrono_literals;

namespace {

constexpr int kStreams = 50;
constexpr int kTiles = 8;
constexpr int kFramesPerFlush = 200;

QByteArray fixture(const char *kind)
{
    // From the source tree, wherever the benchmark is started.
    const QDir data(QStringLiteral(OMBRIX_TEST_DATA_DIR "/exchanges"));
    QFile file(data.filePath(QStringLiteral("binance/market/%1.json").arg(QLatin1String(kind))));
    if (!file.open(QIODevice::ReadOnly))
        std::abort();
    return file.readAll().trimmed();
}

// The recorded frames, one copy per stream symbol, candles advancing in time.
QList<QByteArray> recordedFrames()
{
    const QByteArray candle = fixture("candle");
    const QByteArray trade = fixture("trade");
    const QByteArray depth = fixture("depth_delta");
    QList<QByteArray> frames;
    for (int round = 0; round < 20; ++round) {
        for (int s = 0; s < kStreams; ++s) {
            const QByteArray symbol = "SYM" + QByteArray::number(s) + "USDT";
            QByteArray k = candle;
            k.replace("BNBBTC", symbol);
            k.replace("1672515780000", QByteArray::number(1672515780000LL + (round / 4) * 60'000LL));
            frames.append(k);
            if (s % 2 == 0) {
                QByteArray t = trade;
                frames.append(t.replace("BNBBTC", symbol));
            }
            if (s % 5 == 0) {
                QByteArray d = depth;
                frames.append(d.replace("BNBBTC", symbol));
            }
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

// The service with a home board of 8 tiles (1000 candles each) on 8 of the 50 streams.
struct Pipeline {
    Pipeline()
    {
        previousClock = Clock::install(clock);
        auto &locator = ServiceLocator::instance();
        auto &config = locator.put<ConfigService>(
            std::make_unique<ConfigService>(AppDataDirectory(dir.path(), dir.path())));
        config.marketMode.set(QStringLiteral("Spot"));
        auto &bridge = locator.put<HomePresentationBridgeService>(std::make_unique<HomePresentationBridgeService>());
        streams = &locator.put<WebSocketStreamService>(std::make_unique<WebSocketStreamService>());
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
    }
    ~Pipeline()
    {
        candles.cancel();
        tiles.clear();
        ServiceLocator::instance().reset();
        Clock::install(previousClock);
    }

    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
    std::shared_ptr<Clock> previousClock;
    QTemporaryDir dir;
    WebSocketStreamService *streams = nullptr;
    QList<ChartTile> tiles;
    Subscription candles;
    qint64 delivered = 0;
};

double simdjsonNanosecondsPerFrame(const QList<QByteArray> &frames)
{
    simdjson::dom::parser parser;
    constexpr int rounds = 50;
    const auto started = std::chrono::steady_clock::now();
    for (int r = 0; r < rounds; ++r)
        for (const QByteArray &frame : frames) {
            simdjson::dom::element root;
            benchmark::DoNotOptimize(parser.parse(frame.constData(), static_cast<size_t>(frame.size())).get(root));
        }
    return std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - started).count()
           / (rounds * frames.size());
}

void BM_SimdjsonParse(benchmark::State &state)
{
    const QList<QByteArray> frames = recordedFrames();
    simdjson::dom::parser parser;
    for (auto _ : state)
        for (const QByteArray &frame : frames) {
            simdjson::dom::element root;
            benchmark::DoNotOptimize(parser.parse(frame.constData(), static_cast<size_t>(frame.size())).get(root));
        }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * frames.size());
}

void BM_CandleSocketToTiles(benchmark::State &state)
{
    const QList<QByteArray> frames = recordedFrames();
    const QList<WsEvent> events = asEvents(frames);
    const double baselineNs = simdjsonNanosecondsPerFrame(frames);
    Pipeline pipeline;
    qint64 handled = 0;
    const auto started = std::chrono::steady_clock::now();
    for (auto _ : state) {
        for (const WsEvent &event : events) {
            pipeline.streams->handleKlineMessage(event);
            if (++handled % kFramesPerFlush == 0)
                pipeline.clock->advance(60ms); // the 60 ms candle and 200 ms depth flushes
        }
    }
    pipeline.clock->advance(600ms);
    const double elapsedNs =
        std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - started).count();
    if (pipeline.delivered == 0 || pipeline.tiles.first()->klines().size() <= 1000)
        std::abort(); // nothing reached the candle stream or the tiles: the numbers mean nothing
    state.SetItemsProcessed(handled);
    state.counters["ns_per_frame"] = elapsedNs / static_cast<double>(handled);
    state.counters["frames_per_s"] = benchmark::Counter(static_cast<double>(handled), benchmark::Counter::kIsRate);
    state.counters["vs_simdjson"] = elapsedNs / static_cast<double>(handled) / baselineNs;
}

BENCHMARK(BM_SimdjsonParse);
BENCHMARK(BM_CandleSocketToTiles);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
