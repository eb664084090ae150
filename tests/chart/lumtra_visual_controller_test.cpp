#include "tests/chart/chart_test_support.h"

#include "chart/src/visuals/lumtra_visual_controller.h"

#include <gtest/gtest.h>

namespace {

KLineList bars20()
{
    return makeBars(QList<std::pair<double, double>>(20, {1, 2}));
}

template <class Node>
std::shared_ptr<Node> node(const char *id, qint64 zIndex = 0)
{
    auto result = std::make_shared<Node>();
    result->id = QString::fromLatin1(id);
    result->zIndex = zIndex;
    return result;
}

LumtraVisualLayer layer(QList<LumtraVisualNodePtr> nodes, qint64 zIndex = 0, bool visible = true)
{
    return {QString(), std::nullopt, visible, zIndex, std::move(nodes)};
}

LumtraVisualScenePtr scene(QList<LumtraVisualLayer> layers)
{
    auto result = std::make_shared<LumtraVisualScene>();
    result->layers = std::move(layers);
    return result;
}

std::shared_ptr<LumtraVisualPlotNode> plotAt(QList<std::pair<qint64, double>> points)
{
    auto plot = node<LumtraVisualPlotNode>("plot");
    for (const auto &[index, value] : points)
        plot->points.append({LumtraVisualAnchor::atIndex(index), value, std::nullopt});
    return plot;
}

QStringList ids(const QList<LumtraVisualNodePtr> &nodes)
{
    QStringList result;
    for (const auto &n : nodes)
        result.append(n->id);
    return result;
}

class VisualControllerTest : public ::testing::Test {
protected:
    VisualControllerTest()
    {
        controller.addListener([this] { ++notifications; });
    }

    std::optional<ChartBounds> bounds(qint64 start, qint64 end,
                                      const LumtraVisualPaneTarget &pane = LumtraVisualPaneTarget::mainPane()) const
    {
        return controller.boundsForVisibleRange(bars, start, end, pane);
    }

