#include "tests/chart/chart_test_support.h"

#include "chart/src/core/chart_coordinate_mapper.h"
#include "chart/src/core/chart_refresh_scheduler.h"
#include "chart/src/core/lumtra_chart_controller.h"
#include "chart/src/kline_style/lumtra_chart_style.h"
#include "chart/src/visuals/lumtra_visual_controller.h"

#include <gtest/gtest.h>

namespace {

struct PaneSpec {
    double height;
    bool visible = true;
    bool volume = false;
    bool maximized = false;
};

struct LayoutCase {
    const char *name;
    double viewHeight;
    QList<PaneSpec> panes;
    int scenePanes;
    QRectF expectedMain;
    QList<QRectF> expectedHeaders;
    QList<QRectF> expectedPanes;
    double expectedChartBottom;
};

constexpr double kWidth = 400;

QRectF row(double top, double bottom)
{
    return QRectF(QPointF(0, top), QPointF(kWidth, bottom));
}

LumtraVisualScenePtr sceneWithIndicatorPanes(int count)
{
    auto scene = std::make_shared<LumtraVisualScene>();
    LumtraVisualLayer layer;
    for (int i = 0; i < count; ++i) {
        auto plot = std::make_shared<LumtraVisualPlotNode>();
        plot->pane = LumtraVisualPaneTarget::indicator(i);
        layer.nodes.append(plot);
    }
    scene->layers.append(layer);
    return scene;
}

class PaneLayoutTest : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(PaneLayoutTest, LaysOutMainPaneAndIndicatorPanes)
{
    const LayoutCase &c = GetParam();
    LumtraChartController controller;
    LumtraChartStyle style;
    LumtraVisualController visuals;
    if (c.scenePanes > 0)
        visuals.setScene(sceneWithIndicatorPanes(c.scenePanes));
    QList<IndicatorInstancePtr> instances;
    for (const PaneSpec &pane : c.panes) {
        auto instance = IndicatorInstance::fromRenderer(
            std::make_shared<FakeIndicatorRenderer>(false, pane.height, pane.volume));
        instance->visible = pane.visible;
        instance->maximized = pane.maximized;
        instances.append(instance);
    }
    const KLineList bars;
    ChartCoordinateMapper mapper(QSizeF(kWidth, c.viewHeight), controller, bars, instances, {}, std::nullopt, style,
                                 visuals);
    EXPECT_EQ(mapper.mainRect(), c.expectedMain);
    EXPECT_EQ(mapper.paneHeaderRects(), c.expectedHeaders);
    EXPECT_EQ(mapper.paneRects(), c.expectedPanes);
    EXPECT_DOUBLE_EQ(mapper.chartRect().bottom(), c.expectedChartBottom);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PaneLayoutTest,
    ::testing::Values(
        LayoutCase{"NoPane", 300, {}, 0, row(0, 280), {}, {}, 280},
        LayoutCase{"OnePane", 300, {{120}}, 0, row(0, 156), {row(156, 160)}, {row(172, 268)}, 280},
        LayoutCase{
            "VolumePaneHasNoPadding", 300, {{120, true, true}}, 0, row(0, 156), {row(156, 160)}, {row(160, 280)}, 280},
        LayoutCase{"PanesShrinkInProportion",
                   300,
                   {{150}, {150}},
                   0,
                   row(0, 80),
                   {row(80, 84), row(180, 184)},
                   {row(93.6, 170.4), row(193.6, 270.4)},
                   280},
        LayoutCase{"TinyContentGivesAllToMain",
                   80,
                   {{120}, {50}},
                   0,
                   row(0, 60),
                   {row(60, 60), row(60, 60)},
                   {row(60, 60), row(60, 60)},
                   60},
        LayoutCase{
            "HiddenPaneKeepsItsHeader", 300, {{120, false}}, 0, row(0, 276), {row(276, 280)}, {row(280, 280)}, 280},
        LayoutCase{"MaximizedPaneCoversContent",
                   300,
                   {{120}, {120, true, false, true}},
                   0,
                   row(0, 280),
                   {row(0, 0), row(0, 4)},
                   {row(0, 0), row(31.6, 252.4)},
                   280},
        LayoutCase{"SceneOnlyPanes",
                   600,
                   {},
                   2,
                   row(0, 292),
                   {row(292, 296), row(436, 440)},
                   {row(310, 422), row(454, 566)},
                   292}),
    [](const auto &info) { return std::string(info.param.name); });

class MapperTest : public ::testing::Test {
protected:
    ChartCoordinateMapper mapper(std::optional<ChartBounds> override = std::nullopt) const
    {
        return ChartCoordinateMapper(QSizeF(kWidth, 300), controller, bars, {}, {}, override, *style, visuals);
    }

