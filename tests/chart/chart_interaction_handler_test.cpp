#include "tests/chart/drawing_test_support.h"

#include "chart/src/drawing/line_tool.h"
#include "chart/src/drawing/text_object.h"
#include "chart/src/interaction/chart_interaction_handler.h"

namespace {

// 100 candles over 800 x 400 px, 8 px a bar, price axis 60 px on the right.
class ChartInteractionTest : public DrawingTest {
protected:
    ChartInteractionTest()
    {
        handler.onViewportInteraction = [this] { ++viewportCalls; };
        handler.onLoadMore = [this](ChartInteractionHandler::LoadMoreDone done) { pending.append(std::move(done)); };
        handler.setBeginTextEdit([this](const DrawingObjectPtr &drawing) { edited = drawing; });
        layout();
    }

    void layout(ChartPointerMode mode = ChartPointerMode::crosshair)
    {
        relayout();
        handler.update({h.size, int(h.bars.size()), mode, mapper, h.style});
    }
    void leftAxis()
    {
        useLeftAxis();
        layout();
    }
    // A one-finger drag of dx px (a scale of exactly 1.0).
    void pan(double dx, double dy = 0)
    {
        const QPointF start(300, 200);
        handler.onScaleStart(start, start);
        handler.onScaleUpdate({QPointF(dx, dy), start + QPointF(dx, dy), start + QPointF(dx, dy), 1.0});
        handler.onScaleEnd();
    }
    // The bar index under a view pixel.
    double indexAt(double x) const { return mapper->localToData(QPointF(x, 200)).index; }

