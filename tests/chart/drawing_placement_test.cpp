#include "tests/chart/drawing_test_support.h"

#include "chart/src/drawing/anchored_line_object.h"
#include "chart/src/drawing/arrow_mark_down_tool.h"
#include "chart/src/drawing/arrow_mark_object.h"
#include "chart/src/drawing/arrow_mark_up_tool.h"
#include "chart/src/drawing/arrow_marker_tool.h"
#include "chart/src/drawing/brush_tool.h"
#include "chart/src/drawing/circle_tool.h"
#include "chart/src/drawing/cross_line_tool.h"
#include "chart/src/drawing/drawing_placement.h"
#include "chart/src/drawing/extended_line_tool.h"
#include "chart/src/drawing/fib_channel_tool.h"
#include "chart/src/drawing/fib_retracement_tool.h"
#include "chart/src/drawing/fib_time_zone_tool.h"
#include "chart/src/drawing/highlighter_tool.h"
#include "chart/src/drawing/horizontal_line_tool.h"
#include "chart/src/drawing/horizontal_ray_tool.h"
#include "chart/src/drawing/line_object.h"
#include "chart/src/drawing/line_tool.h"
#include "chart/src/drawing/measure_object.h"
#include "chart/src/drawing/measure_tool.h"
#include "chart/src/drawing/note_tool.h"
#include "chart/src/drawing/parallel_channel_object.h"
#include "chart/src/drawing/parallel_channel_tool.h"
#include "chart/src/drawing/pitchfork_tool.h"
#include "chart/src/drawing/price_note_tool.h"
#include "chart/src/drawing/ray_line_tool.h"
#include "chart/src/drawing/rectangle_tool.h"
#include "chart/src/drawing/regression_trend_object.h"
#include "chart/src/drawing/regression_trend_tool.h"
#include "chart/src/drawing/remove_objects_tool.h"
#include "chart/src/drawing/text_tool.h"
#include "chart/src/drawing/tool_manager.h"
#include "chart/src/drawing/trend_angle_tool.h"
#include "chart/src/drawing/trend_based_fib_extension_tool.h"
#include "chart/src/drawing/triangle_tool.h"
#include "chart/src/drawing/vertical_line_tool.h"

namespace {

class PlacementTest : public DrawingTest {
protected:
    PlacementTest() { placement.setMapper(mapper); }

    template <class Tool>
    std::shared_ptr<Tool> arm()
    {
        auto tool = std::make_shared<Tool>();
        h.controller.setTool(tool);
        return tool;
    }
    // The view pixel of a data point (8 px a bar, price axis on the right).
    QPointF at(double index, double price) const { return canvas(index, price); }

