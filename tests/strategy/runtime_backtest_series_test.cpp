#include "strategy/model/blueprint_json.h"
#include "strategy/runtime/blueprint_runtime_backtest_series.h"
#include "tests/strategy/blueprint_test_support.h"

#include <QCborArray>

#include <functional>
#include <string_view>

using namespace BlueprintRuntimeBacktestSeries;

namespace {

const QString btc = QStringLiteral("BTCUSDT");
const qint64 quarter = 15 * 60'000;

// Five 15-minute bars from 00:00 to 01:00 (epoch time), closes 1..5.
BlueprintRuntimeState quarterHourBars()
{
    BlueprintRuntimeState state;
    state.insert(QStringLiteral("backtest.interval"), QStringLiteral("15m"));
    QCborArray closes, highs, times;
    for (int i = 0; i < 5; ++i) {
        closes.append(i + 1);
        highs.append(i + 10);
        times.append(i * quarter);
    }
    state.insert(QStringLiteral("backtest.close.BTCUSDT"), closes);
    state.insert(QStringLiteral("backtest.high.BTCUSDT"), highs);
    state.insert(QStringLiteral("backtest.time.BTCUSDT"), times);
    return state;
}

TEST(BlueprintRuntimeBacktestSeries, HourlyBarsBecomeVisibleOnlyWhenTheyClose)
{
    BlueprintRuntimeState state = quarterHourBars();
    const BlueprintBacktestOhlcvBundle hourly = resolveOhlcvBundle(state, btc, QStringLiteral("1h"));
    EXPECT_EQ(hourly.openTimes, (QList<qint64>{0, 3'600'000}));
    EXPECT_EQ(hourly.closeTimes, (QList<qint64>{3'600'000, 7'200'000}));
    EXPECT_EQ(hourly.close, (QList<double>{4.0, 5.0}));
    EXPECT_EQ(hourly.high, (QList<double>{13.0, 14.0}));
    EXPECT_EQ(hourly.open, (QList<double>{1.0, 5.0})); // open missing: open equals close
    EXPECT_EQ(hourly.volume, (QList<double>{0.0, 0.0}));

    const std::tuple<qint64, qint64, QList<double>> bars[] = {
        {2, -1, {}},
        {3, 0, {4.0}},
        {4, 0, {4.0}},
    };
    for (const auto &[bar, visible, slice] : bars) {
        state.insert(QStringLiteral("backtest.index"), bar);
        EXPECT_EQ(resolveBundleVisibleIndex(hourly, state, btc, QStringLiteral("1h")), visible) << bar;
        EXPECT_EQ(resolveSeriesSlice(QStringLiteral("close"), 10, state, btc, QStringLiteral("1h")), slice) << bar;
    }
    EXPECT_EQ(resolveTimelineSlice(10, state, btc, QStringLiteral("1h")), QList<qint64>{0});
    // The state stays JSON: the caches are not part of it.
    EXPECT_FALSE(BlueprintJson::encode(state.toJson()).contains("runtime.backtest"));
}

// A longer timeframe's visible bar at every step of a run that moves on bar
// by bar, jumps back and forth and asks for two symbols in turn, over
// one-minute bars with a gap: the last 5-minute bar closed by the end of the
// current one.
TEST(BlueprintRuntimeBacktestSeries, LongerTimeframeVisibleBarAtEveryStep)
{
    const qint64 minute = 60'000;
    BlueprintRuntimeState state;
    state.insert(QStringLiteral("backtest.interval"), QStringLiteral("1m"));
    const QString eth = QStringLiteral("ETHUSDT");
    for (const auto &[symbol, shift] : {std::pair{btc, qint64(0)}, std::pair{eth, qint64(2)}}) {
        QCborArray closes, times;
        for (const qint64 at : {0, 1, 2, 3, 4, 5, 6, 10, 11, 12, 13, 14}) {
            closes.append(double(at));
            times.append((at + shift) * minute);
        }
        state.insert(QStringLiteral("backtest.close.") + symbol, closes);
        state.insert(QStringLiteral("backtest.time.") + symbol, times);
    }
    const QString fiveMinutes = QStringLiteral("5m");
    // Per base bar: BTC's buckets close at 5, 10 and 15 minutes; ETH's
    // (two minutes later) at 5, 10, 15 and 20.
    const qint64 btcVisible[] = {-1, -1, -1, -1, 0, 0, 0, 1, 1, 1, 1, 2};
    const qint64 ethVisible[] = {-1, -1, 0, 0, 0, 0, 0, 1, 1, 2, 2, 2};
    QList<qint64> steps;
    for (qint64 bar = 0; bar < 12; ++bar)
        steps.append(bar);
    steps.append({11, 4, 3, 11, 0, 7, 8, 2, 10});
    for (const qint64 bar : steps) {
        state.insert(QStringLiteral("backtest.index"), bar);
        for (const auto &[symbol, expected] : {std::pair{btc, btcVisible[bar]}, std::pair{eth, ethVisible[bar]}}) {
            const BlueprintBacktestVisibleBundle visible = resolveVisibleOhlcvBundle(state, symbol, fiveMinutes);
            ASSERT_TRUE(visible.bundle);
            EXPECT_EQ(visible.visible, expected) << symbol.toStdString() << bar;
            EXPECT_EQ(resolveBundleVisibleIndex(*visible.bundle, state, symbol, fiveMinutes), expected)
                << symbol.toStdString() << bar;
        }
    }
}

TEST(BlueprintRuntimeBacktestSeries, BaseAndShorterTimeframesAndWindows)
{
    BlueprintRuntimeState state = quarterHourBars();
    state.insert(QStringLiteral("backtest.index"), 3);
    for (const std::optional<QString> &timeframe :
         {std::optional<QString>(), std::optional<QString>(QStringLiteral("runtime")),
          std::optional<QString>(QStringLiteral("5m"))}) {
        const BlueprintBacktestOhlcvBundle bundle = resolveOhlcvBundle(state, btc, timeframe);
        EXPECT_EQ(bundle.size(), 5);
        // Only a shorter timeframe finds its visible bar by the close times.
        if (timeframe == QStringLiteral("5m"))
            EXPECT_EQ(bundle.closeTimes, (QList<qint64>{quarter, 2 * quarter, 3 * quarter, 4 * quarter, 5 * quarter}));
        else
            EXPECT_TRUE(bundle.closeTimes.isEmpty());
        EXPECT_EQ(resolveSeriesSlice(QStringLiteral("series"), 2, state, btc, timeframe), (QList<double>{3.0, 4.0}));
    }
    state.insert(QStringLiteral("backtest.index"), 99);
    EXPECT_EQ(resolveSeriesSlice(QStringLiteral("low"), 200, state, btc), (QList<double>{1, 2, 3, 4, 5}));
    EXPECT_TRUE(resolveSeriesSlice(QStringLiteral("close"), 5, state, QStringLiteral("ETHUSDT")).isEmpty());

    BlueprintRuntimeState long_;
    QCborArray closes, times;
    for (int i = 0; i < 300; ++i) {
        closes.append(double(i));
        times.append(qint64(i) * 60'000);
    }
    long_.insert(QStringLiteral("backtest.close.X"), closes);
    long_.insert(QStringLiteral("backtest.time.X"), times);
    long_.insert(QStringLiteral("backtest.index"), 50);
    const QList<double> slice = resolveSeriesSlice(QStringLiteral("close"), 200, long_, QStringLiteral("X"));
    EXPECT_EQ(slice.size(), 51);
    EXPECT_EQ(slice.last(), 50.0);
}

TEST(BlueprintRuntimeBacktestSeries, SyntheticBarsFromCloses)
{
    const QCborMap synth = buildSyntheticOhlcvFromClose({100.0, 101.0}, 90'000, QStringLiteral("1m"));
    const auto list = [&synth](const char *key) { return synth.value(QLatin1String(key)).toArray(); };
    EXPECT_EQ(list("open"), (QCborArray{100.0, 100.0}));
    EXPECT_DOUBLE_EQ(list("high").at(0).toDouble(), 100.06);
    EXPECT_DOUBLE_EQ(list("high").at(1).toDouble(), 101.5);
    EXPECT_DOUBLE_EQ(list("low").at(0).toDouble(), 99.94);
    EXPECT_DOUBLE_EQ(list("low").at(1).toDouble(), 99.5);
    EXPECT_NEAR(list("volume").at(0).toDouble(), 60.0, 1e-9);
    EXPECT_NEAR(list("volume").at(1).toDouble(), 500.0, 1e-9);
    EXPECT_EQ(list("time"), (QCborArray{0, 60'000}));
    EXPECT_TRUE(
        buildSyntheticOhlcvFromClose({}, 1, QStringLiteral("1m")).value(QStringLiteral("time")).toArray().isEmpty());
}

// The replay's timeline as the series read it: integers as they are, other
// numbers and texts read as integers, anything that gives no time of zero
// or later left out, in order.
TEST(BlueprintRuntimeBacktestSeries, TimelineReadsEveryElementAsATime)
{
    struct Case {
        const char *name;
        QCborArray times;
        QList<qint64> expected;
    };
    const QList<Case> cases{
        {"integers", {0, 60'000, 120'000}, {0, 60'000, 120'000}},
        {"empty", {}, {}},
        {"floats truncated", {60'000.0, 120'000.9, -0.5}, {60'000, 120'000, 0}},
        {"negatives left out", {-60'000, 0, -1, 60'000}, {0, 60'000}},
        {"texts", {QStringLiteral("180000"), QStringLiteral("later"), 240'000}, {180'000, 240'000}},
        {"no numbers", {QCborValue(), true, false, QCborArray{1}, 300'000}, {1, 0, 300'000}},
        {"not finite", {qInf(), qQNaN(), 1e300, 420'000}, {420'000}},
    };
    for (const Case &c : cases) {
        BlueprintRuntimeState state;
        state.insert(QStringLiteral("backtest.time.BTCUSDT"), c.times);
        EXPECT_EQ(resolveParsedTimeline(state, btc), c.expected) << c.name;
    }
    BlueprintRuntimeState state;
    state.insert(QStringLiteral("backtest.time.BTCUSDT"), QStringLiteral("not a list"));
    EXPECT_TRUE(resolveParsedTimeline(state, btc).isEmpty());
}

// A reader that keeps the bar index's place finds the visible bar the
// general reader finds, in the base timeframe and a longer one, over bars
// that move on, jump back, leave the bars' range, hold the index as a
// double, a text, a value made on first read or not at all, and whose
// state gains a key (the places found again) or is a copy read back.
TEST(BlueprintRuntimeBacktestSeries, AKeptBarIndexFindsTheVisibleBarAsTheGeneralReader)
{
    class MadeOnRead final : public BlueprintRuntimeLazyValue {
    public:
        explicit MadeOnRead(qint64 value) : m_value(value) {}

    protected:
        QCborValue make() const override { return m_value; }

    private:
        qint64 m_value;
    };
    using Index = std::function<void(BlueprintRuntimeState &)>;
    const auto at = [](QCborValue value) {
        return Index([value](BlueprintRuntimeState &state) { state.insert(QStringLiteral("backtest.index"), value); });
    };
    const std::vector<std::pair<const char *, Index>> steps{
        {"first bar", at(qint64(0))},
        {"moved on", at(qint64(1))},
        {"moved on again", at(qint64(3))},
        {"the same bar", at(qint64(3))},
        {"back", at(qint64(1))},
        {"past the bars", at(qint64(9))},
        {"before them", at(qint64(-2))},
        {"a double", at(2.75)},
        {"an integer again", at(qint64(2))},
        {"a text", at(QStringLiteral("4"))},
        {"made on first read",
         [](BlueprintRuntimeState &state) {
             state.insertLazy(QStringLiteral("backtest.index"), std::make_shared<const MadeOnRead>(qint64(3)));
         }},
        {"an integer after it", at(qint64(4))},
        // An integer of another key takes the index's place when it is removed.
        {"a key added", [](BlueprintRuntimeState &state) { state.insert(QStringLiteral("a.new.key"), qint64(1)); }},
        {"removed", [](BlueprintRuntimeState &state) { state.remove(QStringLiteral("backtest.index")); }},
        {"back again", at(qint64(2))},
        {"read back", [](BlueprintRuntimeState &state) { state = BlueprintRuntimeState::fromJson(state.toJson()); }},
        {"on after it", at(qint64(3))},
    };
    for (const char *timeframe : {"15m", "1h"}) {
        SCOPED_TRACE(timeframe);
        BlueprintRuntimeState state = quarterHourBars();
        BlueprintBacktestBarIndex index;
        BlueprintBacktestBundleCursor cursor;
        for (const auto &[name, write] : steps) {
            SCOPED_TRACE(name);
            write(state);
            // A state read back has no caches: its cursor is found again.
            if (!cursor.bundle || std::string_view(name) == "read back")
                cursor = resolveBundleCursor(state, btc, QLatin1String(timeframe));
            ASSERT_TRUE(cursor.bundle);
            EXPECT_EQ(cursor.visibleIn(state, index), cursor.visibleIn(state));
            EXPECT_EQ(cursor.visibleIn(state, index), cursor.visibleIn(state));
        }
    }
}

} // namespace
