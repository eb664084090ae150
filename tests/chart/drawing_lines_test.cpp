#include "tests/chart/drawing_test_support.h"

#include "chart/src/drawing/anchored_line_object.h"
#include "chart/src/drawing/arrow_mark_object.h"
#include "chart/src/drawing/arrow_marker_object.h"
#include "chart/src/drawing/extended_line_object.h"
#include "chart/src/drawing/line_object.h"
#include "chart/src/drawing/ray_line_object.h"
#include "chart/src/drawing/trend_angle_object.h"

#include <numbers>

namespace {

template <class T>
std::shared_ptr<T> twoPoint(DrawingObject::MapperPtr mapper, ChartDataPoint start, ChartDataPoint end)
{
    auto drawing = std::make_shared<T>(std::move(mapper), start.index, start.price);
    drawing->update(end.index, end.price);
    return drawing;
}

struct DataHitCase {
    const char *name;
    ChartDataPoint start;
    ChartDataPoint end;
    ChartDataPoint probe;
    bool line;  // LineObject: 2 bars, 0.02 + 0.06·|Δprice|
    bool angle; // TrendAngleObject: 0.8 bar, 0.0001 + 0.03·|Δprice|
};

class DataHitTest : public ::testing::TestWithParam<DataHitCase> {};

TEST_P(DataHitTest, TrendLineAndTrendAngleTestInDataUnits)
{
    const DataHitCase &c = GetParam();
    EXPECT_EQ(twoPoint<LineObject>(nullptr, c.start, c.end)->hitTest(c.probe.index, c.probe.price), c.line);
    EXPECT_EQ(twoPoint<TrendAngleObject>(nullptr, c.start, c.end)->hitTest(c.probe.index, c.probe.price), c.angle);
}

INSTANTIATE_TEST_SUITE_P(
    Drawings, DataHitTest,
    ::testing::Values(DataHitCase{"collapsedWithinBounds", {10, 100}, {10, 100}, {10.79, 100.019}, true, true},
                      DataHitCase{"collapsedPastIndex", {10, 100}, {10, 100}, {10.81, 100}, false, false},
                      DataHitCase{"collapsedPastPrice", {10, 100}, {10, 100}, {10, 100.021}, false, false},
                      DataHitCase{"levelTwoBarsBeyondEnd", {10, 100}, {20, 100}, {22, 100}, true, false},
                      DataHitCase{"levelJustPastTwoBars", {10, 100}, {20, 100}, {22.01, 100}, false, false},
                      DataHitCase{"levelPointEightBeyond", {10, 100}, {20, 100}, {20.79, 100}, true, true},
                      DataHitCase{"levelPriceEdge", {10, 100}, {20, 100}, {15, 100.02}, true, false},
                      DataHitCase{"levelAngleTolerance", {10, 100}, {20, 100}, {15, 100.00009}, true, true},
                      DataHitCase{"levelPastPrice", {10, 100}, {20, 100}, {15, 100.021}, false, false},
                      DataHitCase{"steepLineMiddle", {0, 0}, {1, 1000}, {0.5, 500}, true, true},
                      DataHitCase{"steepLineFarSideways", {0, 0}, {1, 1000}, {5, 500}, false, false}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(DrawingLines, TwoPointHandleSearchPicksTheNearerAndTheFirstOnATie)
{
    const auto line = twoPoint<LineObject>(nullptr, {10, 100}, {12, 100});
    EXPECT_EQ(line->hitTestHandles(11, 100, 99, 1, 0), 0); // equally near: the first point
    EXPECT_EQ(line->hitTestHandles(11.5, 100, 99, 1, 0), 1);
    EXPECT_EQ(line->hitTestHandles(14, 100, 99, 1, 0), 1); // 3 bars whatever the index tolerance
    EXPECT_EQ(line->hitTestHandles(15.1, 100, 99, 1, 0), std::nullopt);
    EXPECT_EQ(line->hitTestHandles(10, 101.01, 99, 1, 0), std::nullopt);

    // The arrow marker takes the first point whenever it is near.
    const auto arrow = twoPoint<ArrowMarkerObject>(nullptr, {10, 100}, {12, 100});
    EXPECT_EQ(arrow->hitTestHandles(11.5, 100, 3, 1, 0), 0);
    EXPECT_EQ(arrow->hitTestHandles(14, 100, 3, 1, 0), 1);
}

TEST(DrawingLines, LineMoveChoosesAnEndOrTheWholeLine)
{
    // Near both ends of a short line: the whole line moves.
    auto shortLine = twoPoint<LineObject>(nullptr, {10, 100}, {10.5, 100});
    shortLine->startMoving(10.25, 100);
    EXPECT_EQ(shortLine->moveMode(), MoveMode::moveAll);
    shortLine->updateMoving(11.25, 101);
    EXPECT_DOUBLE_EQ(shortLine->startIndex(), 11);
    EXPECT_DOUBLE_EQ(shortLine->endPrice(), 101);
    shortLine->finishMoving();
    EXPECT_EQ(shortLine->moveMode(), MoveMode::none);
    shortLine->updateMoving(50, 50); // no move in progress
    EXPECT_DOUBLE_EQ(shortLine->startIndex(), 11);

    // Near the first end only (price tolerance 0.01 + 0.03·10).
    auto line = twoPoint<LineObject>(nullptr, {10, 100}, {20, 110});
    line->startMoving(10.5, 100.3);
    EXPECT_EQ(line->moveMode(), MoveMode::moveStart);
    line->updateMoving(12, 103);
    EXPECT_DOUBLE_EQ(line->startIndex(), 12);
    EXPECT_DOUBLE_EQ(line->startPrice(), 103);
    EXPECT_DOUBLE_EQ(line->endIndex(), 20);
    line->finishMoving();
    line->startMoving(19.5, 110);
    EXPECT_EQ(line->moveMode(), MoveMode::moveEnd);
}

TEST(DrawingLines, UpdateHandleAndCopyWithPerClass)
{
    auto line = twoPoint<LineObject>(nullptr, {10, 100}, {20, 110});
    line->updateHandle(1, 25, 120);
    line->updateHandle(7, 0, 0);
    EXPECT_DOUBLE_EQ(line->endIndex(), 25);
    EXPECT_DOUBLE_EQ(line->startIndex(), 10);
    line->baseColor = 0xFFFF0000;
    line->setStrokeWidth(3);
    line->locked = true;
    line->style = LineStyle::dotted;
    const auto copy = std::dynamic_pointer_cast<LineObject>(line->copyWith(30, 130, 5, 95));
    ASSERT_TRUE(copy);
    EXPECT_DOUBLE_EQ(copy->startIndex(), 5);
    EXPECT_DOUBLE_EQ(copy->endPrice(), 130);
    EXPECT_EQ(copy->baseColor, 0xFF2196F3u); // style is applied by the caller
    EXPECT_EQ(copy->strokeWidth(), 1);
    EXPECT_FALSE(copy->locked);
    EXPECT_EQ(copy->style, LineStyle::solid);

    // Anchored lines and arrow marks ignore the end point and keep their class.
    const HorizontalRayObject ray(nullptr, 10, 100);
    const auto rayCopy = ray.copyWith(50, 50, 12, 101);
    EXPECT_TRUE(std::dynamic_pointer_cast<HorizontalRayObject>(rayCopy));
    EXPECT_DOUBLE_EQ(rayCopy->startIndex(), 12);
    EXPECT_DOUBLE_EQ(rayCopy->startPrice(), 101);
    const ArrowMarkDownObject mark(nullptr, 10, 100);
    const auto markCopy = mark.copyWith(50, 50, 12, 101);
    ASSERT_TRUE(std::dynamic_pointer_cast<ArrowMarkDownObject>(markCopy));
    EXPECT_EQ(std::dynamic_pointer_cast<ArrowMarkObject>(markCopy)->direction(), ArrowMarkDirection::down);
}

TEST(DrawingLines, DashedSetterAndTextForms)
{
    LineObject line(nullptr, 1, 1);
    line.style = LineStyle::dotted;
    line.setDashed(false);
    EXPECT_EQ(line.style, LineStyle::solid);
    line.setDashed(true);
    EXPECT_EQ(toString(line.style), u"LineStyle.dashed");
    EXPECT_EQ(toString(MoveMode::moveAll), u"MoveMode.moveAll");
    EXPECT_EQ(toString(DrawingToolbarActionId::deleteAction), u"DrawingToolbarActionId.delete");
    EXPECT_EQ(toString(ArrowMarkDirection::up), u"ArrowMarkDirection.up");
    using Id = DrawingToolbarActionId;
    EXPECT_EQ(line.toolbarActions(), (QList<Id>{Id::color, Id::width, Id::dashed, Id::lock, Id::deleteAction}));
    EXPECT_EQ(ArrowMarkerObject(nullptr, 1, 1).toolbarActions(),
              (QList<Id>{Id::color, Id::width, Id::lock, Id::deleteAction}));
}

using DrawingPixelLines = DrawingTest;

TEST_F(DrawingPixelLines, RayIsHitAlongItsExtensionButNotBehindItsFirstPoint)
{
    const auto ray = twoPoint<RayLineObject>(mapper, {10, 104}, {20, 104});
    const auto extended = twoPoint<ExtendedLineObject>(mapper, {10, 104}, {20, 104});
    const double near = priceBelow(60, 104, 7.5);
    const double far = priceBelow(60, 104, 8.5);
    EXPECT_TRUE(ray->hitTest(60, near));
    EXPECT_FALSE(ray->hitTest(60, far));
    EXPECT_FALSE(ray->hitTest(5, 104));
    EXPECT_TRUE(extended->hitTest(5, 104));
    EXPECT_TRUE(extended->hitTest(60, near));
    EXPECT_FALSE(RayLineObject(nullptr, 10, 104).hitTest(10, 104)); // no mapper, no hit
}

TEST_F(DrawingPixelLines, AnchoredLinesAreHitNearTheirSegments)
{
    const HorizontalLineObject horizontal(mapper, 50, 104);
    const HorizontalRayObject ray(mapper, 50, 104);
    const VerticalLineObject vertical(mapper, 50, 104);
    const CrossLineObject cross(mapper, 50, 104);
    const double near = priceBelow(10, 104, 7.5);
    EXPECT_TRUE(horizontal.hitTest(10, near));
    EXPECT_FALSE(horizontal.hitTest(10, priceBelow(10, 104, 8.5)));
    EXPECT_FALSE(ray.hitTest(10, 104)); // left of its anchor
    EXPECT_TRUE(ray.hitTest(90, near));
    EXPECT_TRUE(vertical.hitTest(50.9, 101)); // 7.2 px sideways
    EXPECT_FALSE(vertical.hitTest(51.1, 101));
    EXPECT_TRUE(cross.hitTest(10, 104));
    EXPECT_TRUE(cross.hitTest(50, 101));
    EXPECT_FALSE(cross.hitTest(10, 101));
    EXPECT_EQ(cross.hitTestHandles(52.9, 104.4, 99, 0.5, 0), 0);
    EXPECT_EQ(cross.hitTestHandles(53.1, 104, 99, 0.5, 0), std::nullopt);
}

TEST_F(DrawingPixelLines, ArrowMarkerHitsItsShaftWithinEightPixels)
{
    const auto arrow = twoPoint<ArrowMarkerObject>(mapper, {10, 104}, {30, 104});
    EXPECT_TRUE(arrow->hitTest(20, priceBelow(20, 104, 7.5)));
    EXPECT_FALSE(arrow->hitTest(20, priceBelow(20, 104, 8.5)));
    EXPECT_FALSE(arrow->hitTest(31.1, 104)); // 8.8 px past the head
    EXPECT_FALSE(twoPoint<ArrowMarkerObject>(mapper, {10, 104}, {10, 104})->hitTest(10, 104));
    EXPECT_DOUBLE_EQ(ArrowMarkerObject::headLength(40), 12);
    EXPECT_DOUBLE_EQ(ArrowMarkerObject::headLength(100), 18);
    EXPECT_DOUBLE_EQ(ArrowMarkerObject::headLength(200), 24);
}

struct MarkSizeCase {
    double strokeWidth;
    double size;
};

class ArrowMarkGeometryTest : public ::testing::TestWithParam<MarkSizeCase> {};

TEST_P(ArrowMarkGeometryTest, SizeGrowsWithTheStrokeWidthUpToThirtyPixels)
{
    ArrowMarkUpObject up(nullptr, 0, 0);
    up.setStrokeWidth(GetParam().strokeWidth);
    const double s = GetParam().size;
    const ArrowMarkObject::Geometry g = up.buildArrowGeometry({100, 50});
    EXPECT_NEAR(g.bounds.width(), 0.88 * s, 1e-9);
    EXPECT_NEAR(g.bounds.height(), 1.08 * s, 1e-9);
    EXPECT_EQ(g.bounds.top(), 50); // the tip is the top of an up arrow
    ArrowMarkDownObject down(nullptr, 0, 0);
    down.setStrokeWidth(GetParam().strokeWidth);
    EXPECT_EQ(down.buildArrowGeometry({100, 50}).bounds.bottom(), 50);
}

INSTANTIATE_TEST_SUITE_P(Drawings, ArrowMarkGeometryTest,
                         ::testing::Values(MarkSizeCase{0, 17}, MarkSizeCase{2, 23}, MarkSizeCase{13.0 / 3, 30},
                                           MarkSizeCase{10, 30}));

TEST_F(DrawingPixelLines, ArrowMarkIsHitInsideItsBoxGrownBySixPixels)
{
    ArrowMarkUpObject mark(mapper, 50, 104);
    mark.setStrokeWidth(2);
    const QPointF tip = canvas(50, 104);
    const auto hitAt = [&](QPointF pixel) {
        const ChartDataPoint point = dataAt(pixel);
        return mark.hitTest(point.index, point.price);
    };
    EXPECT_TRUE(hitAt(tip + QPointF(0, 12)));
    EXPECT_TRUE(hitAt(tip + QPointF(10.12 + 5.5, 12)));
    EXPECT_FALSE(hitAt(tip + QPointF(10.12 + 6.5, 12)));
    EXPECT_TRUE(hitAt(tip + QPointF(0, 24.84 + 5.5)));
    EXPECT_FALSE(hitAt(tip + QPointF(0, -6.5)));
}

TEST(DrawingLines, TrendAngleTextHasOneDecimalAndTheDegreeSign)
{
    EXPECT_EQ(TrendAngleObject::angleText(std::numbers::pi / 4), u"45.0\u00B0");
    EXPECT_EQ(TrendAngleObject::angleText(-30.5 * std::numbers::pi / 180), u"-30.5\u00B0");
    EXPECT_EQ(TrendAngleObject::angleText(std::numbers::pi * 3 / 4), u"135.0\u00B0");
}

TEST_F(DrawingPixelLines, TrendAngleReadsTheOnScreenSlope)
{
    auto text = std::make_shared<BoxTextPainter>();
    DrawingObject::setTextPainter(text);
    // 40 px right and 40 px up on screen.
    const double up40 = priceBelow(15, 104, -40);
    auto angle = twoPoint<TrendAngleObject>(mapper, {10, 104}, {15, up40});
    paint(*angle);
    ASSERT_EQ(text->drawn.size(), 1);
    EXPECT_EQ(text->drawn.first().text, u"45.0\u00B0");
    // Left and up reads between 90 and 180 degrees; falling to the right is negative.
    angle->update(5, up40);
    paint(*angle);
    EXPECT_EQ(text->drawn.last().text, u"135.0\u00B0");
    angle->update(15, priceBelow(15, 104, 40));
    paint(*angle);
    EXPECT_EQ(text->drawn.last().text, u"-45.0\u00B0");
    // Within 0.1 px of its vertex: no arc and no text.
    text->drawn.clear();
    angle->update(10, 104);
    paint(*angle);
    EXPECT_TRUE(text->drawn.isEmpty());
}

} // namespace
