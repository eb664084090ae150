#include "tests/chart/painter_test_support.h"

#include "chart/src/renderer/dashed_line.h"
#include "chart/src/renderer/lumtra_trade_line_label_layout.h"
#include "chart/src/renderer/trade_line_painter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>

namespace {

LumtraTradeLinePtr line(double price, LumtraTradeLine::Fields fields = {})
{
    fields.price = price;
    return std::make_shared<const LumtraTradeLine>(fields);
}

struct LayoutCase {
    const char *name;
    QRectF lane;
    bool handles;
    double centerY;
    QRectF box, drag, text, close;
};

class TradeLineLabelLayoutTest : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(TradeLineLabelLayoutTest, MatchesTheRectangles)
{
    const LayoutCase &c = GetParam();
    const auto layout = buildLumtraTradeLineLabelLayout(QRectF(0, 0, 800, 400), c.lane, c.handles, c.handles,
                                                        QSizeF(60, 12), c.centerY);
    EXPECT_EQ(layout.boxRect, c.box);
    EXPECT_EQ(layout.dragHandleRect, c.drag);
    EXPECT_EQ(layout.textRect, c.text);
    EXPECT_EQ(layout.closeHandleRect, c.close);
    EXPECT_EQ(layout.hasDragHandle, c.handles);
    EXPECT_EQ(layout.hasCloseHandle, c.handles);
}

QRectF ltrb(double l, double t, double r, double b)
{
    return QRectF(QPointF(l, t), QPointF(r, b));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TradeLineLabelLayoutTest,
    ::testing::Values(LayoutCase{"bothHandles", ltrb(0, 0, 800, 400), true, 200, ltrb(50, 191, 166, 209),
                                 ltrb(60, 194, 72, 206), ltrb(78, 194, 138, 206), ltrb(144, 194, 156, 206)},
                      LayoutCase{"noHandles", ltrb(0, 0, 800, 400), false, 200, ltrb(50, 191, 130, 209), QRectF(),
                                 ltrb(60, 194, 120, 206), QRectF()},
                      LayoutCase{"narrowLaneAndTop", ltrb(0, 0, 100, 400), true, 3, ltrb(4, 0, 120, 18),
                                 ltrb(14, 3, 26, 15), ltrb(32, 3, 92, 15), ltrb(98, 3, 110, 15)}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(TradeLinePainterEntries, DragAddsOriginThenPreviewInPlace)
{
    const QList<LumtraTradeLinePtr> lines = {line(90), line(95), line(100)};
    TradeLineDrag drag{2, lines.at(2), 101.0};
    const auto entries = TradeLinePainter(lines, drag).activeTradeLines();
    ASSERT_EQ(entries.size(), 4);
    EXPECT_EQ(entries.at(2).line, lines.at(2));
    EXPECT_TRUE(entries.at(2).isOrigin);
    EXPECT_TRUE(entries.at(3).isPreview);
    EXPECT_EQ(entries.at(3).line->price(), 101);
    EXPECT_EQ(entries.at(3).line->color(), lines.at(2)->color());

    drag.index = 5;
    EXPECT_EQ(TradeLinePainter(lines, drag).activeTradeLines().size(), 3);
}

TEST(TradeLinePainterEntries, HiddenAndNonFiniteLinesAreLeftOut)
{
    LumtraTradeLine::Fields hidden;
    hidden.visible = false;
    const QList<LumtraTradeLinePtr> lines = {line(90, hidden), line(std::nan("")), line(100)};
    const TradeLineDrag none;
    EXPECT_EQ(TradeLinePainter(lines, none).activeTradeLines().size(), 1);
    const QList<LumtraTradeLinePtr> only = {line(100)};
    EXPECT_EQ(TradeLinePainter(lines, none).computeTradeLineSignature(),
              TradeLinePainter(only, none).computeTradeLineSignature());
}

TEST(TradeLinePainterEntries, SignatureIgnoresGroupKeyButNotLabel)
{
    LumtraTradeLine::Fields a;
    a.groupKey = QStringLiteral("g1");
    LumtraTradeLine::Fields b = a;
    b.groupKey = QStringLiteral("g2");
    LumtraTradeLine::Fields c = a;
    c.label = QStringLiteral("TP");
    const TradeLineDrag none;
    const QList<LumtraTradeLinePtr> la = {line(1, a)}, lb = {line(1, b)}, lc = {line(1, c)};
    EXPECT_EQ(TradeLinePainter(la, none).computeTradeLineSignature(),
              TradeLinePainter(lb, none).computeTradeLineSignature());
    EXPECT_NE(TradeLinePainter(la, none).computeTradeLineSignature(),
              TradeLinePainter(lc, none).computeTradeLineSignature());
}

// Sum of alpha across the rows around y in one column: a 1-px line covers one px.
int coverage(const QImage &image, int x, double y)
{
    int sum = 0;
    for (int row = int(y) - 2; row <= int(y) + 2; ++row)
        sum += qAlpha(image.pixel(x, row));
    return sum;
}

TEST(TradeLinePainterDrawing, OpacityScalesTheLinesAlpha)
{
    const QList<std::pair<double, int>> cases = {{0.5, 128}, {-1, 0}, {2, 255}};
    for (const auto &[opacity, alpha] : cases) {
        PainterHarness h;
        h.bars = makeCandles({{100, 110}, {110, 100}});
        LumtraTradeLine::Fields fields;
        fields.color = 0xFF00FF00;
        fields.opacity = opacity;
        const QList<LumtraTradeLinePtr> lines = {line(105, fields)};
        const TradeLineDrag none;
        QImage image(800, 400, QImage::Format_ARGB32);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        const auto mapper = h.mapper();
        TradeLinePainter(lines, none).drawTradeLines(painter, mapper->mainRect(), *mapper);
        painter.end();
        EXPECT_NEAR(coverage(image, 400, mapper->priceToScreenY(105)), alpha, 4) << opacity;
    }
}

TEST(TradeLinePainterDrawing, LineOutsideThePaneIsSkipped)
{
    PainterHarness h;
    h.bars = makeCandles({{100, 110}, {110, 100}});
    const QList<LumtraTradeLinePtr> lines = {line(500)};
    const TradeLineDrag none;
    QImage image(800, 400, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    const auto mapper = h.mapper();
    TradeLinePainter(lines, none).drawTradeLines(painter, mapper->mainRect(), *mapper);
    painter.end();
    EXPECT_EQ(coverage(image, 400, 3), 0);
}

TEST(DashedLinePaths, DashesStartEveryDashPlusGap)
{
    const QPainterPath path = DashedLine::buildPath(100, 6, 4);
    // Each dash is a move and a line.
    ASSERT_EQ(path.elementCount(), 20);
    EXPECT_EQ(path.elementAt(18).x, 90);
    EXPECT_EQ(path.elementAt(19).x, 96);
    const QPainterPath shorter = DashedLine::buildPath(95, 6, 4);
    EXPECT_EQ(shorter.elementAt(shorter.elementCount() - 1).x, 95);
    const QPainterPath dots = DashedLine::buildPath(20, 1.4, 4);
    EXPECT_NEAR(dots.elementAt(2).x, 5.4, 1e-9);
}

// Under a clip that leaves out part of a line only the dashes reaching it
// are drawn, with the pixels the whole line's dashes give under the same
// clip: clips that cut through dashes, along the price's line (whole
// pixels, no anti-aliasing) and along a steep anti-aliased one.
TEST(DashedLinePaths, UnderAClipTheDashesReachingItGiveTheWholeLinesPixels)
{
    struct Line {
        QPointF from, to;
        QPen pen;
        double dash, gap;
        bool antialiased;
    };
    const Line lines[] = {
        {{3.3, 10.5}, {390.7, 10.5}, QPen(Qt::white, 0.8, Qt::SolidLine, Qt::FlatCap), 0.8, 4, false},
        {{10.2, 2.4}, {380.6, 37.9}, QPen(QColor(0xFF, 0x80, 0x20), 1.5), 6, 4, true},
    };
    // Rectangles, and regions of a column with another rectangle on the
    // price line's rows or clear of them (a tick's column and the price's tag).
    const QRegion clips[] = {QRect(100, 0, 7, 40),
                             QRect(0, 0, 51, 40),
                             QRect(201, 8, 30, 16),
                             QRect(375, 0, 25, 40),
                             QRegion(100, 0, 7, 40) + QRegion(300, 8, 20, 5),
                             QRegion(100, 0, 7, 40) + QRegion(200, 20, 30, 10),
                             QRegion(38, 9, 8, 3) + QRegion(41, 30, 300, 4) + QRegion(346, 0, 8, 11)};
    const auto drawn = [](const Line &line, const QRegion &clip, bool whole, qreal ratio) {
        QImage image(QSize(400, 40) * ratio, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(ratio);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing, line.antialiased);
        painter.setClipRegion(clip);
        if (!whole) {
            DashedLine::draw(painter, line.from, line.to, line.pen, line.dash, line.gap);
            return image;
        }
        // Every dash of the line, as it is drawn without a clip.
        const QPointF d = line.to - line.from;
        painter.translate(line.from);
        painter.rotate(std::atan2(d.y(), d.x()) * 180.0 / M_PI);
        painter.setPen(line.pen);
        painter.drawPath(DashedLine::pathFor(std::hypot(d.x(), d.y()), line.dash, line.gap));
        return image;
    };
    for (const qreal ratio : {1.0, 2.0}) {
        for (const Line &line : lines) {
            for (const QRegion &clip : clips) {
                SCOPED_TRACE(std::to_string(clip.boundingRect().x()) + " at a ratio of " + std::to_string(ratio));
                const QImage whole = drawn(line, clip, true, ratio);
                const QImage part = drawn(line, clip, false, ratio);
                int differing = 0;
                int lit = 0;
                for (int y = 0; y < whole.height(); ++y)
                    for (int x = 0; x < whole.width(); ++x) {
                        differing += part.pixel(x, y) != whole.pixel(x, y);
                        lit += qAlpha(whole.pixel(x, y)) > 0;
                    }
                EXPECT_EQ(differing, 0);
                EXPECT_GT(lit, 0) << "the clip meets no dash";
            }
        }
    }
}

TEST(DashedLinePaths, LengthsWithinATenthShareOnePath)
{
    const qsizetype before = DashedLine::cacheSize();
    DashedLine::pathFor(300.01, 6, 4);
    DashedLine::pathFor(300.04, 6, 4);
    EXPECT_EQ(DashedLine::cacheSize(), before + 1);
    DashedLine::pathFor(300.06, 6, 4);
    EXPECT_EQ(DashedLine::cacheSize(), before + 2);
    EXPECT_TRUE(DashedLine::pathFor(0, 6, 4).isEmpty());
}

} // namespace
