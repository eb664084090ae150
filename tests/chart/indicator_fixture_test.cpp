// The series over real-looking hourly candles against direct, window-by-window
// computations of their definitions (the renderers use running sums).
#include "chart/src/indicators/indicator_math.h"
#include "chart/src/indicators/market_profile_indicator_renderer.h"
#include "chart/src/indicators/volume_profile_indicator_renderer.h"
#include "tests/chart/indicator_test_support.h"

#include <cmath>

namespace {

class IndicatorFixtureTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(bars.size(), 320); }

    double close(qsizetype i) const { return bars.at(i).close; }
    double typical(qsizetype i) const { return (bars.at(i).high + bars.at(i).low + bars.at(i).close) / 3; }
    // Relative to the price level: running sums may differ in the last bits.
    void expectClose(std::optional<double> actual, double expected, qsizetype bar) const
    {
        ASSERT_TRUE(actual) << "bar " << bar;
        EXPECT_NEAR(*actual, expected, 1e-9 * std::max(1.0, std::abs(expected))) << "bar " << bar;
    }

    const KLineList bars = fixtureCandles();
    const CandleSpan span = candleSpan(bars);
};

TEST_F(IndicatorFixtureTest, AveragesAndBands)
{
    const int p = 20;
    const IndicatorSeries sma = IndicatorMath::movingAverage(span, p, PriceSource::close);
    const IndicatorSeries wma = IndicatorMath::weightedAverage(span, 25, PriceSource::close);
    const BandSeries boll = IndicatorMath::bollinger(span, p, 2);
    for (qsizetype i = 0; i < bars.size(); ++i) {
        const qsizetype first = std::max<qsizetype>(0, i - p + 1);
        double sum = 0;
        for (qsizetype j = first; j <= i; ++j)
            sum += close(j);
        const double mean = sum / double(i - first + 1);
        double squares = 0;
        for (qsizetype j = first; j <= i; ++j)
            squares += (close(j) - mean) * (close(j) - mean);
        const double deviation = std::sqrt(squares / double(i - first + 1));
        expectClose(sma.at(i), mean, i);
        expectClose(boll.middle.at(i), mean, i);
        // The running variance loses digits at this price level.
        ASSERT_TRUE(boll.upper.at(i));
        EXPECT_NEAR(*boll.upper.at(i), mean + 2 * deviation, 1e-4) << i;

        const qsizetype wFirst = std::max<qsizetype>(0, i - 25 + 1);
        double weighted = 0, weights = 0;
        for (qsizetype j = wFirst; j <= i; ++j) {
            weighted += double(j - wFirst + 1) * close(j);
            weights += double(j - wFirst + 1);
        }
        expectClose(wma.at(i), weighted / weights, i);
    }
}

TEST_F(IndicatorFixtureTest, VwapCciAndDonchian)
{
    const IndicatorSeries vwap = IndicatorMath::vwap(span, 14);
    const IndicatorSeries cci = IndicatorMath::cci(span, 20);
    const IndicatorSeries upper = IndicatorMath::highestHigh(span, 20);
    for (qsizetype i = 0; i < bars.size(); ++i) {
        double pv = 0, v = 0, high = -INFINITY;
        for (qsizetype j = std::max<qsizetype>(0, i - 13); j <= i; ++j) {
            pv += typical(j) * bars.at(j).volume;
            v += bars.at(j).volume;
        }
        for (qsizetype j = std::max<qsizetype>(0, i - 19); j <= i; ++j)
            high = std::max(high, bars.at(j).high);
        expectClose(vwap.at(i), pv / v, i);
        EXPECT_EQ(upper.at(i), high);
        if (i < 19) {
            EXPECT_FALSE(cci.at(i));
            continue;
        }
        double sum = 0;
        for (qsizetype j = i - 19; j <= i; ++j)
            sum += typical(j);
        const double sma = sum / 20;
        double deviation = 0;
        for (qsizetype j = i - 19; j <= i; ++j)
            deviation += std::abs(typical(j) - sma);
        ASSERT_TRUE(cci.at(i));
        EXPECT_NEAR(*cci.at(i), (typical(i) - sma) / (0.015 * deviation / 20), 1e-6) << i;
    }
}

TEST_F(IndicatorFixtureTest, SeedsOfTheSmoothedSeries)
{
    const MacdSeries macd = IndicatorMath::macd(span, 12, 26, 9, PriceSource::close);
    EXPECT_FALSE(macd.dif.at(24));
    EXPECT_FALSE(macd.dea.at(32));
    EXPECT_FALSE(macd.macd.at(32));
    ASSERT_TRUE(macd.macd.at(33));
    double fast = 0, slow = 0;
    for (int i = 0; i < 12; ++i)
        fast += close(i);
    fast /= 12;
    for (int i = 12; i < 26; ++i)
        fast = close(i) * 2 / 13 + fast * 11 / 13;
    for (int i = 0; i < 26; ++i)
        slow += close(i);
    slow /= 26;
    expectClose(macd.dif.at(25), fast - slow, 25);

    const IndicatorSeries rsi = IndicatorMath::rsi(span, 14);
    EXPECT_FALSE(rsi.at(13));
    double gains = 0, losses = 0;
    for (int j = 1; j <= 14; ++j) {
        const double change = close(j) - close(j - 1);
        (change > 0 ? gains : losses) += std::abs(change);
    }
    expectClose(rsi.at(14), 100 - 100 / (1 + gains / losses), 14);

    const IndicatorSeries atr = IndicatorMath::wilderAtr(span, 14);
    double ranges = 0;
    for (int i = 0; i < 14; ++i)
        ranges += IndicatorMath::trueRange(span, i);
    EXPECT_FALSE(atr.at(12));
    expectClose(atr.at(13), ranges / 14, 13);
    expectClose(atr.at(14), (ranges / 14 * 13 + IndicatorMath::trueRange(span, 14)) / 14, 14);

    const KdjSeries kdj = IndicatorMath::kdj(span, 9, 3, 3);
    for (qsizetype i = 0; i < bars.size(); ++i) {
        ASSERT_TRUE(kdj.k.at(i) && kdj.d.at(i) && kdj.j.at(i));
        EXPECT_GE(*kdj.k.at(i), 0);
        EXPECT_LE(*kdj.k.at(i), 100);
        EXPECT_NEAR(*kdj.j.at(i), 3 * *kdj.k.at(i) - 2 * *kdj.d.at(i), 1e-9);
    }
}

TEST_F(IndicatorFixtureTest, ProfilesKeepAllTheirVolumeAndTime)
{
    VolumeProfileRenderer volume;
    const auto profile = volume.buildProfile(span);
    ASSERT_TRUE(profile);
    double binned = 0, traded = 0;
    for (const VolumeProfileBin &bin : profile->bins) {
        binned += bin.volume;
        EXPECT_NEAR(bin.volume, bin.upVolume + bin.downVolume, 1e-6);
    }
    for (const KLineEntity &bar : bars)
        traded += bar.volume;
    EXPECT_NEAR(binned, traded, 1e-6 * traded);
    EXPECT_EQ(profile->bins.size(), 100);
    EXPECT_LE(profile->valueAreaLowIndex, profile->valueAreaHighIndex);

    MarketProfileRenderer market;
    market.periodSize = 8;
    const auto tpo = market.buildProfile(span);
    ASSERT_TRUE(tpo);
    QSet<int> periods;
    for (const MarketProfileBin &bin : tpo->bins) {
        for (const auto &cell : bin.cells)
            periods.insert(cell.periodIndex);
    }
    EXPECT_EQ(periods.size(), 40);
}

} // namespace
