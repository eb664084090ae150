#include "tests/chart/drawing_test_support.h"

#include "chart/src/drawing/drawing_toolbar_actions.h"
#include "chart/src/drawing/line_object.h"
#include "chart/src/drawing/measure_object.h"
#include "chart/src/drawing/pitchfork_object.h"
#include "chart/src/drawing/text_object.h"

namespace {

using Id = DrawingToolbarActionId;

QList<Id> idsOf(const QList<DrawingToolbarButton> &buttons)
{
    QList<Id> ids;
    for (const DrawingToolbarButton &button : buttons)
        ids.append(button.id);
    return ids;
}

TEST(DrawingToolbarButtons, EachClassShowsItsButtons)
{
    const LumtraChartStyle style;
    LineObject line(nullptr, 1, 1);
    line.setStrokeWidth(2.7);
    const QList<DrawingToolbarButton> buttons = DrawingToolbarActions::buttonsFor(line, style);
    EXPECT_EQ(idsOf(buttons), (QList<Id>{Id::color, Id::width, Id::dashed, Id::lock, Id::deleteAction}));
    EXPECT_EQ(buttons.at(0).colorBar, line.baseColor);
    EXPECT_EQ(buttons.at(1).text, u"2px");
    EXPECT_DOUBLE_EQ(buttons.at(1).barHeight, 2.7);
    EXPECT_EQ(buttons.at(2).icon, u"assets/svg/solid.svg");
    EXPECT_EQ(buttons.at(3).icon, u"assets/svg/lock_open.svg");
    line.locked = true;
    line.style = LineStyle::dotted;
    EXPECT_EQ(DrawingToolbarActions::buttonsFor(line, style).at(3).icon, u"assets/svg/lock.svg");
    EXPECT_EQ(DrawingToolbarActions::buttonsFor(line, style).at(2).icon, u"assets/svg/dotted.svg");

    EXPECT_EQ(idsOf(DrawingToolbarActions::buttonsFor(PitchforkObject(nullptr, 1, 1), style)),
              (QList<Id>{Id::width, Id::lock, Id::deleteAction}));
    EXPECT_TRUE(DrawingToolbarActions::buttonsFor(MeasureObject(nullptr, 1, 1), style).isEmpty());

    TextObject text(nullptr, 1, 1);
    text.fontSize = 13.5;
    const auto textButtons = DrawingToolbarActions::buttonsFor(text, style);
    EXPECT_EQ(idsOf(textButtons), (QList<Id>{Id::color, Id::fontSize, Id::lock, Id::deleteAction}));
    EXPECT_EQ(textButtons.at(1).text, u"14");
}

TEST(DrawingToolbarButtons, MenusListTheirRows)
{
    const LumtraChartStyle style;
    const auto widths = DrawingToolbarActions::widthMenu(style);
    ASSERT_EQ(widths.size(), 4);
    EXPECT_EQ(widths.at(2).icon, u"assets/svg/line_3.svg");
    EXPECT_EQ(widths.at(2).text, u"3px");
    const auto sizes = DrawingToolbarActions::fontSizeMenu();
    EXPECT_EQ(sizes.size(), 10);
    EXPECT_EQ(sizes.last().text, u"42");
    const auto styles = DrawingToolbarActions::lineStyleMenu(style);
    EXPECT_EQ(styles.at(1).text, u"Dashed line");
    EXPECT_EQ(styles.at(2).value, double(LineStyle::dotted));
}

TEST(DrawingToolbarButtons, RestylingIsRememberedPerClassButTheFontSizeIsNot)
{
    DrawingController controller;
    int notifications = 0;
    controller.addListener([&] { ++notifications; });
    LineObject line(nullptr, 1, 1);
    DrawingToolbarActions::setColor(controller, line, 0xFF112233);
    DrawingToolbarActions::setStrokeWidth(controller, line, 3);
    DrawingToolbarActions::setLineStyle(controller, line, LineStyle::dashed);
    EXPECT_EQ(notifications, 3);
    LineObject next(nullptr, 2, 2);
    controller.applyStyleToObject(next, 0xFFFFFFFF, 1);
    EXPECT_EQ(next.baseColor, 0xFF112233u);
    EXPECT_EQ(next.strokeWidth(), 3);
    EXPECT_EQ(next.style, LineStyle::dashed);

    TextObject text(nullptr, 1, 1);
    DrawingToolbarActions::setFontSize(controller, text, 28);
    EXPECT_EQ(text.fontSize, 28);
    TextObject nextText(nullptr, 1, 1);
    controller.applyStyleToObject(nextText, 0xFFFFFFFF, 1);
    EXPECT_EQ(nextText.fontSize, 14);

    DrawingToolbarActions::toggleLock(controller, line);
    EXPECT_TRUE(line.locked);
    auto removed = std::make_shared<LineObject>(nullptr, 1, 1);
    DrawingToolbarActions::remove(controller, removed); // absent: nothing changes, still notifies
    EXPECT_EQ(notifications, 6);
}

TEST(DrawingToolbarPlacement, FirstShownInTheTopRightCornerThenDraggedAndKeptInside)
{
    const QRectF bounds(60, 0, 700, 380);
    const QSizeF size(200, 30);
    DrawingToolbarPlacement placement;
    EXPECT_EQ(placement.position(bounds), QPointF(754, 6));
    EXPECT_TRUE(placement.ensureInitialOffset(bounds, size));
    EXPECT_EQ(placement.position(bounds), QPointF(760 - 200 - 6, 6));
    EXPECT_FALSE(placement.ensureInitialOffset(bounds, size));
    placement.moveBy(QPointF(100, -50), bounds, size); // past the right edge and the top
    EXPECT_EQ(placement.position(bounds), QPointF(560, 0));
    EXPECT_TRUE(placement.setBounds(QRectF(60, 0, 500, 200), size)); // a smaller chart pulls it back
    EXPECT_EQ(placement.position(bounds), QPointF(360, 0));
    EXPECT_EQ(DrawingToolbarPlacement::clamp(QPointF(-5, 500), bounds, size), QPointF(60, 350));
}

TEST(DrawingToolbarPlacement, MenuNearTheBottomIsShiftedUpInsideTheOverlay)
{
    const QSizeF overlay(1000, 600);
    EXPECT_EQ(DrawingToolbarPlacement::menuNudge(overlay, QRectF(100, 550, 120, 100)), QPointF(0, -58));
    EXPECT_EQ(DrawingToolbarPlacement::menuNudge(overlay, QRectF(2, 20, 120, 100)), QPointF(6, 0));
    EXPECT_EQ(DrawingToolbarPlacement::menuNudge(overlay, QRectF(100, 20, 120, 100)), QPointF(0, 0));
}

TEST(DrawingToolbarVisibility, GrowsOnSelectionShrinksWithTheLastDrawingAndSkipsMeasures)
{
    using Animation = DrawingToolbarVisibility::Animation;
    DrawingController controller;
    DrawingToolbarVisibility visibility;
    auto line = std::make_shared<LineObject>(nullptr, 1, 1);
    auto other = std::make_shared<LineObject>(nullptr, 5, 5);
    controller.addObject(line);
    controller.addObject(other);
    EXPECT_EQ(visibility.sync(controller, 0), Animation::none);
    EXPECT_FALSE(visibility.shown());

    controller.setSelectedObject(line);
    EXPECT_EQ(visibility.sync(controller, 0), Animation::show);
    EXPECT_EQ(visibility.shown(), line);
    controller.setSelectedObject(nullptr);
    EXPECT_EQ(visibility.sync(controller, 1), Animation::hide);
    EXPECT_EQ(visibility.sync(controller, 0.5), Animation::none); // already hiding
    EXPECT_EQ(visibility.shown(), line);                          // still the last drawing's buttons
    EXPECT_FALSE(visibility.acceptsInput(controller));
    controller.setSelectedObject(other); // pressed within the 160 ms
    EXPECT_EQ(visibility.sync(controller, 0.4), Animation::none);
    EXPECT_EQ(visibility.shown(), other);
    controller.setSelectedObject(nullptr);
    visibility.sync(controller, 1);
    visibility.hideFinished(controller);
    EXPECT_FALSE(visibility.shown());

    auto measure = std::make_shared<MeasureObject>(nullptr, 1, 1);
    controller.addObject(measure);
    controller.setSelectedObject(measure);
    EXPECT_EQ(visibility.sync(controller, 0), Animation::none);
    EXPECT_FALSE(visibility.shown());
}

} // namespace
