#include "chart/src/utils/banded_paint.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace {

struct BandCase {
    const char *name;
    double spacing; // px between points
    double width;   // pen width
    Qt::PenCapStyle cap;
    Qt::PenJoinStyle join;
    double ratio; // device pixel ratio
    bool stepped; // a step line: points share x in pairs
    QRectF clip;  // the pane the line is clipped to
};

void PrintTo(const BandCase &c, std::ostream *os)
{
    *os << c.name;
}

// A lively series: slow swings, sharp zigzags and a spike, so joins of every
// angle (and long miters) fall on the piece boundaries.
QPolygonF series(const BandCase &c)
{
    QPolygonF points;
    double previous = 200;
    for (int i = 0; i * c.spacing < 900; ++i) {
        const double y = 200 + 120 * std::sin(i * 0.07) + 35 * std::sin(i * 1.9) + (i % 53 == 0 ? -150 : 0);
        const double x = 3.3 + i * c.spacing;
        if (c.stepped && i > 0)
            points << QPointF(x, previous);
        points << QPointF(x, y);
        previous = y;
    }
    return points;
}

// A live tick's clip: the newest column and the current price's rows; and
// a tick's clip of the price's rows alone (the column within them).
const QRegion kTickClip = QRegion(QRect(601, 0, 13, 420)) + QRegion(QRect(0, 177, 920, 7));
const QRegion kPriceRowsClip = QRegion(QRect(0, 177, 920, 7));

QImage paint(const BandCase &c, const std::function<void(QPainter &, const QPolygonF &)> &stroke,
             const QRegion &tick = {})
{
    QImage image(int(920 * c.ratio), int(420 * c.ratio), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(c.ratio);
    image.fill(Qt::black);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing, true);
    if (!tick.isEmpty())
        painter.setClipRegion(tick);
    painter.setClipRect(c.clip, tick.isEmpty() ? Qt::ReplaceClip : Qt::IntersectClip);
    painter.setPen(QPen(QColor(250, 204, 21, 230), c.width, Qt::SolidLine, c.cap, c.join));
    stroke(painter, series(c));
    return image;
}

// The banded picture is pixel for pixel the whole one, and the whole one is
// not blank: something was drawn.
void expectSamePixelsDrawn(const QImage &whole, const QImage &banded, double ratio)
{
    ASSERT_EQ(whole.size(), banded.size());
    int differing = 0;
    for (int y = 0; y < whole.height(); ++y) {
        for (int x = 0; x < whole.width(); ++x)
            differing += whole.pixel(x, y) != banded.pixel(x, y);
    }
    EXPECT_EQ(differing, 0);
    QImage blank(whole.size(), whole.format());
    blank.setDevicePixelRatio(ratio);
    blank.fill(Qt::black);
    EXPECT_NE(whole, blank);
}

class BandedPaintTest : public ::testing::TestWithParam<BandCase> {};

