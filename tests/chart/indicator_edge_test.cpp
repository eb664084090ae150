// VWAP, MFI and CCI over candles where running sums go wrong: stretches of
// zero volume or flat prices after lively ones, gaps in the feed, and prices
// and volumes of very different sizes. Windows with no volume, no money flow
// or no deviation must give exactly the defined value (no VWAP, MFI 50,
// CCI 0), never rounding residue; every other window matches a direct
// per-window computation.

#include "tests/chart/indicator_test_support.h"

#include "chart/src/indicators/indicator_math.h"

#include <cmath>
#include <functional>
#include <ostream>

namespace {

constexpr int kPeriod = 5;

struct EdgeFixture {
    const char *name;
    std::function<KLineList()> make;
};

void PrintTo(const EdgeFixture &fixture, std::ostream *out)
{
    *out << fixture.name;
}

// A lively stretch (prices moving by a few per cent, varied volumes), then
// the given stretch, then lively again.
KLineList livelyAround(double price, double volume, const QList<Ohlcv> &middle)
{
    QList<Ohlcv> rows;
    const auto lively = [&](int count, int phase) {
        for (int i = 0; i < count; ++i) {
            const double close = price * (1 + 0.03 * std::sin(0.9 * (i + phase)));
            const double high = close * 1.011;
            const double low = close * 0.987;
            rows.append({close, high, low, close, volume * (1.3 + std::cos(1.7 * (i + phase)))});
        }
    };
    lively(12, 0);
    rows.append(middle);
    lively(12, 7);
    return candles(rows);
}

QList<Ohlcv> repeated(const Ohlcv &row, int count)
{
    return QList<Ohlcv>(count, row);
}

const EdgeFixture kFixtures[] = {
    {"zero volume",
     [] {
         return livelyAround(30'000, 150, repeated({30'100, 30'300, 29'900, 30'050, 0}, 12));
     }},
    {"flat prices",
     [] {
         return livelyAround(30'000, 150, repeated({30'000.1, 30'000.1, 30'000.1, 30'000.1, 80}, 12));
     }},
    {"flat and no volume",
     [] {
         return livelyAround(97.3, 1e6, repeated({97.3, 97.3, 97.3, 97.3, 0}, 12));
     }},
    {"gap",
     [] {
         // An exchange outage: the feed repeats the last close without trades.
         KLineList bars = livelyAround(0.731, 4e5, repeated({0.7, 0.7, 0.7, 0.7, 0}, 9));
         for (qsizetype i = 12; i < bars.size(); ++i)
             bars[i].timestamp += 86'400'000; // a day missing before the outage bars
         return bars;
     }},
    {"tiny prices",
     [] {
         return livelyAround(1e-8, 1e12, repeated({3e-8, 3e-8, 3e-8, 3e-8, 0}, 12));
     }},
    {"tiny volumes",
     [] {
         return livelyAround(2.5, 1e-8, repeated({2.4, 2.6, 2.3, 2.5, 1e-8}, 12));
     }},
    {"huge prices",
     [] {
         return livelyAround(1e8, 1e8, repeated({1.2e8, 1.2e8, 1.2e8, 1.2e8, 1e8}, 12));
     }},
    {"huge then tiny volume",
     [] {
         return livelyAround(1e8, 1e8, repeated({1e8, 1.01e8, 0.99e8, 1e8, 1e-8}, 12));
     }},
};

long double typical(const KLineEntity &bar)
{
    return ((long double)bar.high + bar.low + bar.close) / 3;
}

// Whether actual is within a relative tolerance of the expected value.
void expectClose(double actual, long double expected, double scale, const std::string &where)
{
    EXPECT_NEAR(actual, double(expected), 1e-9 * std::max(1.0, scale)) << where;
}

class IndicatorEdgeTest : public ::testing::TestWithParam<EdgeFixture> {
protected:
    KLineList bars = GetParam().make();
    std::string at(qsizetype i) const { return std::string(GetParam().name) + " at bar " + std::to_string(i); }
};

TEST_P(IndicatorEdgeTest, VwapHasNoValueWithoutVolume)
{
    const IndicatorSeries vwap = IndicatorMath::vwap(candleSpan(bars), kPeriod);
    for (qsizetype i = 0; i < bars.size(); ++i) {
        long double priceVolume = 0;
        long double volume = 0;
        for (qsizetype j = std::max<qsizetype>(0, i - kPeriod + 1); j <= i; ++j) {
            priceVolume += typical(bars.at(j)) * bars.at(j).volume;
            volume += bars.at(j).volume;
        }
        if (volume == 0) {
            EXPECT_FALSE(vwap.at(i).has_value()) << at(i) << ": " << *vwap.at(i);
            continue;
        }
        ASSERT_TRUE(vwap.at(i).has_value()) << at(i);
        expectClose(*vwap.at(i), priceVolume / volume, bars.at(i).close, at(i));
    }
}

TEST_P(IndicatorEdgeTest, MfiIsFiftyWithoutMoneyFlow)
{
    const IndicatorSeries mfi = IndicatorMath::mfi(candleSpan(bars), kPeriod);
    for (qsizetype i = kPeriod; i < bars.size(); ++i) {
        long double up = 0;
        long double down = 0;
        for (qsizetype j = i - kPeriod + 1; j <= i; ++j) {
            // The direction is decided on the typical prices as doubles.
            const double tp = (bars.at(j).high + bars.at(j).low + bars.at(j).close) / 3;
            const double previous = (bars.at(j - 1).high + bars.at(j - 1).low + bars.at(j - 1).close) / 3;
            const long double flow = (long double)tp * bars.at(j).volume;
            if (tp > previous)
                up += flow;
            else if (tp < previous)
                down += flow;
        }
        ASSERT_TRUE(mfi.at(i).has_value()) << at(i);
        if (up + down == 0)
            EXPECT_EQ(*mfi.at(i), 50.0) << at(i);
        else
            expectClose(*mfi.at(i), up * 100 / (up + down), 100, at(i));
    }
}

TEST_P(IndicatorEdgeTest, CciIsZeroWithoutDeviation)
{
    const IndicatorSeries cci = IndicatorMath::cci(candleSpan(bars), kPeriod);
    for (qsizetype i = kPeriod - 1; i < bars.size(); ++i) {
        bool flat = true;
        long double sum = 0;
        for (qsizetype j = i - kPeriod + 1; j <= i; ++j) {
            flat = flat && bars.at(j).high == bars.at(i).high && bars.at(j).low == bars.at(i).low
                   && bars.at(j).close == bars.at(i).close;
            sum += typical(bars.at(j));
        }
        ASSERT_TRUE(cci.at(i).has_value()) << at(i);
        if (flat) {
            EXPECT_EQ(*cci.at(i), 0.0) << at(i);
            continue;
        }
        const long double mean = sum / kPeriod;
        long double deviation = 0;
        for (qsizetype j = i - kPeriod + 1; j <= i; ++j)
            deviation += std::abs(typical(bars.at(j)) - mean);
        deviation /= kPeriod;
        expectClose(*cci.at(i), (typical(bars.at(i)) - mean) / (0.015L * deviation), 100, at(i));
    }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, IndicatorEdgeTest, ::testing::ValuesIn(kFixtures), [](const auto &info) {
    std::string name = info.param.name;
    for (char &c : name)
        c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return name;
});

} // namespace
