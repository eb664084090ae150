#include "tests/chart/drawing_test_support.h"

#include "chart/src/drawing/brush_object.h"
#include "chart/src/drawing/circle_object.h"
#include "chart/src/drawing/fib_channel_object.h"
#include "chart/src/drawing/fib_levels.h"
#include "chart/src/drawing/fib_retracement_object.h"
#include "chart/src/drawing/fib_time_zone_object.h"
#include "chart/src/drawing/highlighter_object.h"
#include "chart/src/drawing/rectangle_object.h"
#include "chart/src/drawing/trend_based_fib_extension_object.h"
#include "chart/src/drawing/triangle_object.h"

namespace {

template <class T>
std::shared_ptr<T> twoPoint(DrawingObject::MapperPtr mapper, ChartDataPoint start, ChartDataPoint end)
{
    auto drawing = std::make_shared<T>(std::move(mapper), start.index, start.price);
    drawing->update(end.index, end.price);
    return drawing;
}

template <class T>
std::shared_ptr<T> threePoint(DrawingObject::MapperPtr mapper, ChartDataPoint p1, ChartDataPoint p2, ChartDataPoint p3)
{
    auto drawing = twoPoint<T>(std::move(mapper), p1, p2);
    drawing->nextStep();
    drawing->update(p3.index, p3.price);
    drawing->nextStep();
    return drawing;
}

QStringList drawnTexts(const BoxTextPainter &text)
{
    QStringList texts;
    for (const BoxTextPainter::Drawn &entry : text.drawn)
        texts.append(entry.text);
    return texts;
}

class FibTest : public DrawingTest {
protected:
    FibTest() { DrawingObject::setTextPainter(text); }
    std::shared_ptr<BoxTextPainter> text = std::make_shared<BoxTextPainter>();
};

TEST(FibLevels, LabelsAndTheSegmentTest)
{
    EXPECT_EQ(FibLevels::percentLabel(0.618, 1234.5, 2), u"61.8% (1,234.50)");
    EXPECT_EQ(FibLevels::ratioLabel(1.618, 1234.5, 2), u"1.618 (1,234.50)");
    EXPECT_EQ(FibLevels::ratioLabel(0.5, 0.12345, 4), u"0.500 (0.1235)");
    // A flat segment is hit within 0.01 in price and 0.8 bar along it.
    const ChartDataPoint a{10, 100};
    const ChartDataPoint b{20, 100};
    EXPECT_TRUE(FibLevels::isPointOnSegment(a, b, 15, 100.0099));
    EXPECT_FALSE(FibLevels::isPointOnSegment(a, b, 15, 100.011));
    EXPECT_TRUE(FibLevels::isPointOnSegment(a, b, 20.79, 100));
    EXPECT_FALSE(FibLevels::isPointOnSegment(a, b, 20.81, 100));
    EXPECT_FALSE(FibLevels::isPointOnSegment(a, a, 10, 100));
}

TEST_F(FibTest, RetracementLevelsRunFromTheSecondPointBeyondTheFirst)
{
    const auto fib = twoPoint<FibRetracementObject>(mapper, {10, 100}, {20, 110}); // low first, high second
    EXPECT_DOUBLE_EQ(fib->levelPrice(0), 110);
    EXPECT_DOUBLE_EQ(fib->levelPrice(1), 100);
    EXPECT_LT(fib->levelPrice(1.618), 100);
    paint(*fib);
    const QStringList texts = drawnTexts(*text);
    ASSERT_EQ(texts.size(), 11);
    EXPECT_EQ(texts.at(0), u"0.0% (110.00)");
    EXPECT_EQ(texts.at(1), u"23.6% (107.64)");
    EXPECT_EQ(texts.at(6), u"100.0% (100.00)");
    EXPECT_EQ(texts.at(10), u"423.6% (67.64)");
    // Labels start 8 px right of the levels, centred on them.
    EXPECT_NEAR(text->drawn.at(0).rect.left(), canvas(20, 0).x() + 8, 1e-9);
    EXPECT_NEAR(text->drawn.at(0).rect.center().y(), canvas(0, 110).y(), 1e-9);
    EXPECT_EQ(fib->toolbarActions(),
              (QList<DrawingToolbarActionId>{DrawingToolbarActionId::color, DrawingToolbarActionId::width,
                                             DrawingToolbarActionId::lock, DrawingToolbarActionId::deleteAction}));
}

TEST_F(FibTest, TimeZonesRunRightOfTheFirstPointAndSkipWhatIsOffScreen)
{
    const auto zones = twoPoint<FibTimeZoneObject>(mapper, {10, 104}, {7, 104}); // second point 3 bars left
    EXPECT_EQ(zones->zoneIndexes(), (QList<double>{10, 13, 16, 19, 25, 34, 49, 73, 112, 175, 277}));
    paint(*zones);
    EXPECT_EQ(drawnTexts(*text), (QStringList{"0", "1", "2", "3", "5", "8", "13", "21"}));
    EXPECT_TRUE(zones->hitTest(11.49, 0));
    EXPECT_FALSE(zones->hitTest(11.5, 0)); // strictly within 1.5 bars
    EXPECT_TRUE(zones->hitTest(14.4, 500));
    EXPECT_FALSE(zones->hitTest(16, 104)); // only zones 0 and 1 are hit
    EXPECT_FALSE(twoPoint<FibTimeZoneObject>(mapper, {10, 104}, {10, 90})->hitTest(10, 104));

    zones->startMoving(10, 104);
    zones->updateMoving(12, 110);
    zones->finishMoving();
    EXPECT_DOUBLE_EQ(zones->startIndex(), 12);
    EXPECT_DOUBLE_EQ(zones->startPrice(), 104); // prices stay
}

TEST_F(FibTest, ChannelLevelsAreParallelToItsBaseLine)
{
    auto channel = twoPoint<FibChannelObject>(mapper, {10, 100}, {20, 104});
    channel->nextStep();
    ASSERT_TRUE(channel->third());
    EXPECT_DOUBLE_EQ(channel->third()->index, 20); // starts on the second point
    channel->update(10, 96);
    channel->nextStep();
    EXPECT_EQ(channel->step(), 3);
    const auto [a, b] = channel->levelLine(0.5);
    EXPECT_DOUBLE_EQ(a.price, 98);
    EXPECT_DOUBLE_EQ(b.price, 102);
    EXPECT_TRUE(channel->hitTest(15, 100)); // on the 0.5 level
    EXPECT_FALSE(channel->hitTest(15, 101.5));
    EXPECT_EQ(channel->hitTestHandles(10, 96.5, 3, 1, 0), 2);
    EXPECT_EQ(channel->hitTestHandles(11, 100, 3, 1, 0), 0);
    paint(*channel);
    EXPECT_EQ(drawnTexts(*text).at(3), u"50.0% (98.00)");
    EXPECT_EQ(text->drawn.at(1).style.color, FibChannelObject::levelColors()[1]);
}

TEST_F(FibTest, ExtensionProjectsTheTrendFromTheThirdPoint)
{
    auto extension = std::make_shared<TrendBasedFibExtensionObject>(mapper, 10, 100);
    extension->update(20, 106);
    extension->nextStep();
    EXPECT_FALSE(extension->third()); // none until the pointer moves
    extension->update(15, 102);
    extension->nextStep();
    EXPECT_DOUBLE_EQ(extension->levelPrice(1.618), 102 + 6 * 1.618);
    EXPECT_TRUE(extension->hitTest(15, 103));   // first to second
    EXPECT_TRUE(extension->hitTest(17.5, 104)); // second to third
    EXPECT_FALSE(extension->hitTest(12, 106));
    paint(*extension);
    EXPECT_EQ(drawnTexts(*text).first(), u"0.000 (102.00)");
    EXPECT_EQ(drawnTexts(*text).at(6), u"1.000 (108.00)");
    // The third point lies left of the second: labels end 8 px before it.
    EXPECT_NEAR(text->drawn.first().rect.right(), canvas(15, 0).x() - 8, 1e-9);

    extension->setStrokeWidth(3);
    EXPECT_EQ(extension->strokeWidth(), 3);
    DrawingController controller;
    controller.applyStyleToObject(*extension, 0xFF00FF00, 2);
    EXPECT_EQ(extension->strokeWidth(), 2);
}

// ---- Shapes ----

using ShapeTest = DrawingTest;

TEST_F(ShapeTest, BoxHitsInsideOnlyAndOffersFourCorners)
{
    const auto rectangle = twoPoint<RectangleObject>(nullptr, {20, 106}, {10, 100});
    EXPECT_TRUE(rectangle->hitTest(10, 100)); // bounds included, corners in any order
    EXPECT_FALSE(rectangle->hitTest(9.9, 103));
    EXPECT_EQ(rectangle->hitTestHandles(9.5, 103.5, 3, 1, 0), std::nullopt);
    EXPECT_EQ(rectangle->hitTestHandles(19, 106, 3, 1, 0), 0);
    EXPECT_EQ(rectangle->hitTestHandles(11, 100, 3, 1, 0), 1);
    EXPECT_EQ(rectangle->hitTestHandles(19, 100.5, 3, 1, 0), 2);
    EXPECT_EQ(rectangle->hitTestHandles(11, 105.5, 3, 1, 0), 3);
    rectangle->updateHandle(2, 22, 99);
    EXPECT_DOUBLE_EQ(rectangle->startIndex(), 22);
    EXPECT_DOUBLE_EQ(rectangle->endPrice(), 99);
    rectangle->updateHandle(4, 0, 0);
    EXPECT_DOUBLE_EQ(rectangle->startPrice(), 106);

    const auto circle = twoPoint<CircleObject>(mapper, {10, 100}, {20, 106});
    EXPECT_TRUE(circle->hitTest(10.1, 105.9)); // a corner of the box, outside the ellipse
    const auto copy = circle->copyWith(30, 110, 25, 105);
    EXPECT_TRUE(std::dynamic_pointer_cast<CircleObject>(copy));
    const auto dot = twoPoint<RectangleObject>(nullptr, {10, 100}, {10, 100});
    EXPECT_TRUE(dot->hitTest(10, 100));
    EXPECT_FALSE(dot->hitTest(10, 100.0001));
}

TEST_F(ShapeTest, TriangleIsHitInsideOnScreenAndItsThirdVertexWins)
{
    auto triangle = std::make_shared<TriangleObject>(mapper, 10, 100);
    triangle->update(30, 100);
    triangle->nextStep();
    EXPECT_FALSE(triangle->hitTest(20, 100.5)); // no third vertex yet
    EXPECT_EQ(triangle->hitTestHandles(20, 100, 3, 1, 0), std::nullopt);
    triangle->update(11, 100.5);
    triangle->nextStep();
    triangle->nextStep();
    EXPECT_EQ(triangle->step(), 3);
    EXPECT_EQ(triangle->hitTestHandles(10.5, 100.2, 3, 1, 0), 2); // near the first and the third vertex
    triangle->updateHandle(2, 20, 106);
    EXPECT_TRUE(triangle->hitTest(20, 102));
    EXPECT_FALSE(triangle->hitTest(12, 105));
    EXPECT_FALSE(TriangleObject(nullptr, 1, 1).hitTest(1, 1));
}

TEST_F(ShapeTest, RectanglePaintsItsFillAndBorder)
{
    auto rectangle = twoPoint<RectangleObject>(mapper, {10, 101}, {40, 107});
    rectangle->baseColor = 0xFFFF0000;
    rectangle->setStrokeWidth(3);
    const QImage image = paint(*rectangle);
    const QPointF inside = canvas(25, 104);
    EXPECT_NEAR(qRed(pixelAt(image, inside.x(), inside.y())), 26, 4); // opacity 0.1
    const QPointF edge = canvas(25, 107);
    EXPECT_TRUE(anyNear(image, edge.x(), edge.y(), 0xFFFF0000, 1, 60));
    EXPECT_TRUE(isBackground(pixelAt(image, canvas(45, 104).x(), canvas(45, 104).y())));
}

TEST_F(ShapeTest, DashedBorderRestartsAtEveryCorner)
{
    // Edges of 74 px and a height off the 10 px grid: a pattern running on
    // around the corners would start three of the edges inside a gap.
    auto rectangle = twoPoint<RectangleObject>(mapper, {10, 101}, {19.25, 105.7});
    rectangle->baseColor = 0xFFFF0000;
    rectangle->setStrokeWidth(2);
    rectangle->style = LineStyle::dashed;
    const QImage image = paint(*rectangle);
    const QPointF topLeft = canvas(10, 105.7);
    const QPointF bottomRight = canvas(19.25, 101);
    const double height = bottomRight.y() - topLeft.y();
    ASSERT_GT(std::fmod(height, 10.0), 1.0);
    ASSERT_LT(std::fmod(height, 10.0), 9.0);
    const QPointF topRight(bottomRight.x(), topLeft.y());
    const QPointF bottomLeft(topLeft.x(), bottomRight.y());
    // Each edge: its start corner and its direction.
    const struct {
        const char *edge;
        QPointF start;
        QPointF direction;
    } edges[] = {{"top", topLeft, {1, 0}},
                 {"right", topRight, {0, 1}},
                 {"bottom", bottomRight, {-1, 0}},
                 {"left", bottomLeft, {0, -1}}};
    for (const auto &edge : edges) {
        const QPointF dash = edge.start + edge.direction * 2.5;
        const QPointF gap = edge.start + edge.direction * 7.5;
        const QPointF nextDash = edge.start + edge.direction * 12.5;
        EXPECT_GT(qRed(pixelAt(image, dash.x(), dash.y())), 120) << edge.edge;
        EXPECT_LT(qRed(pixelAt(image, gap.x(), gap.y())), 60) << edge.edge;
        EXPECT_GT(qRed(pixelAt(image, nextDash.x(), nextDash.y())), 120) << edge.edge;
    }

    // A zero-size box draws no border and answers all four handles at its one point.
    auto dot = twoPoint<RectangleObject>(mapper, {30, 104}, {30, 104});
    dot->style = LineStyle::dotted;
    dot->baseColor = 0xFFFF0000;
    const QImage empty = paint(*dot);
    EXPECT_TRUE(isBackground(pixelAt(empty, canvas(30, 104).x() + 3, canvas(30, 104).y())));
    EXPECT_EQ(dot->hitTestHandles(30, 104, 3, 1, 0), 0);
}

TEST_F(FibTest, BothHandlesInReachTakeTheNearerAndTiesTheFirst)
{
    const auto fib = twoPoint<FibRetracementObject>(mapper, {10, 100}, {12, 100.5});
    EXPECT_EQ(fib->hitTestHandles(11.2, 100.4, 3, 1, 0), 1);
    EXPECT_EQ(fib->hitTestHandles(10.8, 100.1, 3, 1, 0), 0);
    EXPECT_EQ(fib->hitTestHandles(11, 100.25, 3, 1, 0), 0); // halfway
    EXPECT_EQ(fib->hitTestHandles(16, 100, 3, 1, 0), std::nullopt);
    // Without a mapper nothing is painted and the body test still works in data space.
    const auto unmapped = twoPoint<FibRetracementObject>(nullptr, {10, 100}, {20, 110});
    EXPECT_TRUE(isBackground(pixelAt(paint(*unmapped), canvas(15, 105).x(), canvas(15, 105).y())));
    EXPECT_TRUE(unmapped->hitTest(15, 105));
    EXPECT_FALSE(unmapped->hitTest(15, 100)); // a level line, not the trend line
}

// ---- Freehand ----

using FreehandTest = DrawingTest;

TEST_F(FreehandTest, ThinningDropsPointsWithinHalfABarAndATenthOfACent)
{
    BrushObject brush(mapper, 10, 100);
    brush.update(10.4, 100.0009); // both within: dropped
    brush.update(10.4, 100.001);  // price far enough
    brush.update(10.9, 100.001);  // half a bar: kept
    EXPECT_EQ(brush.points().size(), 3);
    EXPECT_FALSE(brush.interactive());
    EXPECT_EQ(brush.hitTestHandles(10, 100, 3, 10, 0), std::nullopt);
}

TEST_F(FreehandTest, StrokesAreHitWithinEightOrTwelvePixels)
{
    BrushObject brush(mapper, 10, 104);
    brush.update(30, 104);
    HighlighterObject highlighter(mapper, 10, 104);
    highlighter.update(30, 104);
    const double at8 = priceBelow(20, 104, 7.99);
    const double at8_5 = priceBelow(20, 104, 8.5);
    EXPECT_TRUE(brush.hitTest(20, at8));
    EXPECT_FALSE(brush.hitTest(20, at8_5));
    EXPECT_TRUE(highlighter.hitTest(20, priceBelow(20, 104, 11.99)));
    EXPECT_FALSE(highlighter.hitTest(20, priceBelow(20, 104, 12.5)));
    EXPECT_FALSE(BrushObject(mapper, 10, 104).hitTest(10, 104)); // a single point
    EXPECT_EQ(highlighter.toolbarActions(),
              (QList<DrawingToolbarActionId>{DrawingToolbarActionId::color, DrawingToolbarActionId::lock,
                                             DrawingToolbarActionId::deleteAction}));
}

TEST_F(FreehandTest, MoveShiftsEveryPointAndCopyKeepsTheStroke)
{
    BrushObject brush(mapper, 10, 100);
    brush.update(12, 101);
    brush.update(14, 99);
    brush.startMoving(12, 101);
    brush.updateMoving(13, 103);
    brush.finishMoving();
    EXPECT_DOUBLE_EQ(brush.points().at(2).index, 15);
    EXPECT_DOUBLE_EQ(brush.points().at(2).price, 101);
    const auto copy = std::dynamic_pointer_cast<BrushObject>(brush.copyWith(50, 50, 40, 40));
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->points().size(), 3);
    EXPECT_DOUBLE_EQ(copy->startIndex(), 11);
}

TEST_F(FreehandTest, HighlighterCrossingItselfKeepsOneShade)
{
    HighlighterObject highlighter(mapper, 10, 101);
    highlighter.baseColor = 0xFFFFFF00;
    highlighter.update(30, 107);
    highlighter.update(30, 101);
    highlighter.update(10, 107); // crosses the first segment at (20, 104)
    const QImage image = paint(highlighter);
    const QPointF crossing = canvas(20, 104);
    const QPointF single = canvas(15, 102.5);
    EXPECT_EQ(pixelAt(image, crossing.x(), crossing.y()), pixelAt(image, single.x(), single.y()));
    EXPECT_FALSE(isBackground(pixelAt(image, single.x(), single.y())));
}

} // namespace