    LumtraChartController controller;
    std::shared_ptr<LumtraChartStyle> style = std::make_shared<LumtraChartStyle>();
    LumtraVisualController visuals;
    KLineList bars;
};

struct BoundsCase {
    const char *name;
    QList<std::pair<double, double>> lowHigh;
    std::optional<ChartBounds> override;
    ChartBounds expected;
};

class PriceBoundsTest : public MapperTest, public ::testing::WithParamInterface<BoundsCase> {};

TEST_P(PriceBoundsTest, PadsVisibleRange)
{
    bars = makeBars(GetParam().lowHigh);
    const ChartBounds bounds = mapper(GetParam().override).getVisiblePriceBounds();
    EXPECT_NEAR(bounds.max, GetParam().expected.max, 1e-9);
    EXPECT_NEAR(bounds.min, GetParam().expected.min, 1e-9);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PriceBoundsTest,
    ::testing::Values(BoundsCase{"Range", {{90, 100}, {95, 110}}, std::nullopt, {111.6, 88.4}},
                      BoundsCase{"Flat", {{100, 100}, {100, 100}}, std::nullopt, {102, 98}},
                      BoundsCase{"Zero", {{0, 0}}, std::nullopt, {0.02, -0.02}},
                      BoundsCase{"NoBars", {}, std::nullopt, {1, 0}},
                      BoundsCase{"Override", {{90, 100}, {95, 110}}, ChartBounds{130, 95}, {130, 88.4}}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(MapperTest, SceneValuesWidenTheBoundsAndTheCacheNoticesSceneChanges)
{
    bars = makeBars({{90, 100}, {95, 110}});
    const ChartCoordinateMapper m = mapper();
    EXPECT_NEAR(m.getBaseVisiblePriceBounds().max, 111.6, 1e-9);

    auto scene = std::make_shared<LumtraVisualScene>();
    auto plot = std::make_shared<LumtraVisualPlotNode>();
    plot->points = {{LumtraVisualAnchor::atIndex(1), 140, std::nullopt}};
    scene->layers.append({QString(), std::nullopt, true, 0, {plot}});
    visuals.setScene(scene);
    EXPECT_NEAR(m.getBaseVisiblePriceBounds().max, 140 + 50 * 0.08, 1e-9);
}

TEST_F(MapperTest, CacheNoticesNewBarsAndScrolls)
{
    bars = makeBars({{90, 100}, {95, 110}});
    const ChartCoordinateMapper m = mapper();
    EXPECT_NEAR(m.getBaseVisiblePriceBounds().min, 88.4, 1e-9);
    bars.append({80, 200, 80, 200, 1, 120'000});
    EXPECT_NEAR(m.getBaseVisiblePriceBounds().max, 200 + 120 * 0.08, 1e-9);
}

TEST_F(MapperTest, PriceMappingRoundTripsAndClamps)
{
    bars = makeBars({{90, 100}, {95, 110}});
    const ChartCoordinateMapper m = mapper();
    const double top = m.mainRect().top();
    const double bottom = m.mainRect().bottom();
    EXPECT_DOUBLE_EQ(m.priceToScreenY(111.6), top);
    EXPECT_NEAR(m.priceToScreenY(88.4), bottom, 1e-9);
    EXPECT_NEAR(m.screenYToPrice(m.priceToScreenY(100)), 100, 1e-9);
    EXPECT_NEAR(m.screenYToPrice(-50), 111.6, 1e-9);
    EXPECT_GT(m.screenYToPriceUnclamped(-50), 111.6);
    EXPECT_GT(m.priceToScreenY(50), bottom);
}

struct CrosshairCase {
    const char *name;
    double fractionalIndex;
    bool snap;
    int expectedIndex;
};

class CrosshairTargetTest : public MapperTest, public ::testing::WithParamInterface<CrosshairCase> {};

TEST_P(CrosshairTargetTest, PicksTheBarWhoseSlotHoldsThePointer)
{
    bars = makeBars(QList<std::pair<double, double>>(20, {1, 2}));
    const ChartCoordinateMapper m = mapper();
    const QPointF pointer(GetParam().fractionalIndex * controller.barWidth(), 42);
    const ChartCrosshairTarget target = m.resolveCrosshairTarget(pointer, GetParam().snap);
    EXPECT_EQ(target.index, GetParam().expectedIndex);
    EXPECT_EQ(target.snapped, GetParam().snap);
    if (GetParam().snap)
        EXPECT_EQ(target.position, QPointF(m.candleCenterX(target.index), 42));
    else
        EXPECT_EQ(target.position, pointer);
}

INSTANTIATE_TEST_SUITE_P(Cases, CrosshairTargetTest,
                         ::testing::Values(CrosshairCase{"InsideBar", 7.9, true, 7},
                                           CrosshairCase{"LeftOfFirst", -0.3, false, 0},
                                           CrosshairCase{"PastLastBar", 25.2, true, 25}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(MapperTest, CrosshairWithoutBarsHasNoIndex)
{
    const ChartCrosshairTarget target = mapper().resolveCrosshairTarget(QPointF(5, 6), true);
    EXPECT_EQ(target.index, -1);
    EXPECT_EQ(target.position, QPointF(5, 6));
    EXPECT_FALSE(target.snapped);
}

TEST_F(MapperTest, LeftPriceAxisShiftsHorizontalMappings)
{
    LumtraChartStyleOptions options;
    options.priceAxisAlignment = PriceAxisAlignment::left;
    style = std::make_shared<LumtraChartStyle>(options);
    controller.setInitialScrollOffset(12.5);
    const ChartCoordinateMapper m = mapper();
    EXPECT_DOUBLE_EQ(m.indexToScreenX(12.5), 60);
    EXPECT_DOUBLE_EQ(m.screenXToIndex(60), 12.5);
    EXPECT_DOUBLE_EQ(m.candleCenterX(12.5), 64);
}

struct RangeCase {
    const char *name;
    int bars;
    double scrollOffset;
    double width;
    ChartVisibleRange expected;
};

class VisibleRangeTest : public MapperTest, public ::testing::WithParamInterface<RangeCase> {};

TEST_P(VisibleRangeTest, CoversTheViewAndAtLeastTwoBars)
{
    bars = makeBars(QList<std::pair<double, double>>(GetParam().bars, {1, 2}));
    controller.setInitialScrollOffset(GetParam().scrollOffset);
    const ChartVisibleRange range = mapper().calculateVisibleRange(GetParam().width);
    EXPECT_EQ(range.start, GetParam().expected.start);
    EXPECT_EQ(range.end, GetParam().expected.end);
}

INSTANTIATE_TEST_SUITE_P(Cases, VisibleRangeTest,
                         ::testing::Values(RangeCase{"Middle", 100, 10.5, 80, {10, 21}},
                                           RangeCase{"Narrow", 100, 10, 1, {10, 12}},
                                           RangeCase{"PastTheEnd", 100, 150, 80, {98, 100}},
                                           RangeCase{"OneBar", 1, 0, 80, {0, 1}},
                                           RangeCase{"NoBars", 0, 0, 80, {0, 0}}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(MapperTest, DurationForIndexCountUsesTheFirstSpacing)
{
    EXPECT_EQ(mapper().getDurationForIndexCount(5), 0);
    bars = makeBars({{1, 2}, {1, 2}, {1, 2}});
    EXPECT_EQ(mapper().getDurationForIndexCount(5), 300'000);
}

TEST_F(MapperTest, IndicatorRenderersStandInForMissingInstances)
{
    const QList<std::shared_ptr<IndicatorRenderer>> renderers = {std::make_shared<FakeIndicatorRenderer>(true, 0),
                                                                 std::make_shared<FakeIndicatorRenderer>(false, 120)};
    ChartCoordinateMapper m(QSizeF(kWidth, 300), controller, bars, {}, renderers, std::nullopt, *style, visuals);
    ASSERT_EQ(m.paneRects().size(), 1);
    EXPECT_EQ(m.paneRects().first(), row(172, 268));
}

} // namespace
