#include "tests/ui/pages/chart_window/chart_window_test_support.h"

#include "core/shell/chart_tile_bindings.h"
#include "framework/async.h"

using namespace chart_window_test;
using namespace std::chrono_literals;

namespace {

QList<qint64> lastOpens(const QList<KLineEntity> &klines, int count)
{
    QList<qint64> opens;
    for (qsizetype i = std::max<qsizetype>(0, klines.size() - count); i < klines.size(); ++i)
        opens << klines[i].timestamp;
    return opens;
}

TEST_F(ChartWindowHarness, ArgumentsAreNormalisedAndTheMonthStaysApartFromTheMinute)
{
    struct Case {
        QString given;
        QString kept;
    };
    for (const Case &c : {Case{"", "15m"}, Case{" 4H ", "4h"}, Case{"1m", "1m"}, Case{"1M", "1M"}, Case{" 1M", "1M"}})
        EXPECT_EQ(ChartWindowController::normalizeInterval(c.given), c.kept) << c.given.toStdString();

    ChartWindowController spot(btc());
    EXPECT_EQ(spot.symbol(), "BTCUSDT");
    EXPECT_EQ(spot.symbolName(), "BTCUSDT");
    EXPECT_FALSE(spot.isFutures());
    EXPECT_DOUBLE_EQ(spot.chart().quickTradeAmount(), 0.15);
    EXPECT_EQ(spot.chart().tradeLineSource, "window");
    ChartWindowController futures(btc("15m", "Futures"));
    EXPECT_TRUE(futures.isFutures());
    EXPECT_DOUBLE_EQ(futures.chart().quickTradeAmount(), 300);
    EXPECT_EQ(futures.chart().indicators().size(), 1); // MA by default
}

TEST_F(ChartWindowHarness, CandlesArrivingDuringTheHistoryLoadAreAppliedAfterItInOpenTimeOrder)
{
    ScriptedHttpReply slow = ScriptedHttpReply::json(binanceCandles(120));
    slow.delayMs = 300;
    rest.route("GET", QStringLiteral("/api/v3/klines"), slow);
    ChartWindowController &window = openController("w1", btc());
    ASSERT_TRUE(window.chart().isLoading());
    publishCandle("15m", kLastOpen + 2 * kStep, 2);
    publishCandle("15m", kLastOpen + kStep, 1);
    publishCandle("15m", kLastOpen + kStep, 3);                // the later copy wins
    publishCandle("1h", kLastOpen + 3 * kStep, 9);             // another interval
    publishCandle("15m", kLastOpen + 3 * kStep, 9, "ETHUSDT"); // another symbol
    EXPECT_TRUE(window.chart().klines().isEmpty());

    ASSERT_TRUE(loaded(window));
    const QList<KLineEntity> klines = window.chart().klines();
    ASSERT_EQ(klines.size(), 122);
    EXPECT_EQ(lastOpens(klines, 3), (QList<qint64>{kLastOpen, kLastOpen + kStep, kLastOpen + 2 * kStep}));
    EXPECT_DOUBLE_EQ(klines[120].close, 3);
    EXPECT_DOUBLE_EQ(window.chart().lastPrice(), 2);
}

// A reload that fails keeps the window's candles and hands it the live ones
// that came meanwhile; the chart does not freeze while REST is down.
TEST_F(ChartWindowHarness, AFailedReloadAppliesTheCandlesThatCameMeanwhile)
{
    ChartWindowController &window = openController("w1", btc());
    ASSERT_TRUE(loaded(window));
    struct Case {
        const char *name;
        ScriptedHttpReply reply;
    };
    const QList<Case> failures{
        {"HTTP 500",
         ScriptedHttpReply::json(
             R"({"code":-1001,"msg":"Internal error; unable to process your request. Please try again."})", 500)},
        {"dropped connection", ScriptedHttpReply::drop()},
    };
    qint64 newest = kLastOpen;
    for (const Case &c : failures) {
        SCOPED_TRACE(c.name);
        rest.route("GET", QStringLiteral("/api/v3/klines"), c.reply);
        const qsizetype before = window.chart().klines().size();
        auto done = std::make_shared<bool>(false);
        runDetached([](ChartWindowController &window, std::shared_ptr<bool> done) -> QCoro::Task<> {
            co_await window.refreshChartData();
            *done = true;
        }(window, done));
        publishCandle("15m", newest + kStep, 5);
        publishCandle("15m", newest, 4);
        EXPECT_EQ(window.chart().klines().size(), before); // parked while the load runs
        for (int round = 0; !*done && round < 40; ++round)
            if (!waitUntil([&] { return *done; }, 300ms))
                clock->advance(1000ms);
        ASSERT_TRUE(*done);
        const QList<KLineEntity> klines = window.chart().klines();
        ASSERT_EQ(klines.size(), before + 1);
        EXPECT_EQ(lastOpens(klines, 2), (QList<qint64>{newest, newest + kStep}));
        EXPECT_DOUBLE_EQ(klines[before - 1].close, 4);
        EXPECT_DOUBLE_EQ(klines.last().close, 5);
        EXPECT_FALSE(window.chart().isLoading());

        publishCandle("15m", newest + 2 * kStep, 6); // later candles flow as before
        EXPECT_EQ(window.chart().klines().size(), before + 2);
        EXPECT_DOUBLE_EQ(window.chart().lastPrice(), 6);
        newest += 2 * kStep;
    }
}

// A first load that brings no candles leaves the quiet empty page: no alert,
// the reason under "No candlestick data", and a load again by itself after
// the pause (or at once by the page's Refresh button), until candles come. A
// pair the exchange refuses (Binance's documented -1121) is said and not
// asked again.
TEST_F(ChartWindowHarness, AFirstLoadWithoutCandlesIsSaidQuietlyAndRetried)
{
    struct Case {
        const char *name;
        ScriptedHttpReply reply;
        QString said;
        bool retried;
    };
    const QList<Case> cases{
        {"no candles", ScriptedHttpReply::json("[]"), "No candles from Binance yet. Retrying…", true},
        {"HTTP 500",
         ScriptedHttpReply::json(
             R"({"code":-1001,"msg":"Internal error; unable to process your request. Please try again."})", 500),
         "No candles from Binance: the exchange cannot be reached", true},
        {"a refused pair", ScriptedHttpReply::json(R"({"code":-1121,"msg":"Invalid symbol."})", 400),
         "No candles from Binance: the exchange refused BTCUSDT (-1121: Invalid symbol.).", false},
    };
    int window = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        rest.route("GET", QStringLiteral("/api/v3/klines"), c.reply);
        ChartWindowController &controller = openController(QStringLiteral("empty%1").arg(++window), btc());
        QStringList alerts;
        controller.showError = [&](const QString &message) { alerts << message; };
        const auto said = [&] {
            return !controller.chart().isLoading() && !controller.chart().historyFailure().isEmpty();
        };
        for (int round = 0; round < 40 && !said(); ++round)
            if (!waitUntil(said, 300ms))
                clock->advance(1000ms);
        EXPECT_TRUE(controller.chart().klines().isEmpty());
        EXPECT_TRUE(controller.chart().historyFailure().startsWith(c.said))
            << controller.chart().historyFailure().toStdString();
        EXPECT_EQ(controller.isRetryPending(), c.retried);
        EXPECT_TRUE(alerts.isEmpty());
        if (!c.retried)
            continue;

        const int requests = klineRequests();
        rest.route("GET", QStringLiteral("/api/v3/klines"), ScriptedHttpReply::json(binanceCandles(120)));
        clock->advance(ChartHistoryRetry::kFirstPause);
        ASSERT_TRUE(waitUntil([&] { return controller.chart().klines().size() == 120; }));
        EXPECT_EQ(klineRequests(), requests + 1);
        EXPECT_TRUE(controller.chart().historyFailure().isEmpty());
        EXPECT_FALSE(controller.isRetryPending());
        EXPECT_TRUE(alerts.isEmpty());
    }
}

