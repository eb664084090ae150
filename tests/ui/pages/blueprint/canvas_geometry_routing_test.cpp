// The canvas's pure parts: hit tests, the one connection curve, the layer
// split, pointer routing over plain event records and the dash-flow ticker.

#include "framework/clock.h"
#include "tests/support/fake_clock.h"
#include "ui/pages/blueprint/blueprint_canvas_geometry.h"
#include "ui/pages/blueprint/blueprint_canvas_routing.h"
#include "ui/pages/blueprint/blueprint_canvas_view.h"
#include "ui/pages/blueprint/blueprint_dash_flow_ticker.h"

#include <gtest/gtest.h>

#include <cmath>

namespace Geo = BlueprintCanvasGeometry;
using namespace BlueprintCanvasRouting;

namespace {

CanvasGroupVisual visual(const QString &id, QRectF rect, bool collapsed = false)
{
    BlueprintCanvasGroup::Options options;
    options.collapsed = collapsed;
    return {BlueprintCanvasGroup(id, id, QStringLiteral("#2F80ED"), {}, options), rect};
}

CanvasConnectionLine line(const QString &id, QPointF from, QPointF to, bool flows = false)
{
    CanvasConnectionLine l{id, from, to, QStringLiteral("a"), QStringLiteral("b"), Qt::white};
    l.dashed = l.animated = flows;
    return l;
}

} // namespace

TEST(CanvasHitTests, RectanglesAreHalfOpenAndTopmostWins)
{
    const QList<CanvasNodeRect> nodes{{QStringLiteral("low"), QRectF(0, 0, 228, 90)},
                                      {QStringLiteral("high"), QRectF(100, 50, 228, 90)}};
    const QSet<QString> all{QStringLiteral("low"), QStringLiteral("high")};
    const struct {
        QPointF p;
        std::optional<QString> hit;
    } rows[] = {
        {{0, 0}, QStringLiteral("low")},     // left and top edges are inside
        {{228, 10}, std::nullopt},           // the right edge is outside
        {{10, 90}, std::nullopt},            // the bottom edge is outside
        {{150, 60}, QStringLiteral("high")}, // the later node is drawn above
        {{327.9, 139.9}, QStringLiteral("high")},
    };
    for (const auto &row : rows)
        EXPECT_EQ(Geo::hitTestNodeId(all, nodes, row.p), row.hit) << row.p.x() << "," << row.p.y();
    EXPECT_EQ(Geo::hitTestNodeId({QStringLiteral("low")}, nodes, {150, 60}), QStringLiteral("low"))
        << "a hidden node is never hit";

    const QList<CanvasGroupVisual> groups{visual(QStringLiteral("g1"), QRectF(0, 0, 300, 200)),
                                          visual(QStringLiteral("g2"), QRectF(100, 100, 300, 200))};
    EXPECT_EQ(Geo::hitTestGroupVisual({150, 150}, groups)->group.id(), QStringLiteral("g2"));
    EXPECT_FALSE(Geo::hitTestGroupVisual({400, 150}, groups));
    EXPECT_TRUE(Geo::isPointOnGroupTitle({10, 31.9}, groups[0]));
    EXPECT_FALSE(Geo::isPointOnGroupTitle({10, 32}, groups[0]));
    EXPECT_TRUE(Geo::isPointOnGroupTitle({10, 19}, visual(QStringLiteral("short"), QRectF(0, 0, 100, 20))));
}

TEST(CanvasHitTests, ResizeZonesAndTheirBands)
{
    const CanvasGroupVisual group = visual(QStringLiteral("g"), QRectF(0, 0, 300, 200));
    const struct {
        QPointF p;
        bool inZone;
    } rows[] = {
        {{-8, 100}, true},   {{8, 100}, true},  {{9, 100}, false},  {{-9, 100}, false}, {{150, 208}, true},
        {{150, 191}, false}, {{-8, -14}, true}, {{-8, -15}, false}, {{314, 205}, true}, {{150, 100}, false},
    };
    for (const auto &row : rows)
        EXPECT_EQ(Geo::isPointOnGroupResizeHotzone(row.p, group), row.inZone) << row.p.x() << "," << row.p.y();
    EXPECT_FALSE(Geo::isPointOnGroupResizeHotzone({0, 100}, visual(QStringLiteral("c"), QRectF(0, 0, 300, 200), true)))
        << "collapsed groups have no zone";

    // A 20-wide group keeps its corners; its top and bottom zones are 0 wide.
    const auto zones = Geo::resizeZones(QSizeF(20, 100));
    EXPECT_EQ(zones[1].width(), 0);
    EXPECT_EQ(zones[5].width(), 0);
    EXPECT_EQ(zones[0], QRectF(0, 0, 14, 14));
    EXPECT_EQ(zones[3], QRectF(12, 14, 8, 72));
}

