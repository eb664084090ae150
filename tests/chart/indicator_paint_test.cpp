// Renderers painted offscreen into an image, probed at the pixels that the
// chart's coordinate mapper computes for their values.
#include "chart/src/core/chart_coordinate_mapper.h"
#include "chart/src/core/lumtra_chart_controller.h"
#include "chart/src/indicators/boll_indicator_renderer.h"
#include "chart/src/indicators/ema_indicator_renderer.h"
#include "chart/src/indicators/indicator_math.h"
#include "chart/src/indicators/ma_indicator_renderer.h"
#include "chart/src/indicators/macd_indicator_renderer.h"
#include "chart/src/indicators/market_profile_indicator_renderer.h"
#include "chart/src/indicators/price_profile_grid.h"
#include "chart/src/indicators/sar_indicator_renderer.h"
#include "chart/src/indicators/volume_indicator_renderer.h"
#include "chart/src/indicators/volume_profile_indicator_renderer.h"
#include "chart/src/kline_style/lumtra_chart_style.h"
#include "chart/src/visuals/lumtra_visual_controller.h"
#include "tests/chart/indicator_test_support.h"

#include <QImage>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainter>

#include <cmath>

namespace {

constexpr QRgb kBackground = 0xFF000000;

class IndicatorPaintTest : public ::testing::Test {
protected:
    IndicatorPaintTest() { image.fill(kBackground); }

    ChartCoordinateMapper mapper() const
    {
        return ChartCoordinateMapper(QSizeF(400, 300), controller, bars, {}, {}, std::nullopt, style, visuals);
    }
    std::span<const KLineEntity> visible() const { return candleSpan(bars); }

    // Paints into the price pane with the mapper's price range.
    void paintMain(IndicatorRenderer &renderer)
    {
        const ChartCoordinateMapper m = mapper();
        QPainter painter(&image);
        renderer.draw(painter, m.mainRect(), visible(), m.getVisiblePriceBounds(), 0, controller.barWidth(),
                      controller.scrollOffset());
    }
    QRgb at(QPointF point) const { return image.pixel(int(std::floor(point.x())), int(std::floor(point.y()))); }
    QPointF point(qint64 index, double price) const { return mapper().dataToScreen(double(index) + 0.5, price); }

