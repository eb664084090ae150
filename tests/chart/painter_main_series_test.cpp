#include "tests/chart/painter_test_support.h"

#include "chart/src/renderer/chart_paint_log.h"
#include "chart/src/renderer/line_renderers.h"

#include <gtest/gtest.h>

namespace {

constexpr QRgb kUp = 0xFF34CE81;
constexpr QRgb kDown = 0xFFE02D2D;
constexpr QRgb kLineOrange = 0xFFFF5714;

// Even bars rise 100 -> 110, odd bars fall 110 -> 100.
KLineList zigzag(int count = 40)
{
    QList<std::pair<double, double>> openClose;
    for (int i = 0; i < count; ++i)
        openClose.append(i % 2 == 0 ? std::pair{100.0, 110.0} : std::pair{110.0, 100.0});
    return makeCandles(openClose);
}

class MainSeriesTest : public ::testing::Test {
protected:
    void SetUp() override { h.bars = zigzag(); }

    QImage paintStyle(ChartStyle chartStyle)
    {
        LumtraChartStyleOptions options;
        options.chartStyle = chartStyle;
        options.showGrid = false;
        options.showTimeAxis = false;
        h.useStyle(options);
        return h.paint();
    }

    PainterHarness h;
};

// Under a live tick's clip (the newest bars' column and a row across the
// plot) the candle-shaped styles skip the bars the clip misses and paint
// there what a whole frame paints.
TEST_F(MainSeriesTest, CandleShapedStylesPaintUnderAClipWhatAWholeFramePaints)
{
    // Rising bars: the row meets a few of them, the column the newest.
    QList<std::pair<double, double>> openClose;
    for (int i = 0; i < 40; ++i)
        openClose.append(i % 3 == 0 ? std::pair{100.0 + i, 104.0 + i} : std::pair{104.0 + i, 100.0 + i});
    h.bars = makeCandles(openClose);
    const QRegion clip = QRegion(QRect(int(h.x(37)) - 12, 0, 30, 400)) + QRegion(QRect(0, int(h.y(121)) - 3, 800, 7));
    for (const ChartStyle chartStyle :
         {ChartStyle::bars, ChartStyle::candles, ChartStyle::hollowCandles, ChartStyle::volumeCandles}) {
        SCOPED_TRACE(int(chartStyle));
        const QImage whole = paintStyle(chartStyle);
        const QImage clipped = h.paint(true, false, clip);
        const UnderClip compared = compareUnderClip(whole, clipped, clip);
        EXPECT_EQ(compared.differing, 0);
        EXPECT_GT(compared.painted, 0);
    }
}

TEST_F(MainSeriesTest, CandlesFillTheBodyInTheirDirectionsColour)
{
    const QImage image = paintStyle(ChartStyle::candles);
    EXPECT_TRUE(near(pixelAt(image, h.x(10), h.y(105)), kUp));
    EXPECT_TRUE(near(pixelAt(image, h.x(11), h.y(105)), kDown));
    // The body is 0.6 bar wide: the gap between candles stays empty.
    EXPECT_TRUE(isBackground(pixelAt(image, h.x(10) + 3.8, h.y(105))));
    // The wick reaches the high.
    EXPECT_TRUE(anyNear(image, h.x(10), h.y(110.5), kUp));
}

TEST_F(MainSeriesTest, BarsDrawOpenTickLeftAndCloseTickRight)
{
    const QImage image = paintStyle(ChartStyle::bars);
    EXPECT_TRUE(anyNear(image, h.x(10) - 2, h.y(100), kUp, 0)); // open tick
    EXPECT_TRUE(anyNear(image, h.x(10) + 2, h.y(110), kUp, 0)); // close tick
    EXPECT_TRUE(isBackground(pixelAt(image, h.x(10) + 2, h.y(100) + 0.5)));
}

TEST_F(MainSeriesTest, HollowCandlesOutlineUpBarsAndFillDownBars)
{
    const QImage image = paintStyle(ChartStyle::hollowCandles);
    EXPECT_TRUE(isBackground(pixelAt(image, h.x(10) + 1, h.y(105))));
    EXPECT_TRUE(anyNear(image, h.x(10) - 2.4, h.y(105), kUp));
    EXPECT_TRUE(near(pixelAt(image, h.x(11) + 1, h.y(105)), kDown));
}

TEST_F(MainSeriesTest, VolumeCandlesScaleTheBodyWithVolume)
{
    h.bars[10].volume = 100; // the largest: 0.9 bar wide
    h.bars[12].volume = 0;   // 1 px wide
    const QImage image = paintStyle(ChartStyle::volumeCandles);
    EXPECT_TRUE(near(pixelAt(image, h.x(10) + 3, h.y(105)), kUp));
    EXPECT_TRUE(isBackground(pixelAt(image, h.x(12) + 2, h.y(105))));
}

TEST_F(MainSeriesTest, LineRunsThroughTheClosesWithADotAtTheLast)
{
    const QImage image = paintStyle(ChartStyle::line);
    EXPECT_TRUE(anyNear(image, h.x(10), h.y(110), kLineOrange));
    EXPECT_TRUE(anyNear(image, h.x(11), h.y(100), kLineOrange));
    EXPECT_TRUE(near(pixelAt(image, h.x(39), h.y(100)), kLineOrange)); // inside the last dot
    EXPECT_TRUE(isBackground(pixelAt(image, h.x(10), h.y(111.5))));
}

TEST_F(MainSeriesTest, FlatLineAndStepLineStillDraw)
{
    h.bars = makeCandles(QList<std::pair<double, double>>(20, {100.0, 100.0}));
    for (ChartStyle chartStyle : {ChartStyle::line, ChartStyle::stepLine}) {
        const QImage image = paintStyle(chartStyle);
        const QRgb color = chartStyle == ChartStyle::line ? kLineOrange : h.style->baseColor();
        EXPECT_TRUE(anyNear(image, h.x(5) + 4, h.y(100), color)) << int(chartStyle);
    }
}

TEST_F(MainSeriesTest, SingleVisibleBarDrawsNoLine)
{
    h.bars = makeCandles({{100, 110}});
    const QImage image = paintStyle(ChartStyle::line);
    EXPECT_FALSE(anyNear(image, h.x(0), h.y(110), kLineOrange, 2));
}

TEST_F(MainSeriesTest, StepLineStepsAtEachBarCentre)
{
    const QImage image = paintStyle(ChartStyle::stepLine);
    const QRgb base = h.style->baseColor();
    // Horizontal at bar 10's close up to bar 11's centre, then down.
    EXPECT_TRUE(anyNear(image, h.x(10) + 4, h.y(110), base));
    EXPECT_TRUE(anyNear(image, h.x(11), h.y(105), base));
}

TEST_F(MainSeriesTest, AreaFillsBelowTheLineAndFadesOut)
{
    const QImage image = paintStyle(ChartStyle::area);
    EXPECT_TRUE(anyNear(image, h.x(10), h.y(110), kLineOrange));
    const QRgb below = pixelAt(image, h.x(10), h.mapper()->mainRect().height() * 0.15);
    const QRgb bottom = pixelAt(image, h.x(10), h.mapper()->mainRect().height() - 2);
    EXPECT_GT(qRed(below), 20);
    EXPECT_TRUE(isBackground(bottom));
}

TEST_F(MainSeriesTest, HlcAreaDrawsHighCloseAndLowLines)
{
    const QImage image = paintStyle(ChartStyle::hlcArea);
    EXPECT_TRUE(anyNear(image, h.x(10), h.y(111), 0xFFF44336));
    EXPECT_TRUE(anyNear(image, h.x(10), h.y(110), 0xFF4CAF50));
    EXPECT_TRUE(anyNear(image, h.x(10), h.y(99), 0xFF2196F3));
}

TEST_F(MainSeriesTest, BaselineColoursAboveAndBelowTheFirstClose)
{
    // First close 110 is the base: later closes of 100 lie below it.
    const QImage image = paintStyle(ChartStyle::baseline);
    EXPECT_TRUE(anyNear(image, h.x(11), h.y(100), kDown));
    EXPECT_FALSE(anyNear(image, h.x(11), h.y(100), kUp, 1, 30));
}

TEST_F(MainSeriesTest, StylesWithoutRendererShowThePlaceholder)
{
    paintStyle(ChartStyle::renko);
    ASSERT_FALSE(h.text->drawn.isEmpty());
    bool found = false;
    for (const auto &entry : h.text->drawn)
        found = found || (entry.text.startsWith(u"Chart style: ") && entry.text.contains(u"Style Not Implemented"));
    EXPECT_TRUE(found);
}

TEST_F(MainSeriesTest, SceneBarColourOverridesTheCandle)
{
    auto scene = std::make_shared<LumtraVisualScene>();
    auto node = std::make_shared<LumtraVisualBarColorNode>();
    LumtraVisualBarStyle blue;
    blue.bodyColor = 0xFF0000FF;
    node->points.append({LumtraVisualAnchor::atIndex(10), blue});
    scene->layers.append({QStringLiteral("bars"), std::nullopt, true, 0, {node}});
    h.visuals.setScene(scene);
    const QImage image = paintStyle(ChartStyle::candles);
    EXPECT_TRUE(near(pixelAt(image, h.x(10), h.y(105)), 0xFF0000FF));
    EXPECT_TRUE(anyNear(image, h.x(10), h.y(110.5), 0xFF0000FF)); // the wick follows the body
    EXPECT_TRUE(near(pixelAt(image, h.x(12), h.y(105)), kUp));
}

TEST_F(MainSeriesTest, ZeroRangeDrawsNothing)
{
    QPen pen;
    LumtraChartStyle style;
    BaselineRenderer renderer(pen, style, h.controller, 800, 100);
    QImage image(100, 100, QImage::Format_ARGB32);
    image.fill(Qt::black);
    QPainter painter(&image);
    renderer.drawKLine(painter, QRectF(0, 0, 100, 100), std::span<const KLineEntity>(h.bars.constData(), 5),
                       ChartBounds{100, 100}, 0);
    painter.end();
    for (int x = 0; x < 100; ++x)
        ASSERT_TRUE(isBackground(image.pixel(x, 50)));
}

} // namespace