TEST(CanvasHitTests, LinesAreHitWhereTheCurveIsDrawnAtEveryZoom)
{
    const CanvasConnectionLine straight = line(QStringLiteral("s"), {0, 0}, {400, 0});
    const struct {
        double zoom;
        double offset;
        bool hit;
    } rows[] = {{0.4, 19.9, true}, {0.4, 20.5, false}, {2.0, 3.9, true}, {2.0, 4.5, false}, {1.0, 8.0, true}};
    for (const auto &row : rows)
        EXPECT_EQ(Geo::hitTestConnection({200, row.offset}, {straight}, row.zoom).has_value(), row.hit)
            << row.zoom << " " << row.offset;

    // The bulge of a curve is hit on the curve, not on the chord between its ends.
    const CanvasConnectionLine curved = line(QStringLiteral("c"), {0, 0}, {100, 200});
    const QPainterPath path = Geo::connectionPath(curved.from, curved.to);
    EXPECT_EQ(Geo::hitTestConnection(path.pointAtPercent(0.3), {curved}, 1.0), QStringLiteral("c"));
    EXPECT_LT(Geo::distanceToConnectionLine(curved, path.pointAtPercent(0.7)), 1.0);
    // The control offset is max(40, |dx| / 2) with horizontal tangents.
    EXPECT_EQ(path.elementAt(1), QPointF(50, 0));
    EXPECT_EQ(Geo::connectionPath({0, 0}, {20, 0}).elementAt(1), QPointF(40, 0));

    // Equal distance: the first line in the list wins; a point line measures from its point.
    const CanvasConnectionLine twin = line(QStringLiteral("t"), {0, 0}, {400, 0});
    EXPECT_EQ(Geo::hitTestConnection({200, 2}, {straight, twin}, 1.0), QStringLiteral("s"));
    EXPECT_DOUBLE_EQ(Geo::distanceToConnectionLine(line(QStringLiteral("p"), {5, 5}, {5, 5}), {8, 9}), 5.0);
    EXPECT_DOUBLE_EQ(Geo::distanceToSegment({5, 5}, {0, 0}, {0, 0}), std::sqrt(50.0));
}

TEST(CanvasHitTests, LineVisibilityMargins)
{
    const QRectF view(0, 0, 1000, 800);
    EXPECT_FALSE(Geo::isLineVisible(line(QStringLiteral("a"), {-400, 10}, {-240, 10}), view));
    EXPECT_TRUE(Geo::isLineVisible(line(QStringLiteral("b"), {-400, 10}, {-239, 10}), view));
    EXPECT_FALSE(Geo::isLineVisible(line(QStringLiteral("c"), {10, -300}, {10, -100}), view));
    EXPECT_TRUE(Geo::isLineVisible(line(QStringLiteral("d"), {10, -300}, {10, -99}), view));
}

TEST(CanvasHitTests, DropGroupAndMembership)
{
    // A node box overlapping g1 by 300 and g2 by 500 square units joins g2.
    const QList<CanvasGroupVisual> groups{visual(QStringLiteral("g1"), QRectF(0, 0, 100, 100)),
                                          visual(QStringLiteral("g2"), QRectF(100, 0, 100, 100))};
    EXPECT_EQ(Geo::dropGroupForBounds(groups, QRectF(70, 90, 80, 10)).value_or(QString()), QStringLiteral("g2"));
    EXPECT_EQ(Geo::dropGroupForBounds(groups, QRectF(90, 90, 20, 10)).value_or(QString()), QStringLiteral("g1"))
        << "equal overlaps go to the group listed first";
    EXPECT_FALSE(Geo::dropGroupForBounds(groups, QRectF(200, 0, 10, 10))) << "touching edges do not count";

    const QRectF group(0, 0, 300, 200);
    EXPECT_TRUE(Geo::isNodeRectInsideGroup(group, QRectF(10, 10, 100, 50)));
    EXPECT_FALSE(Geo::isNodeRectInsideGroup(group, QRectF(224, 10, 228, 90))) << "70 % outside stays behind";
    // Centre exactly on the shrunk right edge: not counted by the centre test.
    EXPECT_FALSE(Geo::isNodeRectInsideGroup(group, QRectF(194, 10, 200, 50)));
}

