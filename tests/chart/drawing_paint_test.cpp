#include "tests/chart/drawing_test_support.h"

#include "chart/src/drawing/anchored_line_object.h"
#include "chart/src/drawing/arrow_mark_object.h"
#include "chart/src/drawing/arrow_marker_object.h"
#include "chart/src/drawing/brush_object.h"
#include "chart/src/drawing/circle_object.h"
#include "chart/src/drawing/extended_line_object.h"
#include "chart/src/drawing/fib_channel_object.h"
#include "chart/src/drawing/fib_retracement_object.h"
#include "chart/src/drawing/fib_time_zone_object.h"
#include "chart/src/drawing/highlighter_object.h"
#include "chart/src/drawing/line_object.h"
#include "chart/src/drawing/measure_object.h"
#include "chart/src/drawing/parallel_channel_object.h"
#include "chart/src/drawing/pitchfork_object.h"
#include "chart/src/drawing/ray_line_object.h"
#include "chart/src/drawing/rectangle_object.h"
#include "chart/src/drawing/regression_trend_object.h"
#include "chart/src/drawing/trend_angle_object.h"
#include "chart/src/drawing/trend_based_fib_extension_object.h"
#include "chart/src/drawing/triangle_object.h"

#include <QCoreApplication>
#include <QDir>

namespace {

constexpr QRgb kRed = 0xFFFF0000;

// Where the pictures of these tests go, below the build folder, for a look by eye.
QString galleryPath(QStringView name)
{
    const QString dir = QCoreApplication::applicationDirPath() + QStringLiteral("/drawing_gallery");
    QDir().mkpath(dir);
    return dir + u'/' + name.toString() + QStringLiteral(".png");
}

// Paints the chart with its drawings through the chart painter, as a frame does.
class DrawingFrameTest : public DrawingTest {
protected:
    QImage paintFrame()
    {
        ChartPainterInputs in = h.inputs();
        in.drawingController = &drawings;
        QImage image(h.size.toSize(), QImage::Format_ARGB32);
        image.fill(Qt::black);
        QPainter painter(&image);
        ChartPainter(in).paint(painter, h.size);
        painter.end();
        return image;
    }
    template <class T>
    std::shared_ptr<T> add(double index, double price)
    {
        auto drawing = std::make_shared<T>(mapper, index, price);
        drawing->baseColor = kRed;
        drawing->setStrokeWidth(3);
        drawings.addObject(drawing);
        return drawing;
    }

