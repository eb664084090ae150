#include "tests/chart/drawing_test_support.h"

#include "chart/src/drawing/drawing_interaction.h"
#include "chart/src/drawing/line_object.h"
#include "chart/src/drawing/line_tool.h"
#include "chart/src/drawing/measure_object.h"

#include <Qt>

namespace {

class InteractionTest : public DrawingTest {
protected:
    InteractionTest() { interaction.setMapper(mapper); }

    std::shared_ptr<LineObject> addLine(ChartDataPoint start, ChartDataPoint end)
    {
        auto line = std::make_shared<LineObject>(mapper, start.index, start.price);
        line->update(end.index, end.price);
        drawings.addObject(line);
        return line;
    }
    QPointF at(double index, double price) const { return canvas(index, price); }

    DrawingController drawings;
    DrawingInteraction interaction{h.controller, drawings};
};

TEST_F(InteractionTest, HandleSearchPrefersTheTopmostAndHandlesOverBodies)
{
    const auto lower = addLine({10, 104}, {40, 104});
    const auto upper = addLine({20, 104}, {50, 104});
    const auto overlap = interaction.findAt(at(30, 104));
    ASSERT_TRUE(overlap);
    EXPECT_EQ(overlap->drawing, upper);
    EXPECT_EQ(overlap->handle, DrawingObject::kBodyHandle);
    const auto handle = interaction.findAt(at(10.5, 104));
    ASSERT_TRUE(handle);
    EXPECT_EQ(handle->drawing, lower);
    EXPECT_EQ(handle->handle, 0);
    EXPECT_FALSE(interaction.findAt(at(70, 104)));

    // A measure on top is skipped: it is not interactive.
    auto measure = std::make_shared<MeasureObject>(mapper, 0, 90);
    measure->update(99, 120);
    drawings.addObject(measure);
    EXPECT_EQ(interaction.findAt(at(30, 104))->drawing, upper);

    const ChartBounds bounds = mapper->getVisiblePriceBounds();
    EXPECT_DOUBLE_EQ(DrawingInteraction::handlePriceTolerance(*mapper), (bounds.max - bounds.min) * 0.05);
}

TEST_F(InteractionTest, PressOnTheBodyAndDragMovesTheLineByThePointersTravel)
{
    const auto line = addLine({10, 104}, {40, 104});
    interaction.press(at(25, 104));
    EXPECT_EQ(drawings.selectedObject(), line);
    EXPECT_TRUE(line->isMoving());
    EXPECT_TRUE(interaction.dragStart(at(25, 104)));
    interaction.dragUpdate(at(25, 104) + QPointF(16, 0)); // two bars right
    interaction.dragEnd();
    EXPECT_FALSE(line->isMoving());
    EXPECT_NEAR(line->startIndex(), 12, 1e-9);
    EXPECT_NEAR(line->endIndex(), 42, 1e-9);
    EXPECT_NEAR(line->startPrice(), 104, 1e-9);
}

TEST_F(InteractionTest, PressOnAHandleDragsThatHandle)
{
    const auto line = addLine({10, 104}, {40, 104});
    interaction.press(at(40, 104));
    ASSERT_TRUE(interaction.dragStart(at(40, 104)));
    interaction.dragUpdate(at(45, 106));
    interaction.dragEnd();
    EXPECT_NEAR(line->endIndex(), 45, 1e-9);
    EXPECT_NEAR(line->endPrice(), 106, 1e-6);
    EXPECT_DOUBLE_EQ(line->startIndex(), 10);
}

TEST_F(InteractionTest, LockedDrawingIsSelectedButTheDragPansTheChart)
{
    const auto line = addLine({10, 104}, {40, 104});
    line->locked = true;
    interaction.press(at(25, 104));
    EXPECT_EQ(drawings.selectedObject(), line);
    EXPECT_FALSE(interaction.dragStart(at(25, 104)));
    EXPECT_FALSE(interaction.dragUpdate(at(35, 104)));
    interaction.dragEnd();
    EXPECT_DOUBLE_EQ(line->startIndex(), 10);
}

TEST_F(InteractionTest, DragOffEveryDrawingMovesTheSelectedOne)
{
    const auto line = addLine({10, 104}, {40, 104});
    drawings.setSelectedObject(line);
    interaction.press(at(70, 108)); // selects nothing by body, clears the selection
    EXPECT_FALSE(interaction.dragStart(at(70, 108)));
    drawings.setSelectedObject(line);
    interaction.press(QPointF(at(70, 108).x(), mapper->mainRect().bottom() + 5)); // below the pane
    drawings.setSelectedObject(line);
    EXPECT_TRUE(interaction.dragStart(at(70, 108)));
    interaction.dragUpdate(at(70, 108) + QPointF(-8, 0));
    interaction.dragEnd();
    EXPECT_NEAR(line->startIndex(), 9, 1e-9);
}

TEST_F(InteractionTest, PlainPressOnThePaneRemovesTheMeasure)
{
    auto measure = std::make_shared<MeasureObject>(mapper, 10, 100);
    measure->update(20, 105);
    drawings.addObject(measure);
    interaction.press(QPointF(100, mapper->mainRect().bottom() + 5));
    EXPECT_EQ(drawings.objects().size(), 1);
    interaction.press(at(60, 104));
    EXPECT_TRUE(drawings.objects().isEmpty());
}

TEST_F(InteractionTest, HoverMarksTheDrawingUnderThePointerUntilItLeaves)
{
    const auto line = addLine({10, 104}, {40, 104});
    int notifications = 0;
    drawings.addListener([&] { ++notifications; });
    interaction.hover(at(25, 104));
    EXPECT_TRUE(line->hovered);
    EXPECT_EQ(drawings.hoveredObject(), line);
    interaction.hover(at(26, 104));
    EXPECT_EQ(notifications, 1);
    interaction.hover(at(70, 108));
    EXPECT_FALSE(line->hovered);
    EXPECT_FALSE(drawings.hoveredObject());
    interaction.hover(at(25, 104));
    interaction.pointerLeft();
    EXPECT_FALSE(line->hovered);
}

TEST_F(InteractionTest, ToolPressesPlaceAndDeleteKeyRemovesTheSelection)
{
    h.controller.setTool(std::make_shared<LineTool>());
    interaction.press(at(10, 104));
    interaction.hover(at(20, 105));
    interaction.press(at(20, 105));
    ASSERT_EQ(drawings.objects().size(), 1);
    EXPECT_TRUE(drawings.selectedObject());
    EXPECT_FALSE(interaction.keyPress(Qt::Key_A));
    EXPECT_TRUE(interaction.keyPress(Qt::Key_Delete));
    EXPECT_TRUE(drawings.objects().isEmpty());
    EXPECT_FALSE(interaction.doubleTap(at(10, 104)));
}

TEST_F(InteractionTest, NewMapperReachesEveryDrawing)
{
    const auto line = addLine({10, 104}, {40, 104});
    relayout();
    interaction.setMapper(mapper);
    EXPECT_EQ(line->mapper(), mapper);
}

} // namespace
