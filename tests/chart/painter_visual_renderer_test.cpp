#include "tests/chart/painter_test_support.h"

#include "chart/src/renderer/chart_icon_registry.h"
#include "chart/src/renderer/lumtra_visual_renderer.h"

#include <QPicture>

#include <gtest/gtest.h>

#include <limits>

namespace {

constexpr QRgb kRed = 0xFFFF0000;
constexpr QRgb kGreen = 0xFF00FF00;
constexpr QRgb kBlue = 0xFF0000FF;
constexpr QRgb kYellow = 0xFFFFFF00;
constexpr QRgb kMagenta = 0xFFFF00FF;
constexpr QRgb kCyan = 0xFF00FFFF;

LumtraVisualAnchor at(qint64 index)
{
    return LumtraVisualAnchor::atIndex(index);
}

// Paints scene nodes straight through the renderer on a main pane of
// 800 x 380 px whose values run from 0 (bottom) to 200 (top).
class VisualRendererTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        QList<std::pair<double, double>> openClose(40, {100.0, 110.0});
        h.bars = makeCandles(openClose);
    }

    void add(std::shared_ptr<LumtraVisualNode> node, LumtraVisualPaneTarget pane = LumtraVisualPaneTarget::mainPane())
    {
        node->pane = pane;
        layer.nodes.append(node);
    }

    QImage paint()
    {
        QImage image(800, 400, QImage::Format_ARGB32);
        image.fill(Qt::black);
        paintOn(image);
        return image;
    }

    void paintOn(QPaintDevice &device)
    {
        auto scene = std::make_shared<LumtraVisualScene>();
        scene->layers.append(layer);
        h.visuals.setScene(scene);
        const auto mapper = h.mapper();
        const LumtraVisualRenderer renderer({h.visuals,
                                             h.controller,
                                             *mapper,
                                             h.bars,
                                             0,
                                             40,
                                             kMain,
                                             ChartBounds{200, 0},
                                             {QRectF(0, 384, 800, 0)},
                                             {std::nullopt},
                                             std::nullopt,
                                             std::nullopt},
                                            *h.text);
        QPainter painter(&device);
        for (auto phase : {LumtraVisualRenderLayer::background, LumtraVisualRenderLayer::underlay,
                           LumtraVisualRenderLayer::overlay, LumtraVisualRenderLayer::annotation})
            renderer.paintLayer(painter, phase);
    }

    // Dashed and dotted strokes of every kind from bar 5 to the given bar.
    void addStrokesTo(qint64 end)
    {
        auto line = std::make_shared<LumtraVisualLineNode>();
        LumtraVisualLineSegment segment;
        segment.start = at(5);
        segment.end = at(end);
        segment.startValue = segment.endValue = 150;
        segment.color = kRed;
        segment.lineWidth = 2;
        segment.strokeStyle = LumtraVisualStrokeStyle::dashed;
        line->lines.append(segment);
        add(line);
        auto box = std::make_shared<LumtraVisualBoxNode>();
        LumtraVisualBoxItem item;
        item.left = at(5);
        item.right = at(end);
        item.top = 120;
        item.bottom = 80;
        item.borderColor = kGreen;
        item.strokeStyle = LumtraVisualStrokeStyle::dotted;
        box->boxes.append(item);
        add(box);
        auto level = std::make_shared<LumtraVisualLevelNode>();
        LumtraVisualLevelLine levelLine;
        levelLine.value = 50;
        levelLine.start = at(5);
        levelLine.end = at(end);
        levelLine.color = kBlue;
        levelLine.lineWidth = 2;
        levelLine.strokeStyle = LumtraVisualStrokeStyle::dashed;
        level->levels.append(levelLine);
        add(level);
    }

    // Whether some pixel between the two x, within a pixel of the row, is
    // near the colour (thin antialiased dots cover a pixel only in part).
    static bool rowHas(const QImage &image, double fromX, double toX, double rowY, QRgb color)
    {
        for (int yy = int(rowY) - 1; yy <= int(rowY) + 1; ++yy) {
            for (int xx = int(fromX); xx < int(toX); ++xx) {
                if (near(image.pixel(xx, yy), color, 150))
                    return true;
            }
        }
        return false;
    }

    static double y(double value) { return kMain.height() * (200 - value) / 200; }
    double x(double index) const { return h.x(index); }

    static inline const QRectF kMain{0, 0, 800, 380};
    PainterHarness h;
    LumtraVisualLayer layer;
};