    LumtraChartController controller; // bar width 8, no scroll
    LumtraChartStyle style;
    LumtraVisualController visuals;
    KLineList bars;
    QImage image{400, 300, QImage::Format_ARGB32};
};

bool isYellowish(QRgb pixel)
{
    return qRed(pixel) > 100 && qGreen(pixel) > 100 && qBlue(pixel) < 60;
}

// Whether a thin anti-aliased line covers the pixel of the point or one next to it.
bool lineNear(const QImage &image, QPointF point)
{
    for (int dx = -1; dx <= 1; ++dx) {
        for (int dy = -1; dy <= 1; ++dy) {
            if (isYellowish(image.pixel(int(std::floor(point.x())) + dx, int(std::floor(point.y())) + dy)))
                return true;
        }
    }
    return false;
}

QList<double> ramp(double from, int count, double step)
{
    QList<double> values;
    for (int i = 0; i < count; ++i)
        values.append(from + i * step);
    return values;
}

TEST_F(IndicatorPaintTest, MovingAverageLinePassesThroughItsValues)
{
    bars = closes(ramp(40, 20, 1));
    MARenderer ma;
    ma.setLines({{3}, {0xFFFFEB3B}, {true}, {}});
    ma.updateData(bars);
    paintMain(ma);
    for (qint64 i : {2, 9, 15})
        EXPECT_TRUE(lineNear(image, point(i, *ma.series().at(0).at(i)))) << i;
    EXPECT_EQ(at(point(9, 58)), kBackground);
}

TEST_F(IndicatorPaintTest, ASymbolSwitchNeverPaintsThePreviousSeries)
{
    EMARenderer ema;
    ema.setLines({{3}, {0xFFFFEB3B}, {true}, {}});
    const KLineList previous = closes(QList<double>(20, 60));
    ema.mainBadges(previous, 19, true, 2); // the overlay handed over the old symbol's list
    bars = closes(ramp(40, 20, 1));        // the painter now shows the new symbol
    paintMain(ema);
    const IndicatorSeries fresh = IndicatorMath::exponentialAverage(candleSpan(bars), 3, PriceSource::close);
    EXPECT_TRUE(lineNear(image, point(15, *fresh.at(15))));
    EXPECT_EQ(at(point(15, 60)), kBackground);
}

TEST_F(IndicatorPaintTest, BollingerFillsBetweenTheBands)
{
    bars = closes({40, 44, 41, 46, 42, 47, 43, 48, 44, 49});
    BollRenderer boll;
    boll.period = 4;
    boll.bandFillColor = 0xFF0000FF;
    boll.updateData(bars);
    paintMain(boll);
    const BandSeries &bands = boll.bands();
    const double between = (*bands.upper.at(6) + *bands.middle.at(6)) / 2;
    EXPECT_EQ(at(point(6, between)), 0xFF0000FFu);
    EXPECT_EQ(at(point(6, *bands.upper.at(6) + 1)), kBackground);
}

TEST_F(IndicatorPaintTest, SarDotsSitAtTheirValues)
{
    bars = candles({{10, 11, 9, 10, 1}, {10, 12, 10, 11, 1}, {11, 13, 11, 12, 1}, {12, 10, 7, 8, 1}});
    SARRenderer sar;
    sar.color = 0xFFFF0000;
    sar.updateData(bars);
    paintMain(sar);
    EXPECT_EQ(at(point(3, 13)), 0xFFFF0000u);
    EXPECT_EQ(at(point(3, 10)), kBackground);
}

// A paint device that keeps where a renderer's bars land: the histogram's
// lines and the volume's rectangles, in the device's coordinates.
class DrawnBars : public QPaintDevice {
public:
    QList<QRectF> drawn;
    QPaintEngine *paintEngine() const override { return &m_engine; }

protected:
    int metric(PaintDeviceMetric metric) const override
    {
        switch (metric) {
        case PdmWidth:
            return 400;
        case PdmHeight:
            return 300;
        case PdmDpiX:
        case PdmDpiY:
        case PdmPhysicalDpiX:
        case PdmPhysicalDpiY:
            return 96;
        case PdmDevicePixelRatio:
            return 1;
        case PdmDevicePixelRatioScaled:
            return int(devicePixelRatioFScale());
        default:
            return QPaintDevice::metric(metric);
        }
    }

private:
    class Engine : public QPaintEngine {
    public:
        explicit Engine(QList<QRectF> &drawn) : QPaintEngine(AllFeatures), m_drawn(drawn) {}
        bool begin(QPaintDevice *) override { return true; }
        bool end() override { return true; }
        void updateState(const QPaintEngineState &) override {}
        void drawPixmap(const QRectF &, const QPixmap &, const QRectF &) override {}
        void drawLines(const QLineF *lines, int count) override
        {
            for (int i = 0; i < count; ++i)
                m_drawn.append(painter()->transform().mapRect(QRectF(lines[i].p1(), lines[i].p2()).normalized()));
        }
        void drawRects(const QRectF *rects, int count) override
        {
            for (int i = 0; i < count; ++i)
                m_drawn.append(painter()->transform().mapRect(rects[i]));
        }
        // The lines through the bars.
        void drawPolygon(const QPointF *, int, PolygonDrawMode) override {}
        void drawPath(const QPainterPath &) override {}
        Type type() const override { return User; }

