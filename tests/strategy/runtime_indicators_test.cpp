#include "strategy/indicators/blueprint_indicator_registry.h"
#include "tests/strategy/blueprint_test_support.h"
#include "tests/strategy/runtime_test_support.h"

#include <QCborArray>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <vector>

using namespace BlueprintIndicatorUtils;

namespace {

QCborArray cbor(const Series &series)
{
    QCborArray array;
    for (double v : series)
        array.append(v);
    return array;
}

// Runs an indicator over a series with params; the state is kept by the caller.
QCborMap evaluate(const char *schemaId, const Series &series, const QCborMap &params, BlueprintRuntimeState &state,
                  qint64 nowMs = 0, bool listsRead = true)
{
    const QCborMap inputs{{QStringLiteral("series"), cbor(series)}};
    return *BlueprintIndicatorRegistry::evaluateNode(QLatin1String(schemaId), QStringLiteral("n1"), params, inputs,
                                                     state, nowMs, nullptr, listsRead);
}

QCborMap evaluate(const char *schemaId, const Series &series, const QCborMap &params = {})
{
    BlueprintRuntimeState state;
    return evaluate(schemaId, series, params, state);
}

double number(const QCborMap &outputs, const char *key)
{
    const QCborValue value = outputs.value(QLatin1String(key));
    return value.isMap() ? value.toMap().value(QStringLiteral("value")).toDouble() : value.toDouble();
}

TEST(BlueprintIndicatorUtils, ParametersAndSeriesInputs)
{
    BlueprintRuntimeState state;
    const BlueprintIndicatorContext context{QStringLiteral("n1"), {}, {}, state};
    const std::pair<QCborValue, qint64> periods[] = {{QStringLiteral("30"), 30},
                                                     {0, 2},
                                                     {10000, 500},
                                                     {QStringLiteral("abc"), 20},
                                                     {14.9, 14}};
    for (const auto &[raw, expected] : periods) {
        const BlueprintIndicatorContext withParam{QStringLiteral("n1"), {{QStringLiteral("period"), raw}}, {}, state};
        EXPECT_EQ(withParam.intParam("period", 20, 500, 2), expected);
    }
    EXPECT_EQ(context.seriesInput(), defaultSeries());
    for (const QCborValue &unusable :
         {QCborValue(), QCborValue(QCborArray{}), QCborValue(5), QCborValue(QStringLiteral("x")),
          QCborValue(QCborMap{{QStringLiteral("open"), QCborArray{1}}}),
          QCborValue(QCborArray{QStringLiteral("a"), QStringLiteral("b")})})
        EXPECT_EQ(parseSeries(unusable), defaultSeries()) << unusable.toDiagnosticNotation().toStdString();
    const QCborMap candles{{QStringLiteral("close"), QCborArray{1, 2}}, {QStringLiteral("high"), QCborArray{3, 4}}};
    EXPECT_EQ(parseSeries(candles), (Series{1, 2}));
    EXPECT_EQ(parseSeries(candles, QStringLiteral("HIGH")), (Series{3, 4}));
    EXPECT_EQ(parseSeries(QCborMap{{QStringLiteral("close"), QCborArray{1, 2}}}, QStringLiteral("high")),
              (Series{1, 2}));

    for (int i = 0; i < 401; ++i)
        context.appendStateValue(QStringLiteral("k"), i);
    const Series kept = context.stateSeries(QStringLiteral("k"));
    EXPECT_EQ(kept.size(), 400);
    EXPECT_EQ(kept.first(), 1.0);
}

TEST(BlueprintIndicatorUtils, StatisticsOfTheParts)
{
    EXPECT_EQ(tailWindow({1, 2, 3}, 0), Series{3});
    EXPECT_EQ(tailWindow({1, 2, 3}, 10), (Series{1, 2, 3}));
    EXPECT_EQ(ema({10, 20}, 1), 20.0);
    EXPECT_EQ(ema({10, 20}, 3), 15.0);
    EXPECT_EQ(rsi({1, 2, 3, 4}, 14), 100.0);
    EXPECT_EQ(rsi({5, 5, 5}, 14), 100.0);
    EXPECT_EQ(rsi({5}, 14), 50.0);
    EXPECT_DOUBLE_EQ(rsi({10, 12, 11}, 14), 100.0 - 100.0 / ((2.0 / 2) / (1.0 / 2) + 1.0));
    EXPECT_EQ(atr({1, 3, 2}, 14), 1.5);
    EXPECT_EQ(stddev({2, 4, 4, 4, 5, 5, 7, 9}, 8), 2.0);
    EXPECT_EQ(safeDivide(1, 0.00000001), 0.0);
    EXPECT_EQ(smaSeries({100, 101, 102}, 20), (Series{100, 100.5, 101}));
    EXPECT_EQ(rsiSeries({1, 2}, 5).first(), 50.0);
    EXPECT_EQ(atrSeries({1, 2}, 5).first(), 0.0);
    EXPECT_TRUE(smaSeries({}, 5).isEmpty());
}

// Two EMAs asked in turn over one window are worked out in one loop; every ask
// must still give the newest element of its own series, to the bit, whatever
// comes between: other periods, another window, a window written in place.
TEST(BlueprintIndicatorUtils, EmasAskedInTurnGiveTheirOwnSeriesNewest)
{
    Series prices;
    for (int i = 0; i < 400; ++i)
        prices.append(100.0 + std::sin(i * 0.37) * 7.0 + i * 0.013);
    const auto windowAt = [&](int bar) { return prices.mid(bar, 120); };
    const auto expectOwn = [](const Series &window, qint64 period, const char *name, int bar) {
        const double plain = emaSeries(window, period).last();
        const double asked = lastEma(window, period);
        EXPECT_EQ(std::memcmp(&plain, &asked, sizeof(double)), 0) << name << " bar " << bar << " period " << period;
    };
    struct Case {
        const char *name;
        // The periods asked over each bar's window, in turn.
        std::vector<std::vector<qint64>> periodsByBar;
    };
    const std::vector<Case> cases{
        {"a fast and a slow line", {{9, 21}, {9, 21}, {9, 21}, {9, 21}}},
        {"the second changes its period", {{9, 21}, {9, 21}, {9, 34}, {9, 21}}},
        {"the first changes its period", {{9, 21}, {9, 21}, {13, 21}, {9, 21}}},
        {"the second is not asked", {{9, 21}, {9, 21}, {9}, {9, 21}}},
        {"three lines", {{5, 9, 21}, {5, 9, 21}, {5, 9, 21}}},
        {"one period twice", {{9, 9}, {9, 9}, {9, 9}}},
        {"the order turns", {{9, 21}, {21, 9}, {9, 21}, {21, 9}}},
        {"a lone line, then a pair", {{9}, {9}, {9}, {9}, {9}, {9}, {9}, {9}, {9}, {9}, {9, 21}, {9, 21}, {9, 21}}},
    };
    for (const Case &c : cases) {
        for (int bar = 0; bar < int(c.periodsByBar.size()); ++bar) {
            const Series window = windowAt(bar);
            for (qint64 period : c.periodsByBar[bar])
                expectOwn(window, period, c.name, bar);
        }
    }

    // A window of the same length in place of the one the waiting value was
    // worked out over, and that window written in place between the two asks:
    // neither takes the waiting value. (The first two asks pair 9 with 21.)
    const Series pairing = prices.mid(0, 80);
    expectOwn(pairing, 9, "pairing", 0);
    expectOwn(pairing, 21, "pairing", 0);
    expectOwn(windowAt(1), 9, "another window of the same length", 1);
    expectOwn(windowAt(2), 21, "another window of the same length", 2);
    expectOwn(pairing, 9, "pairing", 0);
    expectOwn(pairing, 21, "pairing", 0);
    Series written = windowAt(3);
    expectOwn(written, 9, "written in place", 3);
    written[60] += 3.0;
    expectOwn(written, 21, "written in place", 3);
    EXPECT_EQ(lastEma({}, 9), 0.0);
}

TEST(BlueprintIndicators, RegistryAnswersOnlyForIndicators)
{
    BlueprintRuntimeState state;
    EXPECT_EQ(BlueprintIndicatorRegistry::evaluateNode(QStringLiteral("logic.compare"), QStringLiteral("n"), {}, {},
                                                       state, 0),
              std::nullopt);
    EXPECT_TRUE(state.isEmpty());
    EXPECT_EQ(BlueprintJson::encode(evaluate("indicator.sma", defaultSeries())),
              R"({"value":{"value":101.0,"series":[100.0,100.5,101.0]}})");
}

TEST(BlueprintIndicators, AveragesAndBands)
{
    const QCborMap ema = evaluate("indicator.ema", {3, 6}, {{QStringLiteral("period"), 1}});
    EXPECT_DOUBLE_EQ(number(ema, "value"), 6 * 2.0 / 3 + 3 * 1.0 / 3); // period 2: alpha 2/3

    const Series flat(30, 7.0);
    const QCborMap kama = evaluate("indicator.kama", flat);
    EXPECT_EQ(number(kama, "value"), 7.0);
    EXPECT_EQ(number(kama, "slope"), 0.0);
    EXPECT_EQ(number(kama, "trend"), 0.0);
    const QCborMap shortKama = evaluate("indicator.kama", {1, 2, 3}, {{QStringLiteral("slopeLookback"), 50}});
    EXPECT_EQ(number(shortKama, "slope"), 0.0);
    // The slow period is forced above the fast one (10 → 11 instead of 5).
    EXPECT_EQ(kamaSeries({1, 5}, 10, 10, 5), kamaSeries({1, 5}, 10, 10, 11));

    EXPECT_DOUBLE_EQ(number(evaluate("indicator.vwap", {1, 2, 3}), "value"), 14.0 / 6);
    for (const char *bandsId : {"indicator.bb", "indicator.keltner"}) {
        const QCborMap bands = evaluate(bandsId, flat);
        EXPECT_EQ(number(bands, "upper"), 7.0) << bandsId;
        EXPECT_EQ(number(bands, "lower"), 7.0) << bandsId;
    }
    const QCborMap bb = evaluate("indicator.bb", {1, 3}, {{QStringLiteral("period"), 2}});
    EXPECT_EQ(number(bb, "upper"), 4.0);
    EXPECT_EQ(number(bb, "lower"), 0.0);
    const QCborMap keltner = evaluate("indicator.keltner", {1, 3}, {{QStringLiteral("emaPeriod"), 3}});
    EXPECT_EQ(number(keltner, "middle"), 2.0);
    EXPECT_EQ(number(keltner, "upper"), 6.0); // mean absolute change 2, multiplier 2
}

TEST(BlueprintIndicators, WindowExtremesAndLevels)
{
    const Series rising{1, 2, 3, 4, 5};
    EXPECT_EQ(number(evaluate("indicator.highest", rising, {{QStringLiteral("period"), 1}}), "value"), 5.0);
    EXPECT_EQ(number(evaluate("indicator.lowest", rising, {{QStringLiteral("period"), 100}}), "value"), 1.0);
    const QCborMap donchian = evaluate("indicator.donchian", rising, {{QStringLiteral("period"), 3}});
    EXPECT_EQ(number(donchian, "upper"), 5.0);
    EXPECT_EQ(number(donchian, "lower"), 3.0);
    EXPECT_EQ(number(donchian, "middle"), 4.0);

    const QCborMap pivots = evaluate("indicator.pivot_points", {100, 104, 102});
    EXPECT_EQ(BlueprintJson::encode(pivots),
              R"({"pp":102.0,"r1":104.0,"r2":106.0,"r3":108.0,"s1":100.0,"s2":98.0,"s3":96.0})");
    const QCborMap fib = evaluate("indicator.fibonacci", Series(10, 3.0));
    for (const char *level : {"level0", "level236", "level500", "level786", "level100"})
        EXPECT_EQ(number(fib, level), 3.0);
    EXPECT_DOUBLE_EQ(number(evaluate("indicator.fibonacci", {10, 20, 15, 12, 11}), "level618"), 16.18);

    const QCborMap ichimoku = evaluate("indicator.ichimoku", rising);
    EXPECT_EQ(number(ichimoku, "lagging"), 1.0); // shorter than the displacement
    EXPECT_EQ(number(ichimoku, "conversion"), 3.0);
    EXPECT_EQ(number(evaluate("indicator.ichimoku", rising, {{QStringLiteral("displacement"), 2}}), "lagging"), 3.0);
}

TEST(BlueprintIndicators, MomentumOscillators)
{
    const Series rising{1, 2, 3, 4, 5};
    const Series flat(10, 5.0);
    EXPECT_EQ(number(evaluate("indicator.rsi", rising), "value"), 100.0);
    EXPECT_EQ(BlueprintJson::encode(evaluate("indicator.rsi", {7})), R"({"value":{"value":50.0,"series":[50.0]}})");

    BlueprintRuntimeState state;
    const QCborMap first = evaluate("indicator.stoch", {1, 2, 3, 2}, {}, state, 0);
    EXPECT_EQ(number(first, "k"), 50.0);
    EXPECT_EQ(number(first, "d"), 50.0);
    EXPECT_EQ(number(evaluate("indicator.stoch", flat), "k"), 50.0);
    const QCborMap stochRsi = evaluate("indicator.stoch_rsi", rising);
    EXPECT_EQ(number(stochRsi, "k"), 50.0);
    EXPECT_EQ(number(stochRsi, "d"), 50.0);

    const QCborMap macd = evaluate("indicator.macd", flat);
    for (const char *key : {"macd", "signal", "hist"})
        EXPECT_EQ(number(macd, key), 0.0) << key;
    EXPECT_EQ(number(evaluate("indicator.cci", flat), "value"), 0.0);
    EXPECT_EQ(number(evaluate("indicator.williams_r", flat), "value"), 0.0);
    EXPECT_EQ(number(evaluate("indicator.williams_r", {1, 3, 2}), "value"), -50.0);
    EXPECT_EQ(number(evaluate("indicator.roc", {0, 5}, {{QStringLiteral("period"), 1}}), "value"), 0.0);
    EXPECT_EQ(number(evaluate("indicator.roc", {4, 5}, {{QStringLiteral("period"), 1}}), "value"), 25.0);
    EXPECT_EQ(number(evaluate("indicator.momentum", rising, {{QStringLiteral("period"), 5}}), "value"), 0.0);
    EXPECT_EQ(number(evaluate("indicator.momentum", rising, {{QStringLiteral("period"), 2}}), "value"), 2.0);
    const QCborMap smoothed = evaluate("indicator.smoothed_momentum", {1, 4, 2, 8},
                                       {{QStringLiteral("period"), 1}, {QStringLiteral("smooth"), 1}});
    EXPECT_EQ(number(smoothed, "value"), number(smoothed, "momentum"));
    EXPECT_TRUE(smoothed.value(QStringLiteral("bull")).toBool());
    const QCborMap aroon = evaluate("indicator.aroon", rising);
    EXPECT_EQ(number(aroon, "up"), 100.0);
    EXPECT_EQ(number(aroon, "down"), 20.0);
    const QCborMap wave = evaluate("indicator.wavetrend", flat);
    EXPECT_EQ(BlueprintJson::encode(wave),
              R"({"wt1":0.0,"wt2":0.0,"bull":false,"bear":false,"crossOver":false,"crossUnder":false})");
}

TEST(BlueprintIndicators, VolatilityAndTrend)
{
    EXPECT_EQ(number(evaluate("indicator.atr", {1, 3, 2}), "value"), 1.5);
    EXPECT_EQ(number(evaluate("indicator.adx", {1, 2, 3, 4, 5}), "value"), 100.0); // three default lists
    EXPECT_EQ(adxApprox({1, 2, 3, 4}, 14), 100.0);
    EXPECT_EQ(adxApprox({1, 2, 1, 2, 1}, 14), 0.0);
    EXPECT_EQ(adx({1, 2}, {1, 2}, {1, 2}, 14), 0.0);
    EXPECT_EQ(chop({5, 5, 5}, {5, 5, 5}, {5, 5, 5}, 14), 100.0);
    EXPECT_EQ(chop({5}, {}, {}, 14), 50.0);

    const QCborMap mean = evaluate("indicator.atr_median", {}, {});
    EXPECT_EQ(number(mean, "atr"), number(mean, "median"));
    EXPECT_DOUBLE_EQ(number(mean, "atr"), 2.0 / 3); // true ranges 0, 1, 1 of the default lists
    const QCborMap supertrend = evaluate("indicator.supertrend", Series(5, 9.0));
    EXPECT_EQ(BlueprintJson::encode(supertrend.value(QStringLiteral("value"))),
              R"({"value":9.0,"series":[9.0,9.0,9.0,9.0,9.0]})");
    EXPECT_EQ(number(supertrend, "trend"), 1.0);

    BlueprintRuntimeState state;
    const QCborMap sar = evaluate("indicator.parabolic_sar", {100, 101}, {}, state, 0);
    EXPECT_EQ(BlueprintJson::encode(sar), R"({"value":100.0,"trend":1.0})");
    EXPECT_EQ(state.value(QStringLiteral("indicator.psar.ep.n1")), QCborValue(101.0));
    EXPECT_EQ(state.value(QStringLiteral("indicator.psar.af.n1")), QCborValue(0.02));
    EXPECT_EQ(state.value(QStringLiteral("indicator.psar.trend.n1")), QCborValue(1));
    // The next bar closes below the SAR: reversal to the previous extreme point.
    const QCborMap reversed = evaluate("indicator.parabolic_sar", {101, 99}, {}, state, 60'000);
    EXPECT_EQ(BlueprintJson::encode(reversed), R"({"value":101.0,"trend":-1.0})");
    EXPECT_EQ(state.value(QStringLiteral("indicator.psar.af.n1")), QCborValue(0.02));
}

// Wilder's ADX as defined, one move at a time: the true range and directional
// moves summed over the first `period` moves, then smoothed; the directional
// index after each move from period - 1 on, averaged plainly while fewer than
// `period`, then smoothed from their mean.
double wilderAdx(const Series &close, const Series &high, const Series &low, qint64 period)
{
    const qsizetype m = close.size();
    double sumTr = 0, sumPlus = 0, sumMinus = 0, dxSum = 0, average = 0;
    qsizetype indices = 0;
    for (qsizetype j = 0; j + 1 < m; ++j) {
        const double up = high[j + 1] - high[j];
        const double down = low[j] - low[j + 1];
        const double plus = up > down && up > 0 ? up : 0.0;
        const double minus = down > up && down > 0 ? down : 0.0;
        const double range = std::max(
            {high[j + 1] - low[j + 1], std::fabs(high[j + 1] - close[j]), std::fabs(low[j + 1] - close[j])});
        if (j < period) {
            sumTr += range;
            sumPlus += plus;
            sumMinus += minus;
        } else {
            sumTr = sumTr - sumTr / double(period) + range;
            sumPlus = sumPlus - sumPlus / double(period) + plus;
            sumMinus = sumMinus - sumMinus / double(period) + minus;
        }
        if (j < period - 1)
            continue;
        double dx = 0.0;
        if (sumTr > 0.0000001) {
            const double plusDi = 100 * sumPlus / sumTr;
            const double minusDi = 100 * sumMinus / sumTr;
            if (plusDi + minusDi > 0.0000001)
                dx = std::clamp(100 * std::fabs(plusDi - minusDi) / (plusDi + minusDi), 0.0, 100.0);
        }
        if (indices < period) {
            dxSum += dx;
            if (indices == period - 1)
                average = dxSum / double(period);
        } else {
            average = (average * double(period - 1) + dx) / double(period);
        }
        ++indices;
    }
    return indices < period ? dxSum / double(indices) : std::clamp(average, 0.0, 100.0);
}

// Closes on a slow wave with highs and lows that wander about them.
struct WavePrices {
    Series close, high, low;
};

WavePrices wavePrices(int count)
{
    WavePrices prices;
    for (int i = 0; i < count; ++i) {
        const double wave = 100 + 7 * std::sin(i * 0.37) + 0.01 * i;
        prices.close.append(wave);
        prices.high.append(wave + 0.5 + std::fabs(std::cos(i * 1.3)));
        prices.low.append(wave - 0.5 - std::fabs(std::sin(i * 0.9)));
    }
    return prices;
}

bool sameBits(double a, double b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// The ADX of every window length around where its averaging changes phase
// (fewer directional indices than the period, as many, more), to the bit,
// with a gap in the prices and over flat prices.
TEST(BlueprintIndicatorUtils, AdxIsWildersToTheBit)
{
    constexpr qint64 period = 14;
    const auto [close, high, low] = wavePrices(260);
    for (qsizetype m : {qsizetype(period + 1), qsizetype(period + 2), qsizetype(2 * period - 1), qsizetype(2 * period),
                        qsizetype(2 * period + 1), qsizetype(2 * period + 2), qsizetype(60), qsizetype(260)}) {
        const Series c = close.first(m), h = high.first(m), l = low.first(m);
        EXPECT_TRUE(sameBits(adx(c, h, l, period), wilderAdx(c, h, l, period))) << m;
        Series gapped = h;
        gapped[m / 2] = std::nan("");
        EXPECT_TRUE(sameBits(adx(c, gapped, l, period), wilderAdx(c, gapped, l, period))) << "gap " << m;
        const Series flat(m, 5.0);
        EXPECT_EQ(adx(flat, flat, flat, period), 0.0) << "flat " << m;
    }
}

// A window moved on by a few bars takes its moves from the last window's:
// every ADX along the way is Wilder's to the bit, whether the window moves by
// one bar, a few or many, stays, changes a price it shares with the last
// one, holds a gap, changes length, or takes turns with more windows than are kept.
TEST(BlueprintIndicatorUtils, AdxOfMovingWindowsIsWildersToTheBit)
{
    constexpr qint64 period = 14;
    constexpr qsizetype window = 60;
    auto [close, high, low] = wavePrices(400);
    const auto expectWilders = [&](qsizetype start, qsizetype length, const char *what) {
        const Series c = close.mid(start, length), h = high.mid(start, length), l = low.mid(start, length);
        EXPECT_TRUE(sameBits(adx(c, h, l, period), wilderAdx(c, h, l, period))) << what << " at " << start;
    };
    for (qsizetype start = 0; start < 120; ++start)
        expectWilders(start, window, "moved by one");
    expectWilders(119, window, "the same window again");
    for (qsizetype start = 121; start < 160; start += 3)
        expectWilders(start, window, "moved by three");
    for (qsizetype start = 160; start < 170; ++start)
        expectWilders(start, window + start % 2, "length changing");
    // Between a window and the next a price they share changes, or the next one's newest.
    for (const qsizetype offset : {qsizetype(1), qsizetype(30), window}) {
        for (Series *prices : {&high, &low, &close}) {
            expectWilders(180, window, "before the change");
            const double kept = (*prices)[180 + offset];
            (*prices)[180 + offset] = kept + 0.25;
            expectWilders(181, window, "a price changed");
            (*prices)[180 + offset] = kept;
            expectWilders(181, window, "changed back");
        }
    }
    const double kept = high[260];
    high[260] = std::nan("");
    for (qsizetype start = 240; start < 270; ++start)
        expectWilders(start, window, "a gap");
    high[260] = kept;
    // As a run that reads the ADX on each 15-minute close moves it, and farther than a move is looked for.
    for (const qsizetype step : {qsizetype(15), qsizetype(70)}) {
        for (qsizetype start = 0; start + window <= close.size(); start += step)
            expectWilders(start, window, step == 15 ? "moved by fifteen" : "moved by seventy");
    }
    // Six windows in turns, each moved by one, more than the moves kept.
    for (qsizetype step = 0; step < 20; ++step) {
        for (qsizetype lane = 0; lane < 6; ++lane)
            expectWilders(lane * 50 + step, window, "in turns");
    }
}

TEST(BlueprintIndicators, VolumeAndMoneyFlow)
{
    BlueprintRuntimeState state;
    EXPECT_EQ(number(evaluate("indicator.obv", {100}, {}, state, 0), "value"), 0.0);
    EXPECT_EQ(number(evaluate("indicator.obv", {100, 103}, {}, state, 60'000), "value"), 3.0);
    EXPECT_EQ(number(evaluate("indicator.obv", {103, 103}, {}, state, 120'000), "value"), 3.0);
    EXPECT_EQ(number(evaluate("indicator.obv", {100, 100.00000005}, {}, state, 180'000), "value"), 4.0);
    EXPECT_EQ(number(evaluate("indicator.mfi", {1, 2, 3}), "value"), 100.0);
    EXPECT_EQ(number(evaluate("indicator.mfi", Series(4, 2.0)), "value"), 100.0);
    EXPECT_EQ(number(evaluate("indicator.cmf", Series(4, 2.0)), "value"), 0.0);
    const QCborMap volume = evaluate("indicator.volume", {1, 2, 3, 4, 5});
    EXPECT_EQ(number(volume, "value"), 5.0);
    EXPECT_EQ(number(volume, "average"), 3.0);
}

// Ticks inside one bar recompute that bar instead of counting it again.
TEST(BlueprintIndicators, StatefulIndicatorsAdvanceOncePerBar)
{
    const qint64 bar = 1'700'000'040'000;
    struct Case {
        const char *schemaId;
        const char *output;
    };
    for (const Case &c : {Case{"indicator.obv", "value"}, Case{"indicator.stoch", "d"},
                          Case{"indicator.stoch_rsi", "k"}, Case{"indicator.parabolic_sar", "value"}}) {
        BlueprintRuntimeState once;
        BlueprintRuntimeState twice;
        once.insert(QStringLiteral("context.interval"), QStringLiteral("1m"));
        twice.insert(QStringLiteral("context.interval"), QStringLiteral("1m"));
        const Series seriesA{100, 102, 101, 104};
        const Series seriesB{100, 102, 101, 104, 103};
        evaluate(c.schemaId, seriesA, {}, once, bar);
        evaluate(c.schemaId, seriesA, {}, twice, bar);
        evaluate(c.schemaId, seriesA, {}, twice, bar + 20'000); // same bar again
        EXPECT_EQ(once.toJson().value(QStringLiteral("indicator.bar.n1")),
                  twice.toJson().value(QStringLiteral("indicator.bar.n1")));
        const QCborMap nextOnce = evaluate(c.schemaId, seriesB, {}, once, bar + 60'000);
        const QCborMap nextTwice = evaluate(c.schemaId, seriesB, {}, twice, bar + 60'000);
        EXPECT_EQ(nextOnce, nextTwice) << c.schemaId;
        EXPECT_EQ(once, twice) << c.schemaId;
    }
    // In a backtest every tick is its own bar: 401 evaluations keep 400 values.
    BlueprintRuntimeState replay;
    for (int i = 0; i < 401; ++i)
        evaluate("indicator.stoch", {1, 2, 3}, {}, replay, qint64(i) * 60'000);
    EXPECT_EQ(replay.value(QStringLiteral("indicator.stoch.k.n1")).toArray().size(), 400);
    EXPECT_EQ(replay.value(QStringLiteral("indicator.stoch.d.n1")).toArray().size(), 400);
}

// The outputs with their "series" lists left out.
QCborMap withoutSeries(const QCborMap &outputs)
{
    QCborMap numbers;
    for (auto it = outputs.cbegin(); it != outputs.cend(); ++it) {
        QCborMap port = it.value().toMap();
        port.remove(QStringLiteral("series"));
        numbers.insert(it.key(), it.value().isMap() ? QCborValue(port) : it.value());
    }
    return numbers;
}

// A seeded walk from 100 of `length` values, each step within +-step/2.
Series randomWalk(quint32 seed, int length, double step)
{
    Series walk{100.0};
    for (int i = 1; i < length; ++i) {
        seed = seed * 1664525u + 1013904223u;
        walk.append(walk.last() + (double(seed >> 8) / double(1u << 24) - 0.5) * step);
    }
    return walk;
}

// Readers that take numbers alone get the numbers of the full series to the
// bit (the encoded doubles are compared), whatever the indicator works out.
TEST(BlueprintIndicators, NumbersAloneAreTheSeriesNumbersToTheBit)
{
    const Series walk = randomWalk(7, 260, 3.1);
    const Series inputs[] = {walk, {5.0, 4.5, 6.25}, Series(30, 7.0), {42.0}};
    const QCborMap paramSets[] =
        {{},
         {{QStringLiteral("period"), 5}, {QStringLiteral("emaPeriod"), 4}, {QStringLiteral("atrPeriod"), 3}},
         {{QStringLiteral("period"), 300}, {QStringLiteral("emaPeriod"), 300}, {QStringLiteral("atrPeriod"), 300}}};
    for (const QString &id : BlueprintIndicatorRegistry::schemaIds()) {
        for (const Series &series : inputs) {
            for (const QCborMap &params : paramSets) {
                BlueprintRuntimeState listState, numberState;
                const QCborMap lists = evaluate(id.toLatin1().constData(), series, params, listState);
                const QCborMap numbers = evaluate(id.toLatin1().constData(), series, params, numberState, 0, false);
                EXPECT_EQ(QCborValue(numbers).toCbor(), QCborValue(withoutSeries(lists)).toCbor())
                    << id.toStdString() << " " << series.size() << " "
                    << QCborValue(params).toDiagnosticNotation().toStdString();
                EXPECT_EQ(QCborValue(numberState.toJson()).toCbor(), QCborValue(listState.toJson()).toCbor())
                    << id.toStdString();
            }
        }
    }
}

// A node's numbers of one bar stay what they were while whoever read them
// (a kept state, the debug trace) still holds them, although the node's next
// evaluations write their numbers where nobody holds the map; a node that
// changes type gets the new type's outputs.
TEST(BlueprintIndicators, HeldNumbersKeepTheirBar)
{
    const Series bars[] = {{5.0, 4.5, 6.25, 7.0, 6.5}, {1.0, 2.0, 3.5, 2.5, 4.0}, {9.0, 8.0, 8.5, 7.25, 7.0}};
    const QCborMap params{{QStringLiteral("period"), 3}};
    for (const char *id :
         {"indicator.ema", "indicator.sma", "indicator.rsi", "indicator.bb", "indicator.donchian", "indicator.ema"}) {
        BlueprintRuntimeState state;
        QList<QCborMap> held;
        // Of a third evaluation only the first output's own map is held.
        QList<QCborMap> heldFirstOutput;
        for (const Series &series : bars) {
            held.append(evaluate(id, series, params, state, 0, false));
            evaluate(id, series, params, state, 0, false); // not held
            heldFirstOutput.append(evaluate(id, series, params, state, 0, false).cbegin().value().toMap());
        }
        for (qsizetype bar = 0; bar < held.size(); ++bar) {
            BlueprintRuntimeState fresh;
            const QCborMap expected = withoutSeries(evaluate(id, bars[bar], params, fresh));
            EXPECT_EQ(QCborValue(held.at(bar)).toCbor(), QCborValue(expected).toCbor()) << id << " " << bar;
            EXPECT_EQ(QCborValue(heldFirstOutput.at(bar)).toCbor(), expected.cbegin().value().toCbor())
                << id << " " << bar;
        }
    }
}

// A node of a plan keeps its params as read and its outputs between bars.
// Over a run whose window moves bar by bar, whose state is read back from
// JSON now and then, and whose plan is rebuilt with other params mid-run
// (the node keeps its id), every indicator gives, bar by bar, the outputs and
// state that evaluations of a node outside any plan give, with its lists read
// and with numbers alone read.
TEST(BlueprintIndicators, PlannedNodesGiveWhatUnplannedNodesGive)
{
    const Series walk = randomWalk(11, 80, 2.3);
    // Each plan's params; the second plan replaces the first mid-run.
    const QCborMap firstParams{{QStringLiteral("period"), 5},       {QStringLiteral("emaPeriod"), 4},
                               {QStringLiteral("atrPeriod"), 3},    {QStringLiteral("multiplier"), 1.5},
                               {QStringLiteral("fastPeriod"), 3},   {QStringLiteral("slowPeriod"), 7},
                               {QStringLiteral("signalPeriod"), 2}, {QStringLiteral("smoothK"), 2},
                               {QStringLiteral("smoothD"), 4},      {QStringLiteral("afStep"), 0.05}};
    const QCborMap secondParams{{QStringLiteral("period"), 9},
                                {QStringLiteral("emaPeriod"), 12},
                                {QStringLiteral("multiplier"), 2.5},
                                {QStringLiteral("slowPeriod"), 20}};
    const qint64 firstBar = 1'700'000'040'000;
    constexpr int bars = 30;
    for (const QString &id : BlueprintIndicatorRegistry::schemaIds()) {
        for (const bool listsRead : {true, false}) {
            SCOPED_TRACE(id.toStdString() + (listsRead ? ", lists read" : ", numbers alone"));
            NodeRunner planned;
            planned.state.insert(QStringLiteral("context.interval"), QStringLiteral("1m"));
            BlueprintRuntimeState unplanned = planned.state;
            std::optional<NodeRunner::PlanNode> node;
            QCborMap params;
            BlueprintRuntimeTypedPorts typed;
            for (int bar = 0; bar < bars; ++bar) {
                if (bar == 0 || bar == bars / 2) {
                    params = bar == 0 ? firstParams : secondParams;
                    node = planned.planNode(id, params);
                    ASSERT_TRUE(node->prepared);
                }
                if (bar % 7 == 3)
                    planned.state = BlueprintRuntimeState::fromJson(planned.state.toJson());
                const qint64 nowMs = firstBar + bar / 2 * 60'000; // two ticks a bar
                const QCborArray window = cbor(walk.mid(bar, 40 + bar % 3));
                const QCborMap inputs{{QStringLiteral("series"), window},
                                      {QStringLiteral("close"), window},
                                      {QStringLiteral("high"), cbor(walk.mid(bar + 1, 40 + bar % 3))},
                                      {QStringLiteral("low"), cbor(walk.mid(bar + 2, 40 + bar % 3))}};
                typed.clear();
                BlueprintRuntimeNodeCall call = planned.call(node->node, *node->schema, inputs, &typed, nowMs);
                call.prepared = node->prepared.get();
                call.outputListsRead = listsRead;
                QCborMap outputs = planned.harness.service.evaluator().evaluateNode(call, node->dispatch);
                if (typed.outputsUnmade())
                    outputs = typed.makeOutputs();
                const QCborMap expected = *BlueprintIndicatorRegistry::evaluateNode(id, QStringLiteral("n1"), params,
                                                                                    inputs, unplanned, nowMs, nullptr,
                                                                                    listsRead);
                EXPECT_EQ(QCborValue(outputs).toCbor(), QCborValue(expected).toCbor()) << "bar " << bar;
                EXPECT_EQ(QCborValue(planned.state.toJson()).toCbor(), QCborValue(unplanned.toJson()).toCbor())
                    << "bar " << bar;
            }
        }
    }
}

// A planned node hands its map of newest values over unmade and writes the
// next bar's over the same one once nobody else holds it (made or not). A
// map still held when the next bars run gives its own bar's values when made,
// also one handed over again after a made map sent the node making its maps
// at once for a while.
TEST(BlueprintIndicators, HandedOverMapsKeepTheirBar)
{
    const Series bars[] = {{5.0, 4.5, 6.25, 7.0, 6.5}, {1.0, 2.0, 3.5, 2.5, 4.0}, {9.0, 8.0, 8.5, 7.25, 7.0},
                           {3.0, 3.5, 2.0, 2.25, 2.5}, {6.0, 6.5, 7.5, 7.0, 8.0}, {4.0, 4.25, 3.5, 5.0, 4.75}};
    const QCborMap params{{QStringLiteral("period"), 3}};
    enum class Reader { drops, holdsUnmade, makesAndDrops, makesAndHolds };
    // What reads the maps handed over unmade, in turn (then they are dropped).
    const Reader readers[] = {Reader::holdsUnmade,   Reader::drops,       Reader::holdsUnmade,
                              Reader::makesAndDrops, Reader::holdsUnmade, Reader::makesAndHolds};
    for (const char *id : {"indicator.ema", "indicator.sma", "indicator.rsi", "indicator.bb", "indicator.donchian"}) {
        SCOPED_TRACE(id);
        NodeRunner planned;
        const NodeRunner::PlanNode node = planned.planNode(QLatin1String(id), params);
        std::vector<std::pair<qsizetype, std::shared_ptr<const BlueprintRuntimeLazyValue>>> held;
        size_t handedOver = 0;
        const qsizetype evaluations = 1100;
        for (qsizetype evaluation = 0; evaluation < evaluations; ++evaluation) {
            const Series &bar = bars[evaluation % qsizetype(std::size(bars))];
            BlueprintRuntimeTypedPorts typed;
            const QCborMap inputs{{QStringLiteral("series"), cbor(bar)}};
            BlueprintRuntimeNodeCall call = planned.call(node.node, *node.schema, inputs, &typed);
            call.prepared = node.prepared.get();
            call.outputListsRead = false;
            const QCborMap outputs = planned.harness.service.evaluator().evaluateNode(call, node.dispatch);
            if (!typed.lazyOutputs())
                continue; // made at once while a reader of the maps is about
            EXPECT_TRUE(outputs.isEmpty());
            const Reader reader = handedOver < std::size(readers) ? readers[handedOver] : Reader::drops;
            ++handedOver;
            if (reader == Reader::makesAndHolds || reader == Reader::makesAndDrops)
                typed.lazyOutputs()->value();
            if (reader == Reader::holdsUnmade || reader == Reader::makesAndHolds)
                held.emplace_back(evaluation, typed.lazyOutputs());
        }
        EXPECT_EQ(held.size(), 4u);
        EXPECT_LT(handedOver, size_t(evaluations) - 1000); // the maps were made at once for a while
        for (const auto &[evaluation, outputs] : held) {
            BlueprintRuntimeState fresh;
            const QCborMap expected = withoutSeries(
                evaluate(id, bars[evaluation % qsizetype(std::size(bars))], params, fresh));
            EXPECT_EQ(outputs->value().toCbor(), QCborValue(expected).toCbor()) << "evaluation " << evaluation;
        }
    }
}

TEST(BlueprintIndicators, AllThirtyThreeRegistered)
{
    const QStringList ids = BlueprintIndicatorRegistry::schemaIds();
    EXPECT_EQ(ids.size(), 33);
    for (const QString &id : ids) {
        BlueprintRuntimeState state;
        EXPECT_TRUE(BlueprintIndicatorRegistry::evaluateNode(id, QStringLiteral("n"), {}, {}, state, 0).has_value())
            << id.toStdString();
    }
}

// A node of a plan takes the series of its ports from the typed inputs where
// they are published (the inputs map then holds an empty stand-in list for
// them) and reads its params once per plan. Over a run whose window moves bar
// by bar and whose plan is rebuilt with other params mid-run, every indicator
// gives, bar by bar, the outputs and state of a node outside any plan fed the
// whole lists in its inputs map, whichever ports are published.
TEST(BlueprintIndicators, PlannedNodesReadPublishedSeriesAsTheirLists)
{
    const Series walk = randomWalk(23, 90, 1.7);
    const QCborMap firstParams{{QStringLiteral("period"), 6},    {QStringLiteral("emaPeriod"), 5},
                               {QStringLiteral("atrPeriod"), 4}, {QStringLiteral("multiplier"), 1.25},
                               {QStringLiteral("smoothK"), 2},   {QStringLiteral("smoothD"), 3}};
    const QCborMap secondParams{{QStringLiteral("period"), 11},
                                {QStringLiteral("emaPeriod"), 9},
                                {QStringLiteral("atrPeriod"), 7},
                                {QStringLiteral("multiplier"), 3.5}};
    const QStringList ports{QStringLiteral("series"), QStringLiteral("close"), QStringLiteral("high"),
                            QStringLiteral("low")};
    // The ports published as series, in turn.
    const QStringList publishedSets[] = {ports, {QStringLiteral("series")}, {QStringLiteral("high")}, {}};
    const qint64 firstBar = 1'700'000'040'000;
    constexpr int bars = 24;
    for (const QString &id : BlueprintIndicatorRegistry::schemaIds()) {
        for (const QStringList &published : publishedSets) {
            for (const bool listsRead : {true, false}) {
                SCOPED_TRACE(id.toStdString() + " published " + published.join(u',').toStdString()
                             + (listsRead ? ", lists read" : ", numbers alone"));
                NodeRunner planned;
                planned.state.insert(QStringLiteral("context.interval"), QStringLiteral("1m"));
                BlueprintRuntimeState unplanned = planned.state;
                std::optional<NodeRunner::PlanNode> node;
                QCborMap params;
                BlueprintRuntimeTypedPorts typedOutputs;
                BlueprintRuntimeTypedPorts typedInputs;
                for (int bar = 0; bar < bars; ++bar) {
                    if (bar == 0 || bar == bars / 2) {
                        params = bar == 0 ? firstParams : secondParams;
                        node = planned.planNode(id, params);
                        ASSERT_TRUE(node->prepared);
                    }
                    const qint64 nowMs = firstBar + bar / 2 * 60'000; // two ticks a bar
                    const qsizetype length = 30 + bar % 4;
                    const Series lists[] = {walk.mid(bar, length), walk.mid(bar, length), walk.mid(bar + 1, length),
                                            walk.mid(bar + 2, length)};
                    QCborMap whole;
                    QCborMap standIns;
                    typedInputs.dropSeries();
                    for (qsizetype i = 0; i < ports.size(); ++i) {
                        whole.insert(ports.at(i), cbor(lists[i]));
                        if (!published.contains(ports.at(i))) {
                            standIns.insert(ports.at(i), cbor(lists[i]));
                            continue;
                        }
                        standIns.insert(ports.at(i), QCborArray());
                        typedInputs.setSeries(ports.at(i), std::make_shared<const Series>(lists[i]));
                    }
                    typedOutputs.clear();
                    BlueprintRuntimeNodeCall call = planned.call(node->node, *node->schema, standIns, &typedOutputs,
                                                                 nowMs);
                    call.prepared = node->prepared.get();
                    call.typedInputs = &typedInputs;
                    call.outputListsRead = listsRead;
                    QCborMap outputs = planned.harness.service.evaluator().evaluateNode(call, node->dispatch);
                    if (typedOutputs.outputsUnmade())
                        outputs = typedOutputs.makeOutputs();
                    const QCborMap expected = *BlueprintIndicatorRegistry::evaluateNode(id, QStringLiteral("n1"),
                                                                                        params, whole, unplanned, nowMs,
                                                                                        nullptr, listsRead);
                    EXPECT_EQ(QCborValue(outputs).toCbor(), QCborValue(expected).toCbor()) << "bar " << bar;
                    EXPECT_EQ(QCborValue(planned.state.toJson()).toCbor(), QCborValue(unplanned.toJson()).toCbor())
                        << "bar " << bar;
                }
            }
        }
    }
}

} // namespace

namespace {

// A column buffer as a candle node keeps one in a backtest: each place written
// once, noted with how far it is written, its windows lists sharing it.
class NotedColumn {
public:
    NotedColumn(qsizetype capacity, double seed)
        : m_data(QArrayDataPointer<double>(QTypedArrayData<double>::allocate(capacity))),
          m_capacity(capacity),
          m_seed(seed)
    {
    }
    // Writes the places up to `written` (values past the last note) and notes them.
    void writeUpTo(qsizetype written)
    {
        written = std::min(written, m_capacity);
        for (; m_written < written; ++m_written)
            m_data.data()[m_written] = m_seed + std::sin(double(m_written) * 0.41) * 5.0 + double(m_written) * 0.02;
        m_hint = noteWrittenBuffer(m_data, m_written, m_hint);
    }
    Series window(qsizetype place, qsizetype count)
    {
        m_data.d_ptr()->ref();
        return Series(QArrayDataPointer<double>(m_data.d_ptr(), m_data.data() + place, count));
    }
    qsizetype written() const { return m_written; }
    // Writes a place already written over with `value`, before any window of it is asked.
    void overwrite(qsizetype place, double value) { m_data.data()[place] = value; }

private:
    QArrayDataPointer<double> m_data;
    qsizetype m_capacity;
    double m_seed;
    qsizetype m_written = 0;
    int m_hint = -1;
};

// The newest element of the EMA series of a copy of the window.
double emaOfCopy(const Series &window, qint64 period)
{
    const Series copy(window.cbegin(), window.cend());
    return emaSeries(copy, period).last();
}

// Each period's newest EMA of the window as lastEma gives it must be the EMA
// of a copy to the bit; `where` names the ask in a failure.
void expectEmasAsOfCopy(const Series &window, const std::vector<qint64> &periods, const std::string &where)
{
    for (const qint64 period : periods) {
        const double own = emaOfCopy(window, period);
        const double asked = lastEma(window, period);
        EXPECT_EQ(std::memcmp(&own, &asked, sizeof(double)), 0)
            << where << " period " << period << ": " << own << " vs " << asked;
    }
}

} // namespace

// EMAs over windows of a noted buffer are worked out with the next bars'
// windows and wait for their asks; every ask must still give the newest
// element of its own window's EMA, to the bit, however the windows move.
TEST(BlueprintIndicatorUtils, EmasOverNotedWindowsGiveTheirOwnWindowsNewest)
{
    struct Ask {
        qsizetype place, count;
        std::vector<qint64> periods;
        // Written up to (past the window's end) before the ask; 0: as far past it as the EMA works out.
        qsizetype written = 0;
    };
    struct Case {
        const char *name;
        std::vector<Ask> asks;
    };
    const auto growing = [](qsizetype from, qsizetype to, std::vector<qint64> periods) {
        std::vector<Ask> asks;
        for (qsizetype count = from; count <= to; ++count)
            asks.push_back({0, count, periods});
        return asks;
    };
    const auto sliding = [](qsizetype from, qsizetype to, qsizetype count, std::vector<qint64> periods) {
        std::vector<Ask> asks;
        for (qsizetype place = from; place <= to; ++place)
            asks.push_back({place, count, periods});
        return asks;
    };
    const auto joined = [](std::initializer_list<std::vector<Ask>> parts) {
        std::vector<Ask> asks;
        for (const std::vector<Ask> &part : parts)
            asks.insert(asks.end(), part.begin(), part.end());
        return asks;
    };
    const std::vector<Case> cases{
        {"growing from bar 0, then sliding", joined({growing(1, 40, {21, 55}), sliding(1, 30, 40, {21, 55})})},
        {"a jump back", joined({sliding(50, 60, 40, {21, 55}), sliding(10, 20, 40, {21, 55})})},
        {"a jump forward past the written place",
         joined({sliding(0, 9, 40, {21, 55}), {{200, 40, {21, 55}, 243}}, sliding(201, 210, 40, {21, 55})})},
        {"nothing written past the window", {{0, 40, {21, 55}, 40}, {1, 40, {21, 55}, 41}, {2, 40, {21, 55}, 42}}},
        {"a few bars written past the window",
         {{0, 40, {21, 55}, 43}, {1, 40, {21, 55}, 44}, {2, 40, {21, 55}, 45}, {3, 40, {21, 55}, 46}}},
        {"one period asked alone", joined({growing(1, 20, {21}), sliding(1, 20, 20, {21})})},
        {"the pair asked in the other order",
         joined({sliding(0, 9, 40, {21, 55}), sliding(10, 19, 40, {55, 21}), sliding(20, 29, 40, {21, 55})})},
        {"a period changed mid-run",
         joined({sliding(0, 9, 40, {21, 55}), sliding(10, 19, 40, {21, 34}), sliding(20, 29, 40, {13, 34})})},
        {"the length changed mid-run", joined({sliding(0, 9, 40, {21, 55}), sliding(10, 19, 39, {21, 55})})},
        {"a third line beside the pair", sliding(0, 20, 40, {9, 21, 55})},
        {"asked every few bars",
         {{0, 40, {21, 55}},
          {1, 40, {21, 55}},
          {4, 40, {21, 55}},
          {5, 40, {21, 55}},
          {6, 40, {21, 55}},
          {9, 40, {21, 55}},
          {14, 40, {21, 55}},
          {15, 40, {21, 55}}}},
    };
    // The 256-bit loop where this processor has it, and the 128-bit one every processor has.
    for (const bool wide : {true, false}) {
        allowWideVectors(wide);
        for (const Case &c : cases) {
            NotedColumn column(1024, 100.0);
            for (size_t a = 0; a < c.asks.size(); ++a) {
                const Ask &ask = c.asks[a];
                column.writeUpTo(
                    std::max(column.written(), ask.written ? ask.written : ask.place + ask.count + barsWorkedAhead));
                const Series window = column.window(ask.place, ask.count);
                expectEmasAsOfCopy(window, ask.periods,
                                   std::string(c.name) + (wide ? "" : " (128-bit)") + ": ask " + std::to_string(a));
            }
        }
    }
    allowWideVectors(true);
}

// The windows worked out together share each value's product with a
// period's alpha: values that are no ordinary prices (a NaN, infinities, a
// product that overflows, a negative zero, a subnormal) still give each
// window's own EMA to the bit, in the windows that hold them and after.
TEST(BlueprintIndicatorUtils, EmasOverNotedWindowsWithUnusualValuesGiveTheirOwnWindowsNewest)
{
    const std::vector<std::pair<const char *, double>> unusual{
        {"NaN", std::numeric_limits<double>::quiet_NaN()},
        {"infinity", std::numeric_limits<double>::infinity()},
        {"minus infinity", -std::numeric_limits<double>::infinity()},
        {"the largest double", std::numeric_limits<double>::max()},
        {"negative zero", -0.0},
        {"a subnormal", std::numeric_limits<double>::denorm_min()},
    };
    for (const bool wide : {true, false}) {
        allowWideVectors(wide);
        for (const auto &[name, value] : unusual) {
            NotedColumn column(256, 100.0);
            column.writeUpTo(200);
            column.overwrite(70, value);
            column.writeUpTo(200);
            for (qsizetype place = 0; place <= 120; ++place) {
                const Series window = column.window(place, 40);
                expectEmasAsOfCopy(window, {21, 55},
                                   std::string(name) + (wide ? "" : " (128-bit)") + ": place " + std::to_string(place));
            }
        }
    }
    allowWideVectors(true);
}

// A buffer let go may give its address to a new one with other values once
// nothing holds it: the new one's windows give their own values, whether it
// comes at once (values of the old one's next windows still waiting) or after
// many other buffers.
TEST(BlueprintIndicatorUtils, EmasOverANewBufferInPlaceOfAnOldOneGiveItsOwnValues)
{
    const auto askAlong = [](NotedColumn &column, qsizetype from, qsizetype to) {
        for (qsizetype place = from; place <= to; ++place) {
            column.writeUpTo(place + 40 + barsWorkedAhead);
            const Series window = column.window(place, 40);
            expectEmasAsOfCopy(window, {21, 55}, "place " + std::to_string(place));
        }
    };
    for (int round = 0; round < 8; ++round) {
        {
            NotedColumn column(256, 100.0 + round);
            askAlong(column, 0, 10);
        }
        {
            NotedColumn column(256, 200.0 + round);
            askAlong(column, 11, 20);
        }
        for (int other = 0; other < 40; ++other) {
            NotedColumn column(64 + other, 300.0 + other);
            column.writeUpTo(20);
            for (const qint64 period : {21, 55})
                (void)lastEma(column.window(2, 10), period);
        }
    }
}

// The sliding windows' products with the alphas are kept from ask to ask
// and only the places past them made: every ask must still give its own
// window's EMA to the bit over a long run (the kept products moved to the
// front of their rows now and then), with two columns asked in turns (each
// ask's products another buffer's), and with a window longer than the rows
// kept.
TEST(BlueprintIndicatorUtils, EmasOverNotedWindowsWithKeptProductsGiveTheirOwnWindowsNewest)
{
    struct Ask {
        int column;
        qsizetype place, count;
    };
    struct Case {
        const char *name;
        std::vector<Ask> asks;
    };
    const auto along = [](int column, qsizetype from, qsizetype to, qsizetype count) {
        std::vector<Ask> asks;
        for (qsizetype place = from; place <= to; ++place)
            asks.push_back({column, place, count});
        return asks;
    };
    std::vector<Ask> inTurns;
    for (qsizetype place = 0; place <= 60; ++place) {
        inTurns.push_back({0, place, 40});
        inTurns.push_back({1, place + 3, 40});
    }
    std::vector<Ask> longer = along(0, 0, 30, 40);
    for (const Ask &ask : along(0, 31, 60, 300))
        longer.push_back(ask);
    const std::vector<Case> cases{
        {"a long run", along(0, 0, 700, 40)},
        {"two columns in turns", inTurns},
        {"a window longer than the rows kept", longer},
    };
    for (const bool wide : {true, false}) {
        allowWideVectors(wide);
        for (const Case &c : cases) {
            std::array<NotedColumn, 2> columns{NotedColumn(1024, 100.0), NotedColumn(1024, 300.0)};
            for (size_t a = 0; a < c.asks.size(); ++a) {
                const Ask &ask = c.asks[a];
                NotedColumn &column = columns[size_t(ask.column)];
                column.writeUpTo(std::max(column.written(), ask.place + ask.count + barsWorkedAhead));
                const Series window = column.window(ask.place, ask.count);
                expectEmasAsOfCopy(window, {21, 55},
                                   std::string(c.name) + (wide ? "" : " (128-bit)") + ": ask " + std::to_string(a));
            }
        }
    }
    allowWideVectors(true);
}

// ADXs over windows of noted buffers are worked out with those of the next
// asks where the asks come a fixed number of bars apart, and wait for them:
// every ask must still give Wilder's ADX of its own window to the bit,
// whatever the step between asks, however far the buffers are written past
// the window, with gaps, flat or nearly flat bars and infinities in the prices, windows
// shorter than the period, and nodes asked in turns; with 256-bit lanes where
// this processor has them and with the 128-bit ones every processor has.
TEST(BlueprintIndicatorUtils, AdxOverNotedWindowsIsWildersToTheBit)
{
    struct Edit {
        int column; // close, high, low
        qsizetype place;
        qsizetype count;
        double value;
        // Added at every other place.
        double wobble = 0.0;
    };
    struct Node {
        qint64 period;
        // The column set it reads (two sets: the same candles read by two nodes, or other candles).
        int set = 0;
    };
    struct Case {
        const char *name;
        qsizetype length;
        qsizetype step;
        std::vector<Node> nodes;
        std::vector<Edit> edits;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const std::vector<Case> cases{
        {"every bar", 60, 1, {{14}}, {}},
        {"each 15-minute close", 240, 15, {{14}}, {}},
        {"every third bar", 40, 3, {{14}}, {}},
        {"farther apart than windows are worked out together", 40, 70, {{14}}, {}},
        {"as many moves as the period", 15, 1, {{14}}, {}},
        {"fewer indices than the period", 27, 1, {{14}}, {}},
        {"as many indices as the period", 28, 2, {{14}}, {}},
        {"a window shorter than the period", 10, 1, {{14}}, {}},
        {"a gap in the highs", 60, 1, {{14}}, {{1, 70, 1, nan}}},
        {"a gap in the closes", 60, 5, {{14}}, {{0, 70, 1, nan}}},
        {"flat bars", 40, 1, {{14}}, {{0, 30, 40, 5.0}, {1, 30, 40, 5.0}, {2, 30, 40, 5.0}}},
        {"bars a hair apart", 40, 1, {{14}}, {{0, 30, 40, 5.0}, {1, 30, 40, 5.0, 1e-9}, {2, 30, 40, 5.0}}},
        {"an infinite high", 60, 2, {{14}}, {{1, 75, 1, inf}}},
        {"a low of minus infinity", 60, 15, {{14}}, {{2, 75, 1, -inf}}},
        {"negative zeros", 30, 1, {{5}}, {{0, 30, 20, -0.0}, {1, 30, 20, -0.0}, {2, 30, 20, -0.0}}},
        {"two periods over the same candles in turns", 60, 1, {{14}, {5}}, {}},
        {"one period over other candles in turns", 60, 15, {{14, 0}, {14, 1}}, {}},
    };
    for (const bool wide : {true, false}) {
        allowWideVectors(wide);
        for (const Case &c : cases) {
            std::array<std::array<NotedColumn, 3>, 2> sets{
                std::array<NotedColumn, 3>{NotedColumn(1024, 100.0), NotedColumn(1024, 102.0), NotedColumn(1024, 98.0)},
                std::array<NotedColumn, 3>{NotedColumn(1024, 50.0), NotedColumn(1024, 51.5), NotedColumn(1024, 48.0)}};
            for (auto &set : sets) {
                for (NotedColumn &column : set)
                    column.writeUpTo(1);
            }
            // Written in turns as a candle node writes them: up to the window's end plus a margin that
            // shrinks, then far ahead again, so some asks find the next windows written and some do not.
            qsizetype written = 0;
            const auto writeFor = [&](qsizetype end, qsizetype ask) {
                const qsizetype margin = 64 - (ask * 7) % 60;
                if (written < end + 1 + barsWorkedAhead || ask % 5 == 0)
                    written = std::max(written, end + 1 + margin);
                for (auto &set : sets) {
                    for (NotedColumn &column : set) {
                        column.writeUpTo(written);
                    }
                }
            };
            bool edited = false;
            qsizetype ask = 0;
            for (qsizetype start = 0; start + c.length + 64 <= 1024 && ask < 60; start += c.step, ++ask) {
                const qsizetype end = start + c.length - 1;
                if (!edited) {
                    // The edits land before the places they touch are first written.
                    writeFor(std::min<qsizetype>(end, 90), ask);
                    for (const Edit &edit : c.edits) {
                        for (auto &set : sets) {
                            set[size_t(edit.column)].writeUpTo(edit.place + edit.count);
                            for (qsizetype at = edit.place; at < edit.place + edit.count; ++at)
                                set[size_t(edit.column)].overwrite(at, edit.value + (at % 2 ? edit.wobble : 0.0));
                        }
                    }
                    edited = true;
                }
                writeFor(end, ask);
                for (const Node &node : c.nodes) {
                    auto &set = sets[size_t(node.set)];
                    const Series close = set[0].window(start, c.length), high = set[1].window(start, c.length),
                                 low = set[2].window(start, c.length);
                    const Series closeCopy(close.cbegin(), close.cend()), highCopy(high.cbegin(), high.cend()),
                        lowCopy(low.cbegin(), low.cend());
                    const double own = c.length - 1 < node.period
                                           ? adx(closeCopy, highCopy, lowCopy, node.period)
                                           : wilderAdx(closeCopy, highCopy, lowCopy, node.period);
                    const double asked = adx(close, high, low, node.period);
                    EXPECT_TRUE(sameBits(own, asked))
                        << c.name << (wide ? "" : " (128-bit)") << ": ask " << ask << " at " << start << " period "
                        << node.period << ": " << own << " vs " << asked;
                }
            }
        }
    }
    allowWideVectors(true);
}