    DrawingController drawings;
    ChartInteractionHandler handler{h.controller, drawings};
    int viewportCalls = 0;
    QList<ChartInteractionHandler::LoadMoreDone> pending;
    DrawingObjectPtr edited;
};

TEST_F(ChartInteractionTest, LoadMoreAsksOncePerCandleCountAndAgainAfterAFailure)
{
    h.controller.updatePan(int(h.bars.size()), -400); // 50 bars away from the oldest
    pan(100);
    EXPECT_TRUE(pending.isEmpty()) << "the oldest bar is not at the edge yet";

    pan(1000);
    ASSERT_EQ(pending.size(), 1);
    EXPECT_TRUE(handler.isLoadingMore());
    pan(10);
    EXPECT_EQ(pending.size(), 1) << "nothing while a request runs";

    pending.takeFirst()(true);
    EXPECT_FALSE(handler.isLoadingMore());
    pan(10);
    EXPECT_TRUE(pending.isEmpty()) << "the candle count is unchanged";

    // Older candles arrive: the next pan to the start asks again.
    h.bars = makeCandles(QList<std::pair<double, double>>(150, {100.0, 101.0}));
    layout();
    pan(10);
    ASSERT_EQ(pending.size(), 1);

    // A failure does not stall history: the same count is asked for again.
    pending.takeFirst()(false);
    pan(10);
    ASSERT_EQ(pending.size(), 1);
    pending.first()(true);
    pending.first()(false); // a second report changes nothing
    pan(10);
    EXPECT_EQ(pending.size(), 1);
}

TEST_F(ChartInteractionTest, ZoomingOutToTheOldestBarAlsoLoadsMore)
{
    h.controller.updatePan(int(h.bars.size()), -16); // 2 bars in
    handler.onWheel(QPointF(400, 200), true);
    EXPECT_LE(h.controller.scrollOffset(), ChartInteractionHandler::kLoadMoreEdge);
    EXPECT_EQ(pending.size(), 1);
}

TEST_F(ChartInteractionTest, LoadMoreReportedAfterTheHandlerIsGoneIsIgnored)
{
    ChartInteractionHandler::LoadMoreDone late;
    {
        ChartInteractionHandler shortLived(h.controller, drawings);
        shortLived.onLoadMore = [&](ChartInteractionHandler::LoadMoreDone done) { late = std::move(done); };
        shortLived.update({h.size, int(h.bars.size()), ChartPointerMode::crosshair, mapper, h.style});
        shortLived.onWheel(QPointF(400, 200), true);
    }
    ASSERT_TRUE(late);
    late(false); // must not touch the destroyed handler
}

TEST_F(ChartInteractionTest, WheelFactorsAndWhereTheWheelCounts)
{
    struct Case {
        const char *name;
        QPointF at;
        bool downward;
        double width; // bar width afterwards, from 8
    };
    const Case cases[] = {
        {"down zooms out", {400, 200}, true, 8 * 0.95},
        {"up zooms in", {400, 200}, false, 8 * 1.05},
        {"left edge of the plot", {0, 200}, false, 8 * 1.05},
        {"right edge of the plot", {740, 380}, false, 8 * 1.05},
        {"over the price axis", {741, 200}, false, 8},
        {"over the time axis", {400, 381}, false, 8},
        {"beyond the view", {400, -1}, true, 8},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        h.controller.updateScale(int(h.bars.size()), 8, 0);
        viewportCalls = 0;
        handler.onWheel(c.at, c.downward);
        EXPECT_DOUBLE_EQ(h.controller.barWidth(), c.width);
        EXPECT_EQ(viewportCalls, c.width == 8 ? 0 : 1);
    }
}

TEST_F(ChartInteractionTest, WheelAndPinchKeepTheBarUnderThePointerWithTheAxisOnEitherSide)
{
    for (const bool left : {false, true}) {
        SCOPED_TRACE(left ? "axis left" : "axis right");
        if (left)
            leftAxis();
        h.controller.updatePan(int(h.bars.size()), -200);
        const double x = left ? 460 : 400;
        const double before = indexAt(x);
        handler.onWheel(QPointF(x, 200), false);
        EXPECT_NEAR(indexAt(x), before, 1e-9);

        handler.onScaleStart(QPointF(x, 200), QPointF(x, 200));
        handler.onScaleUpdate({QPointF(), QPointF(x, 200), QPointF(x, 200), 1.5});
        handler.onScaleEnd();
        EXPECT_NEAR(indexAt(x), before, 1e-9);
    }
}

TEST_F(ChartInteractionTest, AScaleOfOnePansAndAnyOtherZoomsNeverBoth)
{
    h.controller.updatePan(int(h.bars.size()), -400);
    const double offset = h.controller.scrollOffset();
    handler.onScaleStart(QPointF(300, 200), QPointF(300, 200));
    handler.onScaleUpdate({QPointF(16, 0), QPointF(316, 200), QPointF(316, 200), 1.0});
    EXPECT_DOUBLE_EQ(h.controller.scrollOffset(), offset - 2);
    EXPECT_DOUBLE_EQ(h.controller.barWidth(), 8);

    handler.onScaleUpdate({QPointF(16, 0), QPointF(332, 200), QPointF(332, 200), 2.0});
    EXPECT_DOUBLE_EQ(h.controller.barWidth(), 16) << "the width at the gesture's start times the scale";
    handler.onScaleUpdate({QPointF(0, 0), QPointF(332, 200), QPointF(332, 200), 100.0});
    EXPECT_DOUBLE_EQ(h.controller.barWidth(), 50) << "clamped by the controller";
    handler.onScaleEnd();
}

TEST_F(ChartInteractionTest, ViewportInteractionIsReportedForMovesButNotForHoverOrVerticalPans)
{
    h.controller.updatePan(int(h.bars.size()), -400);
    pan(0, 30);
    EXPECT_EQ(viewportCalls, 1) << "only the scale start";
    viewportCalls = 0;
    pan(20);
    EXPECT_EQ(viewportCalls, 2);
    viewportCalls = 0;
    handler.onHover(QPointF(300, 200));
    handler.onExit();
    handler.onPointerDown(ChartPointerButtons::secondary, QPointF(300, 200));
    EXPECT_EQ(viewportCalls, 0);
    handler.onPointerDown(ChartPointerButtons::primary, QPointF(300, 200));
    EXPECT_EQ(viewportCalls, 1);
}

TEST_F(ChartInteractionTest, SecondPressDistancesThroughTheHandler)
{
    struct Case {
        double bars;
        bool kept;
    };
    for (const Case c : {Case{0.05, false}, Case{0.1, true}, Case{3, true}}) {
        SCOPED_TRACE(c.bars);
        drawings.clear();
        h.controller.setTool(std::make_shared<LineTool>());
        const QPointF first = canvas(40, 105);
        handler.onPointerDown(ChartPointerButtons::primary, first);
        handler.onPointerDown(ChartPointerButtons::primary, first + QPointF(c.bars * 8, 0));
        EXPECT_EQ(drawings.objects().size(), c.kept ? 1 : 0);
        EXPECT_FALSE(h.controller.currentTool());
        EXPECT_FALSE(handler.drawings().placement().isPlacing());
    }
}

TEST_F(ChartInteractionTest, DoubleTapEditsATextOrResetsTheBarWidth)
{
    h.controller.updateScale(int(h.bars.size()), 20, 0);
    h.controller.updatePan(int(h.bars.size()), -1000); // 50 bars in, so the reset is not clamped
    auto text = std::make_shared<TextObject>(mapper, 60, 105, "Entry");
    drawings.addObject(text);

    EXPECT_TRUE(handler.onDoubleTap(canvas(60, 105)));
    EXPECT_EQ(edited, text);
    EXPECT_DOUBLE_EQ(h.controller.barWidth(), 20) << "no reset when editing starts";

    viewportCalls = 0;
    const double before = indexAt(400);
    EXPECT_FALSE(handler.onDoubleTap(QPointF(600, 50)));
    EXPECT_DOUBLE_EQ(h.controller.barWidth(), ChartInteractionHandler::kResetBarWidth);
    EXPECT_NEAR(indexAt(400), before, 1e-9) << "anchored at half the view's width";
    EXPECT_EQ(viewportCalls, 1);
}

TEST_F(ChartInteractionTest, CrosshairFollowsHoverSnapsInCrosshairModeAndHidesOutside)
{
    handler.onHover(QPointF(101, 150));
    ASSERT_TRUE(h.controller.crosshairPosition());
    EXPECT_EQ(*h.controller.crosshairPosition(), QPointF(mapper->candleCenterX(12), 150));
    EXPECT_EQ(h.controller.crosshairIndex(), 12);

    layout(ChartPointerMode::mouse);
    handler.onHover(QPointF(101, 151));
    EXPECT_EQ(*h.controller.crosshairPosition(), QPointF(101, 151)) << "exactly at the pointer";

    handler.onHover(QPointF(101, 390));
    EXPECT_FALSE(h.controller.crosshairPosition()) << "over the time axis";
    handler.onHover(QPointF(101, 151));
    EXPECT_TRUE(h.controller.crosshairPosition()) << "shown again at the same spot after hiding";
    handler.onExit();
    EXPECT_FALSE(h.controller.crosshairPosition());

    h.controller.setCrosshairBlocked(true);
    handler.onHover(QPointF(101, 151));
    EXPECT_FALSE(h.controller.crosshairPosition()) << "blocked on hover";
    handler.onLongPress(QPointF(101, 390));
    EXPECT_TRUE(h.controller.crosshairPosition()) << "a long press ignores blocking and the outside test";
    handler.onLongPressEnd();
    EXPECT_FALSE(h.controller.crosshairPosition());
}

TEST_F(ChartInteractionTest, OutsideTestFollowsTheAxisSide)
{
    struct Case {
        PriceAxisAlignment alignment;
        double x;
        bool outside;
    };
    const Case cases[] = {
        {PriceAxisAlignment::right, 0, false},  {PriceAxisAlignment::right, 740, false},
        {PriceAxisAlignment::right, 741, true}, {PriceAxisAlignment::left, 59, true},
        {PriceAxisAlignment::left, 60, false},  {PriceAxisAlignment::left, 800, false},
        {PriceAxisAlignment::none, 0, false},   {PriceAxisAlignment::none, 800, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.x);
        LumtraChartStyleOptions options;
        options.priceAxisAlignment = c.alignment;
        h.useStyle(options);
        layout();
        EXPECT_EQ(handler.isOutsideChart(QPointF(c.x, 100)), c.outside);
    }
}

} // namespace