// The banded stroke paints exactly the pixels of the whole polyline, over
// the whole pane and under a live tick's clip (where the pieces that reach
// the clip side by side are stroked as one, each over only the points whose
// segments come near its part of the clip: steep runs cross the price's rows).
TEST_P(BandedPaintTest, StrokesTheSamePixelsAsOnePolyline)
{
    const BandCase &c = GetParam();
    for (const QRegion &tick : {QRegion(), kTickClip, kPriceRowsClip}) {
        SCOPED_TRACE(tick.isEmpty() ? "the whole pane" : tick == kTickClip ? "a live tick's clip" : "the price's rows");
        const QImage whole = paint(
            c, [](QPainter &painter, const QPolygonF &points) { painter.drawPolyline(points); }, tick);
        expectSamePixelsDrawn(whole, paint(c, &BandedPaint::strokePolyline, tick), c.ratio);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Lines, BandedPaintTest,
    ::testing::Values(
        BandCase{"Indicator", 8, 1.2, Qt::FlatCap, Qt::MiterJoin, 1, false, QRectF(0, 0, 920, 420)},
        BandCase{"DenseBars", 0.9, 1.2, Qt::FlatCap, Qt::MiterJoin, 1, false, QRectF(0, 0, 920, 420)},
        BandCase{"WidePenLongMiters", 3, 6, Qt::FlatCap, Qt::MiterJoin, 1, false, QRectF(0, 0, 920, 420)},
        BandCase{"ScenePlot", 5.5, 1.5, Qt::RoundCap, Qt::BevelJoin, 1, false, QRectF(0, 0, 920, 420)},
        BandCase{"StepLine", 7, 1.5, Qt::RoundCap, Qt::BevelJoin, 1, true, QRectF(0, 0, 920, 420)},
        BandCase{"HighDpi", 4.25, 1.2, Qt::FlatCap, Qt::MiterJoin, 2, false, QRectF(0, 0, 920, 420)},
        BandCase{"FractionalPane", 8, 1.2, Qt::FlatCap, Qt::MiterJoin, 1, false, QRectF(10.5, 40.25, 700.3, 300.6)},
        BandCase{"FractionalRatio", 6, 1.2, Qt::FlatCap, Qt::MiterJoin, 1.25, false, QRectF(0, 0, 920, 420)}),
    [](const auto &info) { return std::string(info.param.name); });

// The band between a line and a second one below it (or crossing it), filled
// under a live tick's clip: the newest column and the current price's rows.
QImage fillUnderTickClip(const BandCase &c, const QRegion &tick,
                         const std::function<void(QPainter &, const QPolygonF &, const QPolygonF &)> &fill)
{
    QImage image(int(920 * c.ratio), int(420 * c.ratio), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(c.ratio);
    image.fill(Qt::black);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setClipRegion(tick);
    painter.setClipRect(c.clip, Qt::IntersectClip);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(255, 88, 20, 140));
    const QPolygonF upper = series(c);
    QPolygonF lower = upper;
    for (qsizetype i = 0; i < lower.size(); ++i)
        lower[i].ry() += c.width * (20 + 15 * std::sin(i * 0.31));
    fill(painter, upper, lower);
    return image;
}

class BandedFillTest : public ::testing::TestWithParam<BandCase> {};

// Filled piece by piece, the band paints exactly the pixels of one polygon
// wherever the clip lets it paint (a piece whose line lies wholly above or
// below its part of the clip is filled with a flat edge there instead).
TEST_P(BandedFillTest, FillsTheSamePixelsAsOnePolygon)
{
    const BandCase &c = GetParam();
    for (const QRegion &tick : {kTickClip, kPriceRowsClip}) {
        SCOPED_TRACE(tick == kTickClip ? "a live tick's clip" : "the price's rows");
        const QImage whole = fillUnderTickClip(c, tick,
                                               [](QPainter &painter, const QPolygonF &upper, const QPolygonF &lower) {
                                                   QPolygonF polygon = upper;
                                                   for (auto it = lower.crbegin(); it != lower.crend(); ++it)
                                                       polygon << *it;
                                                   painter.drawPolygon(polygon);
                                               });
        expectSamePixelsDrawn(whole, fillUnderTickClip(c, tick, &BandedPaint::fillBand), c.ratio);
    }
}

// `width` scales the band's height; a negative one puts the second line above the first.
INSTANTIATE_TEST_SUITE_P(
    Bands, BandedFillTest,
    ::testing::Values(
        BandCase{"Indicator", 8, 1, Qt::FlatCap, Qt::MiterJoin, 1, false, QRectF(0, 0, 920, 420)},
        BandCase{"DenseBars", 0.9, 1, Qt::FlatCap, Qt::MiterJoin, 1, false, QRectF(0, 0, 920, 420)},
        BandCase{"Crossing", 5.5, -0.4, Qt::FlatCap, Qt::MiterJoin, 1, false, QRectF(0, 0, 920, 420)},
        BandCase{"HighDpi", 4.25, 1, Qt::FlatCap, Qt::MiterJoin, 2, false, QRectF(0, 0, 920, 420)},
        BandCase{"FractionalPane", 8, 1, Qt::FlatCap, Qt::MiterJoin, 1, false, QRectF(10.5, 40.25, 700.3, 300.6)},
        BandCase{"FractionalRatio", 6, 1, Qt::FlatCap, Qt::MiterJoin, 1.25, false, QRectF(0, 0, 920, 420)}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