TEST(CanvasRouting, WheelZoomsAboutThePointerOrPans)
{
    const WheelAction in = routeWheel({-120, {300, 200}, true}, 1.0);
    ASSERT_TRUE(in.zoomTo);
    EXPECT_NEAR(*in.zoomTo, 1.4191, 1e-4);
    EXPECT_EQ(in.at, QPointF(300, 200));
    EXPECT_NEAR(*routeWheel({40, {}, true}, 1.0).zoomTo, 0.8465, 1e-4);
    EXPECT_NEAR(*routeWheel({-84, {}, true}, 1.0).zoomTo, std::exp(0.35), 1e-9) << "the step saturates at 84";
    const WheelAction pan = routeWheel({30, {}, false}, 1.0);
    EXPECT_FALSE(pan.zoomTo);
    EXPECT_EQ(pan.panDelta, QPointF(0, -30));
    EXPECT_TRUE(routeWheel({0, {}, false}, 1.0).panDelta.isNull()) << "a horizontal-only scroll pans nothing";

    PinchTracker pinch;
    pinch.start();
    EXPECT_FALSE(pinch.update(1.0));
    EXPECT_FALSE(pinch.update(1.0005));
    ASSERT_TRUE(pinch.update(1.1));
    pinch.start();
    pinch.update(1.0005);
    EXPECT_NEAR(*pinch.update(1.1), 1.1 / 1.0005, 1e-12) << "the ignored update is still remembered";
}

TEST(CanvasRouting, ClicksAndDragsFollowWhatLiesUnderThePointer)
{
    const QString node = QStringLiteral("n");
    const QString group = QStringLiteral("g");
    const QString lineId = QStringLiteral("l");
    const struct {
        const char *name;
        ClickRecord click;
        ClickDownKind kind;
        QString id;
    } rows[] = {
        {"line over a node selects the line", {.node = node, .line = lineId}, ClickDownKind::focusLine, lineId},
        {"node alone is left to the node", {.node = node}, ClickDownKind::nothing, {}},
        {"group alone is left to the group", {.group = group}, ClickDownKind::nothing, {}},
        {"empty clears all", {}, ClickDownKind::clearSelection, {}},
        {"space held does nothing", {.spaceHeld = true}, ClickDownKind::nothing, {}},
        {"group-create mode does nothing", {.groupCreateMode = true}, ClickDownKind::nothing, {}},
        {"pending: empty cancels", {.pending = PendingKind::fromOutput}, ClickDownKind::cancel, {}},
        {"pending: a line does nothing",
         {.pending = PendingKind::fromOutput, .line = lineId},
         ClickDownKind::nothing,
         {}},
        {"pending: a port finishes it",
         {.pending = PendingKind::fromOutput, .node = node, .matchingPortUnder = true},
         ClickDownKind::nothing,
         {}},
        {"pending: a node cancels and selects",
         {.pending = PendingKind::fromInput, .node = node},
         ClickDownKind::cancelSelectNode,
         node},
        {"rewire: a group cancels and selects",
         {.pending = PendingKind::rewireTo, .group = group},
         ClickDownKind::cancelSelectGroup,
         group},
    };
    for (const auto &row : rows) {
        const ClickDownAction action = routeClickDown(row.click);
        EXPECT_EQ(action.kind, row.kind) << row.name;
        EXPECT_EQ(action.id, row.id) << row.name;
    }
    EXPECT_EQ(routeClickUp({.group = group}), group);
    EXPECT_FALSE(routeClickUp({.node = node, .group = group}));
    EXPECT_FALSE(routeClickUp({.pending = PendingKind::fromOutput, .group = group}));
    EXPECT_EQ(routeSecondaryClick({.line = lineId}), SecondaryKind::connectionMenu);
    EXPECT_EQ(routeSecondaryClick({.pending = PendingKind::fromOutput}), SecondaryKind::canvasMenu);
    EXPECT_EQ(routeSecondaryClick({.group = group, .line = lineId}), SecondaryKind::nothing);

    const struct {
        DragRecord drag;
        DragStartKind kind;
    } drags[] = {
        {{}, DragStartKind::rubberBand},
        {{.onLine = true}, DragStartKind::nothing},
        {{.group = group}, DragStartKind::rubberBand},
        {{.group = group, .onGroupTitle = true}, DragStartKind::groupDrag},
        {{.group = group, .onGroupResizeZone = true, .onGroupTitle = true}, DragStartKind::nothing},
        {{.groupCreateMode = true, .onNode = true}, DragStartKind::groupCreate},
        {{.rewire = true}, DragStartKind::rewirePreview},
        {{.trackpadActive = true}, DragStartKind::nothing},
        {{.spaceHeld = true}, DragStartKind::nothing},
        {{.pendingConnection = true}, DragStartKind::nothing},
        {{.onNode = true}, DragStartKind::nothing},
    };
    for (const auto &row : drags)
        EXPECT_EQ(routeDragStart(row.drag), row.kind);
}

