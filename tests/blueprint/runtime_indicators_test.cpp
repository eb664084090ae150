#include "blueprint_core/indicators/blueprint_indicator_registry.h"
#include "blueprint_test_support.h"

#include <QCborArray>

#include <cmath>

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
QCborMap evaluate(const char *schemaId, const Series &series, const QCborMap &params, BlueprintRuntimeState &state)
{
    const QCborMap inputs{{QStringLiteral("series"), cbor(series)}};
    return *BlueprintIndicatorRegistry::evaluateNode(QLatin1String(schemaId), QStringLiteral("n1"), params, inputs, state);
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
    const std::pair<QCborValue, qint64> periods[] = {{QStringLiteral("30"), 30}, {0, 2}, {10000, 500}, {QStringLiteral("abc"), 20}, {14.9, 14}};
    for (const auto &[raw, expected] : periods) {
        const BlueprintIndicatorContext withParam{QStringLiteral("n1"), {{QStringLiteral("period"), raw}}, {}, state};
        EXPECT_EQ(withParam.intParam("period", 20, 500, 2), expected);
    }
    EXPECT_EQ(context.seriesInput(), defaultSeries());
    for (const QCborValue &unusable : {QCborValue(), QCborValue(QCborArray{}), QCborValue(5), QCborValue(QStringLiteral("x")),
                                       QCborValue(QCborMap{{QStringLiteral("open"), QCborArray{1}}}),
                                       QCborValue(QCborArray{QStringLiteral("a"), QStringLiteral("b")})})
        EXPECT_EQ(parseSeries(unusable), defaultSeries()) << unusable.toDiagnosticNotation().toStdString();
    const QCborMap candles{{QStringLiteral("close"), QCborArray{1, 2}}, {QStringLiteral("high"), QCborArray{3, 4}}};
    EXPECT_EQ(parseSeries(candles), (Series{1, 2}));
    EXPECT_EQ(parseSeries(candles, QStringLiteral("HIGH")), (Series{3, 4}));
    EXPECT_EQ(parseSeries(QCborMap{{QStringLiteral("close"), QCborArray{1, 2}}}, QStringLiteral("high")), (Series{1, 2}));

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

TEST(BlueprintIndicators, RegistryAnswersOnlyForIndicators)
{
    BlueprintRuntimeState state;
    EXPECT_EQ(BlueprintIndicatorRegistry::evaluateNode(QStringLiteral("logic.compare"), QStringLiteral("n"), {}, {}, state),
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

} // namespace
