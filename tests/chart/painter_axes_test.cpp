#include "tests/chart/painter_test_support.h"

#include "chart/src/renderer/axis_painter.h"

#include <gtest/gtest.h>

namespace {

// Under a live tick's clip (a column, a row across the plot, a corner the
// rows and columns meet in) the grid draws there what a whole frame draws.
TEST(PainterGrid, PaintsUnderAClipWhatAWholeFramePaints)
{
    PainterHarness h;
    LumtraChartStyleOptions options;
    options.showPriceAxis = false;
    options.showTimeAxis = false;
    options.showCurrentPrice = false;
    h.useStyle(options);
    h.bars = makeCandles({{100, 101}});
    const QRegion clip = QRegion(QRect(648, 0, 7, 400)) + QRegion(QRect(0, 148, 800, 5)) + QRegion(QRect(97, 97, 6, 6))
                         + QRegion(QRect(300, 260, 3, 3));
    const QImage whole = h.paint();
    const QImage clipped = h.paint(true, false, clip);
    const UnderClip compared = compareUnderClip(whole, clipped, clip);
    EXPECT_EQ(compared.differing, 0);
    EXPECT_GT(compared.painted, 0);
}

// A mark's tick drawn out past a legend, under the clip that leaves out what
// covers the chart: its parts between the covers light the pixels the whole
// tick does, for ticks at whole and fractional rows and device pixel ratios,
// covers that hide all its rows or only some, overlap or hold its ends.
TEST(PainterMarkTicks, ThePartsBetweenTheCoversLightTheWholeTicksPixels)
{
    const QRectF plot(0, 0, 300, 60);
    struct Case {
        const char *name;
        QLineF tick;
        QList<QRectF> covers;
        double drawnAtMost; // of the tick's length
    };
    const Case cases[] = {
        {"past a legend", QLineF(12, 20.5, 240, 20.5), {QRectF(20, 12, 150.5, 16)}, 0.4},
        {"at a fractional row", QLineF(12.3, 20.27, 240.6, 20.27), {QRectF(20, 12, 150.5, 16)}, 0.4},
        {"covers short of its rows", QLineF(12, 20.5, 240, 20.5), {QRectF(40, 21, 50, 10), QRectF(100, 10, 60, 10)}, 1},
        {"a cover of the lower of two rows it lights", QLineF(12, 20, 240, 20), {QRectF(40, 20, 150, 10)}, 1},
        {"overlapping covers", QLineF(5, 30.7, 280, 30.7), {QRectF(20, 20, 80, 20), QRectF(90, 25, 100, 10)}, 0.4},
        {"covers at its ends", QLineF(30, 40.4, 200, 40.4), {QRectF(10, 30, 30, 20), QRectF(195, 35, 40, 10)}, 0.95},
        {"a cover over all of it", QLineF(30, 40.4, 200, 40.4), {QRectF(10, 30, 250, 20)}, 0},
    };
    for (const qreal ratio : {1.0, 2.0}) {
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(c.name) + " at a ratio of " + std::to_string(ratio));
            QRegion shown(plot.toAlignedRect());
            for (const QRectF &cover : c.covers)
                shown -= QRegion(cover.toAlignedRect());
            const auto draw = [&](const QList<QLineF> &lines) {
                QImage image((plot.size() * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
                image.setDevicePixelRatio(ratio);
                image.fill(Qt::black);
                QPainter painter(&image);
                painter.setClipRegion(shown);
                painter.setRenderHint(QPainter::Antialiasing, true);
                painter.setPen(QPen(Qt::white, 1, Qt::SolidLine, Qt::RoundCap));
                painter.drawLines(lines);
                return image;
            };
            const QList<QLineF> parts = AxisPainter::tickPartsClearOf(c.tick, c.covers);
            EXPECT_EQ(draw(parts), draw({c.tick}));
            double drawn = 0;
            for (const QLineF &part : parts)
                drawn += part.length();
            EXPECT_LE(drawn, c.tick.length() * c.drawnAtMost);
        }
    }
}

TEST(PainterAxisNumbers, NiceStepIsTheLargestOneTwoTwoAndAHalfOrFiveStepNotAbove)
{
    const QList<std::pair<double, double>> cases = {{0, 1},   {-3, 1},  {7, 5},        {3, 2.5},  {2.2, 2},
                                                    {1.5, 1}, {12, 10}, {0.03, 0.025}, {100, 100}};
    for (const auto &[x, step] : cases)
        EXPECT_DOUBLE_EQ(AxisPainter::niceStepFloor(x), step) << x;
}

TEST(PainterAxisNumbers, DecimalsOfSteps)
{
    const QList<std::pair<double, int>> cases = {{0, 0}, {1, 0}, {5, 0}, {0.05, 2}, {0.25, 1}, {1e-15, 12}};
    for (const auto &[step, decimals] : cases)
        EXPECT_EQ(AxisPainter::decimalsForStep(step), decimals) << step;
}

TEST(PainterAxisNumbers, DecimalsOfAPriceFollowItsShortestText)
{
    const QList<std::pair<double, int>> cases = {{0, 0},      {43251, 1}, {0.001, 3}, {1.25, 2},
                                                 {1.5e-7, 4}, {1e-7, 0},  {-2.5, 1}};
    for (const auto &[price, decimals] : cases)
        EXPECT_EQ(AxisPainter::getPriceDecimals(price), decimals) << price;
    EXPECT_EQ(AxisPainter::resolvePriceDecimals(2, 0.000123, 8), 6);
    EXPECT_EQ(AxisPainter::resolvePriceDecimals(2, 1.5e-12, 8), 5);
    EXPECT_EQ(AxisPainter::resolvePriceDecimals(2, 1e-12, 8), 2);
}

TEST(PainterAxisNumbers, VolumeAndPriceTexts)
{
    const QList<std::pair<double, QString>> volumes = {{999, "999"},
                                                       {1000, "1.00K"},
                                                       {1'500'000, "1.50M"},
                                                       {2.5e9, "2.50B"},
                                                       {0, "0"}};
    for (const auto &[volume, text] : volumes)
        EXPECT_EQ(AxisPainter::formatVolume(volume), text) << volume;
    EXPECT_EQ(AxisPainter::formatAxisPrice(2, -0.001), "0.00");
    EXPECT_EQ(AxisPainter::formatAxisPrice(2, 1234.5), "1,234.50");
}

TEST(PainterAxisNumbers, AxisMappingReachesUpToTheCanvasTop)
{
    const AxisMapping mapping = AxisPainter::resolveAxisMapping(QRectF(0, 20, 100, 180), ChartBounds{100, 0});
    EXPECT_EQ(mapping.rect.top(), 0);
    // Same price per pixel: 100 over 180 px becomes 111.1 over 200 px.
    EXPECT_NEAR(mapping.bounds.max, 100.0 / 0.9, 1e-9);
}

class AxesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        QList<std::pair<double, double>> openClose;
        for (int i = 0; i < 40; ++i)
            openClose.append(i % 2 == 0 ? std::pair{100.0, 110.0} : std::pair{110.0, 100.0});
        h.bars = makeCandles(openClose);
    }
    PainterHarness h;
};

