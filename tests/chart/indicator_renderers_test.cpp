// Renderers: cache invalidation, settings normalisation, badges, bounds and
// crosshair values; the factory, instances and controller.
#include "chart/src/indicators/atr_indicator_renderer.h"
#include "chart/src/indicators/boll_indicator_renderer.h"
#include "chart/src/indicators/cci_indicator_renderer.h"
#include "chart/src/indicators/donchian_indicator_renderer.h"
#include "chart/src/indicators/ema_indicator_renderer.h"
#include "chart/src/indicators/indicator_controller.h"
#include "chart/src/indicators/indicator_factory.h"
#include "chart/src/indicators/indicator_format.h"
#include "chart/src/indicators/kdj_indicator_renderer.h"
#include "chart/src/indicators/ma_indicator_renderer.h"
#include "chart/src/indicators/macd_indicator_renderer.h"
#include "chart/src/indicators/mfi_indicator_renderer.h"
#include "chart/src/indicators/obv_indicator_renderer.h"
#include "chart/src/indicators/rsi_indicator_renderer.h"
#include "chart/src/indicators/sar_indicator_renderer.h"
#include "chart/src/indicators/super_trend_indicator_renderer.h"
#include "chart/src/indicators/volume_indicator_renderer.h"
#include "chart/src/indicators/vwap_indicator_renderer.h"
#include "tests/chart/indicator_test_support.h"

#include <cmath>
#include <iomanip>
#include <limits>

// Readable badges in assertion messages.
void PrintTo(const IndicatorBadgeValue &badge, std::ostream *os)
{
    *os << '"' << badge.text.toStdString() << '"';
    if (badge.color)
        *os << " #" << std::hex << *badge.color;
}

namespace {

constexpr QRgb kHidden = 0x73000000; // alpha of opacity 0.45

QRgb hidden(QRgb color)
{
    return (color & 0x00FFFFFF) | kHidden;
}

// ---- factory, instances, controller ----

struct FactoryCase {
    const char *key;
    const char *className;
    const char *instanceName;
    bool isMain;
};

class FactoryTest : public ::testing::TestWithParam<FactoryCase> {};

TEST_P(FactoryTest, MakesTheRendererOfTheKey)
{
    const IndicatorCreation created = IndicatorFactory::createIndicator(QString::fromLatin1(GetParam().key));
    ASSERT_TRUE(created) << created.error.toStdString();
    EXPECT_EQ(created.renderer->className(), QString::fromLatin1(GetParam().className));
    EXPECT_EQ(created.renderer->isMain(), GetParam().isMain);
    EXPECT_EQ(created.renderer->paneHeight(), GetParam().isMain ? 0 : 80);
    const auto instance = IndicatorInstance::fromRenderer(created.renderer);
    EXPECT_EQ(instance->name(), QString::fromLatin1(GetParam().instanceName));
    EXPECT_TRUE(instance->id().startsWith(instance->name() + u'_'));
    EXPECT_EQ(instance->height, created.renderer->paneHeight());
}

INSTANTIATE_TEST_SUITE_P(
    Keys, FactoryTest,
    ::testing::Values(FactoryCase{"MACD", "MACDRenderer", "MACD", false}, FactoryCase{"MA", "MARenderer", "MA", true},
                      FactoryCase{"RSI", "RSIRenderer", "RSI", false},
                      FactoryCase{"BOLL", "BollRenderer", "Boll", true}, FactoryCase{"EMA", "EMARenderer", "EMA", true},
                      FactoryCase{"WMA", "WMARenderer", "WMA", true}, FactoryCase{"VWAP", "VWAPRenderer", "VWAP", true},
                      FactoryCase{"SuperTrend", "SuperTrendRenderer", "SuperTrend", true},
                      FactoryCase{"SAR", "SARRenderer", "SAR", true}, FactoryCase{"ATR", "ATRRenderer", "ATR", false},
                      FactoryCase{"CCI", "CCIRenderer", "CCI", false},
                      FactoryCase{"DonChian", "DonChianRenderer", "DonChian", true},
                      FactoryCase{"KDJ", "KDJRenderer", "KDJ", false}, FactoryCase{"MFI", "MFIRenderer", "MFI", false},
                      FactoryCase{"OBV", "OBVRenderer", "OBV", false},
                      FactoryCase{"Volume", "VolumeRenderer", "VOL", false},
                      FactoryCase{"VOL", "VolumeRenderer", "VOL", false},
                      FactoryCase{"Volume Profile", "VolumeProfileRenderer", "VPVR", true},
                      FactoryCase{"VPVR", "VolumeProfileRenderer", "VPVR", true},
                      FactoryCase{"Market Profile", "MarketProfileRenderer", "Market Profile", true},
                      FactoryCase{"TPO", "MarketProfileRenderer", "Market Profile", true}),
    [](const auto &info) {
        QString name = QString::fromLatin1(info.param.key);
        return name.remove(u' ').toStdString();
    });

TEST(IndicatorFactoryTest, UnknownKeyIsAnErrorNotAnException)
{
    for (const QString &key : {QStringLiteral("vol"), QStringLiteral(""), QStringLiteral("Boll")}) {
        const IndicatorCreation created = IndicatorFactory::createIndicator(key);
        EXPECT_FALSE(created);
        EXPECT_EQ(created.error, QStringLiteral("Unknown indicator: ") + key);
    }
}

TEST(IndicatorFactoryTest, StyledRenderersTakeTheDefaultStyleColours)
{
    const auto macd = std::dynamic_pointer_cast<MACDRenderer>(IndicatorFactory::createIndicator("MACD").renderer);
    ASSERT_TRUE(macd);
    EXPECT_EQ(macd->upColor, 0xFF34CE81u);
    EXPECT_EQ(macd->downColor, 0xFFE02D2Du);
}

class ControllerTest : public ::testing::Test {
protected:
    IndicatorInstancePtr make(bool main)
    {
        const auto renderer = IndicatorFactory::createIndicator(main ? "MA" : "RSI").renderer;
        return IndicatorInstance::fromRenderer(renderer);
    }
    void SetUp() override
    {
        controller.addListener([this] { ++notifications; });
    }