TEST(ChartHistoryRetryPauses, ThePauseDoublesFromFiveSecondsUpToEighty)
{
    const QList<std::chrono::milliseconds> expected{5s, 10s, 20s, 40s, 80s, 80s, 80s};
    for (int failures = 1; failures <= expected.size(); ++failures)
        EXPECT_EQ(ChartHistoryRetry::pauseAfter(failures), expected[failures - 1]) << failures;
}

TEST_F(ChartWindowHarness, TheListKeepsTheNewest1500Candles)
{
    rest.route("GET", QStringLiteral("/api/v3/klines"), ScriptedHttpReply::json(binanceCandles(1500)));
    ChartWindowController &window = openController("w1", btc());
    ASSERT_TRUE(loaded(window));
    ASSERT_EQ(window.chart().klines().size(), 1500);
    const qint64 oldest = window.chart().klines().first().timestamp;

    publishCandle("15m", kLastOpen, 7); // replaces the newest: nothing dropped
    EXPECT_EQ(window.chart().klines().size(), 1500);
    EXPECT_EQ(window.chart().klines().first().timestamp, oldest);
    EXPECT_DOUBLE_EQ(window.chart().klines().last().close, 7);

    publishCandle("15m", kLastOpen + kStep, 8); // the 1501st drops the oldest
    EXPECT_EQ(window.chart().klines().size(), 1500);
    EXPECT_EQ(window.chart().klines().first().timestamp, oldest + kStep);
    EXPECT_EQ(window.chart().klines().last().timestamp, kLastOpen + kStep);
    EXPECT_DOUBLE_EQ(window.chart().lastPrice(), 8);
}

