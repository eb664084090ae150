#include "tests/chart/painter_test_support.h"

#include "chart/src/core/drawing_controller.h"
#include "chart/src/renderer/chart_paint_log.h"
#include "chart/src/utils/time_utils.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <stdexcept>

namespace {

// A drawing that fills a square at its anchor, or throws while painting.
class SquareDrawing : public DrawingObject {
public:
    SquareDrawing(double index, double price, QRgb color, bool throws)
        : m_index(index), m_price(price), m_color(color), m_throws(throws)
    {
    }
    void paint(QPainter &painter, const ToScreen &toScreen) override
    {
        if (m_throws)
            throw std::runtime_error("broken drawing");
        painter.fillRect(QRectF(toScreen(m_index, m_price) - QPointF(3, 3), QSizeF(6, 6)), QColor::fromRgba(m_color));
    }
    void paintSelection(QPainter &, const ToScreen &) override {}
    bool hitTest(double, double) const override { return false; }
    std::optional<int> hitTestHandles(double, double, double, double, double) const override { return std::nullopt; }
    void updateHandle(int, double, double) override {}
    void startMoving(double, double) override {}
    void updateMoving(double, double) override {}
    void finishMoving() override {}
    void update(double, double) override {}
    std::shared_ptr<DrawingObject> copyWith(double, double, double, double) const override { return nullptr; }
    double startIndex() const override { return m_index; }
    double startPrice() const override { return m_price; }
    QList<DrawingToolbarActionId> toolbarActions() const override { return {}; }

private:
    double m_index;
    double m_price;
    QRgb m_color;
    bool m_throws;
};

// A pane renderer that records whether the painter touched it.
class RecordingPaneRenderer : public IndicatorRenderer {
public:
    RecordingPaneRenderer() : IndicatorRenderer(false, 80) {}
    QString className() const override { return QStringLiteral("RecordingRenderer"); }
    void updateData(const KLineList &) override { ++updates; }
    void draw(QPainter &painter, const QRectF &rect, std::span<const KLineEntity>, const ChartBounds &, qint64, double,
              double) override
    {
        ++draws;
        painter.fillRect(rect.adjusted(-50, -50, 50, 50), Qt::blue); // the clip keeps it in its pane
    }
    int updates = 0;
    int draws = 0;
};

class PainterFrameTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        QList<std::pair<double, double>> openClose;
        for (int i = 0; i < 40; ++i)
            openClose.append({100.0 + i % 3, 101.0 + i % 3});
        h.bars = makeCandles(openClose);
    }
    PainterHarness h;
};

TEST_F(PainterFrameTest, ShouldRepaintOnANewTriggerButNotForEqualInputs)
{
    const ChartPainter first(h.inputs());
    const ChartPainter same(h.inputs());
    EXPECT_FALSE(same.shouldRepaint(first));
    int otherTrigger = 0;
    ChartPainterInputs changed = h.inputs();
    changed.repaint = &otherTrigger;
    EXPECT_TRUE(ChartPainter(changed).shouldRepaint(first));
    changed = h.inputs();
    changed.currentPrice = 5;
    EXPECT_TRUE(ChartPainter(changed).shouldRepaint(first));
}

TEST_F(PainterFrameTest, ADrawingThatThrowsDoesNotStopTheOthers)
{
    DrawingController drawings;
    drawings.addObject(std::make_shared<SquareDrawing>(5, 101, 0xFFFF00FF, true));
    drawings.addObject(std::make_shared<SquareDrawing>(10, 101, 0xFF00FFFF, false));
    QStringList log;
    ChartPaintLog::setSink([&](const QString &line) { log.append(line); });
    ChartPainterInputs in = h.inputs();
    in.drawingController = &drawings;
    QImage image(h.size.toSize(), QImage::Format_ARGB32);
    image.fill(Qt::black);
    QPainter painter(&image);
    ChartPainter(in).paint(painter, h.size);
    painter.end();
    ChartPaintLog::setSink({});
    EXPECT_TRUE(near(pixelAt(image, h.x(10), h.y(101)), 0xFF00FFFF));
    ASSERT_EQ(log.size(), 1);
    EXPECT_TRUE(log.first().startsWith(u"DrawingObject.paint error: broken drawing"));
}

