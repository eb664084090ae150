#include "strategy/backtest/blueprint_backtest_running_stats.h"
#include "strategy/model/blueprint_runtime_state_revision.h"
#include "tests/strategy/blueprint_test_support.h"

#include <QCborArray>

#include <functional>
#include <utility>

#include <gtest/gtest.h>

namespace Stats = BlueprintBacktestRunningStats;

namespace {

double num(const BlueprintRuntimeState &state, const char *key)
{
    return state.value(QLatin1String(key)).toDouble();
}

} // namespace

TEST(BlueprintBacktestRunningStats, OpenPositionsAreMarkedToTheBarClose)
{
    struct Case {
        const char *name;
        QCborMap state;
        double unrealized, equity, drawdown, margin;
        bool liquidated;
    };
    const QCborArray closes{100.0, 90.0, 115.0};
    const Case cases[] = {
        {"futures long under water",
         {{QStringLiteral("backtest.initialCapital"), 1000},
          {QStringLiteral("backtest.index"), 1},
          {QStringLiteral("backtest.series.BTCUSDT"), closes},
          {QStringLiteral("position.BTCUSDT.qty"), 1.0},
          {QStringLiteral("position.BTCUSDT.avgPrice"), 100.0}},
         -10,
         90,
         10,
         90,
         false},
        {"futures short liquidated on the last bar (index as text past the end)",
         {{QStringLiteral("backtest.initialCapital"), 1000},
          {QStringLiteral("backtest.index"), QStringLiteral(" 9 ")},
          {QStringLiteral("backtest.series.BTCUSDT"), closes},
          {QStringLiteral("position.BTCUSDT.qty"), -10.0},
          {QStringLiteral("position.BTCUSDT.avgPrice"), 100.0},
          {QStringLiteral("stats.realizedPnl"), true}},
         -150,
         -50,
         100,
         -50,
         true},
        {"spot gain; the close list wins over the series",
         {{QStringLiteral("context.marketType"), QStringLiteral(" SPOT ")},
          {QStringLiteral("backtest.initialCapital"), 1000},
          {QStringLiteral("backtest.index"), 0},
          {QStringLiteral("backtest.close.ETHUSDT"), QCborArray{QStringLiteral("110"), 1}},
          {QStringLiteral("backtest.series.ETHUSDT"), closes},
          {QStringLiteral("position.ETHUSDT.qty"), 2.0},
          {QStringLiteral("position.ETHUSDT.avgPrice"), 100.0},
          {QStringLiteral("stats.realizedPnl"), 5.0}},
         20,
         1025,
         0,
         1025,
         false},
        {"flat and priceless positions count nothing",
         {{QStringLiteral("position.A.qty"), 5e-8},
          {QStringLiteral("position.A.avgPrice"), 10.0},
          {QStringLiteral("position.B.qty"), 1.0},
          {QStringLiteral("position.B.avgPrice"), 10.0}},
         0,
         1000,
         0,
         1000,
         false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        BlueprintRuntimeState state = BlueprintRuntimeState::fromJson(c.state);
        bool liquidated = !c.liquidated;
        EXPECT_DOUBLE_EQ(Stats::updateRealtimeBacktestStats(state, &liquidated), c.equity);
        EXPECT_EQ(liquidated, c.liquidated);
        EXPECT_DOUBLE_EQ(num(state, "stats.unrealizedPnl"), c.unrealized);
        EXPECT_DOUBLE_EQ(num(state, "stats.equity"), c.equity);
        EXPECT_DOUBLE_EQ(num(state, "stats.maxDrawdownPct"), c.drawdown);
        EXPECT_DOUBLE_EQ(num(state, "stats.marginBalance"), c.margin);
        EXPECT_EQ(state.value(QStringLiteral("stats.liquidated")).toBool(), c.liquidated);
    }
}

TEST(BlueprintBacktestRunningStats, PeakAndDrawdownCarryOverBars)
{
    BlueprintRuntimeState state = BlueprintRuntimeState::fromJson(
        {{QStringLiteral("backtest.initialCapital"), 1000},
         {QStringLiteral("backtest.leverage"), 1},
         {QStringLiteral("backtest.series.BTCUSDT"), QCborArray{100.0, 150.0, 120.0, 130.0}},
         {QStringLiteral("position.BTCUSDT.qty"), 2.0},
         {QStringLiteral("position.BTCUSDT.avgPrice"), 100.0}});
    for (int bar = 0; bar < 4; ++bar) {
        state.insert(QStringLiteral("backtest.index"), bar);
        Stats::updateRealtimeBacktestStats(state);
    }
    EXPECT_DOUBLE_EQ(num(state, "stats.equity"), 1060.0);
    EXPECT_DOUBLE_EQ(num(state, "stats.equityPeak"), 1100.0);
    EXPECT_DOUBLE_EQ(num(state, "stats.maxDrawdownPct"), 60.0 / 1100.0 * 100.0);
    EXPECT_DOUBLE_EQ(Stats::resolveBacktestConfiguredMargin(state), 1000.0);
}

TEST(BlueprintBacktestRunningStats, PositionsOpenedAndClosedBetweenBarsCountFromTheNextBar)
{
    BlueprintRuntimeState state = BlueprintRuntimeState::fromJson(
        {{QStringLiteral("backtest.initialCapital"), 1000},
         {QStringLiteral("backtest.index"), 1},
         {QStringLiteral("backtest.series.BTCUSDT"), QCborArray{100.0, 110.0}},
         {QStringLiteral("backtest.series.ETHUSDT"), QCborArray{50.0, 40.0}}});
    // A futures run's equity starts at the margin of 1000 at the default leverage of 10.
    EXPECT_DOUBLE_EQ(Stats::updateRealtimeBacktestStats(state), 100);
    // A position the bar opened is marked on the next update.
    state.insert(QStringLiteral("position.BTCUSDT.qty"), 2.0);
    state.insert(QStringLiteral("position.BTCUSDT.avgPrice"), 100.0);
    EXPECT_DOUBLE_EQ(Stats::updateRealtimeBacktestStats(state), 120);
    state.insert(QStringLiteral("position.ETHUSDT.qty"), -1.0);
    state.insert(QStringLiteral("position.ETHUSDT.avgPrice"), 50.0);
    EXPECT_DOUBLE_EQ(Stats::updateRealtimeBacktestStats(state), 130);
    // One that is removed counts no more, also in a copy taken before.
    const BlueprintRuntimeState before = state;
    state.remove(QStringLiteral("position.BTCUSDT.qty"));
    EXPECT_DOUBLE_EQ(Stats::updateRealtimeBacktestStats(state), 110);
    BlueprintRuntimeState copy = before;
    EXPECT_DOUBLE_EQ(Stats::updateRealtimeBacktestStats(copy), 130);
}

// The positions are worked out again whenever a key comes or goes, taking
// over those still held: each bar marks exactly the positions held, in
// whatever order they came, as a fresh tracker on the same state does.
TEST(BlueprintBacktestRunningStats, PositionsComingAndGoingInAnyOrderAreEachMarked)
{
    using Change = std::function<void(BlueprintRuntimeState &)>;
    const auto open = [](const char *symbol, double qty, double avg) -> Change {
        return [=](BlueprintRuntimeState &state) {
            state.insert(QStringLiteral("position.%1.avgPrice").arg(QLatin1String(symbol)), avg);
            state.insert(QStringLiteral("position.%1.qty").arg(QLatin1String(symbol)), qty);
        };
    };
    const auto close = [](const char *symbol) -> Change {
        return [=](BlueprintRuntimeState &state) {
            state.remove(QStringLiteral("position.%1.qty").arg(QLatin1String(symbol)));
        };
    };
    struct Bar {
        const char *name;
        Change change;
        double equity;
    };
    // Marked at index 1: BTC 110, ETH 40, SOL 20 over a futures base of 100.
    const Bar bars[] = {
        {"BTC long 2 at 100", open("BTCUSDT", 2.0, 100.0), 120},
        {"ETH short 1 at 50", open("ETHUSDT", -1.0, 50.0), 130},
        {"BTC closed: ETH now first", close("BTCUSDT"), 110},
        {"BTC long 1 again, after ETH", open("BTCUSDT", 1.0, 100.0), 120},
        {"a key of no position came and went",
         [](BlueprintRuntimeState &state) {
             state.insert(QStringLiteral("stats.tradeBucketNet.BTCUSDT"), 1.0);
             state.take(QStringLiteral("stats.tradeBucketNet.BTCUSDT"));
         },
         120},
        {"SOL long 3 at 10, ETH closed",
         [&](BlueprintRuntimeState &state) {
             open("SOLUSDT", 3.0, 10.0)(state);
             close("ETHUSDT")(state);
         },
         140},
        {"all closed",
         [&](BlueprintRuntimeState &state) {
             close("BTCUSDT")(state);
             close("SOLUSDT")(state);
         },
         100},
    };
    BlueprintRuntimeState state = BlueprintRuntimeState::fromJson(
        {{QStringLiteral("backtest.initialCapital"), 1000},
         {QStringLiteral("backtest.index"), 1},
         {QStringLiteral("backtest.series.BTCUSDT"), QCborArray{100.0, 110.0}},
         {QStringLiteral("backtest.series.ETHUSDT"), QCborArray{50.0, 40.0}},
         {QStringLiteral("backtest.series.SOLUSDT"), QCborArray{10.0, 20.0}}});
    Stats::Tracker kept;
    EXPECT_DOUBLE_EQ(kept.update(state), 100);
    for (const Bar &bar : bars) {
        SCOPED_TRACE(bar.name);
        bar.change(state);
        EXPECT_DOUBLE_EQ(kept.update(state), bar.equity);
        BlueprintRuntimeState fresh = BlueprintRuntimeState::fromJson(state.toJson());
        EXPECT_DOUBLE_EQ(Stats::Tracker().update(fresh), bar.equity);
    }
}

// A key someone else wrote between bars holds the statistic's number only
// when it is the same double to the bit (or the same flag): anything else
// (an integer or text of the same number, the other zero) is written over
// with the number, and a key holding it to the bit is left unwritten.
TEST(BlueprintBacktestRunningStats, KeysWrittenElsewhereAreWrittenOverUnlessTheyHoldTheSameBits)
{
    struct Case {
        const char *name;
        const char *key;
        QCborValue held;
        bool leftAlone;
    };
    // Flat futures run at a margin of 100: equity 100, unrealised 0, not liquidated.
    const Case cases[] = {
        {"the same double", "stats.equity", 100.0, true},
        {"an integer of the same number", "stats.equity", 100, false},
        {"text of the same number", "stats.equity", QStringLiteral("100"), false},
        {"a lower double", "stats.equity", 99.5, false},
        {"zero as zero", "stats.unrealizedPnl", 0.0, true},
        {"the other zero", "stats.unrealizedPnl", -0.0, false},
        {"an integer zero", "stats.unrealizedPnl", 0, false},
        {"the same flag", "stats.liquidated", false, true},
        {"the other flag", "stats.liquidated", true, false},
        {"a number for a flag", "stats.liquidated", 0.0, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        BlueprintRuntimeState state = BlueprintRuntimeState::fromJson(
            {{QStringLiteral("backtest.initialCapital"), 1000}});
        Stats::updateRealtimeBacktestStats(state);
        const QCborValue computed = state.value(QLatin1String(c.key));
        state.insert(QLatin1String(c.key), c.held);
        const BlueprintRuntimeState before = state;
        Stats::updateRealtimeBacktestStats(state);
        const QCborValue after = state.value(QLatin1String(c.key));
        EXPECT_EQ(after.type(), computed.type());
        EXPECT_EQ(after.toCbor(), computed.toCbor());
        // Left alone: the write stamp stays (the state compares equal and the key was not rewritten).
        EXPECT_EQ(runtimeStateRevision(state, QLatin1String(c.key))
                      == runtimeStateRevision(before, QLatin1String(c.key)),
                  c.leftAlone);
    }
}

TEST(BlueprintBacktestRunningStats, SettingsChangedBetweenBarsCountFromTheNextBar)
{
    struct Case {
        const char *name;
        QCborMap start;
        std::function<void(BlueprintRuntimeState &)> change;
        double before, after;
    };
    const QCborMap futures{{QStringLiteral("backtest.initialCapital"), 1000}};
    const QCborMap spot{{QStringLiteral("backtest.initialCapital"), 1000},
                        {QStringLiteral("context.marketType"), QStringLiteral("spot")}};
    const Case cases[] = {
        {"leverage raised", futures,
         [](BlueprintRuntimeState &state) { state.insert(QStringLiteral("backtest.leverage"), 4); }, 100, 250},
        {"margin set", futures,
         [](BlueprintRuntimeState &state) { state.insert(QStringLiteral("backtest.margin"), 2000.0); }, 100, 200},
        {"capital lowered", futures,
         [](BlueprintRuntimeState &state) { state.insert(QStringLiteral("backtest.initialCapital"), 500); }, 100, 50},
        {"leverage removed",
         {{QStringLiteral("backtest.initialCapital"), 1000}, {QStringLiteral("backtest.leverage"), 5}},
         [](BlueprintRuntimeState &state) { state.remove(QStringLiteral("backtest.leverage")); },
         200,
         100},
        {"futures turned spot", futures,
         [](BlueprintRuntimeState &state) {
             state.insert(QStringLiteral("context.marketType"), QStringLiteral("spot"));
         },
         100, 1000},
        {"spot turned futures", spot,
         [](BlueprintRuntimeState &state) {
             state.insert(QStringLiteral("context.marketType"), QStringLiteral("futures"));
         },
         1000, 100},
        {"spot capital raised", spot,
         [](BlueprintRuntimeState &state) { state.insert(QStringLiteral("backtest.initialCapital"), 3000); }, 1000,
         3000},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        BlueprintRuntimeState state = BlueprintRuntimeState::fromJson(c.start);
        EXPECT_DOUBLE_EQ(Stats::updateRealtimeBacktestStats(state), c.before);
        c.change(state);
        EXPECT_DOUBLE_EQ(Stats::updateRealtimeBacktestStats(state), c.after);
        EXPECT_DOUBLE_EQ(num(state, "stats.equityBase"), c.after);
    }
}

TEST(BlueprintBacktestRunningStats, RunsTakingTurnsOnOneThreadKeepTheirOwnSettings)
{
    BlueprintRuntimeState futures = BlueprintRuntimeState::fromJson(
        {{QStringLiteral("backtest.initialCapital"), 1000}});
    BlueprintRuntimeState spot = BlueprintRuntimeState::fromJson(
        {{QStringLiteral("backtest.initialCapital"), 1000},
         {QStringLiteral("context.marketType"), QStringLiteral("spot")}});
    for (int bar = 0; bar < 3; ++bar) {
        SCOPED_TRACE(bar);
        EXPECT_DOUBLE_EQ(Stats::updateRealtimeBacktestStats(futures), 100.0);
        EXPECT_DOUBLE_EQ(Stats::updateRealtimeBacktestStats(spot), 1000.0);
        // A copy read back from JSON has the same settings under new stamps.
        BlueprintRuntimeState restored = BlueprintRuntimeState::fromJson(futures.toJson());
        EXPECT_DOUBLE_EQ(Stats::updateRealtimeBacktestStats(restored), 100.0);
    }
}

TEST(BlueprintBacktestRunningStats, ClosesRewrittenBetweenBarsAreReadAgain)
{
    const auto run = [](const QCborArray &series) {
        return BlueprintRuntimeState::fromJson({{QStringLiteral("backtest.initialCapital"), 1000},
                                                {QStringLiteral("backtest.index"), 0},
                                                {QStringLiteral("backtest.series.BTCUSDT"), series},
                                                {QStringLiteral("position.BTCUSDT.qty"), 1.0},
                                                {QStringLiteral("position.BTCUSDT.avgPrice"), 100.0}});
    };
    BlueprintRuntimeState state = run({110.0});
    BlueprintRuntimeState other = run({90.0});
    // Two runs taking turns on one thread each mark their own closes.
    EXPECT_DOUBLE_EQ(Stats::updateRealtimeBacktestStats(state), 110.0);
    EXPECT_DOUBLE_EQ(Stats::updateRealtimeBacktestStats(other), 90.0);
    EXPECT_DOUBLE_EQ(Stats::updateRealtimeBacktestStats(state), 110.0);
    // The series written over, then a close list arriving, then the close list gone again.
    state.insert(QStringLiteral("backtest.series.BTCUSDT"), QCborArray{120.0});
    EXPECT_DOUBLE_EQ(Stats::updateRealtimeBacktestStats(state), 120.0);
    state.insert(QStringLiteral("backtest.close.BTCUSDT"), QCborArray{130.0});
    EXPECT_DOUBLE_EQ(Stats::updateRealtimeBacktestStats(state), 130.0);
    state.remove(QStringLiteral("backtest.close.BTCUSDT"));
    EXPECT_DOUBLE_EQ(Stats::updateRealtimeBacktestStats(state), 120.0);
    // Neither held: the position is not marked.
    state.remove(QStringLiteral("backtest.series.BTCUSDT"));
    EXPECT_DOUBLE_EQ(Stats::updateRealtimeBacktestStats(state), 100.0);
}

// Bars over flat positions repeat the statistics of the bar before, and
// bars over an open one leave the equity base unwritten: whatever changes
// between two bars is seen as a state read back from JSON (every key under a
// new stamp) sees it.
TEST(BlueprintBacktestRunningStats, BarsSeeEveryChangeBetweenThem)
{
    struct Case {
        const char *name;
        std::function<void(BlueprintRuntimeState &)> change;
    };
    const auto set = [](const char *key, QCborValue value) {
        return [key, value](BlueprintRuntimeState &state) { state.insert(QLatin1String(key), value); };
    };
    const Case cases[] = {
        {"nothing but the bar", set("backtest.index", 2)},
        {"realised PnL booked", set("stats.realizedPnl", 25.0)},
        {"the position set to 2 at its price", set("position.BTCUSDT.qty", 2.0)},
        {"a position of another symbol opened",
         [](BlueprintRuntimeState &state) {
             state.insert(QStringLiteral("position.ETHUSDT.avgPrice"), 100.0);
             state.insert(QStringLiteral("position.ETHUSDT.qty"), -1.0);
         }},
        {"the position's quantity removed",
         [](BlueprintRuntimeState &state) { state.remove(QStringLiteral("position.BTCUSDT.qty")); }},
        {"equity written elsewhere", set("stats.equity", 5.0)},
        {"peak lowered elsewhere", set("stats.equityPeak", 50.0)},
        {"drawdown removed",
         [](BlueprintRuntimeState &state) { state.remove(QStringLiteral("stats.maxDrawdownPct")); }},
        {"liquidation flag set elsewhere", set("stats.liquidated", true)},
        {"leverage raised", set("backtest.leverage", 4)},
        {"turned spot", set("context.marketType", QStringLiteral("spot"))},
        {"equity base written elsewhere", set("stats.equityBase", 7.0)},
    };
    for (const double qty : {0.0, 0.5})
        for (const Case &c : cases) {
            SCOPED_TRACE(c.name);
            SCOPED_TRACE(qty);
            BlueprintRuntimeState state = BlueprintRuntimeState::fromJson(
                {{QStringLiteral("backtest.initialCapital"), 1000},
                 {QStringLiteral("backtest.index"), 1},
                 {QStringLiteral("backtest.series.BTCUSDT"), QCborArray{100.0, 120.0, 90.0}},
                 {QStringLiteral("backtest.series.ETHUSDT"), QCborArray{100.0, 120.0, 90.0}},
                 {QStringLiteral("position.BTCUSDT.qty"), qty},
                 {QStringLiteral("position.BTCUSDT.avgPrice"), 110.0},
                 {QStringLiteral("stats.realizedPnl"), -40.0}});
            // Two bars: the second repeats what it can of the first.
            Stats::updateRealtimeBacktestStats(state);
            Stats::updateRealtimeBacktestStats(state);
            c.change(state);
            const QCborMap changed = state.toJson();
            bool liquidated = false;
            const double equity = Stats::updateRealtimeBacktestStats(state, &liquidated);
            // And once more, with nothing changed in between.
            EXPECT_EQ(Stats::updateRealtimeBacktestStats(state), equity);
            BlueprintRuntimeState readBack = BlueprintRuntimeState::fromJson(changed);
            bool readBackLiquidated = !liquidated;
            EXPECT_EQ(Stats::updateRealtimeBacktestStats(readBack, &readBackLiquidated), equity);
            EXPECT_EQ(readBackLiquidated, liquidated);
            EXPECT_EQ(state.toJson(), readBack.toJson());
        }
}

// A tracker kept from bar to bar gives every bar what a fresh tracker gives
// the same state read back from JSON (every key under a new stamp), whatever
// changed between the bars: a position opened, marked, turned and closed,
// its prices and settings changed, the statistics' own keys written over or
// removed elsewhere, and an older copy of the state taken up again.
TEST(BlueprintBacktestRunningStats, AKeptTrackerGivesEveryBarWhatAFreshOneGives)
{
    using Change = std::function<void(BlueprintRuntimeState &)>;
    const auto set = [](const char *key, QCborValue value) -> Change {
        return [key, value](BlueprintRuntimeState &state) { state.insert(QLatin1String(key), value); };
    };
    const auto drop = [](const char *key) -> Change {
        return [key](BlueprintRuntimeState &state) { state.remove(QLatin1String(key)); };
    };
    const auto both = [](Change a, Change b) -> Change {
        return [a, b](BlueprintRuntimeState &state) {
            a(state);
            b(state);
        };
    };
    struct Bar {
        const char *name;
        Change change;
    };
    const Bar bars[] = {
        {"flat", {}},
        {"flat again", {}},
        {"long opened", both(set("position.BTCUSDT.avgPrice", 100.0), set("position.BTCUSDT.qty", 1.5))},
        {"marked at the next close", {}},
        {"marked again", {}},
        {"peak written lower elsewhere", set("stats.equityPeak", 50.0)},
        {"drawdown written as text", set("stats.maxDrawdownPct", QStringLiteral("3"))},
        {"series written over", set("backtest.series.BTCUSDT", QCborArray{80.0, 130.0, 90.0, 140.0, 60.0, 125.0})},
        {"a close list arriving", set("backtest.close.BTCUSDT", QCborArray{101.0, 102.0, 99.0, 98.0, 97.0, 150.0})},
        {"the close list gone", drop("backtest.close.BTCUSDT")},
        {"average price moved", set("position.BTCUSDT.avgPrice", 95.0)},
        {"realised PnL booked", set("stats.realizedPnl", 12.5)},
        {"turned short", set("position.BTCUSDT.qty", -2.0)},
        {"equity written elsewhere", set("stats.equity", 1.0)},
        {"unrealised PnL removed", drop("stats.unrealizedPnl")},
        {"liquidation flag set elsewhere", set("stats.liquidated", true)},
        {"margin balance as an integer", set("stats.marginBalance", 100)},
        {"a second position", both(set("position.ETHUSDT.avgPrice", 10.0), set("position.ETHUSDT.qty", 3.0))},
        {"leverage raised", set("backtest.leverage", 50)},
        {"equity base written elsewhere", set("stats.equityBase", 7.0)},
        {"turned spot", set("context.marketType", QStringLiteral("spot"))},
        {"the bar index as text", set("backtest.index", QStringLiteral(" 3 "))},
        {"a deep loss on futures",
         both(set("context.marketType", QStringLiteral("futures")), set("position.BTCUSDT.qty", -400.0))},
        {"the bar after", {}},
        {"closed", both(drop("position.BTCUSDT.qty"), drop("position.ETHUSDT.qty"))},
        {"flat to the end", {}},
    };
    BlueprintRuntimeState state = BlueprintRuntimeState::fromJson(
        {{QStringLiteral("backtest.initialCapital"), 1000},
         {QStringLiteral("backtest.series.BTCUSDT"), QCborArray{100.0, 120.0, 90.0, 110.0, 70.0, 130.0}},
         {QStringLiteral("backtest.series.ETHUSDT"), QCborArray{10.0, 12.0, 9.0, 11.0, 7.0, 13.0}}});
    const auto cbor = [](const BlueprintRuntimeState &of) { return QCborValue(of.toJson()).toCbor(); };
    Stats::Tracker kept;
    std::vector<BlueprintRuntimeState> history;
    // Each script twice: the second time every bar's state goes back to the
    // one of three bars before first, then on from there.
    for (const bool goBack : {false, true}) {
        SCOPED_TRACE(goBack);
        for (size_t i = 0; i < std::size(bars); ++i) {
            SCOPED_TRACE(bars[i].name);
            if (goBack && history.size() >= 3)
                state = history[history.size() - 3];
            state.insert(QStringLiteral("backtest.index"), qint64(i % 6));
            if (bars[i].change)
                bars[i].change(state);
            BlueprintRuntimeState fresh = BlueprintRuntimeState::fromJson(state.toJson());
            bool keptLiquidated = false, freshLiquidated = true;
            const double equity = kept.update(state, &keptLiquidated);
            Stats::Tracker once;
            const double freshEquity = once.update(fresh, &freshLiquidated);
            EXPECT_EQ(QCborValue(equity).toCbor(), QCborValue(freshEquity).toCbor()) << equity << " " << freshEquity;
            EXPECT_EQ(keptLiquidated, freshLiquidated);
            EXPECT_EQ(cbor(state), cbor(fresh));
            history.push_back(state);
        }
    }
}

// The bar index is kept as read at its stamp: an open position is marked at
// the close the index names in whatever form it was written between bars
// (an integer, a double, text, absent), as a fresh tracker marks it.
TEST(BlueprintBacktestRunningStats, TheBarIndexIsReadInEveryFormItIsWrittenIn)
{
    // Each form and the unrealised PnL of 1.5 bought at 100 at the close it names (past the ends: the nearest one;
    // unreadable or absent: the last).
    const std::pair<QCborValue, double> forms[] = {{2, -15.0},
                                                   {4.0, -45.0},
                                                   {QStringLiteral(" 1 "), 30.0},
                                                   {QStringLiteral("x"), 45.0},
                                                   {3, 15.0},
                                                   {QCborValue(), 45.0},
                                                   {0, 0.0},
                                                   {-7, 0.0},
                                                   {99, 45.0},
                                                   {5, 45.0}};
    BlueprintRuntimeState state = BlueprintRuntimeState::fromJson(
        {{QStringLiteral("backtest.initialCapital"), 1000},
         {QStringLiteral("backtest.series.BTCUSDT"), QCborArray{100.0, 120.0, 90.0, 110.0, 70.0, 130.0}},
         {QStringLiteral("position.BTCUSDT.qty"), 1.5},
         {QStringLiteral("position.BTCUSDT.avgPrice"), 100.0}});
    Stats::Tracker kept;
    for (const bool absentBetween : {false, true})
        for (const auto &[index, pnl] : forms) {
            SCOPED_TRACE(QCborValue(index).toDiagnosticNotation().toStdString());
            if (index.isNull() || (absentBetween && index.isInteger()))
                state.remove(QStringLiteral("backtest.index"));
            if (!index.isNull())
                state.insert(QStringLiteral("backtest.index"), index);
            BlueprintRuntimeState fresh = BlueprintRuntimeState::fromJson(state.toJson());
            Stats::Tracker once;
            EXPECT_EQ(kept.update(state), once.update(fresh));
            EXPECT_EQ(num(state, "stats.unrealizedPnl"), pnl);
            EXPECT_EQ(num(fresh, "stats.unrealizedPnl"), pnl);
        }
}

// A bar with no open position, or whose position is marked at a bar index
// that kept its stamp, reads nothing again while no key the statistics read
// or write was written since the bar before. Every write of such a key
// between bars, by every way of writing, in the tracked state or in a copy
// taken up in its place (taken before the keys were watched, or after), is
// seen: each bar gives what a fresh tracker gives.
TEST(BlueprintBacktestRunningStats, BarsWithNothingWrittenGiveTheLastBarsNumbersAndSeeEveryWrite)
{
    using Change = std::function<void(BlueprintRuntimeState &)>;
    const auto set = [](const char *key, QCborValue value) -> Change {
        return [key, value](BlueprintRuntimeState &state) { state.insert(QLatin1String(key), value); };
    };
    const std::pair<const char *, Change> changes[] = {
        {"nothing", {}},
        {"the bar index", set("backtest.index", 2)},
        {"realised PnL inserted", set("stats.realizedPnl", 25.0)},
        {"realised PnL exchanged",
         [](BlueprintRuntimeState &state) { state.exchange(QStringLiteral("stats.realizedPnl"), 30.0); }},
        {"realised PnL as a double in place",
         [](BlueprintRuntimeState &state) {
             state.exchangeDouble(BlueprintRuntimeStateKey(QStringLiteral("stats.realizedPnl")), -7.5);
         }},
        {"quantity updated",
         [](BlueprintRuntimeState &state) {
             state.update(BlueprintRuntimeStateKey(QStringLiteral("position.BTCUSDT.qty")),
                          [](const QCborValue &) { return std::optional<QCborValue>(QCborValue(-1.0)); });
         }},
        {"average price at its place",
         [](BlueprintRuntimeState &state) {
             state.insertAt(state.placeOf(QStringLiteral("position.BTCUSDT.avgPrice")), QCborValue(80.0));
         }},
        {"series made on first read",
         [](BlueprintRuntimeState &state) {
             state.insertLazy(QStringLiteral("backtest.series.BTCUSDT"),
                              std::make_shared<MadeOnRead>(QCborArray{50.0, 60.0, 70.0}));
         }},
        {"equity written elsewhere", set("stats.equity", 5.0)},
        {"peak lowered elsewhere", set("stats.equityPeak", 50.0)},
        {"drawdown written elsewhere", set("stats.maxDrawdownPct", 99.0)},
        {"margin balance written elsewhere", set("stats.marginBalance", 1.0)},
        {"liquidation flag set elsewhere", set("stats.liquidated", true)},
        {"unrealised PnL written elsewhere", set("stats.unrealizedPnl", 3.0)},
        {"equity base written elsewhere", set("stats.equityBase", 7.0)},
        {"leverage raised", set("backtest.leverage", 4)},
        {"margin set", set("backtest.margin", 500)},
        {"capital changed", set("backtest.initialCapital", 2000)},
        {"turned spot", set("context.marketType", QStringLiteral("spot"))},
    };
    enum class Holder { State, EarlyCopy, LateCopy };
    for (const double qty : {0.0, 0.5})
        for (const Holder holder : {Holder::State, Holder::EarlyCopy, Holder::LateCopy})
            for (const auto &[name, change] : changes) {
                SCOPED_TRACE(name);
                SCOPED_TRACE(qty);
                SCOPED_TRACE(int(holder));
                BlueprintRuntimeState state = BlueprintRuntimeState::fromJson(
                    {{QStringLiteral("backtest.initialCapital"), 1000},
                     {QStringLiteral("context.marketType"), QStringLiteral("futures")},
                     {QStringLiteral("backtest.index"), 1},
                     {QStringLiteral("backtest.series.BTCUSDT"), QCborArray{100.0, 120.0, 90.0}},
                     {QStringLiteral("position.BTCUSDT.qty"), qty},
                     {QStringLiteral("position.BTCUSDT.avgPrice"), 110.0},
                     {QStringLiteral("stats.realizedPnl"), -40.0}});
                Stats::Tracker kept;
                // The first bar writes every key, so the early copy is
                // taken with the keys in place but before any is watched.
                kept.update(state);
                BlueprintRuntimeState early = state;
                early.insert(QStringLiteral("backtest.index"), 1);
                kept.update(state);
                kept.update(state);
                BlueprintRuntimeState late = state;
                late.insert(QStringLiteral("backtest.index"), 1);
                BlueprintRuntimeState &bar = holder == Holder::State       ? state
                                             : holder == Holder::EarlyCopy ? early
                                                                           : late;
                // The copy's bar before the change: the tracker has seen it.
                kept.update(bar);
                if (change)
                    change(bar);
                for (int again = 0; again < 2; ++again) {
                    SCOPED_TRACE(again);
                    BlueprintRuntimeState fresh = BlueprintRuntimeState::fromJson(bar.toJson());
                    bool keptLiquidated = false, freshLiquidated = true;
                    const double equity = kept.update(bar, &keptLiquidated);
                    Stats::Tracker once;
                    const double freshEquity = once.update(fresh, &freshLiquidated);
                    EXPECT_EQ(QCborValue(equity).toCbor(), QCborValue(freshEquity).toCbor())
                        << equity << " " << freshEquity;
                    EXPECT_EQ(keptLiquidated, freshLiquidated);
                    EXPECT_EQ(bar.toJson(), fresh.toJson());
                }
            }
}