TEST_F(ChartWindowHarness, AnIntervalChangeDiscardsTheOlderLoadAndMovesTheSubscription)
{
    ScriptedHttpReply first = ScriptedHttpReply::json(binanceCandles(120));
    first.delayMs = 200;
    ScriptedHttpReply second = ScriptedHttpReply::json(binanceCandles(60));
    second.delayMs = 500;
    rest.route("GET", QStringLiteral("/api/v3/klines"), QList<ScriptedHttpReply>{first, second});
    ChartWindowController &window = openController("w1", btc());
    ASSERT_TRUE(waitUntil([&] { return streams->klineRefCount("btcusdt@kline_15m") == 1; }));
    run(window.changeInterval(" 1H "));
    EXPECT_EQ(window.interval(), "1h");
    ASSERT_TRUE(loaded(window));
    EXPECT_EQ(klineRequests(), 2);
    EXPECT_EQ(window.chart().klines().size(), 60); // the 15m page came back first and was dropped
    EXPECT_EQ(streams->klineRefCount("btcusdt@kline_15m"), 0);
    EXPECT_EQ(streams->klineRefCount("btcusdt@kline_1h"), 1);
    EXPECT_TRUE(requestsTo("GET", "/api/v3/klines").last().rawQuery.contains("interval=1h"));

    publishCandle("15m", kLastOpen + kStep, 5); // the old interval is no longer shown
    EXPECT_EQ(window.chart().klines().size(), 60);
    run(window.changeInterval("1h ")); // unchanged: nothing reloads
    EXPECT_EQ(klineRequests(), 2);
}

TEST_F(ChartWindowHarness, TradesEvery10msGiveOnePriceUpdatePer120ms)
{
    ChartWindowController &window = openController("w1", btc());
    ASSERT_TRUE(loaded(window));
    QList<double> updates;
    Subscription watch = window.chart().lastTakerBuyPrice.listen([&](const std::optional<double> &price) {
        if (price)
            updates << *price;
    });
    for (int i = 0; i <= 24; ++i) {
        streams->aggTradeStream().publish({"BTCUSDT", std::nullopt, 100.0 + i, 1, kNowMs, false});
        clock->advance(10ms);
    }
    EXPECT_EQ(updates, (QList<double>{100, 111, 123}));            // at 0, 120 and 240 ms: the latest price each time
    EXPECT_FALSE(window.chart().lastTakerSellPrice().has_value()); // buys never move the sell price
    clock->advance(120ms);
    EXPECT_EQ(updates.last(), 124);
}

