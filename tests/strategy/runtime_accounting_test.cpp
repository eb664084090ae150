#include "strategy/runtime/blueprint_runtime_accounting.h"

#include <functional>

#include <gtest/gtest.h>

namespace Accounting = BlueprintRuntimeAccounting;

namespace {

const QString kSym = QStringLiteral("BTCUSDT");

double num(const BlueprintRuntimeState &state, const char *key)
{
    return state.value(QLatin1String(key)).toDouble();
}

qint64 openTime(const BlueprintRuntimeState &state)
{
    return state.value(QStringLiteral("position.BTCUSDT.openTimeMs")).toInteger();
}

void holdPosition(BlueprintRuntimeState &state, double qty, double avg, qint64 openMs)
{
    state.insert(QStringLiteral("position.BTCUSDT.qty"), qty);
    state.insert(QStringLiteral("position.BTCUSDT.avgPrice"), avg);
    state.insert(QStringLiteral("position.BTCUSDT.openTimeMs"), openMs);
}

// A fill booked the way the matcher books it: position, then statistics.
double fill(BlueprintRuntimeState &state, bool spot, const char *side, double qty, double price, double fee,
            qint64 atMs)
{
    const double before = num(state, "position.BTCUSDT.qty");
    const double gross = Accounting::applyFillToPosition(spot, atMs, state, QLatin1String(side), kSym, fee, price, qty);
    Accounting::accumulatePerformanceStats(atMs, state, kSym, fee, gross - fee, num(state, "position.BTCUSDT.qty"),
                                           before);
    return gross;
}

} // namespace