TEST_F(AxesTest, PriceLabelsStandRightOfTheContentInsideTheMainPane)
{
    h.paint();
    const QRectF main = h.mapper()->mainRect();
    int labels = 0;
    double previousTop = -1;
    for (const auto &entry : h.text->drawn) {
        if (entry.rect.left() != h.size.width() + 10)
            continue;
        ++labels;
        EXPECT_GE(entry.rect.center().y(), main.top() + 10 - 0.01);
        EXPECT_LE(entry.rect.center().y(), main.bottom() - 10 + 0.01);
        EXPECT_GT(entry.rect.top(), previousTop); // highest price first
        previousTop = entry.rect.top();
        // The label sits at its price.
        const double value = entry.text.toDouble();
        EXPECT_NEAR(entry.rect.center().y(), h.y(value), 1.0) << entry.text.toStdString();
    }
    EXPECT_GE(labels, 3);
}

TEST_F(AxesTest, CurrentPriceBoxSitsOnThePriceInTheLastBarsColour)
{
    h.currentPrice = 105;
    const QImage image = h.paint();
    const auto *label = h.text->find(QStringLiteral("105.00"));
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->rect.left(), h.size.width() + 10);
    EXPECT_NEAR(label->rect.center().y(), h.y(105), 0.01);
    // The last visible bar (39) falls: the dotted line is in the down colour.
    bool found = false;
    for (int x = 0; x < 20 && !found; ++x)
        found = anyNear(image, x, h.y(105), 0xFFE02D2D, 0, 90);
    EXPECT_TRUE(found);
}

TEST_F(AxesTest, CurrentPriceOutsideThePaneDrawsNothing)
{
    h.currentPrice = 500;
    h.paint();
    EXPECT_EQ(h.text->find(QStringLiteral("500.00")), nullptr);
}