TEST_F(ChartWindowHarness, NothingChangesAfterClose)
{
    ScriptedHttpReply slow = ScriptedHttpReply::json(binanceCandles(120));
    slow.delayMs = 200;
    rest.route("GET", QStringLiteral("/api/v3/klines"), slow);
    ChartWindowController &window = openController("w1", btc());
    ChartWindowModel &chart = window.chart();
    ASSERT_TRUE(waitUntil([&] { return streams->klineRefCount("btcusdt@kline_15m") == 1; }));
    window.onClose();
    publishCandle("15m", kLastOpen, 5);
    streams->aggTradeStream().publish({"BTCUSDT", std::nullopt, 101, 1, kNowMs, false});
    ASSERT_TRUE(waitUntil([&] { return streams->klineRefCount("btcusdt@kline_15m") == 0; }));
    waitUntil([] { return false; }, 400ms); // the late page arrives
    EXPECT_TRUE(chart.klines().isEmpty());
    EXPECT_FALSE(chart.lastTakerBuyPrice().has_value());
}

TEST_F(ChartWindowHarness, TheMonthAndTheMinuteAreDifferentStreams)
{
    ChartWindowController &month = openController("w1", btc("1M"));
    ASSERT_TRUE(loaded(month));
    ASSERT_TRUE(waitUntil([&] { return streams->klineRefCount("btcusdt@kline_1M") == 1; }));
    EXPECT_EQ(streams->klineRefCount("btcusdt@kline_1m"), 0);
    EXPECT_TRUE(requestsTo("GET", "/api/v3/klines").last().rawQuery.contains("interval=1M"));
    const qsizetype before = month.chart().klines().size();
    publishCandle("1m", kLastOpen + kStep, 5);
    EXPECT_EQ(month.chart().klines().size(), before);
    publishCandle("1M", kLastOpen + kStep, 6);
    EXPECT_EQ(month.chart().klines().size(), before + 1);
}

TEST_F(ChartWindowHarness, TwoWindowsShareOneSubscriptionAndTakeItAgainAfterAReset)
{
    ChartWindowController &a = openController("w1", btc());
    ChartWindowController &b = openController("w2", btc());
    ASSERT_TRUE(loaded(a));
    ASSERT_TRUE(loaded(b));
    ASSERT_TRUE(waitUntil([&] { return streams->klineRefCount("btcusdt@kline_15m") == 2; }));
    EXPECT_NE(&a.chart(), &b.chart()); // each window has its own list
    EXPECT_EQ(klineRequests(), 2);

    streams->resetKlineSubscriptionState(); // a mode or data-source switch
    EXPECT_TRUE(waitUntil([&] { return streams->klineRefCount("btcusdt@kline_15m") == 2; }));

    ServiceLocator::instance().remove<ChartWindowController>(ChartWindowController::serviceTag("w1"));
    EXPECT_TRUE(waitUntil([&] { return streams->klineRefCount("btcusdt@kline_15m") == 1; }));
    publishCandle("15m", kLastOpen + kStep, 5);
    EXPECT_EQ(b.chart().klines().last().timestamp, kLastOpen + kStep);
}

// A running blueprint on the same market keeps the subscription the window drops.
class RetainingRuntime final : public BlueprintMountRuntime {
public:
    QCborMap mountedChartScene(const QString &, const QString &, const QString &) const override { return {}; }
    Subscription listenMountedChartScenes(std::function<void()>) const override { return {}; }
    bool retainChartKlineSubscriptionIfRunning(const QString &interval, const QString &marketType,
                                               const QString &symbol) override
    {
        asked << interval + "|" + marketType + "|" + symbol;
        return true;
    }
    QStringList asked;
};

TEST_F(ChartWindowHarness, ARunningBlueprintTakesTheSubscriptionOverAtClose)
{
    auto &runtime = ServiceLocator::instance().put<BlueprintMountRuntime>(std::make_unique<RetainingRuntime>());
    ChartWindowController &window = openController("w1", btc());
    ASSERT_TRUE(waitUntil([&] { return streams->klineRefCount("btcusdt@kline_15m") == 1; }));
    window.onClose();
    waitUntil([] { return false; }, 100ms);
    EXPECT_EQ(streams->klineRefCount("btcusdt@kline_15m"), 1);
    EXPECT_EQ(static_cast<RetainingRuntime &>(runtime).asked, QStringList{"15m|Spot|BTCUSDT"});
}

} // namespace