TEST_F(VisualRendererTest, EveryCanvasNodeKindPaintsAtItsPlace)
{
    auto plot = std::make_shared<LumtraVisualPlotNode>();
    plot->color = kRed;
    plot->lineWidth = 2;
    for (int i = 2; i <= 6; ++i)
        plot->points.append({at(i), 150, std::nullopt});
    add(plot);

    auto fill = std::make_shared<LumtraVisualFillNode>();
    fill->color = kGreen;
    for (int i = 10; i <= 14; ++i)
        fill->points.append({at(i), 120, 100});
    add(fill);

    auto level = std::make_shared<LumtraVisualLevelNode>();
    LumtraVisualLevelLine line;
    line.value = 50;
    line.color = kBlue;
    line.lineWidth = 2;
    line.fullWidth = true;
    line.label = QStringLiteral("L1");
    level->levels.append(line);
    add(level);

    auto box = std::make_shared<LumtraVisualBoxNode>();
    LumtraVisualBoxItem item;
    item.left = at(24);
    item.right = at(20);
    item.top = 160; // below its bottom: drawn as if swapped
    item.bottom = 180;
    item.fillColor = kYellow;
    item.text = QStringLiteral("B");
    box->boxes.append(item);
    add(box);

    auto segments = std::make_shared<LumtraVisualLineNode>();
    LumtraVisualLineSegment segment;
    segment.start = at(30);
    segment.end = at(34);
    segment.startValue = 20;
    segment.endValue = 60;
    segment.color = kMagenta;
    segment.lineWidth = 2;
    segments->lines.append(segment);
    add(segments);

    auto background = std::make_shared<LumtraVisualBackgroundNode>();
    background->layer = LumtraVisualRenderLayer::background;
    background->spans.append({at(36), at(38), kCyan, false});
    add(background);

    auto shapes = std::make_shared<LumtraVisualTextShapeNode>();
    LumtraVisualTextShapeItem circle;
    circle.anchor = at(16);
    circle.value = 80;
    circle.shape = LumtraVisualTextShape::circle;
    circle.color = kRed;
    shapes->items.append(circle);
    LumtraVisualTextShapeItem icon;
    icon.anchor = at(18);
    icon.value = 80;
    icon.shape = LumtraVisualTextShape::icon;
    icon.iconName = QStringLiteral(" flag_sharp ");
    icon.text = QStringLiteral("buy");
    shapes->items.append(icon);
    add(shapes);

    auto table = std::make_shared<LumtraVisualTableNode>();
    table->layer = LumtraVisualRenderLayer::annotation;
    LumtraVisualTableCell cell;
    cell.text = QStringLiteral("never on the canvas");
    table->rows.append({{cell}});
    add(table);

    const QImage image = paint();
    EXPECT_TRUE(anyNear(image, x(4), y(150), kRed));
    EXPECT_TRUE(near(pixelAt(image, x(12), y(110)), kGreen));
    EXPECT_TRUE(anyNear(image, 300, y(50), kBlue));
    EXPECT_TRUE(near(pixelAt(image, x(22), y(165)), kYellow));
    EXPECT_TRUE(anyNear(image, x(32), y(40), kMagenta));
    EXPECT_TRUE(near(pixelAt(image, x(37), y(10)), kCyan));
    EXPECT_TRUE(near(pixelAt(image, x(16), y(80)), kRed));
    EXPECT_TRUE(isBackground(pixelAt(image, x(8), y(10))));

    const auto *glyph = h.text->find(*ChartIconRegistry::glyph(QStringLiteral("flag_sharp")));
    ASSERT_NE(glyph, nullptr);
    EXPECT_EQ(glyph->style.family, ChartIconRegistry::fontFamily());
    EXPECT_NEAR(glyph->rect.center().x(), x(18), 0.01);
    EXPECT_NEAR(glyph->rect.center().y(), y(80), 0.01);
    EXPECT_EQ(h.text->find(QStringLiteral("never on the canvas")), nullptr);

    const auto *boxText = h.text->find(QStringLiteral("B"));
    ASSERT_NE(boxText, nullptr);
    EXPECT_NEAR(boxText->rect.center().x(), (h.x(20) - 4 + h.x(24) + 4) / 2, 0.01);
    EXPECT_EQ(boxText->style.color, 0xFF38BDF8); // the border colour

    // A full-width level's label stays inside the pane.
    const auto *label = h.text->find(QStringLiteral("L1"));
    ASSERT_NE(label, nullptr);
    EXPECT_LE(label->rect.right() + 4, kMain.right() - 4);
    EXPECT_GE(label->rect.left(), kMain.left());
}

TEST_F(VisualRendererTest, ChartPaneBackgroundCoversTheContent)
{
    auto background = std::make_shared<LumtraVisualBackgroundNode>();
    background->spans.append({at(0), at(0), kCyan, true});
    add(background, {LumtraVisualPaneKind::chart, std::nullopt});
    const QImage image = paint();
    EXPECT_TRUE(near(pixelAt(image, 700, 379), kCyan));
}

TEST_F(VisualRendererTest, PlotOnAMissingPaneDrawsNothing)
{
    auto plot = std::make_shared<LumtraVisualPlotNode>();
    plot->color = kRed;
    plot->style = LumtraVisualPlotStyle::columns;
    plot->points.append({at(4), 150, std::nullopt});
    add(plot, LumtraVisualPaneTarget::indicator(3));
    const QImage image = paint();
    for (int xx = 0; xx < 800; xx += 5)
        ASSERT_TRUE(isBackground(image.pixel(xx, int(y(100)))));
}