TEST_F(AxesTest, HighAndLowMarksPointRightOfTheEarliestExtremeBar)
{
    h.paint();
    // Marks are white; the price-axis labels are not.
    const auto mark = [&](const QString &text) -> const BoxTextPainter::Drawn * {
        for (const auto &entry : h.text->drawn)
            if (entry.text == text && entry.style.color == 0xFFFFFFFF)
                return &entry;
        return nullptr;
    };
    const auto *high = mark(QStringLiteral("111.00"));
    const auto *low = mark(QStringLiteral("99.00"));
    ASSERT_NE(high, nullptr);
    ASSERT_NE(low, nullptr);
    EXPECT_DOUBLE_EQ(high->rect.left(), h.x(0) + 24);
    EXPECT_DOUBLE_EQ(low->rect.left(), h.x(0) + 24);
}

// The legend the view lays over the chart's top: a high mark's price that
// would lie under it or against it moves along its own row past it; one the
// legend does not reach stays where it was.
TEST_F(AxesTest, TheHighMarkKeepsItsPriceClearOfTheLegend)
{
    const auto highMark = [&] {
        for (const auto &entry : h.text->drawn)
            if (entry.text == QStringLiteral("111.00") && entry.style.color == 0xFFFFFFFF)
                return entry.rect;
        return QRectF();
    };
    h.paint();
    const QRectF free = highMark();
    ASSERT_FALSE(free.isNull());
    struct Case {
        const char *name;
        QRectF legend;
        bool moves;
    };
    for (const Case &c : {Case{"over it", QRectF(0, 0, 400, free.bottom() - 2), true},
                          Case{"touching its left", QRectF(0, 0, free.left() - 1, free.bottom()), true},
                          Case{"a gap left of it", QRectF(0, 0, free.left() - 9, free.bottom()), false},
                          Case{"above it", QRectF(0, 0, 400, free.top() - 1), false}}) {
        SCOPED_TRACE(c.name);
        h.text->drawn.clear();
        h.markKeepOut = {c.legend};
        h.paint();
        const QRectF mark = highMark();
        ASSERT_FALSE(mark.isNull());
        EXPECT_DOUBLE_EQ(mark.top(), free.top()) << "the price left its row";
        EXPECT_FALSE(mark.intersects(c.legend));
        if (c.moves)
            EXPECT_GE(mark.left(), c.legend.right());
        else
            EXPECT_DOUBLE_EQ(mark.left(), free.left());
    }
}

TEST_F(AxesTest, ZeroRangeKeepsTheDefaultAxisWidthAndDrawsNoLabel)
{
    const AxisPainter axis({h.controller, h.bars, *h.style, *h.text, 800, 400, 0});
    QImage image(10, 10, QImage::Format_ARGB32);
    QPainter painter(&image);
    EXPECT_EQ(axis.drawYAxisLabels(painter, QRectF(0, 0, 800, 380), ChartBounds{5, 5}, true), 60);
    EXPECT_TRUE(h.text->drawn.isEmpty());
}

TEST_F(AxesTest, VolumePaneGetsLabelsByItsHeight)
{
    const QList<std::pair<double, int>> cases = {{100, 4}, {30, 2}, {200, 5}};
    for (const auto &[height, count] : cases) {
        h.text->drawn.clear();
        const AxisPainter axis({h.controller, h.bars, *h.style, *h.text, 800, 400, 0});
        QImage image(10, 10, QImage::Format_ARGB32);
        QPainter painter(&image);
        axis.drawVolumeAxis(painter, QRectF(0, 0, 800, height), 1000);
        EXPECT_LE(h.text->drawn.size(), count) << height;
        EXPECT_EQ(h.text->drawn.first().text, "1.00K");
        EXPECT_EQ(h.text->drawn.last().text, "0");
        EXPECT_EQ(h.text->drawn.first().rect.left(), 810);
    }
}

TEST_F(AxesTest, TimeLabelsLandInTheTimeStrip)
{
    h.paint();
    int labels = 0;
    for (const auto &entry : h.text->drawn) {
        if (entry.style.fontSize != 11)
            continue;
        ++labels;
        EXPECT_GE(entry.rect.top(), h.size.height() - 20);
        EXPECT_LE(entry.rect.bottom(), h.size.height());
    }
    EXPECT_GT(labels, 0);
}

TEST_F(AxesTest, AxisDecimalsOnlyGrow)
{
    const AxisPainter axis({h.controller, h.bars, *h.style, *h.text, 800, 400, 0});
    EXPECT_EQ(axis.resolveMainAxisDecimals(ChartBounds{0.004, 0}), 3);
    EXPECT_EQ(axis.resolveMainAxisDecimals(ChartBounds{1000, 0}), 3);
}

TEST_F(AxesTest, NoBarsPaintsOnlySeparators)
{
    h.bars.clear();
    h.paint();
    EXPECT_TRUE(h.text->drawn.isEmpty());
}

} // namespace
