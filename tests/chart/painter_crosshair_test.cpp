#include "tests/chart/painter_test_support.h"

#include <gtest/gtest.h>

namespace {

// A pane renderer that counts its bounds requests and answers (50, 0).
class CountingPaneRenderer : public IndicatorRenderer {
public:
    CountingPaneRenderer() : IndicatorRenderer(false, 100) {}
    QString className() const override { return QStringLiteral("CountingRenderer"); }
    std::optional<ChartBounds> computeBounds(std::span<const KLineEntity>) override
    {
        ++boundsCalls;
        return ChartBounds{50, 0};
    }
    void draw(QPainter &, const QRectF &, std::span<const KLineEntity>, const ChartBounds &, qint64, double,
              double) override
    {
    }
    std::optional<IndicatorCrosshairValue> crosshairValue(int, const ChartBounds &bounds, const QRectF &rect,
                                                          double y) override
    {
        const double f = std::clamp((y - rect.top()) / rect.height(), 0.0, 1.0);
        return IndicatorCrosshairValue{QString::number(bounds.max - f * (bounds.max - bounds.min), 'f', 1)};
    }
    int boundsCalls = 0;
};

class CrosshairTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        QList<std::pair<double, double>> openClose;
        for (int i = 0; i < 40; ++i)
            openClose.append({100.0 + i, 101.0 + i});
        h.bars = makeCandles(openClose);
        renderer = std::make_shared<CountingPaneRenderer>();
        auto instance = IndicatorInstance::fromRenderer(renderer);
        instance->height = 100;
        h.indicators = {instance};
    }

    void pointAt(double x, double y)
    {
        const int index = h.mapper()->resolveCrosshairTarget(QPointF(x, y), true).index;
        h.controller.showCrosshair(QPointF(x, y), index, int(h.bars.size()));
    }

    QList<BoxTextPainter::Drawn> crosshairTexts() const
    {
        QList<BoxTextPainter::Drawn> result;
        for (const auto &entry : h.text->drawn)
            if (entry.style.color == 0xFFFFFFFF)
                result.append(entry);
        return result;
    }

    PainterHarness h;
    std::shared_ptr<CountingPaneRenderer> renderer;
};

TEST_F(CrosshairTest, DrawsDashedLinesTimeLabelAndPriceLabel)
{
    pointAt(h.x(10), 100);
    const QImage image = h.paint(false, true);
    bool vertical = false;
    for (int y = 0; y < 60 && !vertical; ++y)
        vertical = anyNear(image, h.x(10), y, 0xFFFFFFFF, 0, 200);
    EXPECT_TRUE(vertical);

    const auto texts = crosshairTexts();
    ASSERT_EQ(texts.size(), 2);
    // Time label: centred on the pointer in the time strip, on a black box.
    EXPECT_GE(texts.at(0).rect.top(), h.size.height() - 20);
    EXPECT_NEAR(texts.at(0).rect.center().x(), h.x(10), 0.01);
    // Price label: right of the main pane, centred on the pointer.
    EXPECT_EQ(texts.at(1).rect.left(), h.mapper()->mainRect().right() + 10);
    EXPECT_NEAR(texts.at(1).rect.center().y(), 100, 0.01);
    EXPECT_NEAR(QString(texts.at(1).text).remove(u',').toDouble(), h.mapper()->screenYToPrice(100), 0.01);
}

TEST_F(CrosshairTest, IndicatorPaneShowsTheRenderersValue)
{
    const QRectF pane = h.mapper()->paneRects().first();
    pointAt(h.x(5), pane.center().y());
    h.paint(false, true);
    const auto texts = crosshairTexts();
    ASSERT_EQ(texts.size(), 2);
    EXPECT_EQ(texts.at(1).text, "25.0");
    EXPECT_EQ(texts.at(1).rect.left(), pane.right() + 6);
}

TEST_F(CrosshairTest, HiddenIndicatorGetsNoValueLabel)
{
    h.indicators.first()->visible = false;
    h.indicators.first()->height = 100;
    const QRectF header = h.mapper()->paneHeaderRects().first();
    pointAt(h.x(5), header.top() + 3);
    h.paint(false, true);
    EXPECT_EQ(crosshairTexts().size(), 1); // the time label only
}

TEST_F(CrosshairTest, MainLayerNeverDrawsTheCrosshair)
{
    pointAt(h.x(10), 100);
    h.paint(true, false);
    for (const auto &entry : h.text->drawn)
        EXPECT_FALSE(entry.style.fontSize == 11 && entry.style.color == 0xFFFFFFFF);
}

TEST_F(CrosshairTest, CrosshairLayerWithoutCrosshairPaintsNothing)
{
    const QImage image = h.paint(false, true);
    EXPECT_TRUE(h.text->drawn.isEmpty());
    for (int x = 0; x < image.width(); x += 7)
        ASSERT_TRUE(isBackground(image.pixel(x, 100)));
}

TEST_F(CrosshairTest, CrosshairLayerReusesTheMainLayersSnapshot)
{
    h.paint(true, false);
    ASSERT_TRUE(h.snapshot->has_value());
    const int afterMain = renderer->boundsCalls;
    pointAt(h.x(12), 120);
    h.text->drawn.clear();
    h.paint(false, true);
    EXPECT_EQ(renderer->boundsCalls, afterMain);
    EXPECT_EQ(crosshairTexts().size(), 2);

    // A scroll invalidates it: bounds are computed afresh.
    h.controller.setInitialScrollOffset(3);
    h.text->drawn.clear();
    h.paint(false, true);
    EXPECT_GT(renderer->boundsCalls, afterMain);
}

TEST(CrosshairSnapshotMatch, ToleratesOnlyTinyChanges)
{
    ChartCrosshairSnapshot snapshot;
    snapshot.dataSignature = 7;
    snapshot.tradeLineSignature = 9;
    snapshot.scrollOffset = 10;
    snapshot.barWidth = 8;
    snapshot.mainRect = QRectF(0, 0, 800, 300);
    snapshot.paneRects = {QRectF(0, 310, 800, 60)};
    const QList<QRectF> panes = {QRectF(5, 310.4, 700, 60.3)};
    EXPECT_TRUE(snapshot.matches(7, QRectF(0, 0.2, 500, 300), panes, 9, 8, 10 + 1e-7));
    EXPECT_FALSE(snapshot.matches(7, QRectF(0, 0, 800, 300), panes, 9, 8, 10 + 1e-5));
    EXPECT_FALSE(snapshot.matches(8, QRectF(0, 0, 800, 300), panes, 9, 8, 10));
    EXPECT_FALSE(snapshot.matches(7, QRectF(0, 0, 800, 300), panes, 10, 8, 10));
    EXPECT_FALSE(snapshot.matches(7, QRectF(0, 0, 800, 301), panes, 9, 8, 10));
    EXPECT_FALSE(snapshot.matches(7, QRectF(0, 0, 800, 300), {}, 9, 8, 10));
}

} // namespace