TEST(CanvasLayers, FlowingLinesAnimateUpToFortyEightAndDraggedLinesMove)
{
    QList<CanvasConnectionLine> lines;
    for (int i = 0; i < 60; ++i)
        lines << line(QStringLiteral("f%1").arg(i), {0, i * 10.0}, {300, i * 10.0}, true);
    CanvasConnectionLine touching = line(QStringLiteral("d"), {0, 0}, {300, 0});
    touching.fromNodeId = QStringLiteral("dragged");
    lines << touching << line(QStringLiteral("far"), {-5000, 0}, {-4800, 0});
    const QRectF view(0, 0, 1000, 1000);
    const BlueprintConnectionLayers layers = BlueprintConnectionLayers::split(lines, view, {QStringLiteral("dragged")});
    EXPECT_EQ(layers.animatedLines.size(), 48);
    EXPECT_EQ(layers.staticLines.size(), 12);
    ASSERT_EQ(layers.movingLines.size(), 1);
    EXPECT_EQ(layers.movingLines.first().id, QStringLiteral("d"));
    EXPECT_EQ(layers.visible.size(), 61);

    // Nothing visible: nothing painted, every candidate still hit-testable.
    const BlueprintConnectionLayers none = BlueprintConnectionLayers::split(lines, QRectF(90000, 0, 10, 10), {});
    EXPECT_TRUE(none.visible.isEmpty());
    EXPECT_EQ(none.hitTestable.size(), lines.size());
}

TEST(DashFlowTicker, IntervalFollowsTheAnimatedCountOnTheInjectedClock)
{
    auto clock = std::make_shared<FakeClock>();
    const auto previous = Clock::install(clock);
    BlueprintDashFlowTicker &ticker = BlueprintDashFlowTicker::instance();
    ticker.setActive(false);
    int ticks = 0;
    Subscription watch = ticker.ticks().listen([&](int) { ++ticks; });

    ticker.setActive(true, 23);
    EXPECT_EQ(ticker.intervalMs(), 33);
    const int starts = ticker.timerStarts();
    clock->advance(std::chrono::milliseconds(99));
    QCoreApplication::processEvents();
    EXPECT_EQ(ticks, 3);
    const double before = ticker.elapsedSeconds();

    ticker.setActive(true, 24); // restarts only the timer
    EXPECT_EQ(ticker.intervalMs(), 40);
    EXPECT_EQ(ticker.timerStarts(), starts + 1);
    EXPECT_TRUE(ticker.stopwatchRunning());
    ticker.setActive(true, 30); // same interval: nothing restarts
    EXPECT_EQ(ticker.timerStarts(), starts + 1);
    ticks = 0;
    clock->advance(std::chrono::milliseconds(80));
    QCoreApplication::processEvents();
    EXPECT_EQ(ticks, 2);
    EXPECT_GT(ticker.elapsedSeconds(), before);

    EXPECT_EQ(BlueprintDashFlowTicker::intervalFor(60), 50);
    EXPECT_EQ(BlueprintDashFlowTicker::intervalFor(48), 40) << "the 48-line cap ticks every 40 ms";
    EXPECT_EQ(BlueprintDashFlowTicker::intervalFor(120), 66);

    ticker.setActive(false);
    EXPECT_FALSE(ticker.timerRunning());
    EXPECT_FALSE(ticker.stopwatchRunning());
    const double stopped = ticker.elapsedSeconds();
    clock->advance(std::chrono::milliseconds(500));
    EXPECT_DOUBLE_EQ(ticker.elapsedSeconds(), stopped) << "the phase stays where it stopped";
    Clock::install(previous);
}