TEST(BlueprintRuntimeAccounting, FuturesFillsMovePositionAndAveragePrice)
{
    struct Case {
        const char *name;
        double qty0, avg0;
        const char *side;
        double qty, price;
        double gross, qty1, avg1;
        qint64 open1;
    };
    const Case cases[] = {
        {"reversal", 2, 100, "SELL", 3, 110, 20, -1, 110, 5000},
        {"added", 2, 100, "buy", 1, 130, 0, 3, 110, 1000},
        {"short reduced", -2, 100, "BUY", 1, 90, 10, -1, 100, 1000},
        {"closed flat", -2, 100, "BUY", 2, 90, 20, 0, 0, 0},
        {"opened from flat", 0, 0, "SELL", 0.5, 200, 0, -0.5, 200, 5000},
        {"reduced to dust counts flat", 1, 100, "SELL", 1 - 5e-8, 100, 0, 0, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        BlueprintRuntimeState state;
        if (c.qty0 != 0)
            holdPosition(state, c.qty0, c.avg0, 1000);
        EXPECT_NEAR(Accounting::applyFillToPosition(false, 5000, state, QLatin1String(c.side), kSym, 0.5, c.price,
                                                    c.qty),
                    c.gross, 1e-9);
        EXPECT_NEAR(num(state, "position.BTCUSDT.qty"), c.qty1, 1e-7);
        EXPECT_NEAR(num(state, "position.BTCUSDT.avgPrice"), c.avg1, 1e-9);
        EXPECT_EQ(openTime(state), c.open1);
    }
}

TEST(BlueprintRuntimeAccounting, SpotFillsMoveHoldingsAndCash)
{
    BlueprintRuntimeState state;
    state.insert(QStringLiteral("context.marketType"), QStringLiteral(" Spot "));
    Accounting::writeSpotCashBalance(state, 1000.0);
    holdPosition(state, 1, 100, 700);

    EXPECT_EQ(Accounting::applyFillToPosition(true, 800, state, QStringLiteral("BUY"), kSym, 0.022, 110, 1), 0.0);
    EXPECT_DOUBLE_EQ(num(state, "position.BTCUSDT.qty"), 2.0);
    EXPECT_DOUBLE_EQ(num(state, "position.BTCUSDT.avgPrice"), 105.0);
    EXPECT_EQ(openTime(state), 700);
    EXPECT_NEAR(num(state, "balance.usdt"), 1000.0 - 110.022, 1e-9);
    EXPECT_EQ(num(state, "balance.USDT"), num(state, "balance.usdt"));

    // Selling beyond the holdings sells only the holdings.
    EXPECT_NEAR(Accounting::applyFillToPosition(true, 900, state, QStringLiteral("SELL"), kSym, 0.048, 120, 5), 30.0,
                1e-9);
    EXPECT_NEAR(num(state, "balance.usdt"), 1000.0 - 110.022 + 239.952, 1e-9);
    EXPECT_EQ(num(state, "position.BTCUSDT.qty"), 0.0);
    EXPECT_EQ(num(state, "position.BTCUSDT.avgPrice"), 0.0);
    EXPECT_EQ(openTime(state), 0);

    // Nothing held: nothing changes.
    const BlueprintRuntimeState flat = state;
    EXPECT_EQ(Accounting::applyFillToPosition(true, 950, state, QStringLiteral("SELL"), kSym, 0.1, 120, 1), 0.0);
    EXPECT_EQ(state, flat);

    // A buy never takes the cash below zero.
    Accounting::writeSpotCashBalance(state, 50.0);
    Accounting::applyFillToPosition(true, 990, state, QStringLiteral("BUY"), kSym, 1.0, 100, 1);
    EXPECT_EQ(num(state, "balance.usdt"), 0.0);
    EXPECT_EQ(openTime(state), 990);
}

TEST(BlueprintRuntimeAccounting, TradesAreCountedByTheirNetResult)
{
    BlueprintRuntimeState state;
    state.insert(QStringLiteral("backtest.initialCapital"), 10000);
    state.insert(QStringLiteral("backtest.leverage"), 1);

    // Opening starts the bucket with minus its fee; the trade ends with a net gain.
    fill(state, false, "BUY", 2, 100, 1.0, 1000);
    EXPECT_DOUBLE_EQ(num(state, "stats.tradeBucketNet.BTCUSDT"), -1.0);
    fill(state, false, "SELL", 3, 110, 1.0, 2000);
    EXPECT_EQ(num(state, "stats.winTrades"), 1.0);
    EXPECT_FALSE(state.contains(QStringLiteral("stats.tradeBucketNet.BTCUSDT")));
    EXPECT_DOUBLE_EQ(num(state, "stats.realizedPnl"), 18.0);
    EXPECT_DOUBLE_EQ(num(state, "stats.totalFees"), 2.0);
    EXPECT_DOUBLE_EQ(num(state, "stats.equity"), 10018.0);

    // The reversed short loses: a loss with its time, and a drawdown from the peak.
    fill(state, false, "BUY", 1, 130, 0.0, 3000);
    EXPECT_EQ(num(state, "stats.lossTrades"), 1.0);
    EXPECT_EQ(state.value(QStringLiteral("risk.lastLossMs")).toInteger(), 3000);
    EXPECT_DOUBLE_EQ(num(state, "stats.equityPeak"), 10018.0);
    EXPECT_NEAR(num(state, "stats.maxDrawdownPct"), 20.0 / 10018.0 * 100.0, 1e-9);

    // A trade netting exactly zero is neither a win nor a loss.
    fill(state, false, "BUY", 1, 100, 0.0, 4000);
    fill(state, false, "SELL", 1, 100, 0.0, 5000);
    EXPECT_EQ(num(state, "stats.winTrades"), 1.0);
    EXPECT_EQ(num(state, "stats.lossTrades"), 1.0);
}

TEST(BlueprintRuntimeAccounting, DrawdownIsTheFallFromThePeak)
{
    BlueprintRuntimeState state;
    state.insert(QStringLiteral("stats.equityBase"), 10000.0);
    state.insert(QStringLiteral("stats.equityPeak"), 11000.0);
    Accounting::accumulatePerformanceStats(1, state, kSym, 0.0, -100.0, 0.0, 0.0);
    EXPECT_DOUBLE_EQ(num(state, "stats.equity"), 9900.0);
    EXPECT_DOUBLE_EQ(num(state, "stats.maxDrawdownPct"), 10.0);
    EXPECT_FALSE(state.contains(QStringLiteral("stats.tradeBucketNet.BTCUSDT")));
}

TEST(BlueprintRuntimeAccounting, EquityBaseAndMargin)
{
    struct Case {
        const char *name;
        QCborMap state;
        double base;
    };
    const Case cases[] = {
        {"futures backtest",
         {{QStringLiteral("backtest.initialCapital"), 1000}, {QStringLiteral("backtest.leverage"), 10}},
         100},
        {"margin raised to 10",
         {{QStringLiteral("backtest.initialCapital"), 1000}, {QStringLiteral("backtest.margin"), 5}},
         1},
        {"leverage clamped",
         {{QStringLiteral("backtest.initialCapital"), 1000}, {QStringLiteral("backtest.leverage"), 500}},
         8},
        {"spot backtest",
         {{QStringLiteral("backtest.initialCapital"), 1000},
          {QStringLiteral("context.marketType"), QStringLiteral("spot")}},
         1000},
        {"stored base", {{QStringLiteral("stats.equityBase"), 2500}}, 2500},
        {"cash", {{QStringLiteral("balance.USDT"), QStringLiteral("700")}}, 700},
        {"nothing", {}, 10000},
        {"negative cash", {{QStringLiteral("balance.usdt"), -5}}, 10000},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_DOUBLE_EQ(Accounting::resolveEquityBase(BlueprintRuntimeState::fromJson(c.state)), c.base);
    }
}

TEST(BlueprintRuntimeAccounting, SpotCashIsSeededOnce)
{
    BlueprintRuntimeState backtest = BlueprintRuntimeState::fromJson(
        {{QStringLiteral("context.marketType"), QStringLiteral("spot")},
         {QStringLiteral("backtest.initialCapital"), 1000}});
    EXPECT_DOUBLE_EQ(Accounting::resolveSpotCashBalance(backtest), 1000.0);
    EXPECT_DOUBLE_EQ(num(backtest, "balance.usdt"), 1000.0);
    EXPECT_DOUBLE_EQ(num(backtest, "balance.USDT"), 1000.0);
    Accounting::writeSpotCashBalance(backtest, 0.0);
    EXPECT_EQ(Accounting::resolveSpotCashBalance(backtest), 0.0);

    BlueprintRuntimeState disabled = BlueprintRuntimeState::fromJson(
        {{QStringLiteral("context.marketType"), QStringLiteral("spot")},
         {QStringLiteral("backtest.enabled"), false},
         {QStringLiteral("backtest.initialCapital"), 1000}});
    Accounting::ensureBacktestSpotCashState(disabled);
    EXPECT_FALSE(disabled.contains(QStringLiteral("balance.usdt")));

    BlueprintRuntimeState futures = BlueprintRuntimeState::fromJson({{QStringLiteral("backtest.enabled"), true}});
    Accounting::ensureBacktestSpotCashState(futures);
    Accounting::ensurePaperSpotCashState(futures);
    EXPECT_FALSE(futures.contains(QStringLiteral("balance.usdt")));

    BlueprintRuntimeState paper = BlueprintRuntimeState::fromJson(
        {{QStringLiteral("context.marketType"), QStringLiteral("spot")}});
    EXPECT_EQ(Accounting::resolveSpotCashBalance(paper), 0.0);
    Accounting::ensurePaperSpotCashState(paper);
    EXPECT_DOUBLE_EQ(num(paper, "balance.USDT"), 10000.0);
    Accounting::writeSpotCashBalance(paper, 3.0);
    Accounting::ensurePaperSpotCashState(paper);
    EXPECT_DOUBLE_EQ(num(paper, "balance.usdt"), 3.0);
}

// Each symbol's fills book into its own position, also when a run trades
// more symbols than the keys kept per thread and comes back to the first.
TEST(BlueprintRuntimeAccounting, FillsOfManySymbolsBookTheirOwnPositions)
{
    BlueprintRuntimeState state;
    const auto symbol = [](int i) { return QStringLiteral("SYM%1USDT").arg(i); };
    for (int round = 1; round <= 2; ++round) {
        for (int i = 0; i < 40; ++i)
            Accounting::applyFillToPosition(false, 1000 * round, state, QStringLiteral("BUY"), symbol(i), 0.0,
                                            100.0 + i, 1.0 + i);
    }
    for (int i = 0; i < 40; ++i) {
        SCOPED_TRACE(i);
        const QString prefix = QStringLiteral("position.") + symbol(i);
        EXPECT_EQ(state.value(prefix + QStringLiteral(".qty")).toDouble(), 2.0 * (1.0 + i));
        EXPECT_EQ(state.value(prefix + QStringLiteral(".avgPrice")).toDouble(), 100.0 + i);
        EXPECT_EQ(state.value(prefix + QStringLiteral(".openTimeMs")).toInteger(), 1000);
    }
    EXPECT_EQ(state.size(), 120);
}

// Asked in this order within one thread, as a run whose market type changes
// between ticks asks: each answer is that of the value asked about.
TEST(BlueprintRuntimeAccounting, MarketTypeAsWrittenFollowsEachValue)
{
    struct Case {
        QCborValue type;
        std::optional<bool> spot;
    };
    const Case cases[] = {
        {QStringLiteral("futures"), false},
        {QStringLiteral("futures"), false},
        {QStringLiteral("spot"), true},
        {QStringLiteral("spot"), true},
        {QStringLiteral(" SPOT "), std::nullopt},
        {QStringLiteral("futures"), false},
        {QCborValue(QCborValue::Undefined), std::nullopt},
        {QStringLiteral("spot"), true},
        {1, std::nullopt},
        {QStringLiteral("futures"), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.type.toDiagnosticNotation().toStdString());
        EXPECT_EQ(Accounting::isSpotMarketAsWritten(c.type), c.spot);
    }
}

// Asked of one run bar after bar and of runs taking turns: each answer
// follows the market type the state holds at that moment.
TEST(BlueprintRuntimeAccounting, SpotMarketFollowsTheStateAskedOf)
{
    struct Step {
        const char *name;
        std::function<void(BlueprintRuntimeState &)> change;
        bool spot;
    };
    const auto set = [](QCborValue type) {
        return [type](BlueprintRuntimeState &state) { state.insert(QStringLiteral("context.marketType"), type); };
    };
    const Step steps[] = {
        {"absent", [](BlueprintRuntimeState &) {}, false},
        {"spot", set(QStringLiteral("spot")), true},
        {"asked again", [](BlueprintRuntimeState &) {}, true},
        {"futures", set(QStringLiteral("futures")), false},
        {"spot as other text", set(QStringLiteral(" Spot ")), true},
        {"read back from JSON",
         [](BlueprintRuntimeState &state) { state = BlueprintRuntimeState::fromJson(state.toJson()); }, true},
        {"removed", [](BlueprintRuntimeState &state) { state.remove(QStringLiteral("context.marketType")); }, false},
        {"a number", set(1), false},
        {"spot again", set(QStringLiteral("spot")), true},
    };
    BlueprintRuntimeState state;
    BlueprintRuntimeState futures = BlueprintRuntimeState::fromJson(
        {{QStringLiteral("context.marketType"), QStringLiteral("futures")}});
    for (const Step &step : steps) {
        SCOPED_TRACE(step.name);
        step.change(state);
        EXPECT_EQ(Accounting::isSpotRuntimeMarket(state), step.spot);
        // Another run asked in between.
        EXPECT_FALSE(Accounting::isSpotRuntimeMarket(futures));
        EXPECT_EQ(Accounting::isSpotRuntimeMarket(state), step.spot);
    }
}