    LumtraVisualController controller;
    KLineList bars = bars20();
    int notifications = 0;
};

TEST_F(VisualControllerTest, SetSceneAlwaysNotifiesAndClearOnlyWhenThereIsSomething)
{
    controller.clear();
    EXPECT_EQ(controller.sceneVersion(), 0);
    EXPECT_EQ(notifications, 0);

    const auto s = scene({layer({})});
    controller.setScene(s);
    controller.setScene(s);
    EXPECT_EQ(controller.sceneVersion(), 2);
    EXPECT_EQ(notifications, 2);

    controller.clear();
    EXPECT_EQ(controller.scene(), LumtraVisualScene::empty());
    EXPECT_EQ(controller.sceneVersion(), 3);
}

TEST_F(VisualControllerTest, PaintOrderIsLayerZThenNodeZThenDocumentOrder)
{
    controller.setScene(scene({layer({node<LumtraVisualPlotNode>("a", -5), node<LumtraVisualPlotNode>("b", 0)}, 5),
                               layer({node<LumtraVisualPlotNode>("c", 9), node<LumtraVisualPlotNode>("d", 9),
                                      node<LumtraVisualPlotNode>("e", 1)},
                                     1)}));
    EXPECT_EQ(ids(controller.sortedVisibleNodes(LumtraVisualRenderLayer::overlay)),
              QStringList({"e", "c", "d", "a", "b"}));
    EXPECT_TRUE(controller.sortedVisibleNodes(LumtraVisualRenderLayer::background).isEmpty());
}

TEST_F(VisualControllerTest, HiddenLayersAndNodesTakeNoPart)
{
    auto hidden = plotAt({{3, 500}});
    hidden->visible = false;
    auto barColor = node<LumtraVisualBarColorNode>("bars");
    LumtraVisualBarStyle body;
    body.bodyColor = 0xFF112233;
    barColor->points.append({LumtraVisualAnchor::atIndex(3), body});
    auto table = node<LumtraVisualTableNode>("table");
    table->pane = LumtraVisualPaneTarget::indicator(4);
    table->layer = LumtraVisualRenderLayer::annotation;
    controller.setScene(scene({layer({plotAt({{3, 10}}), barColor}, 0, false), layer({hidden, table})}));

    EXPECT_FALSE(bounds(0, 20));
    EXPECT_TRUE(controller.buildMainBarStyleMap(bars, 0, 20).isEmpty());
    EXPECT_FALSE(controller.hasCanvasContent());
    EXPECT_EQ(controller.requiredIndicatorPaneCount(), 0);
    EXPECT_TRUE(controller.hasTables());
    EXPECT_EQ(controller.sortedVisibleNodes(LumtraVisualRenderLayer::annotation).size(), 1);
}

TEST_F(VisualControllerTest, RequiredIndicatorPanesCountVisibleCanvasNodes)
{
    auto onTwo = plotAt({});
    onTwo->pane = LumtraVisualPaneTarget::indicator(2);
    auto negative = plotAt({});
    negative->pane = LumtraVisualPaneTarget::indicator(-1);
    auto invisible = plotAt({});
    invisible->pane = LumtraVisualPaneTarget::indicator(7);
    invisible->visible = false;
    auto farAway = plotAt({});
    farAway->pane = LumtraVisualPaneTarget::indicator(1'000'000'000'000);
    controller.setScene(scene({layer({onTwo, negative, invisible, farAway})}));
    EXPECT_EQ(controller.requiredIndicatorPaneCount(), 3);
}

struct BoundsCase {
    const char *name;
    std::function<LumtraVisualNodePtr()> makeNode;
    qint64 start;
    qint64 end;
    std::optional<ChartBounds> expected;
    std::optional<ChartBounds> expectedAuxiliary;
};

class VisualBoundsTest : public VisualControllerTest, public ::testing::WithParamInterface<BoundsCase> {};

TEST_P(VisualBoundsTest, CountsItemsInTheVisibleRange)
{
    controller.setScene(scene({layer({GetParam().makeNode()})}));
    EXPECT_EQ(bounds(GetParam().start, GetParam().end), GetParam().expected);
    EXPECT_EQ(controller.auxiliaryBoundsForPane(bars, GetParam().start, GetParam().end,
                                                LumtraVisualPaneTarget::mainPane()),
              GetParam().expectedAuxiliary);
}

LumtraVisualNodePtr boxFromTo(qint64 left, qint64 right, bool affectsBounds = true)
{
    auto box = node<LumtraVisualBoxNode>("box");
    LumtraVisualBoxItem item;
    item.left = LumtraVisualAnchor::atIndex(left);
    item.right = LumtraVisualAnchor::atIndex(right);
    item.top = 30;
    item.bottom = 20;
    box->boxes.append(item);
    box->affectsBounds = affectsBounds;
    return box;
}

LumtraVisualNodePtr level(double value, bool affectsBounds = true, bool fullWidth = false,
                          std::optional<LumtraVisualAnchor> start = std::nullopt,
                          std::optional<LumtraVisualAnchor> end = std::nullopt)
{
    auto levels = node<LumtraVisualLevelNode>("level");
    LumtraVisualLevelLine line;
    line.value = value;
    line.affectsBounds = affectsBounds;
    line.fullWidth = fullWidth;
    line.start = start;
    line.end = end;
    levels->levels.append(line);
    return levels;
}

LumtraVisualNodePtr segment(qint64 s, double startValue, qint64 e, double endValue)
{
    auto lines = node<LumtraVisualLineNode>("line");
    LumtraVisualLineSegment line;
    line.start = LumtraVisualAnchor::atIndex(s);
    line.end = LumtraVisualAnchor::atIndex(e);
    line.startValue = startValue;
    line.endValue = endValue;
    lines->lines.append(line);
    return lines;
}

LumtraVisualNodePtr textShapes(bool affectsBounds)
{
    auto shapes = node<LumtraVisualTextShapeNode>("shapes");
    LumtraVisualTextShapeItem item;
    item.anchor = LumtraVisualAnchor::atIndex(5);
    item.value = 77;
    shapes->items.append(item);
    shapes->affectsBounds = affectsBounds;
    return shapes;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, VisualBoundsTest,
    ::testing::Values(
        BoundsCase{"PlotAtEndIsOutside",
                   [] {
                       return plotAt({{4, 10}, {8, 99}});
                   },
                   4, 8, ChartBounds{10, 10}, std::nullopt},
        BoundsCase{"BoxOverlapping", [] { return boxFromTo(3, 10); }, 8, 20, ChartBounds{30, 20}, std::nullopt},
        BoundsCase{"BoxBefore", [] { return boxFromTo(3, 7); }, 8, 20, std::nullopt, std::nullopt},
        BoundsCase{"BoxReversed", [] { return boxFromTo(10, 3); }, 8, 20, ChartBounds{30, 20}, std::nullopt},
        BoundsCase{"BoxOutsideScale", [] { return boxFromTo(3, 10, false); }, 8, 20, std::nullopt,
                   ChartBounds{30.8, 19.2}},
        BoundsCase{"SegmentClipped", [] { return segment(0, 10, 10, 20); }, 4, 6, ChartBounds{15, 14}, std::nullopt},
        BoundsCase{"SegmentOnOneBar", [] { return segment(5, 10, 5, 20); }, 4, 6, ChartBounds{20, 20}, std::nullopt},
        BoundsCase{"LevelWithoutAnchors", [] { return level(42); }, 0, 1, ChartBounds{42, 42}, std::nullopt},
        BoundsCase{"LevelAfterRange",
                   [] {
                       return level(42, true, false, LumtraVisualAnchor::atIndex(15), LumtraVisualAnchor::atIndex(18));
                   },
                   0, 10, std::nullopt, std::nullopt},
        BoundsCase{"LevelWithoutEndReachesBack", [] { return level(42, true, false, LumtraVisualAnchor::atIndex(15)); },
                   0, 10, ChartBounds{42, 42}, std::nullopt},
        BoundsCase{"FullWidthLevel", [] { return level(42, true, true, LumtraVisualAnchor::atIndex(15)); }, 0, 10,
                   ChartBounds{42, 42}, std::nullopt},
        BoundsCase{"LevelOutsideScale", [] { return level(100, false); }, 0, 10, std::nullopt, ChartBounds{108, 92}},
        BoundsCase{"SmallLevelOutsideScale", [] { return level(0.5, false); }, 0, 10, std::nullopt,
                   ChartBounds{1.5, -0.5}},
        BoundsCase{"TextShapeOnlyWhenAsked", [] { return textShapes(false); }, 0, 10, std::nullopt, std::nullopt},
        BoundsCase{"TextShapeAffectingBounds", [] { return textShapes(true); }, 0, 10, ChartBounds{77, 77},
                   std::nullopt}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(VisualControllerTest, BoundsBelongToTheQueriedPane)
{
    auto onIndicator = plotAt({{2, 50}});
    onIndicator->pane = LumtraVisualPaneTarget::indicator(0);
    controller.setScene(scene({layer({onIndicator, plotAt({{2, 5}})})}));
    EXPECT_EQ(bounds(0, 10, LumtraVisualPaneTarget::indicator(0)), (ChartBounds{50, 50}));
    EXPECT_EQ(controller.priceBoundsForVisibleRange(bars, 0, 10), (ChartBounds{5, 5}));
    EXPECT_FALSE(bounds(0, 10, LumtraVisualPaneTarget{LumtraVisualPaneKind::indicator, std::nullopt}));
}

TEST_F(VisualControllerTest, BarStylesMergeInPaintOrderOnTheMainPaneOnly)
{
    const auto barColors = [](const char *id, qint64 zIndex, QList<std::pair<qint64, LumtraVisualBarStyle>> points) {
        auto colors = node<LumtraVisualBarColorNode>(id, zIndex);
        for (const auto &[index, style] : points)
            colors->points.append({LumtraVisualAnchor::atIndex(index), style});
        return colors;
    };
    LumtraVisualBarStyle blueBodyWhiteWick;
    blueBodyWhiteWick.bodyColor = 0xFF0000FF;
    blueBodyWhiteWick.wickColor = 0xFFFFFFFF;
    LumtraVisualBarStyle redBody;
    redBody.bodyColor = 0xFFFF0000;
    LumtraVisualBarStyle trend;
    trend.colorMode = LumtraVisualBarColorMode::trend;

    auto onChart = barColors("chart", 0, {{4, trend}});
    onChart->pane = {LumtraVisualPaneKind::chart, std::nullopt};
    // The later node in paint order is applied last, whatever its document position.
    controller.setScene(scene({layer({barColors("late", 1, {{3, redBody}, {25, redBody}}),
                                      barColors("early", 0, {{3, blueBodyWhiteWick}, {9, trend}}), onChart})}));
    const auto styles = controller.buildMainBarStyleMap(bars, 0, 20);
    ASSERT_EQ(styles.size(), 2);
    EXPECT_EQ(styles.value(3).bodyColor, 0xFFFF0000u);
    EXPECT_EQ(styles.value(3).wickColor, 0xFFFFFFFFu);
    EXPECT_EQ(styles.value(9).colorMode, LumtraVisualBarColorMode::trend);
    EXPECT_FALSE(styles.contains(4));
}

} // namespace