    IndicatorController controller;
    int notifications = 0;
};

TEST_F(ControllerTest, MoveUpSkipsMainInstances)
{
    const auto a = make(false), m = make(true), b = make(false);
    IndicatorController list({a, m, b});
    list.moveUp(b);
    EXPECT_EQ(list.items(), (QList<IndicatorInstancePtr>{b, a, m}));
    IndicatorController first({m, a});
    first.moveUp(a);
    EXPECT_EQ(first.items(), (QList<IndicatorInstancePtr>{m, a}));
}

TEST_F(ControllerTest, MaximiseOnePaneAtATime)
{
    const auto a = make(false), b = make(false);
    IndicatorController list({a, b});
    list.toggleMaximized(a);
    list.toggleMaximized(b);
    EXPECT_FALSE(a->maximized);
    EXPECT_TRUE(b->maximized);
    list.toggleMaximized(b);
    EXPECT_FALSE(b->maximized);
}

TEST_F(ControllerTest, PaneHeightIsClampedAndNotifiesOnlyOnChange)
{
    const auto pane = make(false);
    IndicatorController list({pane});
    int changes = 0;
    list.addListener([&] { ++changes; });
    list.adjustPaneHeight(pane, -1000);
    EXPECT_EQ(pane->height, 30);
    list.adjustPaneHeight(pane, -5);
    EXPECT_EQ(changes, 1);
    list.adjustPaneHeight(pane, 1000);
    EXPECT_EQ(pane->height, 600);
    list.adjustPaneHeight(make(true), 10);
    EXPECT_EQ(changes, 2);
}

TEST_F(ControllerTest, RemoveAndToggleNotifyEvenForForeignInstances)
{
    const auto pane = make(false);
    controller.remove(pane);
    controller.toggleVisible(pane);
    EXPECT_FALSE(pane->visible);
    EXPECT_EQ(notifications, 2);
    controller.toggleVisible(nullptr);
    controller.moveUp(nullptr);
    EXPECT_EQ(notifications, 2);
}

// ---- cache ----

TEST(IndicatorCacheTest, AChangeOfAnyCandleRecomputes)
{
    MARenderer ma;
    ma.setLines({{3}, {}, {true}, {}});
    KLineList bars = closes({1, 2, 3, 4});
    ma.updateData(bars);
    EXPECT_EQ(ma.series().at(0).at(3), 3);
    bars[1] = closes({5}).first(); // a middle candle, same length, same last candle
    ma.updateData(bars);
    EXPECT_EQ(ma.series().at(0).at(3), 4);
}

TEST(IndicatorCacheTest, TheHeldListSurvivesItsOwner)
{
    VWAPRenderer vwap;
    {
        const KLineList owner = candles({{10, 12, 8, 10, 1}, {12, 15, 9, 12, 3}});
        vwap.mainBadges(owner, 1, true, 2);
    }
    // The owner's list is gone; the renderer still answers from its own share.
    EXPECT_EQ(vwap.valuesAt(1).first().value, 12); // 11.5 at the close's 0 decimals
}

TEST(IndicatorCacheTest, ParametersAndMarkDirtyRecompute)
{
    KDJRenderer kdj;
    const KLineList bars = candles({{10, 12, 8, 11, 1}});
    kdj.updateData(bars);
    const double k = *kdj.series().k.at(0);
    kdj.ma1 = 1;
    kdj.updateData(bars);
    EXPECT_NE(*kdj.series().k.at(0), k);
    EXPECT_EQ(*kdj.series().k.at(0), 75);
}

TEST(IndicatorCacheTest, AnEmptyListLeavesNoStaleSeries)
{
    CCIRenderer cci;
    cci.period = 2;
    cci.updateData(closes({1, 2, 3}));
    ASSERT_TRUE(cci.boundsForRange(0, 3));
    cci.updateData({});
    EXPECT_FALSE(cci.boundsForRange(0, 3));
}

// ---- settings normalisation ----

TEST(IndicatorSettingsTest, SlotListsFollowThePeriodsOnWrite)
{
    MARenderer ma;
    QList<int> periods(12, 5);
    ma.setLines({periods, {}, {true}, {}});
    const IndicatorLineSettings &lines = ma.lines();
    EXPECT_EQ(lines.enabled.size(), 12);
    EXPECT_TRUE(lines.enabled.at(0));
    EXPECT_FALSE(lines.enabled.at(11));
    EXPECT_EQ(lines.sources, QList<PriceSource>(12, PriceSource::close));
    EXPECT_EQ(lines.colors.size(), 12);
    EXPECT_EQ(lines.colors.at(10), MARenderer::defaultColors().at(0));
    ma.setLines({{}, {}, {}, {}});
    EXPECT_EQ(ma.lines().periods, MARenderer::defaultPeriods());
}

TEST(IndicatorSettingsTest, FourthRsiLineRepeatsTheFirstColour)
{
    RSIRenderer rsi;
    rsi.setLines({{2, 3, 4, 5}, {1, 2, 3}, {true, true, true, true}, {}});
    rsi.updateData(closes({1, 2, 3, 2, 3, 4}));
    const QList<IndicatorValueRow> rows = rsi.valuesAt(5);
    ASSERT_EQ(rows.size(), 4);
    EXPECT_EQ(rows.at(3).color, 1u);
}

TEST(IndicatorSettingsTest, DefaultGettersAreFreshLists)
{
    QList<int> periods = EMARenderer::defaultPeriods();
    periods[0] = 99;
    EXPECT_EQ(EMARenderer::defaultPeriods().first(), 7);
    EXPECT_EQ(EMARenderer().lines().periods, (QList<int>{7, 25, 99, 0, 0, 0, 0, 0, 0, 0}));
}

// ---- badges ----

TEST(IndicatorBadgeTest, MovingAverageRoundsToTheSourceDecimalsThenFormats)
{
    MARenderer ma;
    ma.setLines({{2, 0}, {0xFFFFEB3B}, {true, true}, {}});
    const KLineList bars = closes({42015.974, 42016.5});
    EXPECT_EQ(ma.mainBadges(bars, 1, true, 2),
              (QList<IndicatorBadgeValue>{{"(2) 42,016.20", 0xFFFFEB3B}, {"(0) --", 0xFFFFEB3B}}));
    EXPECT_EQ(ma.mainBadges(bars, 1, false, 2).first().color, hidden(0xFFFFEB3B));
    EXPECT_EQ(ma.mainBadges(bars, 5, true, 2).first().text, "(2) --");
    EXPECT_TRUE(ma.mainBadges({}, 0, true, 2).isEmpty());
}

TEST(IndicatorBadgeTest, VolumeAveragesInCompactNotation)
{
    VolumeRenderer volume;
    const KLineList bars = closes({1, 1, 1}, {1'000'000, 1'460'000, 1'234'567});
    EXPECT_EQ(volume.paneBadges(bars, 1, true, 2),
              (QList<IndicatorBadgeValue>{{"(7) --", 0xFFFF9800}, {"(14) --", 0xFF2196F3}}));
    volume.maPeriods = {2};
    volume.markDirty();
    EXPECT_EQ(volume.paneBadges(bars, 2, false, 2), (QList<IndicatorBadgeValue>{{"(2) 1.35M", hidden(0xFFFF9800)}}));
}

TEST(IndicatorBadgeTest, FormatVolumeValue)
{
    const QList<std::pair<double, QString>> cases =
        {{999, "999"}, {1000, "1.00K"}, {1'234'567, "1.23M"}, {2.5e9, "2.50B"}, {999'999.999, "1000.00K"}, {0.4, "0"},
         {0, "0"},     {-5, "-5"}};
    for (const auto &[value, text] : cases)
        EXPECT_EQ(VolumeRenderer::formatVolumeValue(value), text) << value;
}

TEST(IndicatorBadgeTest, FixedTextsNeverShowNegativeZero)
{
    EXPECT_EQ(IndicatorFormat::fixed(-0.001, 2), "0.00");
    EXPECT_EQ(IndicatorFormat::fixed(-0.006, 2), "-0.01");
    EXPECT_EQ(IndicatorFormat::fixed(-0.4, 0), "0");
    EXPECT_EQ(IndicatorFormat::fixed(12.3456, 2), "12.35");
}

// The nearest double to the value rounded in decimal, halves away from zero;
// a value whose binary form lies just under a half rounds down, also when
// scaling it lands on the half.
TEST(IndicatorBadgeTest, RoundingKeepsTheDecimalDigitsTheBadgeShows)
{
    struct Case {
        double value;
        int decimals;
        double rounded;
    };
    const double inf = std::numeric_limits<double>::infinity();
    const QList<Case> cases = {
        // Exact halves.
        {0.125, 2, 0.13},
        {-0.125, 2, -0.13},
        {2.5, 0, 3},
        {-2.5, 0, -3},
        {0.5, 0, 1},
        // Just under a half in binary.
        {1.005, 2, 1.0},
        {0.285, 2, 0.28},
        {0.49999999999999994, 0, 0},
        {0.49999999999999994, 2, 0.5},
        // Scaled, these land on a half the exact value lies under.
        {1800.685, 2, 1800.68},
        {63.82295, 4, 63.8229},
        {0.015921675, 8, 0.01592167},
        // Large values.
        {123456789012.345678, 2, 123456789012.35},
        {987654321.987654321, 6, 987654321.987654},
        {1e15 + 0.125, 2, 1e15 + 0.125},
        {1e300, 4, 1e300},
        // Negative and many decimals.
        {-1.23456789, 6, -1.234568},
        {-1.23456789, 4, -1.2346},
        {1.2345678901234567, 15, 1.234567890123457},
        {5e-20, 15, 0},
        {5e-20, 20, 5e-20},
        // Zero and what rounds to it: the sign a text "-0.00" reads back with.
        {-0.001, 2, -0.0},
        {-0.0, 2, 0.0},
        {inf, 2, inf},
        {-inf, 2, -inf},
    };
    for (const Case &c : cases) {
        const double got = IndicatorFormat::roundTo(c.value, c.decimals);
        EXPECT_EQ(got, c.rounded) << std::setprecision(17) << c.value << " to " << c.decimals;
        EXPECT_EQ(std::signbit(got), std::signbit(c.rounded)) << c.value << " to " << c.decimals;
    }
    EXPECT_TRUE(std::isnan(IndicatorFormat::roundTo(std::nan(""), 2)));
    EXPECT_FALSE(IndicatorFormat::roundTo(std::optional<double>(), 2));
}

TEST(IndicatorBadgeTest, OpacityReplacesTheAlpha)
{
    const QList<std::pair<double, int>> cases = {{0.1, 0x1A}, {0.12, 0x1F}, {0.3, 0x4D}, {0.45, 0x73},
                                                 {0.5, 0x80}, {0.8, 0xCC},  {0.9, 0xE6}, {1.0, 0xFF}};
    for (const auto &[opacity, alpha] : cases)
        EXPECT_EQ(qAlpha(IndicatorFormat::withOpacity(0x10FF5714, opacity)), alpha) << opacity;
    EXPECT_EQ(IndicatorFormat::withOpacity(0x10FF5714, 1.0) & 0xFFFFFF, 0xFF5714u);
}

TEST(IndicatorBadgeTest, EnvelopeRowsUpMiddleDown)
{
    BollRenderer boll;
    const KLineList bars = closes({10, 12});
    EXPECT_EQ(boll.mainBadges(bars, 1, true, 2), (QList<IndicatorBadgeValue>{{"UP 13.00", 0xFFFF5714},
                                                                             {"MB 11.00", 0xFFFFEB3B},
                                                                             {"DN 9.00", 0xFFFF5714}}));
    EXPECT_TRUE(boll.mainBadges(bars, 2, true, 2).isEmpty());
    DonChianRenderer donchian;
    const KLineList one = candles({{10, 12.6, 8, 10.5, 1}});
    EXPECT_EQ(donchian.mainBadges(one, 0, false, 1), (QList<IndicatorBadgeValue>{{"UP 12.6", hidden(0xFFF44336)},
                                                                                 {"MB 10.3", hidden(0xFFFFEB3B)},
                                                                                 {"DN 8.0", hidden(0xFF4CAF50)}}));
}

TEST(IndicatorBadgeTest, SuperTrendLabelAndTrendColour)
{
    SuperTrendRenderer trend;
    const KLineList bars = candles(
        {{10, 11, 9, 10, 1}, {10, 10.5, 9.5, 9.8, 1}, {9.8, 9, 7, 7.5, 1}, {7.5, 13, 11, 12.9, 1}});
    EXPECT_EQ(trend.mainBadges(bars, 0, true, 2).first().text, "(10,3.0) 4.00");
    trend.period = 1;
    trend.multiplier = 1;
    trend.markDirty();
    EXPECT_EQ(trend.mainBadges(bars, 2, true, 2), (QList<IndicatorBadgeValue>{{"(1,1.0) 10.80", 0xFFF44336}}));
    EXPECT_EQ(trend.mainBadges(bars, 9, false, 2), (QList<IndicatorBadgeValue>{{"(1,1.0) --", hidden(0xFF4CAF50)}}));
    trend.multiplier = 2.5;
    EXPECT_EQ(trend.mainBadges(bars, 9, true, 2).first().text, "(1,2.5) --");
}

TEST(IndicatorBadgeTest, SarValueWithoutLabel)
{
    SARRenderer sar;
    const KLineList bars = candles({{10, 11, 9, 10, 1}, {10, 12, 10, 11, 1}});
    EXPECT_EQ(sar.mainBadges(bars, 1, true, 2), (QList<IndicatorBadgeValue>{{"9.00", 0xFFFF9800}}));
    EXPECT_EQ(sar.mainBadges(bars.mid(0, 1), 0, true, 2), (QList<IndicatorBadgeValue>{{"--", 0xFFFF9800}}));
}

TEST(IndicatorBadgeTest, VwapKeepsItsLabelOutsideTheSeries)
{
    VWAPRenderer vwap;
    const KLineList bars = candles({{10, 12, 8, 10, 1}, {12, 15, 9, 12, 3}});
    // 11.5 is first rounded to the close's decimals.
    EXPECT_EQ(vwap.mainBadges(bars, 1, true, 2), (QList<IndicatorBadgeValue>{{"(14) 12.00", 0xFFFF9800}}));
    EXPECT_EQ(vwap.mainBadges(bars, 7, true, 2), (QList<IndicatorBadgeValue>{{"(14) --", 0xFFFF9800}}));
}

TEST(IndicatorBadgeTest, MacdParameterBadgeThenLines)
{
    MACDRenderer macd;
    QList<double> values;
    for (int i = 0; i < 40; ++i)
        values.append(100 + i % 7);
    const KLineList bars = closes(values);
    EXPECT_EQ(macd.paneBadges(bars, 10, false, 2), (QList<IndicatorBadgeValue>{{"(12,26,9)", std::nullopt},
                                                                               {"--", hidden(0xFF2196F3)},
                                                                               {"--", hidden(0xFFFF9800)}}));
    const QList<IndicatorBadgeValue> full = macd.paneBadges(bars, 39, true, 2);
    ASSERT_EQ(full.size(), 4);
    const MACDPoint point = *macd.valuesAt(39, bars);
    EXPECT_EQ(full.at(3).color, *point.macd >= 0 ? 0xFF34CE81u : 0xFFE02D2Du);
    // Closes without decimals round every value to a whole number.
    EXPECT_EQ(*point.dif, std::round(*point.dif));
}

TEST(IndicatorBadgeTest, KdjTwoDecimalLines)
{
    KDJRenderer kdj;
    kdj.showD = false;
    const KLineList bars = candles({{10, 12, 8, 11, 1}});
    EXPECT_EQ(kdj.paneBadges(bars, 0, true, 5),
              (QList<IndicatorBadgeValue>{{"K 58.33", 0xFFFFEB3B}, {"J 69.44", 0xFFFF9800}}));
    EXPECT_TRUE(kdj.paneBadges(bars, 1, true, 5).isEmpty());
}

TEST(IndicatorBadgeTest, RsiRowsRoundToTheCloseDecimals)
{
    RSIRenderer rsi;
    rsi.setLines({{2, 6}, {}, {true, true}, {}});
    const KLineList bars = closes({1, 2, 3, 2, 3});
    EXPECT_EQ(rsi.paneBadges(bars, 3, true, 2),
              (QList<IndicatorBadgeValue>{{"(2) 50.00", 0xFFFFEB3B}, {"(6) --", 0xFF00BCD4}}));
    const KLineList fine = closes({0.0123, 0.0124, 0.0126, 0.0124, 0.0125});
    const auto badges = rsi.paneBadges(fine, 4, true, 2);
    EXPECT_EQ(badges.at(1).text, "(6) 66.6667"); // 4 decimals, as the close has
}

TEST(IndicatorBadgeTest, CciAtrAndObvTexts)
{
    CCIRenderer cci;
    cci.period = 3;
    const KLineList rising = closes({1, 2, 3, 4});
    EXPECT_EQ(cci.paneBadges(rising, 3, true, 0), (QList<IndicatorBadgeValue>{{"(3) 100.00", 0xFFFF9800}}));
    EXPECT_EQ(cci.paneBadges(rising, 1, true, 0), (QList<IndicatorBadgeValue>{{" --", 0xFFFF9800}}));

    ATRRenderer atr;
    atr.period = 3;
    const KLineList ranges = candles(
        {{100, 101, 99, 100, 1}, {100, 102, 98, 100, 1}, {100, 103, 97, 100, 1}, {100, 104, 96, 100, 1}});
    EXPECT_EQ(atr.paneBadges(ranges, 3, true, 2), (QList<IndicatorBadgeValue>{{"(3) 5.33", 0xFFFF9800}}));
    EXPECT_EQ(atr.paneBadges(ranges, 0, true, 2), (QList<IndicatorBadgeValue>{{" --", std::nullopt}}));

    OBVRenderer obv;
    obv.showMA = true;
    obv.maPeriod = 2;
    const KLineList bars = closes({10, 11, 11, 10.5}, {5, 6, 7, 8});
    EXPECT_EQ(obv.paneBadges(bars, 0, true, 5), (QList<IndicatorBadgeValue>{{"0.00", 0xFF00BCD4}}));
    EXPECT_EQ(obv.paneBadges(bars, 3, false, 5),
              (QList<IndicatorBadgeValue>{{"-2.00", hidden(0xFF00BCD4)}, {"MA 2.00", hidden(0xFFFF9800)}}));
}

// ---- ranges and crosshair values ----

TEST(IndicatorBoundsTest, PaneRanges)
{
    KDJRenderer kdj;
    kdj.updateData(candles({{10, 12, 8, 11, 1}}));
    EXPECT_EQ(kdj.boundsForRange(0, 1), (ChartBounds{100, 0}));

    CCIRenderer cci;
    cci.period = 2;
    cci.updateData(closes({2, 2, 2}));
    EXPECT_EQ(cci.boundsForRange(0, 3), (ChartBounds{1, -1}));
    cci.updateData(closes({2, 2}).mid(0, 1));
    EXPECT_FALSE(cci.boundsForRange(0, 1));

    OBVRenderer obv;
    obv.updateData(closes({1, 2, 1.5}, {100, 100, 100}));
    EXPECT_EQ(obv.boundsForRange(0, 3), (ChartBounds{105, -5}));

    ATRRenderer atr;
    atr.period = 2;
    atr.updateData(candles({{100, 101, 99, 100, 1}, {100, 101, 99, 100, 1}, {100, 101, 99, 100, 1}}));
    EXPECT_EQ(atr.boundsForRange(0, 3), (ChartBounds{3, 1}));

    MACDRenderer macd;
    macd.updateData(closes(QList<double>(25, 1.0)));
    EXPECT_FALSE(macd.boundsForRange(0, 25));

    RSIRenderer rsi;
    EXPECT_EQ(rsi.computeBounds({}), (ChartBounds{100, 0}));
}

TEST(IndicatorBoundsTest, PaneBoundsAsksTheWayTheRendererSays)
{
    KDJRenderer kdj;
    const KLineList bars = candles({{10, 12, 8, 11, 1}, {10, 20, 8, 20, 1}, {20, 30, 20, 30, 1}});
    EXPECT_EQ(kdj.rangeSource(), IndicatorRangeSource::cachedSeries);
    const auto bounds = kdj.paneBounds(bars, 0, 3);
    EXPECT_EQ(bounds, kdj.boundsForRange(0, 3));
    EXPECT_GT(bounds->max, 100); // J leaves the 0 to 100 scale
    MFIRenderer mfi;
    EXPECT_EQ(mfi.paneBounds(bars, 0, 2), (ChartBounds{100, 0}));
    VolumeRenderer volume;
    EXPECT_FALSE(volume.paneBounds(bars, 0, 2));
}

TEST(IndicatorCrosshairTest, ValueAtThePointerHeight)
{
    RSIRenderer rsi;
    const QRectF pane(0, 100, 300, 50);
    EXPECT_EQ(rsi.crosshairValue(5, {100, 0}, pane, 100)->text, "100.00");
    EXPECT_EQ(rsi.crosshairValue(5, {100, 0}, pane, 400)->text, "0.00");
    MACDRenderer macd;
    EXPECT_EQ(macd.crosshairValue(3, {2, -2}, pane, 137.5)->text, "-1.000");
    EXPECT_FALSE(macd.crosshairValue(3, {2, -2}, QRectF(0, 0, 10, 0), 0));
    EXPECT_FALSE(KDJRenderer().crosshairValue(2, {1, 0}, pane, 120));
}

} // namespace
