// Indicator series against their seeding rules on hand-computed fixtures.
#include "chart/src/indicators/indicator_math.h"
#include "tests/chart/indicator_test_support.h"

#include <cmath>

namespace {

TEST(IndicatorSeriesTest, MovingAveragesOverOneToFour)
{
    const KLineList bars = closes({1, 2, 3, 4});
    const CandleSpan span = candleSpan(bars);
    expectSeries(IndicatorMath::movingAverage(span, 3, PriceSource::close), {1, 1.5, 2, 3});
    expectSeries(IndicatorMath::exponentialAverage(span, 3, PriceSource::close), {1, 1.5, 2.25, 3.125});
    expectSeries(IndicatorMath::weightedAverage(span, 3, PriceSource::close), {1, 5.0 / 3, 14.0 / 6, 20.0 / 6});
    // Volume averages start only with a full window.
    const KLineList volumes = closes({5, 5, 5, 5}, {1, 2, 3, 4});
    expectSeries(IndicatorMath::volumeAverage(candleSpan(volumes), 3), {none, none, 2, 3});
}

TEST(IndicatorSeriesTest, AveragesWithoutAPeriodHaveNoValues)
{
    const KLineList bars = closes({1, 2});
    for (int period : {0, -3}) {
        expectSeries(IndicatorMath::movingAverage(candleSpan(bars), period, PriceSource::close), {none, none});
        expectSeries(IndicatorMath::exponentialAverage(candleSpan(bars), period, PriceSource::close), {none, none});
        expectSeries(IndicatorMath::weightedAverage(candleSpan(bars), period, PriceSource::close), {none, none});
    }
}

TEST(IndicatorSeriesTest, PriceSourcePicksTheCandleField)
{
    const KLineList bars = candles({{1, 10, 0.5, 2, 1}, {3, 20, 1.5, 4, 1}});
    expectSeries(IndicatorMath::movingAverage(candleSpan(bars), 2, PriceSource::high), {10, 15});
    expectSeries(IndicatorMath::movingAverage(candleSpan(bars), 2, PriceSource::open), {1, 2});
    expectSeries(IndicatorMath::movingAverage(candleSpan(bars), 2, PriceSource::low), {0.5, 1});
}

TEST(IndicatorSeriesTest, BollingerUsesThePopulationDeviationOfGrowingWindows)
{
    const KLineList bars = closes({10, 12});
    const BandSeries bands = IndicatorMath::bollinger(candleSpan(bars), 20, 2);
    expectSeries(bands.middle, {10, 11});
    expectSeries(bands.upper, {10, 13});
    expectSeries(bands.lower, {10, 9});
    // A period below 1 computes as 20; constant closes give no width.
    const KLineList flat = closes({5, 5, 5});
    expectSeries(IndicatorMath::bollinger(candleSpan(flat), 0, 2).upper, {5, 5, 5});
}

TEST(IndicatorSeriesTest, BollingerWithANotANumberMultiplierKeepsTheMiddle)
{
    const KLineList bars = closes({10, 12});
    const BandSeries bands = IndicatorMath::bollinger(candleSpan(bars), 20, NAN);
    expectSeries(bands.middle, {10, 11});
    EXPECT_TRUE(std::isnan(*bands.upper.at(1)));
}

TEST(IndicatorSeriesTest, DonchianTakesTheWindowExtremes)
{
    const KLineList bars = candles({{0, 5, 1, 0, 1}, {0, 7, 3, 0, 1}, {0, 6, 2, 0, 1}, {0, 4, 0.5, 0, 1}});
    expectSeries(IndicatorMath::highestHigh(candleSpan(bars), 2), {5, 7, 7, 6});
    expectSeries(IndicatorMath::lowestLow(candleSpan(bars), 2), {1, 1, 2, 0.5});
    expectSeries(IndicatorMath::highestHigh(candleSpan(bars), 1), {5, 7, 6, 4});
}

// True ranges 2, 4, 6, 8 around a constant close of 100.
KLineList trueRanges()
{
    return candles({{100, 101, 99, 100, 1}, {100, 102, 98, 100, 1}, {100, 103, 97, 100, 1}, {100, 104, 96, 100, 1}});
}

TEST(IndicatorSeriesTest, AtrSeeding)
{
    const KLineList bars = trueRanges();
    // SuperTrend's ATR: running mean up to the period, then Wilder.
    expectSeries(IndicatorMath::runningAtr(candleSpan(bars), 3), {2, 3, 4, 16.0 / 3});
    // The ATR pane: nothing before the period, seeded with the simple mean.
    expectSeries(IndicatorMath::wilderAtr(candleSpan(bars), 3), {none, none, 4, 16.0 / 3});
    expectSeries(IndicatorMath::wilderAtr(candleSpan(bars), 5), {none, none, none, none});
    expectSeries(IndicatorMath::runningAtr(candleSpan(bars), 0), {none, none, none, none});
}

TEST(IndicatorSeriesTest, SuperTrendFlipsOnBandBreaks)
{
    const KLineList bars = candles(
        {{10, 11, 9, 10, 1}, {10, 10.5, 9.5, 9.8, 1}, {9.8, 9, 7, 7.5, 1}, {7.5, 13, 11, 12.9, 1}});
    const SuperTrendSeries series = IndicatorMath::superTrend(candleSpan(bars), 1, 1);
    expectSeries(series.values, {8, 9, 10.8, 6.5});
    EXPECT_EQ(series.trend, (QList<bool>{true, true, false, true}));
}

TEST(IndicatorSeriesTest, SuperTrendStartsOnTheLowerBand)
{
    const KLineList bars = candles({{10, 12, 8, 10, 1}});
    const SuperTrendSeries series = IndicatorMath::superTrend(candleSpan(bars), 10, 3);
    expectSeries(series.values, {10 - 3 * 4});
    EXPECT_TRUE(series.trend.at(0));
}

TEST(IndicatorSeriesTest, ParabolicSarRisesThenReversesAtTheExtreme)
{
    const KLineList bars = candles(
        {{10, 11, 9, 10, 1}, {10, 12, 10, 11, 1}, {11, 13, 11, 12, 1}, {12, 10, 7, 8, 1}, {8, 9, 6, 6.5, 1}});
    expectSeries(IndicatorMath::parabolicSar(candleSpan(bars), 0.02, 0.2), {9, 9, 9, 13, 13}, 1e-12);
    expectSeries(IndicatorMath::parabolicSar(candleSpan(bars.mid(0, 1)), 0.02, 0.2), {none});
}

TEST(IndicatorSeriesTest, ParabolicSarFactorNeverExceedsTheCap)
{
    // A steady rise makes a new extreme on every bar: the step from SAR to
    // the extreme point is at most maxStep of the distance.
    QList<Ohlcv> rows;
    for (int i = 0; i < 40; ++i)
        rows.append({100.0 + i, 101.0 + i, 99.0 + i, 100.5 + i, 1});
    const KLineList bars = candles(rows);
    const IndicatorSeries sar = IndicatorMath::parabolicSar(candleSpan(bars), 0.02, 0.2);
    for (qsizetype i = 3; i < sar.size(); ++i) {
        const double extreme = bars.at(i - 1).high;
        const double factor = (*sar.at(i) - *sar.at(i - 1)) / (extreme - *sar.at(i - 1));
        EXPECT_LE(factor, 0.2 + 1e-12) << i;
    }
}

TEST(IndicatorSeriesTest, VwapRollsOverThePeriod)
{
    const KLineList bars = candles({{10, 12, 8, 10, 1}, {12, 15, 9, 12, 3}, {12, 13, 11, 12, 0}});
    expectSeries(IndicatorMath::vwap(candleSpan(bars), 14), {10, 11.5, 11.5});
    expectSeries(IndicatorMath::vwap(candleSpan(bars), 2), {10, 11.5, 12});
    expectSeries(IndicatorMath::vwap(candleSpan(bars), 1), {10, 12, none});
}

TEST(IndicatorSeriesTest, MacdSeedsEachAverageWithItsSimpleMean)
{
    const KLineList bars = closes({1, 2, 4, 8, 16});
    const MacdSeries series = IndicatorMath::macd(candleSpan(bars), 2, 3, 2, PriceSource::close);
    expectSeries(series.dif, {none, none, 5.0 / 6, 11.0 / 9, 239.0 / 108});
    expectSeries(series.dea, {none, none, none, 37.0 / 36, 589.0 / 324});
    expectSeries(series.macd, {none, none, none, 7.0 / 36, 32.0 / 81});
}

TEST(IndicatorSeriesTest, MacdWithPeriodOneDoesNotSmooth)
{
    const KLineList bars = closes({1, 2, 4});
    const MacdSeries series = IndicatorMath::macd(candleSpan(bars), 1, 2, 1, PriceSource::close);
    expectSeries(series.dif, {none, 2 - 1.5, 4 - (4 * 2.0 / 3 + 1.5 / 3)});
    expectSeries(series.macd, {none, 0, 0});
}

TEST(IndicatorSeriesTest, KdjStartsFromFifty)
{
    const KLineList bars = candles({{10, 12, 8, 11, 1}, {5, 5, 5, 5, 1}});
    const KdjSeries series = IndicatorMath::kdj(candleSpan(bars.mid(0, 1)), 9, 3, 3);
    const double k = (100 + 75.0) / 3;
    const double d = (100 + k) / 3;
    expectSeries(series.k, {k});
    expectSeries(series.d, {d});
    expectSeries(series.j, {3 * k - 2 * d});
    // A flat first bar gives RSV 50; M1 of 1 makes K the RSV itself.
    const KLineList flat = closes({5});
    expectSeries(IndicatorMath::kdj(candleSpan(flat), 9, 3, 3).j, {50});
    expectSeries(IndicatorMath::kdj(candleSpan(bars), 9, 1, 3).k, {75, (5.0 - 5) / (12 - 5) * 100});
}

TEST(IndicatorSeriesTest, RsiUsesWilderSmoothingAfterTheFirstAverage)
{
    const KLineList bars = closes({1, 2, 3, 2, 3});
    // Fewer bars than the period: one value at the last bar from all changes.
    expectSeries(IndicatorMath::rsi(candleSpan(bars), 6), {none, none, none, none, 75});
    expectSeries(IndicatorMath::rsi(candleSpan(bars), 2), {none, none, 100, 50, 75});
    const KLineList falling = closes({5, 4, 3, 2});
    expectSeries(IndicatorMath::rsi(candleSpan(falling), 2), {none, none, 0, 0});
}

TEST(IndicatorSeriesTest, MfiSumsSignedMoneyFlow)
{
    const KLineList bars = closes({10, 11, 10, 12}, {1, 2, 3, 4});
    expectSeries(IndicatorMath::mfi(candleSpan(bars), 2), {none, none, 2200.0 / 52, 4800.0 / 78});
    const KLineList flat = closes({10, 10, 10});
    expectSeries(IndicatorMath::mfi(candleSpan(flat), 2), {none, none, 50});
}

TEST(IndicatorSeriesTest, CciScalesByMeanDeviation)
{
    expectSeries(IndicatorMath::cci(candleSpan(closes({1, 2, 3, 4})), 3), {none, none, 100, 100}, 1e-9);
    expectSeries(IndicatorMath::cci(candleSpan(closes({2, 2, 2})), 3), {none, none, 0});
    expectSeries(IndicatorMath::cci(candleSpan(closes({1, 2})), 3), {none, none});
}

TEST(IndicatorSeriesTest, ObvAndItsAverages)
{
    const KLineList bars = closes({10, 11, 11, 10.5}, {5, 6, 7, 8});
    const IndicatorSeries obv = IndicatorMath::onBalanceVolume(candleSpan(bars));
    expectSeries(obv, {0, 6, 6, -2});
    expectSeries(IndicatorMath::seededEma(obv, 3), {none, none, 4, 1});
    expectSeries(IndicatorMath::seriesAverage(obv, 2), {none, 3, 6, 2});
}

TEST(IndicatorSeriesTest, ObvIgnoresVolumesThatAreNotNumbers)
{
    const KLineList bars = closes({10, 11, 12}, {1, INFINITY, NAN});
    expectSeries(IndicatorMath::onBalanceVolume(candleSpan(bars)), {0, 0, 0});
}

} // namespace