    DrawingController drawings;
    DrawingPlacement placement{h.controller, drawings};
};

TEST_F(PlacementTest, SecondPressTooCloseCancelsTheLineAndSwitchesTheToolOff)
{
    arm<LineTool>();
    placement.press(at(10.0, 104));
    ASSERT_TRUE(placement.isPlacing());
    EXPECT_EQ(drawings.objects().size(), 1);
    EXPECT_TRUE(drawings.objects().first()->selected);
    placement.press(at(10.05, 105));
    EXPECT_TRUE(drawings.objects().isEmpty());
    EXPECT_FALSE(placement.isPlacing());
    EXPECT_FALSE(h.controller.currentTool());
}

TEST_F(PlacementTest, SecondPressFarEnoughLeavesASelectedLine)
{
    arm<LineTool>();
    placement.press(at(10.0, 104));
    placement.hover(at(14, 106)); // the second point follows the pointer
    const auto temporary = std::dynamic_pointer_cast<LineObject>(placement.temporaryDrawing());
    ASSERT_TRUE(temporary);
    EXPECT_NEAR(temporary->endIndex(), 14, 1e-9);
    placement.press(at(10.5, 105));
    ASSERT_EQ(drawings.objects().size(), 1);
    const auto line = std::dynamic_pointer_cast<LineObject>(drawings.objects().first());
    ASSERT_TRUE(line);
    EXPECT_NE(line, temporary);
    EXPECT_NEAR(line->startIndex(), 10.0, 1e-9);
    EXPECT_NEAR(line->endIndex(), 10.5, 1e-9);
    EXPECT_TRUE(line->selected);
    EXPECT_EQ(drawings.selectedObject(), line);
    EXPECT_EQ(line->baseColor, 0xFFFF5714u); // the style's base colour
    EXPECT_FALSE(h.controller.currentTool());
    EXPECT_TRUE(h.controller.crosshairIndex());
}

TEST_F(PlacementTest, OnePressToolsFinishAtOnce)
{
    arm<HorizontalLineTool>();
    placement.press(at(30, 104));
    ASSERT_EQ(drawings.objects().size(), 1);
    EXPECT_TRUE(std::dynamic_pointer_cast<HorizontalLineObject>(drawings.objects().first()));
    EXPECT_EQ(drawings.selectedObject(), drawings.objects().first());
    EXPECT_FALSE(placement.isPlacing());
    EXPECT_FALSE(h.controller.currentTool());
}

TEST_F(PlacementTest, UpArrowTakesTheUpColourAndWidthTwoUnlessRestyled)
{
    arm<ArrowMarkUpTool>();
    placement.press(at(30, 104));
    const DrawingObjectPtr first = drawings.objects().last();
    EXPECT_TRUE(std::dynamic_pointer_cast<ArrowMarkUpObject>(first));
    EXPECT_EQ(first->baseColor, h.style->upColor());
    EXPECT_EQ(first->strokeWidth(), 2);

    first->baseColor = 0xFF123456;
    first->setStrokeWidth(4);
    drawings.rememberStyleFromObject(*first);
    drawings.clear();
    arm<ArrowMarkUpTool>();
    placement.press(at(40, 104));
    EXPECT_EQ(drawings.objects().last()->baseColor, 0xFF123456u);
    EXPECT_EQ(drawings.objects().last()->strokeWidth(), 4);
}

TEST_F(PlacementTest, ChannelTakesThreePressesAndEndsUnselected)
{
    arm<ParallelChannelTool>();
    placement.press(at(10, 104));
    placement.hover(at(20, 106));
    placement.press(at(20, 106));
    EXPECT_TRUE(placement.isPlacing());
    EXPECT_TRUE(h.controller.currentTool());
    placement.hover(at(40, 103));
    placement.press(at(40, 103));
    ASSERT_EQ(drawings.objects().size(), 1);
    const auto channel = std::dynamic_pointer_cast<ParallelChannelObject>(drawings.objects().first());
    ASSERT_TRUE(channel);
    EXPECT_EQ(channel->step(), 3);
    ASSERT_TRUE(channel->third());
    EXPECT_NEAR(channel->third()->price, 101, 1e-6);
    EXPECT_FALSE(channel->selected);
    EXPECT_FALSE(drawings.selectedObject());
    EXPECT_FALSE(placement.isPlacing());
    EXPECT_FALSE(h.controller.currentTool());
}

TEST_F(PlacementTest, EraserClearsOnThePricePaneButNotOnTheTimeAxis)
{
    drawings.addObject(std::make_shared<LineObject>(mapper, 1, 100));
    arm<RemoveObjectsTool>();
    EXPECT_FALSE(placement.press(QPointF(100, mapper->mainRect().bottom() + 5)));
    EXPECT_EQ(drawings.objects().size(), 1);
    EXPECT_TRUE(h.controller.currentTool());
    placement.press(at(30, 104));
    EXPECT_TRUE(drawings.objects().isEmpty());
    EXPECT_FALSE(h.controller.currentTool());
}

TEST_F(PlacementTest, RegressionAcceptsASecondPressOnTheFirst)
{
    arm<RegressionTrendTool>();
    placement.press(at(30, 104));
    const auto placing = std::dynamic_pointer_cast<RegressionTrendObject>(placement.temporaryDrawing());
    ASSERT_TRUE(placing);
    EXPECT_TRUE(placing->showGuides);
    placement.press(at(30, 104));
    ASSERT_EQ(drawings.objects().size(), 1);
    EXPECT_FALSE(std::dynamic_pointer_cast<RegressionTrendObject>(drawings.objects().first())->showGuides);
}

TEST_F(PlacementTest, MeasureSecondPressCountsOutsideThePricePane)
{
    arm<MeasureTool>();
    EXPECT_FALSE(placement.press(QPointF(100, mapper->mainRect().bottom() + 5))); // not to begin with
    placement.press(at(10, 104));
    placement.press(QPointF(200, mapper->mainRect().bottom() + 5));
    ASSERT_EQ(drawings.objects().size(), 1);
    EXPECT_TRUE(std::dynamic_pointer_cast<MeasureObject>(drawings.objects().first()));
    EXPECT_FALSE(h.controller.currentTool());
}

TEST_F(PlacementTest, BrushStaysOnAndARightPressDropsTheStroke)
{
    arm<BrushTool>();
    placement.press(at(10, 104));
    placement.dragStart(at(10, 104));
    placement.dragUpdate(at(14, 105));
    placement.dragEnd();
    EXPECT_FALSE(placement.isPlacing());
    EXPECT_EQ(drawings.objects().size(), 1);
    EXPECT_TRUE(h.controller.currentTool());

    placement.press(at(20, 104));
    EXPECT_EQ(drawings.objects().size(), 2);
    placement.press(at(22, 104), true); // right press during the stroke
    EXPECT_EQ(drawings.objects().size(), 1);
    EXPECT_FALSE(placement.isPlacing());
    EXPECT_TRUE(placement.dragUpdate(at(30, 104))); // the drag it starts is swallowed
    EXPECT_EQ(drawings.objects().size(), 1);
    placement.dragEnd();
    EXPECT_TRUE(h.controller.currentTool());
    EXPECT_EQ(drawings.objects().first()->strokeWidth(), 2);
}

TEST_F(PlacementTest, EveryToolOfTheTablePlacesItsDrawing)
{
    const QList<std::shared_ptr<BaseTool>> tools{std::make_shared<LineTool>(),
                                                 std::make_shared<RayLineTool>(),
                                                 std::make_shared<ExtendedLineTool>(),
                                                 std::make_shared<HorizontalLineTool>(),
                                                 std::make_shared<HorizontalRayTool>(),
                                                 std::make_shared<VerticalLineTool>(),
                                                 std::make_shared<CrossLineTool>(),
                                                 std::make_shared<TrendAngleTool>(),
                                                 std::make_shared<ArrowMarkerTool>(),
                                                 std::make_shared<ArrowMarkUpTool>(),
                                                 std::make_shared<ArrowMarkDownTool>(),
                                                 std::make_shared<MeasureTool>(),
                                                 std::make_shared<ParallelChannelTool>(),
                                                 std::make_shared<PitchforkTool>(),
                                                 std::make_shared<RegressionTrendTool>(),
                                                 std::make_shared<FibRetracementTool>(),
                                                 std::make_shared<FibChannelTool>(),
                                                 std::make_shared<FibTimeZoneTool>(),
                                                 std::make_shared<TrendBasedFibExtensionTool>(),
                                                 std::make_shared<RectangleTool>(),
                                                 std::make_shared<CircleTool>(),
                                                 std::make_shared<TriangleTool>(),
                                                 std::make_shared<BrushTool>(),
                                                 std::make_shared<HighlighterTool>(),
                                                 std::make_shared<TextTool>(),
                                                 std::make_shared<NoteTool>(),
                                                 std::make_shared<PriceNoteTool>()};
    EXPECT_EQ(ToolManager::registeredTools().size(), 27);
    for (const auto &tool : tools) {
        const BaseTool &t = *tool;
        SCOPED_TRACE(typeid(t).name());
        EXPECT_TRUE(ToolManager::registeredTools().contains(std::type_index(typeid(t))));
        drawings.clear();
        h.controller.setTool(tool);
        for (const QPointF pointer : {at(10, 104), at(20, 106), at(30, 103)}) {
            if (!h.controller.currentTool() || (!placement.isPlacing() && !drawings.objects().isEmpty()))
                break;
            placement.hover(pointer);
            placement.press(pointer);
        }
        EXPECT_FALSE(placement.isPlacing());
        EXPECT_EQ(drawings.objects().size(), 1);
        const bool freehand = dynamic_cast<BrushTool *>(tool.get()) || dynamic_cast<HighlighterTool *>(tool.get());
        EXPECT_EQ(h.controller.currentTool() != nullptr, freehand);
        h.controller.setTool(nullptr);
    }
}

TEST(ToolManager, TableValuesAndTheTrendLineFallback)
{
    const LumtraChartStyle style;
    EXPECT_EQ(LineTool().minIndexDelta(), 0.1);
    EXPECT_EQ(RegressionTrendTool().minIndexDelta(), 0);
    EXPECT_EQ(NoteTool().minIndexDelta(), 0);
    EXPECT_TRUE(TextTool().finishesOnFirstClick());
    EXPECT_FALSE(BrushTool().finishesOnFirstClick());
    EXPECT_EQ(BrushTool().defaultStrokeWidth(), 2);
    EXPECT_EQ(ArrowMarkDownTool().resolveDefaultColor(style), style.downColor());
    EXPECT_EQ(LineTool().resolveDefaultColor(style), std::nullopt);
    EXPECT_EQ(TriangleTool().requiredClicks(), 3);

    struct UnknownTool : BaseTool {
        int requiredClicks() const override { return 2; }
    };
    const DrawingObjectPtr fallback = ToolManager::createObject(nullptr, UnknownTool(), 3, 4);
    EXPECT_TRUE(std::dynamic_pointer_cast<LineObject>(fallback));
    EXPECT_EQ(fallback->startIndex(), 3);
    EXPECT_TRUE(
        std::dynamic_pointer_cast<ArrowMarkUpObject>(ToolManager::createObject(nullptr, ArrowMarkUpTool(), 1, 1)));
}

// ---- Controller ----

// A drawing that takes itself out of its controller when hit tested.
class SelfRemovingDrawing : public LineObject {
public:
    SelfRemovingDrawing(DrawingController &controller) : LineObject(nullptr, 0, 100), m_controller(controller)
    {
        update(10, 100);
    }
    bool hitTest(double index, double price) const override
    {
        for (const DrawingObjectPtr &drawing : m_controller.objects()) {
            if (drawing.get() == this)
                m_controller.removeObject(drawing);
        }
        return LineObject::hitTest(index, price);
    }

private:
    DrawingController &m_controller;
};

TEST(DrawingControllerWalk, AHitTestThatRemovesADrawingIsSafe)
{
    DrawingController controller;
    auto below = std::make_shared<LineObject>(nullptr, 0, 100);
    below->update(10, 100);
    controller.addObject(below);
    controller.addObject(std::make_shared<SelfRemovingDrawing>(controller));
    controller.addObject(std::make_shared<SelfRemovingDrawing>(controller));
    EXPECT_TRUE(controller.hitTestData(50, 100) == nullptr); // misses, removing the two on the way
    EXPECT_EQ(controller.objects().size(), 1);
    EXPECT_EQ(controller.hitTestData(5, 100), below);
}

TEST(DrawingControllerWalk, LockedDrawingsAreSelectedButKeepTheirPlaceUntilMoved)
{
    DrawingController controller;
    auto locked = std::make_shared<LineObject>(nullptr, 0, 100);
    locked->update(10, 100);
    locked->locked = true;
    controller.addObject(locked);
    EXPECT_EQ(controller.hitTestData(5, 100), locked);
    EXPECT_TRUE(locked->selected);
    controller.deleteSelected(); // lock blocks drags, not deletion
    EXPECT_TRUE(controller.objects().isEmpty());
}

} // namespace