TEST_F(PainterFrameTest, PaneIndicatorIsClippedToItsPaneAndHiddenOnesAreLeftAlone)
{
    auto renderer = std::make_shared<RecordingPaneRenderer>();
    auto instance = IndicatorInstance::fromRenderer(renderer);
    instance->height = 80;
    h.indicators = {instance};
    const QImage image = h.paint();
    const QRectF pane = h.mapper()->paneRects().first();
    EXPECT_EQ(renderer->draws, 1);
    EXPECT_TRUE(near(pixelAt(image, 400, pane.center().y()), 0xFF0000FF));
    EXPECT_FALSE(near(pixelAt(image, 400, pane.top() - 6), 0xFF0000FF));

    instance->visible = false;
    renderer->updates = 0;
    h.paint();
    EXPECT_EQ(renderer->draws, 1);
    EXPECT_EQ(renderer->updates, 0);
}

TEST_F(PainterFrameTest, MaximizedPaneHidesTheMainSeriesAndPriceAxis)
{
    auto renderer = std::make_shared<RecordingPaneRenderer>();
    auto instance = IndicatorInstance::fromRenderer(renderer);
    instance->height = 80;
    instance->maximized = true;
    h.indicators = {instance};
    h.currentPrice = 101;
    h.paint();
    EXPECT_EQ(renderer->draws, 1);
    for (const auto &entry : h.text->drawn)
        EXPECT_NE(entry.rect.left(), h.size.width() + 10) << entry.text.toStdString(); // no price labels
}

TEST_F(PainterFrameTest, SceneAskingForPanesGetsSeparatorsWithoutIndicators)
{
    auto scene = std::make_shared<LumtraVisualScene>();
    LumtraVisualLayer layer;
    for (int i = 0; i < 2; ++i) {
        auto plot = std::make_shared<LumtraVisualPlotNode>();
        plot->pane = LumtraVisualPaneTarget::indicator(i);
        plot->points.append({LumtraVisualAnchor::atIndex(3), 1, std::nullopt});
        layer.nodes.append(plot);
    }
    scene->layers.append(layer);
    h.visuals.setScene(scene);
    h.bars.clear();
    const QImage image = h.paint();
    const auto mapper = h.mapper();
    ASSERT_EQ(mapper->paneHeaderRects().size(), 2);
    for (const QRectF &header : mapper->paneHeaderRects())
        EXPECT_FALSE(isBackground(pixelAt(image, 400, header.top())));
}

struct ExtremeTimeCase {
    const char *name;
    qint64 firstTimestamp;
    qint64 spacing; // between neighbouring candles, saturating at the range's ends
};

class PainterExtremeTimeTest : public ::testing::TestWithParam<ExtremeTimeCase> {};

// Candle times at the ends of the range (or spaced wider than it) paint the
// candles with the time axis and the crosshair past the last bar, never
// throw or hang, and the next frame with ordinary times paints normally.
TEST_P(PainterExtremeTimeTest, PaintsWithoutThrowingAndRecovers)
{
    const ExtremeTimeCase &c = GetParam();
    PainterHarness h;
    h.bars = makeCandles(QList<std::pair<double, double>>(20, {100.0, 104.0}));
    for (qsizetype i = 0; i < h.bars.size(); ++i)
        h.bars[i].timestamp = TimeUtils::saturatedStep(c.firstTimestamp, c.spacing, i);
    h.controller.showCrosshair(QPointF(700, 100), 200, int(h.bars.size()));
    QImage image;
    ASSERT_NO_THROW(image = h.paint());
    EXPECT_NO_THROW(h.paint(false, true));
    EXPECT_TRUE(anyNear(image, h.x(5), h.y(102), h.style->upColor(), 2)) << c.name;

    h.bars = makeCandles(QList<std::pair<double, double>>(20, {100.0, 104.0}));
    h.text->drawn.clear();
    image = h.paint();
    EXPECT_TRUE(anyNear(image, h.x(5), h.y(102), h.style->upColor(), 2));
    EXPECT_FALSE(h.text->drawn.isEmpty());
}

constexpr qint64 kMaxTime = std::numeric_limits<qint64>::max();
constexpr qint64 kMinTime = std::numeric_limits<qint64>::min();

INSTANTIATE_TEST_SUITE_P(Cases, PainterExtremeTimeTest,
                         ::testing::Values(ExtremeTimeCase{"near the end", kMaxTime - 10 * 60'000, 60'000},
                                           ExtremeTimeCase{"near the start", kMinTime, 60'000},
                                           ExtremeTimeCase{"beyond the calendar", 400'000'000'000'000'000, 60'000},
                                           ExtremeTimeCase{"spacing wider than the range", kMinTime, kMaxTime},
                                           ExtremeTimeCase{"descending", kMaxTime, -kMaxTime}),
                         [](const auto &info) {
                             std::string name = info.param.name;
                             std::replace(name.begin(), name.end(), ' ', '_');
                             return name;
                         });

} // namespace