TEST_F(VisualRendererTest, LineBreakSkipsGapsAndLonePoints)
{
    auto plot = std::make_shared<LumtraVisualPlotNode>();
    plot->style = LumtraVisualPlotStyle::lineBreak;
    plot->color = kRed;
    plot->lineWidth = 2;
    for (int i : {3, 5, 6})
        plot->points.append({at(i), 150, std::nullopt});
    add(plot);
    const QImage image = paint();
    EXPECT_FALSE(anyNear(image, x(4), y(150), kRed, 1));
    EXPECT_TRUE(anyNear(image, x(5.5), y(150), kRed, 1));
}

TEST_F(VisualRendererTest, HistogramAndColumnsStandOnTheBase)
{
    auto plot = std::make_shared<LumtraVisualPlotNode>();
    plot->style = LumtraVisualPlotStyle::columns;
    plot->color = kGreen;
    plot->histBase = 100;
    plot->points.append({at(8), 150, std::nullopt});
    add(plot);
    const QImage image = paint();
    EXPECT_TRUE(near(pixelAt(image, x(8) + 2, y(125)), kGreen));
    EXPECT_TRUE(isBackground(pixelAt(image, x(8), y(95))));
}

// A stroke anchored ten million bars out is cut to the pane before it is
// dashed: the recorded frame is no larger than for a stroke that ends at the
// pane's right edge, and the dashes still show where the stroke crosses it.
TEST_F(VisualRendererTest, FarAnchoredStrokesCostWhatNearOnesDo)
{
    ASSERT_LE(x(99), 800);
    ASSERT_GE(x(100), 800);
    addStrokesTo(99);
    QPicture nearFrame;
    paintOn(nearFrame);
    layer.nodes.clear();
    addStrokesTo(10'000'000);
    QPicture farFrame;
    paintOn(farFrame);
    EXPECT_LE(farFrame.size(), nearFrame.size() * 3 / 2) << "near " << nearFrame.size();

    const QImage image = paint();
    EXPECT_TRUE(rowHas(image, x(10), x(30), y(150), kRed));
    EXPECT_TRUE(rowHas(image, x(10), x(30), y(120), kGreen));
    EXPECT_TRUE(rowHas(image, x(10), x(30), y(50), kBlue));
    // The stroke runs on to the pane's right edge.
    EXPECT_TRUE(rowHas(image, 780, 800, y(150), kRed));
}

// A node built in code, not read from a scene, with an absurd width: the
// renderer bounds the width itself, so the dots and the clip stay those of
// a 16 px line (unbounded, the dots of a million-pixel pen took seconds).
TEST_F(VisualRendererTest, HugeStrokeWidthsAreBoundedByTheRenderer)
{
    const auto dottedLine = [&](double width) {
        layer.nodes.clear();
        auto line = std::make_shared<LumtraVisualLineNode>();
        LumtraVisualLineSegment segment;
        segment.start = at(5);
        segment.end = at(10'000'000);
        segment.startValue = segment.endValue = 150;
        segment.color = kRed;
        segment.lineWidth = width;
        segment.strokeStyle = LumtraVisualStrokeStyle::dotted;
        line->lines.append(segment);
        add(line);
    };
    dottedLine(16);
    QPicture capped;
    paintOn(capped);
    dottedLine(1e6);
    QPicture huge;
    paintOn(huge);
    EXPECT_LE(huge.size(), capped.size() * 3 / 2) << "capped " << capped.size();
    const QImage image = paint();
    int thickness = 0; // the thickest column of a few, one of which holds a dot
    for (int column = int(x(20)); column < int(x(20)) + 8; ++column) {
        int inColumn = 0;
        for (int row = 0; row < image.height(); ++row)
            inColumn += near(image.pixel(column, row), kRed, 150) ? 1 : 0;
        thickness = std::max(thickness, inColumn);
    }
    EXPECT_GT(thickness, 0);
    EXPECT_LE(thickness, 18);
}

// Anchors beyond any index a double holds exactly still paint their visible part.
TEST_F(VisualRendererTest, ExtremeAnchorsPaintTheirVisiblePart)
{
    addStrokesTo(std::numeric_limits<qint64>::max());
    auto background = std::make_shared<LumtraVisualBackgroundNode>();
    background->spans.append({at(std::numeric_limits<qint64>::min()), at(2), kCyan, false});
    add(background);
    const QImage image = paint();
    EXPECT_TRUE(rowHas(image, x(10), x(30), y(150), kRed));
    EXPECT_TRUE(near(pixelAt(image, x(1), y(180)), kCyan));
    EXPECT_TRUE(isBackground(pixelAt(image, x(4), y(180))));
}

TEST(ChartIconRegistryTest, KnowsTheTwentyEightMarkerIcons)
{
    EXPECT_EQ(ChartIconRegistry::names().size(), 28);
    for (const QString &name : ChartIconRegistry::names())
        EXPECT_TRUE(ChartIconRegistry::glyph(name).has_value()) << name.toStdString();
    EXPECT_FALSE(ChartIconRegistry::glyph(QStringLiteral("flag")).has_value());
    EXPECT_FALSE(ChartIconRegistry::glyph(QString()).has_value());
}

} // namespace