    DrawingController drawings;
};

class AxisSideTest : public DrawingFrameTest, public ::testing::WithParamInterface<bool> {};

TEST_P(AxisSideTest, DrawingIsPaintedAndHitWhereItWasPlaced)
{
    if (GetParam())
        useLeftAxis();
    const double axis = mapper->axisLeft();
    EXPECT_EQ(axis, GetParam() ? 60 : 0);
    // Placed by a press at view x = axis + 240 (bar 30).
    const ChartDataPoint placedAt = mapper->localToData(QPointF(axis + 240, 100));
    EXPECT_NEAR(placedAt.index, 30, 1e-9);
    const auto vertical = add<VerticalLineObject>(placedAt.index, placedAt.price);
    const QImage image = paintFrame();
    image.save(galleryPath(GetParam() ? u"axis_left" : u"axis_right"));
    // The canvas starts after a left axis: the line is at canvas x 240.
    EXPECT_TRUE(anyNear(image, 240, 200, kRed, 1, 60));
    EXPECT_FALSE(anyNear(image, 240 + 60, 200, kRed, 1, 60));
    EXPECT_FALSE(anyNear(image, 240 - 60, 200, kRed, 1, 60));
    // And the same press position hits it.
    const ChartDataPoint pressed = mapper->localToData(QPointF(axis + 243, 150));
    EXPECT_TRUE(vertical->hitTest(pressed.index, pressed.price));
    EXPECT_EQ(drawings.hitTestData(pressed.index, pressed.price), vertical);
}

INSTANTIATE_TEST_SUITE_P(Drawings, AxisSideTest, ::testing::Bool(),
                         [](const auto &info) { return info.param ? "leftAxis" : "rightAxis"; });

// A line that counts how often its handles are painted.
class CountingLine : public LineObject {
public:
    using LineObject::LineObject;
    void paintSelection(QPainter &painter, const ToScreen &toScreen) override
    {
        ++selectionPaints;
        LineObject::paintSelection(painter, toScreen);
    }
    int selectionPaints = 0;
};

TEST_F(DrawingFrameTest, SelectedDrawingPaintsItsHandlesOncePerFrame)
{
    auto line = std::make_shared<CountingLine>(mapper, 10, 104);
    line->update(40, 106);
    drawings.addObject(line);
    drawings.setSelectedObject(line);
    const QImage image = paintFrame();
    EXPECT_EQ(line->selectionPaints, 1);
    const QPointF start = canvas(10, 104);
    EXPECT_TRUE(near(pixelAt(image, std::round(start.x()) + 0.5, std::round(start.y()) + 0.5), 0xFFFFFFFF, 30));
}

TEST_F(DrawingFrameTest, DrawingsAreClippedToThePricePane)
{
    h.indicators = {IndicatorInstance::fromRenderer(std::make_shared<FakeIndicatorRenderer>(false, 80))};
    relayout();
    add<VerticalLineObject>(30, 104);
    const QImage image = paintFrame();
    EXPECT_TRUE(anyNear(image, 240, mapper->mainRect().bottom() - 5, kRed, 1, 60));
    EXPECT_FALSE(anyNear(image, 240, mapper->paneRects().first().center().y(), kRed, 1, 60));
}

TEST_F(DrawingFrameTest, RayExtendsToTheRightEdgeAndAHorizontalRayAlwaysRunsRight)
{
    auto ray = add<RayLineObject>(10, 104);
    ray->update(20, 104);
    add<HorizontalRayObject>(90, 106);
    add<HorizontalRayObject>(120, 102); // anchor right of the chart: drawn back to the edge, off the canvas
    const QImage image = paintFrame();
    EXPECT_TRUE(anyNear(image, 780, canvas(0, 104).y(), kRed, 1, 60));
    EXPECT_FALSE(anyNear(image, 40, canvas(0, 104).y(), kRed, 1, 60));
    EXPECT_TRUE(anyNear(image, 795, canvas(0, 106).y(), kRed, 1, 60));
    EXPECT_FALSE(anyNear(image, 700, canvas(0, 106).y(), kRed, 1, 60));
    EXPECT_FALSE(anyNear(image, 795, canvas(0, 102).y(), kRed, 1, 60));
}

struct PatternCase {
    const char *name;
    LineStyle style;
    QList<double> litOffsets;  // px from the first point that are drawn
    QList<double> darkOffsets; // and that are gaps
};

class LinePatternTest : public DrawingFrameTest, public ::testing::WithParamInterface<PatternCase> {};

TEST_P(LinePatternTest, PatternStartsAtTheFirstPoint)
{
    const double price = dataAt({0, 200.5}).price; // a 1-px line on one pixel row
    auto line = add<LineObject>(10, price);
    line->setStrokeWidth(1);
    line->update(40, price);
    line->style = GetParam().style;
    const QImage image = paint(*line);
    const QPointF a = canvas(10, price);
    for (double offset : GetParam().litOffsets)
        EXPECT_TRUE(anyNear(image, a.x() + offset, a.y(), kRed, 0, 120)) << offset;
    for (double offset : GetParam().darkOffsets)
        EXPECT_FALSE(anyNear(image, a.x() + offset, a.y(), kRed, 0, 120)) << offset;
}

INSTANTIATE_TEST_SUITE_P(Drawings, LinePatternTest,
                         ::testing::Values(PatternCase{"solid", LineStyle::solid, {2.5, 7.5, 12.5}, {}},
                                           PatternCase{"dashed", LineStyle::dashed, {2.5, 12.5}, {7.5, 17.5}},
                                           PatternCase{"dotted", LineStyle::dotted, {0.5, 5.5, 10.5}, {2.5, 3.5, 7.5}}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(DrawingFrameTest, ChannelFillsItsBandAndArrowMarkIsFilled)
{
    auto channel = add<ParallelChannelObject>(10, 106);
    channel->update(30, 106);
    channel->nextStep();
    channel->update(30, 102);
    channel->nextStep();
    auto mark = add<ArrowMarkDownObject>(60, 104);
    const QImage image = paintFrame();
    // Inside the band: red at opacity 0.1 over black.
    const QRgb band = pixelAt(image, canvas(20, 105).x(), canvas(20, 105).y());
    EXPECT_NEAR(qRed(band), 26, 6);
    EXPECT_TRUE(anyNear(image, canvas(20, 102).x(), canvas(20, 102).y(), kRed, 1, 60));
    // The down arrow stands above its tip.
    const QPointF tip = canvas(60, 104);
    EXPECT_TRUE(near(pixelAt(image, tip.x(), tip.y() - 15), kRed, 30));
    EXPECT_TRUE(isBackground(pixelAt(image, tip.x(), tip.y() + 6)));
    (void)mark;
}

TEST_F(DrawingFrameTest, GalleryOfEveryDrawingOfThisModule)
{
    DrawingObject::setTextPainter(nullptr);
    const auto place = [&](DrawingObjectPtr drawing, ChartDataPoint end) {
        drawing->update(end.index, end.price);
        drawings.addObject(drawing);
        return drawing;
    };
    place(std::make_shared<LineObject>(mapper, 2, 108), {12, 110});
    place(std::make_shared<RayLineObject>(mapper, 2, 102), {10, 103});
    place(std::make_shared<HorizontalLineObject>(mapper, 14, 109.5), {14, 109.5});
    place(std::make_shared<VerticalLineObject>(mapper, 95, 100), {95, 100});
    place(std::make_shared<TrendAngleObject>(mapper, 20, 101), {30, 105});
    place(std::make_shared<ArrowMarkerObject>(mapper, 34, 100), {44, 104});
    place(std::make_shared<ArrowMarkUpObject>(mapper, 48, 99.5), {48, 99.5})->setStrokeWidth(2);
    place(std::make_shared<MeasureObject>(mapper, 50, 103), {60, 108});
    auto channel = place(std::make_shared<ParallelChannelObject>(mapper, 62, 101), {72, 104});
    channel->nextStep();
    channel->update(72, 102);
    auto fork = place(std::make_shared<PitchforkObject>(mapper, 74, 105), {80, 108});
    fork->nextStep();
    fork->update(80, 102);
    fork->nextStep();
    place(std::make_shared<RegressionTrendObject>(mapper, 84, 0, false), {93, 0})->selected = true;
    paintFrame().save(galleryPath(u"drawings"));
}

TEST_F(DrawingFrameTest, GalleryOfFibonacciShapesAndStrokes)
{
    const auto place = [&](DrawingObjectPtr drawing, QList<ChartDataPoint> points) {
        for (qsizetype i = 0; i < points.size(); ++i) {
            drawing->update(points.at(i).index, points.at(i).price);
            if (i + 1 < points.size())
                drawing->nextStep();
        }
        drawings.addObject(drawing);
        return drawing;
    };
    place(std::make_shared<FibRetracementObject>(mapper, 2, 101), {{10, 105}});
    place(std::make_shared<FibTimeZoneObject>(mapper, 30, 101), {{33, 101}});
    place(std::make_shared<FibChannelObject>(mapper, 24, 108), {{32, 109}, {24, 106.5}});
    place(std::make_shared<TrendBasedFibExtensionObject>(mapper, 40, 101), {{46, 104}, {50, 102}});
    place(std::make_shared<RectangleObject>(mapper, 64, 108), {{72, 105}})->style = LineStyle::dashed;
    place(std::make_shared<CircleObject>(mapper, 74, 108), {{84, 104}})->style = LineStyle::dotted;
    place(std::make_shared<TriangleObject>(mapper, 86, 101), {{98, 101}, {92, 106}})->selected = true;
    auto brush = std::make_shared<BrushObject>(mapper, 64, 102);
    for (int i = 1; i < 40; ++i)
        brush->update(64 + i * 0.5, 102 + std::sin(i / 4.0));
    brush->setStrokeWidth(2);
    drawings.addObject(brush);
    auto highlighter = std::make_shared<HighlighterObject>(mapper, 64, 100);
    highlighter->update(84, 100.5);
    drawings.addObject(highlighter);
    paintFrame().save(galleryPath(u"fibonacci_shapes_strokes"));
}

} // namespace