    private:
        QList<QRectF> &m_drawn;
    };
    mutable Engine m_engine{drawn};
};

TEST_F(IndicatorPaintTest, VolumeBarsScaleToTheTallestVisibleBar)
{
    bars = candles({{1, 2, 0.5, 1.5, 50}, {2, 2, 1, 1, 100}, {1, 2, 1, 1.5, 20}});
    VolumeRenderer volume({0xFF00FF00, 0xFFFF0000});
    volume.shortFilled = false;
    const QRectF pane(0, 200, 400, 80);
    {
        QPainter painter(&image);
        volume.draw(painter, pane, visible(), {1, 0}, 0, 8, 0);
    }
    // The falling tallest bar is an outline reaching 85% of the pane.
    const double top = pane.bottom() - 0.85 * pane.height();
    const double x = 8 + 4; // centre of bar 1
    EXPECT_EQ(at({x, pane.bottom() - 10}), kBackground);
    EXPECT_EQ(at({x - 2.4, pane.bottom() - 10}), 0xFFFF0000u);
    EXPECT_EQ(at({x, top - 2}), kBackground);
    // A rising bar is filled, half as high as volume 50 of 100.
    EXPECT_EQ(at({4, pane.bottom() - 0.4 * 0.85 * pane.height()}), 0xFF00FF00u);
    EXPECT_EQ(at({4, pane.bottom() - 0.6 * 0.85 * pane.height()}), kBackground);
}

TEST_F(IndicatorPaintTest, MacdHistogramGrowsFromZero)
{
    bars = closes({1, 2, 4, 8, 16});
    MACDRenderer macd({0xFF00FF00, 0xFFFF0000});
    macd.shortPeriod = 2;
    macd.longPeriod = 3;
    macd.signalPeriod = 2;
    macd.showDIF = false;
    macd.showDEA = false;
    macd.updateData(bars);
    const QRectF pane(0, 200, 400, 80);
    const ChartBounds bounds = *macd.boundsForRange(0, 5);
    {
        QPainter painter(&image);
        macd.draw(painter, pane, visible(), bounds, 0, 8, 0);
    }
    const auto y = [&](double v) { return pane.top() + (bounds.max - v) * pane.height() / (bounds.max - bounds.min); };
    const double value = 32.0 / 81; // bar 4, the range's maximum
    EXPECT_EQ(at({4 * 8 + 4, (y(0) + y(value)) / 2}), 0xFF00FF00u);
    EXPECT_EQ(at({2 * 8 + 4, (y(0) + y(value)) / 2}), kBackground); // no histogram yet at bar 2
}

// Under a live tick's repaint, the newest candles' column of a pane and rows
// across the price plot above it, the pane draws only the bars of that
// column: the clip's bounds that QPainter keeps span the rows' width.
TEST_F(IndicatorPaintTest, UnderATicksClipAPaneDrawsOnlyTheBarsInItsColumn)
{
    QList<double> values;
    for (int i = 0; i < 50; ++i)
        values.append(100 + 10 * std::sin(i / 3.0));
    bars = closes(values, QList<double>(50, 40.0));
    VolumeRenderer volume({0xFF00FF00, 0xFFFF0000});
    MACDRenderer macd({0xFF00FF00, 0xFFFF0000});
    macd.updateData(bars);
    const QRectF pane(0, 200, 400, 80);
    const QRect column(360, 200, 24, 80);
    struct Case {
        const char *name;
        IndicatorRenderer *renderer;
        ChartBounds bounds;
    };
    const Case cases[] = {{"volume", &volume, {40, 0}}, {"MACD", &macd, *macd.boundsForRange(0, 50)}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        DrawnBars device;
        {
            QPainter painter(&device);
            painter.setClipRegion(QRegion(0, 100, 400, 4) + QRegion(column));
            painter.setClipRect(pane, Qt::IntersectClip);
            c.renderer->draw(painter, pane, visible(), c.bounds, 0, 8, 0);
        }
        EXPECT_FALSE(device.drawn.isEmpty()) << "the column's bars";
        for (const QRectF &bar : std::as_const(device.drawn))
            EXPECT_TRUE(bar.adjusted(-8, -1, 8, 1).intersects(QRectF(column))) << bar.x() << " lies outside the column";
    }
}

TEST_F(IndicatorPaintTest, VolumeProfilePointOfControlSpansTheProfileWidth)
{
    // All volume at one price: one full-width row.
    bars = candles({{100, 100, 100, 100, 5}, {100, 100, 100, 100, 5}});
    VolumeProfileRenderer profile({0xFF00FF00, 0xFFFF0000});
    profile.opacity = 1;
    const QRectF pane(0, 0, 1000, 280);
    const double width = profile.profileWidth(pane.width());
    ASSERT_EQ(width, 240);
    const auto snapshot = profile.buildProfile(visible());
    ASSERT_TRUE(snapshot);
    EXPECT_NEAR(snapshot->bins.first().low, 99.9, 1e-9);
    EXPECT_NEAR(snapshot->bins.last().high, 100.1, 1e-9);
    QImage wide(1000, 300, QImage::Format_ARGB32);
    wide.fill(kBackground);
    {
        QPainter painter(&wide);
        profile.draw(painter, pane, visible(), {1, 0}, 0, 8, 0);
    }
    const int poc = snapshot->valueAreaLowIndex;
    const VolumeProfileBin &bin = snapshot->bins.at(poc);
    const double y = PriceProfileGrid::yForPrice(pane, snapshot->bins.last().high, snapshot->bins.first().low,
                                                 (bin.low + bin.high) / 2);
    const double anchor = pane.right() - 4;
    EXPECT_EQ(wide.pixel(int(anchor - width + 2), int(y)), 0xFF00FF00u);
    EXPECT_EQ(wide.pixel(int(anchor - width - 3), int(y)), kBackground);
}

TEST_F(IndicatorPaintTest, MarketProfileBlocksInPeriodOrderFromTheAnchor)
{
    bars = candles({{10, 11, 9, 10.5, 1}, {10.5, 11, 9, 9.5, 1}});
    MarketProfileRenderer profile({0xFF00FF00, 0xFFFF0000});
    profile.tpoStyle = MarketProfileTpoStyle::blocks;
    profile.opacity = 1;
    profile.rows = 8;
    const QRectF pane(0, 0, 400, 280);
    {
        QPainter painter(&image);
        profile.draw(painter, pane, visible(), {1, 0}, 0, 8, 0);
    }
    // Both periods span every row: the up period A first, then the down period B ending at the anchor.
    const double anchor = pane.right() - 4;
    const double y = pane.top() + pane.height() / 8 / 2; // centre of the top row
    EXPECT_EQ(at({anchor - 2, y}), 0xFFFF0000u);
    EXPECT_EQ(at({anchor - 12 - 0.5 - 2, y}), 0xFF00FF00u);
    EXPECT_EQ(at({anchor - 2 * 12.5 - 2, y}), kBackground);
}

TEST(MarketProfileTest, PeriodsLettersAndUpFlags)
{
    QList<Ohlcv> rows;
    for (int i = 0; i < 30; ++i)
        rows.append({10.0 + i, 11.0 + i, 9.0 + i, 10.5 + i, 1});
    const KLineList bars = candles(rows);
    MarketProfileRenderer profile;
    const auto snapshot = profile.buildProfile(candleSpan(bars));
    ASSERT_TRUE(snapshot);
    QString letters;
    for (const auto &bin : snapshot->bins) {
        for (const auto &cell : bin.cells)
            letters += cell.letter;
    }
    EXPECT_TRUE(letters.startsWith(QStringLiteral("A")));
    EXPECT_TRUE(letters.contains(u'Z'));
    EXPECT_EQ(snapshot->bins.last().cells.last().periodIndex, 29);
    EXPECT_EQ(snapshot->bins.last().cells.last().letter, u'D');
    EXPECT_EQ(MarketProfileRenderer::letterColor(29), MarketProfileRenderer::letterColor(3));

    profile.periodSize = 4;
    QList<Ohlcv> ten = rows.mid(0, 10);
    ten[8].open = 30; // the last period (bars 8 and 9) closes below its first open
    const auto grouped = profile.buildProfile(candleSpan(candles(ten)));
    ASSERT_TRUE(grouped);
    int periods = 0;
    for (const auto &bin : grouped->bins) {
        for (const auto &cell : bin.cells) {
            periods = std::max(periods, cell.periodIndex + 1);
            if (cell.periodIndex == 2) {
                EXPECT_FALSE(cell.isUp);
            }
        }
    }
    EXPECT_EQ(periods, 3);
}

TEST(MarketProfileTest, ProfileWidthAndCellCapacity)
{
    MarketProfileRenderer profile;
    EXPECT_EQ(profile.profileWidth(1000), 320);
    EXPECT_EQ(profile.profileWidth(2000), 360);
    EXPECT_EQ(profile.profileWidth(100), 48);
    VolumeProfileRenderer volume;
    EXPECT_EQ(volume.profileWidth(100), 40);
}

TEST(MarketProfileTest, RowsKeepTheirLatestCellsThatFit)
{
    MarketProfileRenderer profile;
    MarketProfileSnapshot snapshot;
    MarketProfileBin bin{0, 10, {}};
    for (int i = 0; i < 30; ++i)
        bin.cells.append(MarketProfileCell{i, QChar(u'A' + i % 26), true});
    snapshot.bins = {bin};
    const QRectF pane(0, 0, 1000, 400);
    const auto y = [](double price) { return 400 - price * 20; }; // the row spans 200 px
    const auto layouts = profile.buildBinLayouts(snapshot, pane, y, 996, 240);
    ASSERT_EQ(layouts.size(), 1);
    EXPECT_EQ(layouts.first().cells.size(), 19); // floor(240 / 12.5)
    EXPECT_EQ(layouts.first().cells.first().periodIndex, 11);
    EXPECT_EQ(layouts.first().cellSize, 12);
    EXPECT_DOUBLE_EQ(layouts.first().startX, 996 - (19 * 12 + 18 * 0.5));
    // A dense 5 px row gets 4.5 px cells.
    const auto dense = profile.buildBinLayouts(
        snapshot, pane, [](double price) { return 400 - price * 0.5; }, 996, 240);
    EXPECT_DOUBLE_EQ(dense.first().cellSize, 4.5);
}

TEST(VolumeProfileTest, VolumeSpreadsOverTheBarsRange)
{
    VolumeProfileRenderer profile;
    profile.rows = 8;
    const KLineList bars = candles({{10, 30, 10, 30, 100}, {10, 30, 10, 20, 0}});
    const auto snapshot = profile.buildProfile(candleSpan(bars));
    ASSERT_TRUE(snapshot);
    for (const VolumeProfileBin &bin : snapshot->bins)
        EXPECT_NEAR(bin.volume, 12.5, 1e-9);
    EXPECT_EQ(snapshot->valueAreaLowIndex, 0);  // equal rows: the lowest is the point of control
    EXPECT_EQ(snapshot->valueAreaHighIndex, 5); // grows up from the bottom to 75% of 100
    EXPECT_FALSE(profile.buildProfile(candleSpan(candles({{1, 2, 0, 1, 0}}))));
}

} // namespace
