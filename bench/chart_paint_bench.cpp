// Cost of painting one chart frame: 1500 candles at 1920 x 1080 with four
// indicators (MA and BOLL over the price, Volume and MACD panes) and a
// strategy scene of every canvas node kind; then the same view with
// 1,000,000 candles loaded, of which only the visible range is painted;
// both again without indicators, to tell the painter's own cost from the
// indicators'; and the crosshair layer repainting from the main layer's
// snapshot. Two costs that must not grow with the data: a live tick (the
// last candle replaced through the chart's shared candle list, then a frame)
// with 1,000,000 candles, printed as "vs_1500" beside the same tick with
// 1,500; and a frame with a dotted scene line anchored ten million bars out,
// printed as "vs_near" beside the line ending at the last bar. Each pair is
// painted in turns in one loop and timed in processor time, which a busy
// machine disturbs less; both ratios should stay below about 1.2.
//
//   bench_chart_paint_bench [--png=frame.png] [benchmark flags]
// writes one frame of the 1500-candle chart to the PNG before measuring.
//
// frameCost sets the full frame against a bare QPainter loop over the same
// image (the 1,500 candle bodies and wicks and one polyline per indicator
// series, nothing else): "vs_bare" should stay within about 2. A crosshair
// move and a live tick are printed as fractions of the full frame.
//
// The view* rows drive the real chart view widget (LumtraChartWidget) with
// MA, BOLL, VOL and MACD. viewLiveTick, at a home tile's 620 x 280 and at
// 1920 x 1080, delivers a live tick the product's way (a candle frame through
// the stream service into a home tile's panel, painted by the event loop)
// beside a full repaint of the same tile: "vs_full" should stay within 0.3,
// and "content_renders" (whole content frames per 60 ticks that keep the
// price range) within 1. At 1920 x 1080: a tick at 1,000,000 candles beside
// one at 1,500, a crosshair move beside a full repaint, the full frame beside
// a bare QPainter drawing the same candles and indicator graphics, and
// opening a 1,000,000-candle history.

#include "bench/support/binance_spot_streams.h"
#include "chart/src/core/chart_candles.h"
#include "chart/src/core/chart_coordinate_mapper.h"
#include "chart/src/core/drawing_controller.h"
#include "chart/src/core/lumtra_chart_controller.h"
#include "chart/src/indicators/boll_indicator_renderer.h"
#include "chart/src/indicators/cached_indicator_renderer.h"
#include "chart/src/indicators/indicator_factory.h"
#include "chart/src/indicators/indicator_renderer.h"
#include "chart/src/indicators/macd_indicator_renderer.h"
#include "chart/src/indicators/volume_indicator_renderer.h"
#include "chart/src/kline_style/lumtra_chart_style.h"
#include "chart/src/renderer/chart_painter.h"
#include "chart/src/visuals/lumtra_visual_controller.h"
#include "chart/src/widget/indicator_overlay.h"
#include "chart/src/widget/lumtra_chart_widget.h"
#include "core/market/web_socket_stream_service.h"
#include "core/net/http_service.h"
#include "core/net/trade_platform.h"
#include "core/net/web_socket_client.h"
#include "core/shell/chart_window_model.h"
#include "core/shell/home_presentation_bridge_service.h"
#include "core/storage/config_service.h"
#include "exchanges/binance/binance_registration.h"
#include "exchanges/binance/binance_service.h"
#include "tests/core/net/network_test_support.h"
#include "tests/support/fake_clock.h"
#include "ui/pages/home/chart_board.h"
#include "ui/pages/home/chart_tile_panel.h"
#include "ui/pages/home/home_controller.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <ctime>
#include <functional>
#include <vector>

namespace {

constexpr int kViewWidth = 1920;
constexpr int kViewHeight = 1080;

// A deterministic random-looking walk of one-minute candles.
KLineList makeWalk(int count)
{
    KLineList bars;
    bars.reserve(count);
    double price = 30000;
    for (int i = 0; i < count; ++i) {
        const double drift = std::sin(i * 0.05) * 40 + std::sin(i * 0.31) * 25 + std::sin(i * 1.7) * 12;
        const double open = price;
        const double close = std::max(1.0, open + drift);
        const double high = std::max(open, close) + std::abs(std::sin(i * 2.3)) * 30;
        const double low = std::min(open, close) - std::abs(std::cos(i * 1.9)) * 30;
        const double volume = 50 + std::abs(std::sin(i * 0.7)) * 400;
        bars.append({open, high, low, close, volume, qint64(1'700'000'000'000) + qint64(i) * 60'000});
        price = close;
    }
    return bars;
}

LumtraVisualAnchor at(qint64 index)
{
    return LumtraVisualAnchor::atIndex(index);
}

// What a strategy typically draws: a moving line, a band, levels, boxes,
// trend segments, session backgrounds, bar colours and entry markers.
LumtraVisualScenePtr makeScene(const KLineList &bars, qint64 from)
{
    auto plot = std::make_shared<LumtraVisualPlotNode>();
    plot->color = 0xFFFACC15;
    plot->lineWidth = 1.5;
    auto fill = std::make_shared<LumtraVisualFillNode>();
    fill->color = 0x2238BDF8;
    auto markers = std::make_shared<LumtraVisualTextShapeNode>();
    auto colours = std::make_shared<LumtraVisualBarColorNode>();
    auto backgrounds = std::make_shared<LumtraVisualBackgroundNode>();
    backgrounds->layer = LumtraVisualRenderLayer::background;
    auto boxes = std::make_shared<LumtraVisualBoxNode>();
    boxes->affectsBounds = false;
    auto segments = std::make_shared<LumtraVisualLineNode>();
    auto levels = std::make_shared<LumtraVisualLevelNode>();

    double average = bars.at(from).close;
    for (qint64 i = from; i < bars.size(); ++i) {
        const KLineEntity &bar = bars.at(i);
        average += (bar.close - average) * 0.1;
        plot->points.append({at(i), average, std::nullopt});
        fill->points.append({at(i), average + 60, average - 60});
        if (i % 25 == 0) {
            LumtraVisualTextShapeItem marker;
            marker.anchor = at(i);
            const bool buy = (i / 25) % 2 == 0;
            marker.shape = buy ? LumtraVisualTextShape::arrowUp : LumtraVisualTextShape::arrowDown;
            marker.color = buy ? 0xFF22C55E : 0xFFEF4444;
            marker.barExtremaPlacement = buy ? QStringLiteral("below") : QStringLiteral("above");
            marker.yOffsetPx = buy ? 14 : -14;
            marker.text = buy ? QStringLiteral("Buy") : QStringLiteral("Sell");
            markers->items.append(marker);
            LumtraVisualTextShapeItem icon = marker;
            icon.shape = LumtraVisualTextShape::icon;
            icon.iconName = buy ? QStringLiteral("north_sharp") : QStringLiteral("south_sharp");
            icon.yOffsetPx = buy ? 40 : -40;
            icon.text.reset();
            markers->items.append(icon);
            LumtraVisualBarStyle style;
            style.bodyColor = 0xFFFACC15;
            colours->points.append({at(i), style});
        }
        if (i % 120 == 0 && i + 30 < bars.size()) {
            backgrounds->spans.append({at(i), at(i + 30), 0x1422C55E, false});
            LumtraVisualBoxItem box;
            box.left = at(i);
            box.right = at(i + 20);
            box.top = bar.high + 80;
            box.bottom = bar.low - 80;
            box.fillColor = 0x1AF59E0B;
            box.borderColor = 0xFFF59E0B;
            box.strokeStyle = LumtraVisualStrokeStyle::dashed;
            box.text = QStringLiteral("range");
            boxes->boxes.append(box);
            LumtraVisualLineSegment segment;
            segment.start = at(i);
            segment.end = at(i + 30);
            segment.startValue = bar.low;
            segment.endValue = bars.at(i + 30).high;
            segment.color = 0xFFA78BFA;
            segments->lines.append(segment);
        }
    }
    const double last = bars.last().close;
    for (const auto &[offset, label] : {std::pair{150.0, "TP"}, {-150.0, "SL"}}) {
        LumtraVisualLevelLine level;
        level.value = last + offset;
        level.fullWidth = true;
        level.label = QString::fromLatin1(label);
        level.strokeStyle = LumtraVisualStrokeStyle::dotted;
        levels->levels.append(level);
    }

    auto scene = std::make_shared<LumtraVisualScene>();
    scene->layers.append({QStringLiteral("strategy"),
                          std::nullopt,
                          true,
                          0,
                          {backgrounds, fill, plot, boxes, segments, levels, colours, markers}});
    return scene;
}

// One chart as a chart view holds it: data, controller, style, scene,
// indicators and the two layers' shared crosshair snapshot.
struct BenchChart {
    KLineList bars;
    LumtraChartController controller;
    std::shared_ptr<LumtraChartStyle> style = std::make_shared<LumtraChartStyle>();
    LumtraVisualController visuals;
    QList<IndicatorInstancePtr> indicators;
    ChartCrosshairSnapshotSlot snapshot = std::make_shared<std::optional<ChartCrosshairSnapshot>>();
    // The chart's shared candle list, once live ticks arrive.
    std::shared_ptr<ChartCandles> candles;
    QSizeF content;
    int repaint = 0;

    const KLineList &data() const { return candles ? candles->bars() : bars; }

    // Hands the candles to a shared list that ticks replace in place.
    void goLive()
    {
        candles = std::make_shared<ChartCandles>(std::move(bars));
        bars = {};
    }

    // A trade moves the last candle's close.
    void tick(int step)
    {
        KLineEntity last = candles->bars().last();
        last.close += (step % 2 == 0 ? 1 : -1) * 0.5;
        last.high = std::max(last.high, last.close);
        last.low = std::min(last.low, last.close);
        last.volume += 0.25;
        candles->replaceLast(last);
    }

    // A dotted line from 200 bars back to the given bar, over the scene.
    void addDottedLine(qint64 end, double width = 1)
    {
        auto line = std::make_shared<LumtraVisualLineNode>();
        LumtraVisualLineSegment segment;
        segment.start = at(data().size() - 200);
        segment.end = at(end);
        segment.startValue = data().last().low;
        segment.endValue = data().last().low;
        segment.color = 0xFFE879F9;
        segment.strokeStyle = LumtraVisualStrokeStyle::dotted;
        segment.lineWidth = width;
        line->lines.append(segment);
        auto scene = std::make_shared<LumtraVisualScene>(*visuals.scene());
        scene->layers.append({QStringLiteral("line"), std::nullopt, true, 1, {line}});
        visuals.setScene(scene);
    }

    explicit BenchChart(int candles, bool withIndicators = true) : bars(makeWalk(candles))
    {
        content = QSizeF(kViewWidth - style->priceAxisWidth(), kViewHeight);
        for (const char *key : {"MA", "BOLL", "Volume", "MACD"}) {
            if (!withIndicators)
                break;
            const IndicatorCreation made = IndicatorFactory::createIndicator(QString::fromLatin1(key));
            if (made)
                indicators.append(IndicatorInstance::fromRenderer(made.renderer));
        }
        controller.updateViewport(int(bars.size()), content.width());
        controller.setInitialDataLength(int(bars.size()));
        // The scene covers what a strategy run over the recent history drew.
        visuals.setScene(makeScene(bars, std::max<qint64>(0, bars.size() - 1500)));
    }

    ChartPainterInputs inputs(bool mainLayer)
    {
        ChartPainterInputs in;
        in.controller = &controller;
        in.bars = &bars;
        in.candles = candles;
        in.isCrosshairLayer = !mainLayer;
        in.indicators = indicators;
        in.chartWidth = content.width();
        in.chartHeight = content.height();
        in.currentPrice = data().last().close;
        in.mapper = std::make_shared<ChartCoordinateMapper>(content, controller, data(), indicators,
                                                            QList<std::shared_ptr<IndicatorRenderer>>{}, std::nullopt,
                                                            *style, visuals);
        in.repaint = &repaint;
        in.style = style.get();
        in.visualController = &visuals;
        in.drawMain = mainLayer;
        in.crosshairSnapshot = snapshot;
        return in;
    }

    void paintFrame(QImage &image, bool mainLayer = true)
    {
        image.fill(mainLayer ? QColor(0xFF0B0E14) : QColor(Qt::transparent));
        QPainter painter(&image);
        ChartPainter(inputs(mainLayer)).paint(painter, content);
    }
};

void paintMainLayer(benchmark::State &state)
{
    BenchChart chart(int(state.range(0)), state.range(1) != 0);
    QImage image(kViewWidth, kViewHeight, QImage::Format_ARGB32_Premultiplied);
    chart.paintFrame(image); // indicator series are computed once, as on a chart's first frame
    for (auto _ : state) {
        chart.paintFrame(image);
        benchmark::DoNotOptimize(image.constBits());
    }
    state.counters["indicators"] = double(chart.indicators.size());
}

void paintCrosshairLayer(benchmark::State &state)
{
    BenchChart chart(int(state.range(0)));
    QImage image(kViewWidth, kViewHeight, QImage::Format_ARGB32_Premultiplied);
    chart.paintFrame(image);
    QImage overlay(kViewWidth, kViewHeight, QImage::Format_ARGB32_Premultiplied);
    int step = 0;
    for (auto _ : state) {
        const double x = 200 + (step++ % 600);
        chart.controller.showCrosshair(QPointF(x, 300), int(chart.controller.scrollOffset() + x / 8),
                                       int(chart.bars.size()));
        chart.paintFrame(overlay, false);
        benchmark::DoNotOptimize(overlay.constBits());
    }
}

// Processor time of this process so far, in seconds.
double cpuSeconds()
{
    return double(std::clock()) / CLOCKS_PER_SEC;
}

// Two charts painted in turns in one loop, timed apart, so both see the
// same machine: the counters give each one's milliseconds per frame and
// their ratio.
void paintInTurns(benchmark::State &state, const std::function<void()> &baseline, const std::function<void()> &measured,
                  const char *ratioName)
{
    double baselineSeconds = 0;
    double measuredSeconds = 0;
    for (auto _ : state) {
        double started = cpuSeconds();
        baseline();
        baselineSeconds += cpuSeconds() - started;
        started = cpuSeconds();
        measured();
        measuredSeconds += cpuSeconds() - started;
    }
    const double frames = double(state.iterations());
    state.counters["base_ms"] = baselineSeconds / frames * 1e3;
    state.counters["ms"] = measuredSeconds / frames * 1e3;
    state.counters[ratioName] = measuredSeconds / baselineSeconds;
}

// A live tick (the last candle replaced through the shared candle list, then
// a frame) with 1,000,000 candles beside the same with 1,500.
void liveTick(benchmark::State &state)
{
    BenchChart small(1500);
    BenchChart large(1'000'000);
    QImage image(kViewWidth, kViewHeight, QImage::Format_ARGB32_Premultiplied);
    for (BenchChart *chart : {&small, &large}) {
        chart->goLive();
        chart->paintFrame(image);
    }
    int step = 0;
    const auto tickAndPaint = [&](BenchChart &chart) {
        chart.tick(step);
        chart.paintFrame(image);
        benchmark::DoNotOptimize(image.constBits());
    };
    paintInTurns(
        state, [&] { tickAndPaint(small); },
        [&] {
            tickAndPaint(large);
            ++step;
        },
        "vs_1500");
}

// A dotted scene line anchored ten million bars out beside one that ends at
// the last bar.
void dottedSceneLine(benchmark::State &state)
{
    BenchChart nearLine(1500);
    BenchChart farLine(1500);
    nearLine.addDottedLine(1499);
    farLine.addDottedLine(10'000'000);
    QImage image(kViewWidth, kViewHeight, QImage::Format_ARGB32_Premultiplied);
    nearLine.paintFrame(image);
    farLine.paintFrame(image);
    paintInTurns(
        state, [&] { nearLine.paintFrame(image); }, [&] { farLine.paintFrame(image); }, "vs_near");
}

// The same with a line built in code (not read from a scene) one million
// pixels wide: the renderer bounds the width itself.
void dottedSceneLineHugeWidth(benchmark::State &state)
{
    BenchChart nearLine(1500);
    BenchChart farLine(1500);
    nearLine.addDottedLine(1499);
    farLine.addDottedLine(10'000'000, 1e6);
    QImage image(kViewWidth, kViewHeight, QImage::Format_ARGB32_Premultiplied);
    nearLine.paintFrame(image);
    farLine.paintFrame(image);
    paintInTurns(
        state, [&] { nearLine.paintFrame(image); }, [&] { farLine.paintFrame(image); }, "vs_near");
}

// Reads a renderer's computed series, which only renderers see.
struct SeriesOf : CachedIndicatorRenderer {
    static QList<IndicatorSeries *> read(CachedIndicatorRenderer &renderer)
    {
        return (renderer.*(&SeriesOf::cachedSeries))();
    }
};

// The least a frame of this chart can cost: a bare QPainter draws the
// visible candles' wicks and bodies and strokes each indicator series as one
// anti-aliased polyline of points mapped beforehand, with the chart's
// indicator pen (1.2 px), as a hand-written chart loop would, with no text,
// axes, grid, fills or scene.
struct BarePainter {
    struct Series {
        QPolygonF points;
        QRgb color;
    };
    std::vector<QLineF> wicks;
    std::vector<std::pair<QRectF, QRgb>> bodies;
    std::vector<Series> series;

    explicit BarePainter(BenchChart &chart)
    {
        ChartPainterInputs in = chart.inputs(true);
        const ChartCoordinateMapper &mapper = *in.mapper;
        const ChartVisibleRange range = mapper.calculateVisibleRange(chart.content.width());
        const ChartBounds bounds = mapper.getVisiblePriceBounds();
        const QRectF main = mapper.mainRect();
        const double barWidth = chart.controller.barWidth();
        const auto xAt = [&](qint64 i) { return (double(i) - chart.controller.scrollOffset() + 0.5) * barWidth; };
        const auto yAt = [](const QRectF &rect, double max, double min, double value) {
            return rect.top() + (max - value) / (max - min) * rect.height();
        };
        for (qint64 i = range.start; i < range.end; ++i) {
            const KLineEntity &bar = chart.data().at(i);
            const QRgb color = bar.close >= bar.open ? chart.style->upColor() : chart.style->downColor();
            const double x = xAt(i);
            wicks.emplace_back(x, yAt(main, bounds.max, bounds.min, bar.high), x,
                               yAt(main, bounds.max, bounds.min, bar.low));
            const double top = yAt(main, bounds.max, bounds.min, std::max(bar.open, bar.close));
            const double bottom = yAt(main, bounds.max, bounds.min, std::min(bar.open, bar.close));
            bodies.emplace_back(QRectF(x - 0.3 * barWidth, top, 0.6 * barWidth, std::max(1.0, bottom - top)), color);
        }
        const QList<QRectF> panes = mapper.paneRects();
        qsizetype pane = 0;
        for (const IndicatorInstancePtr &instance : chart.indicators) {
            auto *cached = dynamic_cast<CachedIndicatorRenderer *>(instance->renderer().get());
            const QRectF rect = instance->isMain() ? main : panes.value(pane++);
            if (!cached || rect.isEmpty())
                continue;
            QList<IndicatorSeries *> lines = SeriesOf::read(*cached);
            if (dynamic_cast<MACDRenderer *>(cached))
                lines.removeLast(); // the histogram is drawn as bars, not as a line
            // A pane's lines share its value range; the main pane's is the price range.
            double max = bounds.max;
            double min = bounds.min;
            if (!instance->isMain()) {
                max = -1e300;
                min = 1e300;
                for (const IndicatorSeries *values : lines) {
                    for (qint64 i = range.start; i < range.end && i < values->size(); ++i) {
                        if (values->at(i)) {
                            max = std::max(max, *values->at(i));
                            min = std::min(min, *values->at(i));
                        }
                    }
                }
            }
            for (const IndicatorSeries *values : lines) {
                Series line{{}, 0xFFFFEB3B};
                for (qint64 i = range.start; i < range.end && i < values->size(); ++i) {
                    if (values->at(i))
                        line.points.append(QPointF(xAt(i), yAt(rect, max, min < max ? min : max - 1, *values->at(i))));
                }
                series.push_back(std::move(line));
            }
        }
    }

    void paint(QImage &image) const
    {
        image.fill(QColor(0xFF0B0E14));
        QPainter painter(&image);
        QPen pen(Qt::white, 1, Qt::SolidLine, Qt::FlatCap);
        for (std::size_t i = 0; i < wicks.size(); ++i) {
            pen.setColor(QColor::fromRgba(bodies[i].second));
            painter.setPen(pen);
            painter.drawLine(wicks[i]);
            painter.fillRect(bodies[i].first, QColor::fromRgba(bodies[i].second));
        }
        painter.setRenderHint(QPainter::Antialiasing, true);
        painter.setBrush(Qt::NoBrush);
        for (const Series &line : series) {
            painter.setPen(QPen(QColor::fromRgba(line.color), 1.2, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin));
            painter.drawPolyline(line.points);
        }
    }
};

// The full frame beside the bare loop ("vs_bare"), and, as fractions of the
// full frame, a crosshair move over the cached main layer ("crosshair") and a
// live tick that replaces the last candle and repaints the main layer
// ("tick"). All four are painted in turns and timed in processor time.
void frameCost(benchmark::State &state)
{
    BenchChart chart(1500);
    BenchChart live(1500);
    live.goLive();
    QImage image(kViewWidth, kViewHeight, QImage::Format_ARGB32_Premultiplied);
    QImage overlay(kViewWidth, kViewHeight, QImage::Format_ARGB32_Premultiplied);
    chart.paintFrame(image);
    live.paintFrame(image);
    const BarePainter bare(chart);
    double seconds[4] = {};
    int step = 0;
    const auto timed = [&](int slot, const auto &paint) {
        const double started = cpuSeconds();
        paint();
        seconds[slot] += cpuSeconds() - started;
    };
    for (auto _ : state) {
        timed(0, [&] { bare.paint(image); });
        timed(1, [&] { chart.paintFrame(image); });
        timed(2, [&] {
            const double x = 200 + (step % 600);
            chart.controller.showCrosshair(QPointF(x, 300), int(chart.controller.scrollOffset() + x / 8),
                                           int(chart.bars.size()));
            chart.paintFrame(overlay, false);
        });
        timed(3, [&] {
            live.tick(step);
            live.paintFrame(image);
        });
        ++step;
        benchmark::DoNotOptimize(image.constBits());
        benchmark::DoNotOptimize(overlay.constBits());
    }
    const double frames = double(state.iterations());
    state.counters["bare_ms"] = seconds[0] / frames * 1e3;
    state.counters["frame_ms"] = seconds[1] / frames * 1e3;
    state.counters["vs_bare"] = seconds[1] / seconds[0];
    state.counters["crosshair"] = seconds[2] / seconds[1];
    state.counters["tick"] = seconds[3] / seconds[1];
}

// The real chart view, as a chart tile embeds it: 1920 x 1080, MA and BOLL
// over the price, VOL and MACD panes, the candles in the owner's shared list.
// Every step ends in a synchronous repaint of the whole view with all its
// layers, which is what the screen shows after Qt's scheduled repaint.
struct BenchView {
    LumtraChartController controller;
    DrawingController drawings;
    LumtraVisualController visuals;
    std::shared_ptr<ChartCandles> candles;
    LumtraChartWidget::Config config;
    std::unique_ptr<LumtraChartWidget> view;
    int step = 0;

    explicit BenchView(int count) : candles(std::make_shared<ChartCandles>(makeWalk(count)))
    {
        LumtraChartStyleOptions options;
        options.backgroundColor = 0xFF0B0E14;
        config.candles = candles;
        config.currentPrice = candles->bars().last().close;
        config.style = std::make_shared<LumtraChartStyle>(options);
        config.visualController = &visuals;
        config.symbolName = QStringLiteral("BTCUSDT");
        config.intervalLabel = QStringLiteral("1m");
        for (const char *key : {"MA", "BOLL", "VOL", "MACD"})
            config.indicatorRenderers.append(IndicatorFactory::createIndicator(QString::fromLatin1(key)).renderer);
        view = std::make_unique<LumtraChartWidget>(controller, drawings, config);
        view->resize(kViewWidth, kViewHeight);
        view->show();
        QCoreApplication::processEvents();
        view->repaint();
    }

    // A trade moves the last candle; the owner hands the list in again.
    void tick()
    {
        KLineEntity last = candles->bars().last();
        last.close += (step++ % 2 == 0 ? 1 : -1) * 0.5;
        last.high = std::max(last.high, last.close);
        last.low = std::min(last.low, last.close);
        last.volume += 0.25;
        candles->replaceLast(last);
        config.currentPrice = last.close;
        view->setConfig(config);
        controller.requestDataRefresh(true);
        view->repaint();
    }

    void moveCrosshair()
    {
        const QPointF at(200 + (step % 600), 300 + (step % 7) * 20);
        ++step;
        QMouseEvent move(QEvent::MouseMove, at, view->mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(view.get(), &move);
        view->repaint();
    }

    // Everything painted anew, as after a new drawing.
    void fullFrame()
    {
        drawings.notifyListeners();
        view->repaint();
    }
};

// A tick through the view with 1,000,000 candles beside the same with 1,500
// ("vs_1500", at most about 1.2): the view's cost must not grow with the
// history. (A home tile holds at most 1,500 candles; the product's path is
// timed by the viewLiveTick rows.)
void viewTickMillionVs1500(benchmark::State &state)
{
    BenchView small(1500);
    BenchView large(1'000'000);
    paintInTurns(
        state, [&] { small.tick(); }, [&] { large.tick(); }, "vs_1500");
}

// A home tile fed the product's way: Binance's documented candle frame
// (its symbol, times and prices set per tick) handed to the stream service's
// frame handler, coalesced and flushed on the fake clock, merged into the
// tile (the last candle replaced, then the forced refresh), and shown by the
// tile's own panel; the event loop then paints what was asked for.
struct StreamedTile {
    static constexpr qint64 kLastOpenMs = 1672515780000; // the documented frame's candle

    explicit StreamedTile(QSize chartSize)
    {
        previousClock = Clock::install(clock);
        const BinanceSpotStreams services = BinanceSpotStreams::install(dir.path());
        HomePresentationBridgeService &bridge = services.bridge;
        streams = &services.streams;

        ChartWindowModelArgs args;
        args.symbol = QStringLiteral("BTCUSDT");
        args.interval = QStringLiteral("1m");
        tile = std::make_shared<ChartWindowModel>(args);
        tile->markKlineHistoryLoaded(tile->beginKlineHistoryLoad());
        KLineList history = makeWalk(WebSocketStreamService::kMaxTileKlines);
        // The exchange's prices are whole cents: the walk's are rounded to them,
        // so the axis and the tag show the digits a real BTCUSDT chart does.
        const auto cents = [](double value) { return std::round(value * 100) / 100; };
        for (qsizetype i = 0; i < history.size(); ++i) {
            KLineEntity &bar = history[i];
            bar.timestamp = kLastOpenMs - (history.size() - 1 - i) * 60'000;
            bar.open = cents(bar.open);
            bar.high = cents(bar.high);
            bar.low = cents(bar.low);
            bar.close = cents(bar.close);
        }
        last = history.last();
        tile->klines.set(history);
        tile->lastPrice.set(last.close);
        // A new tile shows its moving average: the other three are added as a trader adds them.
        if (tile->indicators().size() != 1 || tile->indicators().first()->className() != QStringLiteral("MARenderer"))
            std::abort(); // the tile no longer starts as this row assumes
        for (const char *key : {"BOLL", "VOL", "MACD"})
            tile->indicators.set(tile->indicators()
                                 + QList{IndicatorFactory::createIndicator(QString::fromLatin1(key)).renderer});
        ChartPresentation presentation;
        presentation.chartWindowsSnapshot = [this] { return QList<ChartTile>{tile}; };
        presentation.chartWindowKey = [](const ChartTile &tile) { return tile->symbol; };
        presentation.activeChartWindowKey = [this] { return tile->symbol; };
        presentation.isChartWindowActive = [this](const ChartTile &candidate) { return candidate == tile; };
        bridge.registerChartPresentation(presentation);

        board = std::make_unique<ChartBoard>(home);
        panel = std::make_unique<ChartTilePanel>(home, *board, tile);
        panel->resize(chartSize);
        panel->show();
        QCoreApplication::processEvents();
        // The panel's header and margins around the chart: the chart gets the size asked for.
        panel->resize(panel->size() + chartSize - view().size());
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
    }
    ~StreamedTile()
    {
        panel.reset();
        board.reset();
        tile.reset();
        ServiceLocator::instance().reset();
        TradePlatform::clearEndpointOverrides();
        Clock::install(previousClock);
    }

    LumtraChartWidget &view() const { return *panel->chartView(); }

    // A trade inside the last candle's range, delivered and painted.
    void tick()
    {
        static const QByteArray documented = [] {
            QFile file(QStringLiteral(OMBRIX_TEST_DATA_DIR "/exchanges/binance/market/candle.json"));
            if (!file.open(QIODevice::ReadOnly))
                std::abort();
            return file.readAll().trimmed();
        }();
        const double close = last.low + (last.high - last.low) * double(step++ % 10 + 1) / 12;
        const auto price = [](double value) { return "\"" + QByteArray::number(value, 'f', 2) + "\""; };
        QByteArray frame = documented;
        frame.replace("BNBBTC", "BTCUSDT");
        frame.replace("\"o\":\"0.0010\"", "\"o\":" + price(last.open));
        frame.replace("\"c\":\"0.0020\"", "\"c\":" + price(close));
        frame.replace("\"h\":\"0.0025\"", "\"h\":" + price(last.high));
        frame.replace("\"l\":\"0.0015\"", "\"l\":" + price(last.low));
        WsEvent event;
        event.text = QString::fromUtf8(frame);
        streams->handleKlineMessage(event);
        clock->advance(std::chrono::milliseconds(61)); // the 60 ms flush and the tile's turn
        QCoreApplication::processEvents();
    }

    // Everything painted anew, as after a new drawing.
    void fullFrame()
    {
        tile->drawingController->notifyListeners();
        QCoreApplication::processEvents();
    }

    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
    std::shared_ptr<Clock> previousClock;
    QTemporaryDir dir;
    WebSocketStreamService *streams = nullptr;
    ChartTile tile;
    KLineEntity last;
    HomeController home;
    std::unique_ptr<ChartBoard> board;
    std::unique_ptr<ChartTilePanel> panel;
    int step = 0;
};

// A live tick delivered the product's way beside a full repaint of the same
// tile ("vs_full", at most 0.3), with the whole content renders the ticks
// caused per 60 ticks ("content_renders", at most 1). The tile hands its chart
// the tick's values alone (candles and prices), not a whole new configuration.
// Counted in instructions (callgrind over 40 ticks after 12 that warm the text
// caches), a tick at the tile's size is 55% the content layer's part-repaint
// (the newest candles' rows between their old and new values in the price pane
// and in the volume and MACD panes, the current price's line rows across the
// plot and its tag's rows; timed, of it about 33% the price pane's indicator
// curves and fills crossing that clip, 17% the volume and MACD panes, 27% the
// axis labels, the high and low marks, the current price and the volume axis,
// 8% the grid's dashes, 5% the candles, 3% the pane separators), 24% the other
// widgets painting in the tick's region (the indicator badges whose values
// changed 10%, the quick-trade pad's new prices 6% of which 2.6% the pad's
// rounded border beneath its surfaces, the legend from the close on 3%, the
// chart's backdrop beneath the content 3%, the badges' header backdrops 2%),
// 12% Qt's paint dispatch and region bookkeeping for the widgets stacked over
// the chart (5% the region each painted widget adds to what is flushed), 8%
// the stream service's merge with the view taking the values (the badge values
// 3%, the new painters with the repaint area 1.5%), 0.3% the frame's parse.
// Drawing glyphs is 17% of the tick, most of the badges', legend's and pad's
// shares. Header backdrops filled plainly where the repaint keeps clear of
// their rounded corners, and the moving average's cache key made in one
// allocation, took 1.6% off the tick's instructions at the tile's size and
// 0.6% at 1920 x 1080 (0.1% off the full repaint's at the tile's size); timed
// in turns with the build before them, vs_full over the earlier one's had the
// medians 0.995 and 1.03 over 12 and 10 pairs (load 23 to 28), within the
// noise of single pairs (0.91 to 1.11). Clipping the backdrop's and the content's blits to each rectangle of
// the region, so that the raster engine fills plain rectangles, cost 1.2%
// more: not made. An opaque strip beneath the pad's prices, which Qt would
// paint alone, saves what lies under them only while no update of a
// see-through widget meets it, and at the tile's size the current price's line
// row runs through the pad: not made either. Earlier, prices written straight
// into their text, texts measured and shaped per font found by comparing
// instead of by a written or hashed key, and a legend that repaints from the
// value that changed on took about 4% off the timed ratio at the tile's size
// (the full repaint saves most of it too); at 1920 x 1080 it stays within the
// noise. At the tile's size a tick sends 29 paint events: the chart, its
// content layer, the indicator layer and its full-size container and the top
// bar take the tick's region whole (25 rectangles: the repainted rows run
// across the plot), the headers, badges, strips, pad and legend a few, and the
// tile's side grips one each where they lie over the chart's edge. Narrowing
// the indicator layer to the plot (leaving the price axis out) and placing its
// headers straight on the layer without the container each measured within the
// noise (paired medians 1.02 and 1.00 over 12 and 20 pairs), so neither is
// made. What is left of the dispatch was thought to follow the region's
// rectangles, which every widget taking it clips to, but fewer of them
// measured nothing: the content layer asks for 9 per tick at the tile's size
// (the column above, beside and below the current price's line, that line
// across the plot, the tag's rows above and below it, the volume and MACD
// panes' columns); reaching the tag's rows over to the column makes it 6 (a
// few more pixels, on the empty plot right of the newest candle) and measured
// paired medians 1.01 at the tile's size and 1.00 at 1920 x 1080 over 14 pairs
// (load 7.5 to 1.8), so it is not made. Qt keeps a widget's asked-for
// rectangles as one region, so separate update(rect) calls per pane would hand
// the widgets the same region.
//
// Under the tick's clip each indicator line's run that reaches it is clipped
// to what the clip leaves of its columns and of the rows its points reach
// (mostly one rectangle, which Qt's rasterizer clips to far faster than to
// the clip's spans), the grid's dashes are drawn rectangle by rectangle of
// the clip, each group clipped to its rectangle alone, the pane separators
// are drawn only across the clip's spans on their rows, the pane lines keep
// only the points within a candle and a pen's reach of the clip's columns
// (the price pane's clip spans the plot, for the current price's line), and
// a high or low mark wholly outside the clip is not drawn. Counted by
// callgrind over 300 ticks in a row, a tick at the tile's size went from
// 3.97M to 3.76M instructions (the content's part-repaint 2.15M to 1.93M:
// strokes -70k, separators -78k, the points of the pane lines and of runs
// grown in place -60k, the grid -44k) beside a full repaint that stays at
// 11.8M, the ratio in instructions 0.335 to 0.318; at 1920 x 1080 a tick
// went from 10.2M to 8.45M. In time, on a machine at load 9 to 20, the
// paired medians of "vs_full" over the same before were 1.00 and 0.97 at the
// tile's size (12 pairs each, single pairs spread 0.9 to 1.13) and 0.90 at
// 1920 x 1080 (every pair below 0.96).
// What stays is mostly set-up paid per drawing call: every line strokes
// about one run per tick (its newest candles), about 35k instructions of
// Qt's stroker and rasterizer each, and a glyph run costs about 25k however
// its clip is shaped (narrowing a text's or the price line's clip to their
// rows measured nothing, so neither is made); formatting the price labels is
// 1% of a tick. The largest lever left is the current price's line across
// the plot: leaving its rows out of the region (wrong pixels, measured only)
// takes 11% off a tick's instructions at the tile's size. Where the old and
// new price fall on the same pixel row in the same colour those rows show
// the same pixels, but telling that takes Qt's rounding of a thin line off
// whole pixels.
// The figures above were taken on a history whose prices kept the walk's
// unrounded digits: the price axis, whose decimals never shrink, showed
// twelve of them, so its labels and the tag were wider and the plot
// narrower than on a real BTCUSDT chart. The history is now in whole cents,
// as the exchange serves it. On that chart a tick at the tile's size costs
// a third more (9.7M instructions against 7.2M, callgrind over 30 ticks
// after 12): most of it the indicator strokes and the fill crossing the
// current price's rows, which now run across a wider plot (the strokes
// 3.2M against 1.4M a tick). Timed in turns at load 13, "vs_full" reads
// 0.38 to 0.40 at the tile's size (0.31 to 0.33 before) and 0.13 to 0.15 at
// 1920 x 1080 (unchanged). The price line is drawn beneath the candles and
// the indicators, so its old and new rows are painted again with every
// stroke that crosses them. Keeping what lies beneath it and what lies
// above it as two pictures, with the line drawn between them when they are
// shown, lets a tick leave those strokes alone: measured in turns over 5
// pairs (load 6), "vs_full" went from 0.34-0.37 to 0.31-0.34 at the tile's
// size and from 0.11 to 0.095 at 1920 x 1080, but a whole repaint at
// 1920 x 1080 took 22% longer (21-25 ms to 25-29 ms: a second full-size
// picture cleared and shown over the first), which a pan or a zoom pays,
// so it is not made.
// On the whole-cent chart, counted by callgrind over 40 ticks (with the warm-up
// ticks of each run), a tick at the tile's size was 5.19M instructions: 57% the
// content layer's part-repaint, of it the indicator strokes 24% of the tick
// (about 75 runs a tick, 16.5k each, most of them along or across the current
// price's rows), the glyph runs 12% (the badges 9%, the legend 2%, the pad 2%),
// BOLL's band fill 5% (one or two whole band polygons a tick: under a strip of
// the price's rows alone, one rectangle, the band was not cut into pieces), the
// candles, grid, marks and labels the rest; 7% the stream service's merge, 6%
// the view taking the values, the rest the other widgets and Qt's dispatch. A
// stroke's cost follows its outline, not its clip: Qt's rasterizer walks the
// whole outline once for every band of rows whose cells overflow its pool (3.5
// bands a run on average). Under a tick's clip (several rectangles, or a strip
// under 24 rows) a run now joins at most 8 points instead of 16 and is stroked
// only over the points whose segments come within a pen's reach of its part of
// the clip (the rest lie beyond it with their joins and caps, so the outline
// winds the same there and every pixel is the same); the band is filled in
// pieces under such a strip too, and a piece whose line lies wholly above or
// below its part's rows is filled with a flat edge just outside them instead.
// The strokes went from 1.25M to 1.02M a tick (about 82 runs at 12.4k each),
// the fill from 277k to 186k, and the tick from 5.19M to 4.93M (-5%, over 37
// and 36 ticks after the same warm-up); the full repaint is unchanged (its runs
// and band are as before: 54.2M at 1920 x 1080 in viewFrameVsBare either way).
// Joining at most 8 points under every clip, a whole pane's included, added
// 1.5% to a full repaint's instructions at 1920 x 1080, and joining by width
// (at most 80 px) made a tick 6% dearer, so neither is made. What is left is
// mostly the strokes along the price's rows (about a fifth of a tick) and the
// badges' glyph runs whose values change (a tenth).
// Timed in turns with main's build over 10 rounds (load 6.9 to 8.7), "vs_full"
// had the paired medians 0.89 at the tile's size (every round below 1: 0.86 to
// 0.99; medians 0.322 against 0.360, single rounds 0.307 to 0.347) and 0.91 at
// 1920 x 1080 (0.85 to 0.96; 0.102 against 0.114); the full repaint's medians
// stayed 2.65 ms against 2.64 and 16.4 ms against 16.5.
// The figures above were taken on a tile that drew its moving average twice:
// a new tile starts with one, and the row added another "MA" beside BOLL,
// VOL and MACD, so every MA line and badge was painted twice. The row now adds
// the other three to the tile's own. Timed in turns with the build before
// (10 rounds, load 6.3 to 8.8), the medians of a tick at the tile's size went
// from 0.97 ms to 0.82 ms and of the full repaint from 3.06 ms to 2.62 ms (at
// 1920 x 1080 1.91 ms to 1.88 ms and 18.6 ms to 17.2 ms); "vs_full" stays
// as it was: medians 0.319 against 0.319 (single rounds 0.29 to 0.36 either
// way) and 0.107 against 0.104. Counted by callgrind
// over a run's 11 ticks (its first included), a tick at the tile's size is
// now 52% the content layer's part-repaint (the indicator strokes 19.5% of
// the tick, BOLL's band fill 4%), 13% the badges, 10% the stream service's
// merge, 6% the pad's prices and 4% the legend; glyph runs are 12.6%.
// Tried and not made: repainting a changed badge only from the ink of its
// first glyph that changed on (the digits before it keep their pixels), as
// one rectangle around a flow's changed values, took 0.5% off a steady
// tick's instructions (only the first value's kept digits are left out);
// as one rectangle per value it added 2% (the badges' glyph runs fell by a
// quarter, and the content's blit, the backdrop and the headers' fills
// beneath paid more for the extra rectangles). Joining at most 5 points a
// run under a tick's clip instead of 8 made the ticks whose lines cross the
// price's rows steeply up to 12% dearer in instructions, the others by at most 0.3%.
// A run's first ticks bring new values: every badge, pad price and legend
// value a text not laid out before, as most live ticks bring. A number's
// glyph run is now put together from its characters' glyphs after the run
// of the text before it (where the font shapes them as placed one after
// another, checked once per font and neighbour against the shaped text),
// and the pad's prices advance by their runs instead of being measured
// again. Counted by callgrind over a run's first 13 ticks at the tile's
// size, a tick went from 4.92M to 4.46M instructions (-9%; laying texts out
// from 11% of the tick to 3%, what is left of it mostly the badges' sizes),
// at 1920 x 1080 from 6.55M to 6.26M (-4%, over 16 and 15 ticks). The timed
// rows' later ticks repeat ten closes whose texts are all kept by then:
// there a tick is 3.6M to 3.7M instructions at the tile's size either way
// (counted over 14 to 22 more ticks), and "vs_full" is unchanged: timed in
// turns with the build before over 12 rounds (load 27 to 29), medians 0.325
// against 0.318 (paired median 0.99, 0.92 to 1.15) and 0.123 against 0.124
// at 1920 x 1080 (0.99, 0.91 to 1.10).
// Such a kept-text tick at the tile's size is 60% the content layer's
// part-repaint (the indicator strokes 23% of the tick, BOLL's band fill 5%,
// the high and low marks 5%), the glyph runs 13% (blending the glyphs'
// pixels 9%, about 500 glyphs a tick), the badges 7%, the stream service's
// merge with the view taking the values 7% (the badges' values 2.3%), Qt's
// region bookkeeping for the flush 5%, the pad 4% and the legend 3%. A high
// or low mark's tick that comes near nothing laid over the chart is drawn
// without the clip that keeps it off them: 9k instructions less a mark
// (0.5% of a tick).
// Half the row's ticks (those whose close makes the legend wider or
// narrower) moved the high mark, which stands on the legend's row and reads
// just right of it, its tick drawn out from the bar at the plot's left
// edge. The paint found the mark elsewhere and asked for its old and new
// rows across the whole canvas: a second part-repaint of the content after
// the first, strokes and fill along those rows, then a second paint event
// for every widget over them (4.7M instructions against 2.9M for a tick
// that leaves the mark). The marks are now placed before the paint, once
// what the tick resized is laid out (the layouts Qt would run before it
// anyway), and a mark that moves adds what it painted and paints to the
// tick's region: its price and the part of its tick that shows between
// what covers it. Those ticks now cost 3.35M to 3.6M (the mark drawn 0.19M,
// the legend painted whole as it resized 0.09M), placing the marks 40k a
// tick (0.7% at 1920 x 1080, where no mark moves). The price's line is
// drawn on whole pixels without anti-aliasing: its rows in the region are
// now its row and a pixel and a half either side, not three pixels (5 rows
// instead of 8 across the plot): that saves few instructions but
// pixels at every layer. Counted by callgrind over the timed run's ticks
// after the first 14 (17 ticks), a tick at the tile's size went from 3.59M
// to 3.14M instructions (-12.6%; over its first 31 ticks 4.04M to 3.63M),
// at 1920 x 1080 from 6.43M to 6.39M (9 ticks). A tick at the tile's size
// is now 50% the content's part-repaint (the indicator strokes 15.5%,
// BOLL's band fill 3%, the marks 5%, the MACD pane 7%, the grid 2.5%),
// glyph runs 15%, the badges 8%, the stream service's merge with the view
// taking the values 10% (the marks placed and the layouts run 1.4% and
// 1%), the pad 4%, the legend 3%, Qt's region bookkeeping for the flush
// 5%. Timed in turns with main's build over 12 rounds (load 21 to 23),
// "vs_full" had the medians 0.299 against 0.330 at the tile's size (paired
// median 0.905, 0.86 to 1.01; single rounds 0.286 to 0.328) and 0.113
// against 0.112 at 1920 x 1080 (0.995, 0.92 to 1.08); the full repaint's
// medians 3.24 ms against 3.44 and 20.9 ms against 20.6. Narrowing the rows
// a tick repaints around the newest candles' values from 6 pixels to 3
// measured nothing (paired median 0.91 over 8 rounds): not made. A profile
// shows Qt handing the spans of a large fill (BOLL's band) to its thread
// pool and waiting for it; the processor time counted here includes that.
// Most ticks at the tile's height move the price by a fraction of a pixel
// row: the line's dashes, drawn without anti-aliasing, then light the same
// rows. Where the old and new line light the same rows in the same colour
// (told by drawing one dash as the line's are on a picture a few pixels wide,
// about 15k instructions, its last answer kept for the next tick's old row),
// a tick repaints only the price's tag, not its rows across the plot. Counted
// by callgrind per tick over the same 39 ticks of the timed runs, a tick at
// the tile's size went from 3.53M to 3.28M instructions (-7%; over the third
// run's ticks after its first 3.25M to 2.99M, -8%: a tick that keeps the row
// from 2.9M to 2.56M, one that leaves it unchanged at 3.4M to 3.6M); at
// 1920 x 1080, where the price moves rows more often, 6.38M to 6.40M (+0.4%,
// the probe). Timed in turns with the build before over 10 rounds (load 19.6
// to 20.7), "vs_full" had the medians 0.273 against 0.286 at the tile's size
// (paired median 0.98, 0.85 to 1.05; the tick 1.06 ms against 1.14) and
// 0.115 against 0.113 at 1920 x 1080 (1.01, 0.94 to 1.06). A tick that keeps
// the row (2.55M) is now 37.5% the content painter itself (the newest
// candles' column and the tag; the canvas's blit and the layers around it
// aside), glyph runs 15.7%, the badges 10.2%, the stream service's merge with
// the view taking the values 10.9%, the pad's sides 5.4%, the legend 2.7%,
// the badges' values 2.8%.
// A close whose new width resizes the legend makes Qt paint the legend whole
// (it and the row around it resized), not from the close on. Kept as static
// contents (the legend, its row and the row's left group), a resize asks
// only for what it uncovers, and the legend skipping the parts outside the
// paint's region rather than its bounding box, the legend's paints over the
// same 37 ticks went from 4.79M to 4.39M instructions, but Qt's region
// bookkeeping took 0.16M more and the ticks' whole cost stayed 122.21M
// against 122.20M (3.30M a tick either way); timed in turns over 10 rounds
// (load 3.9 to 4.4) "vs_full" had the medians 0.274 against 0.269 (paired
// median 1.02, 0.89 to 1.06): not made. Callgrind counted 74 paints of the
// legend in 37 ticks, as many as the backing store's flushes, but it counts
// calls while its collection is off too: the full repaints between the ticks
// were in the count. Counted by breakpoints on the legend's paint and the
// backing store's flush, and by an event filter on the paints the widgets
// get, a tick at either size paints and flushes the tile once (401 ticks,
// 401 paint passes, 401 legend paints) and asks for no other pass in the
// turns after it. What a resized legend lays out goes on up its row, the top
// bar and the view one turn a level after the paint, painting nothing (about
// 10k instructions a tick, which this row pays in the full repaint's turn).
// A chart window's tick did take two passes: its controller handed the
// candle before the price, so the page refreshed at once with the old price
// and again at the turn's end, after the first paint (the price line and the
// pad painted a second time). Handed the price first, as the stream service
// hands a tile's, the page refreshes once and paints once: over 4 streamed
// ticks of a chart window 3.7M instructions fewer (0.9M a tick: the paint
// passes 0.7M, the page's refresh 0.17M). This row's path is unchanged: a
// tick at the tile's size 3.29M instructions before, 3.33M after (over 38
// and 36 ticks of runs of different lengths), and timed in turns with the
// build before over 8 rounds (load 6.0 to 7.2) "vs_full" had the medians
// 0.285 against 0.286 at the tile's size (paired median 1.00, 0.95 to 1.04)
// and 0.103 against 0.105 at 1920 x 1080 (0.995, 0.97 to 1.01).
// The quick-trade pad repainted its price's rows across each surface at
// every tick, and with them the surface's outline fill and, beneath the
// surfaces, the pad's rounded border (stroked whole under the repaint's
// clip) and the divider. A new price now repaints the box its old and new
// digits reach (a margin of 2 pixels round their advance, from below the
// label down to their descent), the surface's gradient is filled there in
// plain rectangles (every pixel below the notch and clear of the rounded
// corners lies wholly inside the outline), and the border and the divider
// are drawn only where the repaint reaches them (the price's line running
// through the pad still does). The price's dashed line under a clip that
// leaves out part of it strokes only the dashes reaching the clip (the
// tick's column and tag: a few of the plot's 100), and the chart's
// price-axis edge, which every tick's tag reaches, is drawn along the rows
// the repaint reaches, joined, instead of down the whole view under its
// clip. Counted by callgrind with a dump per tick, over the first 33 timed
// ticks of each build's last run (the same closes in the same order), a
// tick at the tile's size went from 2.90M to 2.76M instructions (-4.7%; the
// 17 that keep the price's row 2.59M to 2.43M, -6.1%, the 16 that move it
// 3.22M to 3.11M): the pad's border and divider 102k to 24k a tick, its
// surfaces 138k to 121k (their digits' glyphs are most of what is left), the
// dashed line 61k to 48k, the chart's backdrop and edge 106k to 87k. At
// 1920 x 1080 a tick went from 6.17M to 6.06M (over 16 and 15 ticks). Timed
// in turns with main's build, "vs_full" stays within the noise: over 20
// rounds (load 16.9 to 20.3) the medians 0.264 against 0.270 at the tile's
// size (paired median 0.97, 0.85 to 1.12; single rounds 0.250 to 0.289)
// and 0.109 against 0.110 at 1920 x 1080 (paired median 0.995, 0.93 to
// 1.04); over 10 earlier rounds, before the border's corners were narrowed,
// 0.284 against 0.287 (paired median 1.00) and 0.100 against 0.103 (0.95).
// A tick at the tile's size is now 48% the content layer's paint (the
// painter 41%: the indicator strokes 15%, the marks 5%, the price's line and
// tag 3%, the grid 2.4%; the blits 5.5%), the glyph runs 16.5% (three
// quarters of it blending their pixels glyph by glyph), the stream
// service's merge with the view taking the values 12%, the badges 9.5%, Qt's
// bookkeeping of the flushed region 5.5%, the pad's surfaces 4.4%, the
// legend 3.8%. Not made: a text kept as a picture of its glyph runs (one
// image blended instead of each glyph) gives the runs' pixels only where no
// two glyphs light the same pixel and the glyphs are blended plainly, and a
// picture drawn on an image has the image's glyphs, where a widget's (the
// badges', the legend's and the pad's: most of the glyphs) may be subpixel
// ones; on the content layer's own texts (the tag, the axis labels, the
// marks) it would hold, but they are 3% of a tick.
// A tick that moves the price's row asks for that row across the whole view,
// and the bounds QPainter keeps of a clip narrowed to a pane's rectangle are
// the whole region's narrowed to it: the volume and MACD panes took every
// column for reached, set up every visible bar (each then clipped away) and
// kept every point of their lines. Their columns now come from the clip
// region itself. And a high mark's tick drawn out past the legend was stroked
// along its whole length, most of it under the legend, where the clip drops
// it: it is now drawn in the parts between the covers, each reaching 2 pixels
// under the cover beside it (a level line lights every column alike but at
// its ends, so the pixels that show are the whole tick's). Counted by
// callgrind per tick over 20 timed ticks (two rounds of the row's ten
// closes), a tick at the tile's size went from 2.77M to 2.71M and then 2.67M
// instructions (-2.1%, then -1.5%: the five ticks of ten that move the
// price's row from 3.11M to 2.90M on average, MACD's pane in them 0.23M to
// 0.09M, the volume pane's up to 0.07M less, the mark's tick and price 0.28M
// to 0.16M; the five that keep it stay at 2.40M to 2.50M); at 1920 x 1080,
// where the price moves rows
// at nearly every tick, from 5.89M to 5.25M and 5.24M (-11%, over the same
// 10 ticks). Timed in turns with main's build, "vs_full" had the medians
// 0.279 against 0.265 after the first (12 rounds, load 5.5 to 7.1, paired
// median 0.97, 0.90 to 1.02) and 0.274 against 0.269 after both (24 rounds,
// load 4.5 to 6.8, paired median 0.99, 0.90 to 1.08; single rounds 0.252 to
// 0.284 against 0.252 to 0.296) at the tile's size, within the noise, and at
// 1920 x 1080 0.104 against 0.097 and 0.101 against 0.096 (paired medians
// 0.94 and 0.93, 0.82 to 1.03). Restricting the clip that keeps the marks' ticks off the
// covers to the rows the ticks reach (instead of the plot less the covers)
// measured nothing (2.709M against 2.710M): setting up the clip was not the
// cost, the tick's length was. The price line's dashes under a tick's clip
// were picked by the clip's bounds, which run from the newest candles' column
// to the price's tag beside the plot: along a level line they are now picked
// by the clip's own rectangles (the column and the tag's rows). Over the same
// 20 ticks 2.669M to 2.653M instructions (-0.6%; a tick that keeps the
// price's row about 17k less), at 1920 x 1080 unchanged (5.27M either way
// over 8 ticks: there the price's rows cross the plot at nearly every tick).
// With all three, timed in turns with main's build over 12 rounds (load 2.5 to
// 3.6), "vs_full" had the medians 0.269 against 0.263 at the tile's size
// (paired median 0.985, 0.90 to 1.10; single rounds 0.250 to 0.279 against
// 0.236 to 0.285) and 0.103 against 0.096 at 1920 x 1080 (0.92, 0.90 to
// 1.01): the tile's tick is still about a quarter of its full repaint.
// A steady tick's cost stays spread over many drawing calls (the strokes 15%,
// the glyph runs 17%, Qt's flushed region 6%, the view taking the values
// 10%); turning anti-aliasing on under the tick's clip replays the clip in
// Qt's raster engine (1.2% of a tick): not tried.
void viewLiveTick(benchmark::State &state)
{
    StreamedTile tile(QSize(int(state.range(0)), int(state.range(1))));
    const KLineList before = tile.tile->klines();
    tile.tick();
    if (tile.tile->klines().size() != before.size() || tile.tile->klines().last().close == before.last().close)
        std::abort(); // the frame never reached the tile: the numbers would mean nothing
    double fullSeconds = 0;
    double tickSeconds = 0;
    int wholeRenders = 0;
    for (auto _ : state) {
        double started = cpuSeconds();
        tile.fullFrame();
        fullSeconds += cpuSeconds() - started;
        const int whole = tile.view().wholeContentRenders();
        started = cpuSeconds();
        tile.tick();
        tickSeconds += cpuSeconds() - started;
        wholeRenders += tile.view().wholeContentRenders() - whole;
    }
    const double frames = double(state.iterations());
    state.counters["base_ms"] = fullSeconds / frames * 1e3;
    state.counters["ms"] = tickSeconds / frames * 1e3;
    state.counters["vs_full"] = tickSeconds / fullSeconds;
    state.counters["content_renders"] = wholeRenders / frames * 60;
}

// A crosshair move through the view beside a full repaint ("vs_full", at most
// about 0.3): the content layer is copied, not painted.
void viewCrosshairMove(benchmark::State &state)
{
    BenchView chart(1500);
    paintInTurns(
        state, [&] { chart.fullFrame(); }, [&] { chart.moveCrosshair(); }, "vs_full");
}

// Opening a 1,000,000-candle history in the view: construction, the
// indicators' first computation and the first frame.
void viewOpenMillion(benchmark::State &state)
{
    for (auto _ : state) {
        state.PauseTiming();
        auto candles = std::make_shared<ChartCandles>(makeWalk(1'000'000));
        state.ResumeTiming();
        LumtraChartController controller;
        DrawingController drawings;
        LumtraVisualController visuals;
        LumtraChartWidget::Config config;
        config.candles = candles;
        config.currentPrice = candles->bars().last().close;
        config.visualController = &visuals;
        for (const char *key : {"MA", "BOLL", "VOL", "MACD"})
            config.indicatorRenderers.append(IndicatorFactory::createIndicator(QString::fromLatin1(key)).renderer);
        LumtraChartWidget view(controller, drawings, config);
        view.resize(kViewWidth, kViewHeight);
        view.show();
        QCoreApplication::processEvents();
        view.repaint();
        benchmark::DoNotOptimize(view.contentRenders());
    }
}

// What the view's full frame draws of its data, painted with a bare QPainter
// into an image of the view's size with antialiasing: the visible candles'
// wicks and bodies, MA's three lines, BOLL's three lines and band fill, the
// VOL bars and their two average lines, MACD's two lines and its histogram,
// each at the view's own places (points mapped beforehand).
struct BareViewPainter {
    struct Line {
        QPolygonF points;
        QRgb color;
    };
    std::vector<QLineF> wicks;
    std::vector<std::pair<QRectF, QRgb>> bodies;
    std::vector<std::pair<QRectF, QRgb>> volumeBars;
    std::vector<std::pair<QLineF, QRgb>> histogram;
    std::vector<Line> lines;
    QPolygonF band;

    explicit BareViewPainter(BenchView &bench)
    {
        const ChartCoordinateMapper &mapper = *bench.view->mapper();
        const KLineList &bars = bench.candles->bars();
        const ChartVisibleRange range = mapper.calculateVisibleRange(bench.view->chartWidth());
        const ChartBounds price = mapper.getVisiblePriceBounds();
        const QRectF main = mapper.mainRect();
        const QList<QRectF> panes = mapper.paneRects();
        const double barWidth = bench.controller.barWidth();
        const auto yIn = [](const QRectF &rect, const ChartBounds &b, double value) {
            return rect.top() + (b.max - value) / (b.max - b.min) * rect.height();
        };
        for (qint64 i = range.start; i < range.end; ++i) {
            const KLineEntity &bar = bars.at(i);
            const QRgb color = bar.close >= bar.open ? bench.config.style->upColor() : bench.config.style->downColor();
            const double x = mapper.candleCenterX(double(i));
            wicks.emplace_back(x, yIn(main, price, bar.high), x, yIn(main, price, bar.low));
            const double top = yIn(main, price, std::max(bar.open, bar.close));
            const double bottom = yIn(main, price, std::min(bar.open, bar.close));
            bodies.emplace_back(QRectF(x - 0.4 * barWidth, top, 0.8 * barWidth, std::max(1.0, bottom - top)), color);
        }
        const auto polyline = [&](const IndicatorSeries &series, const QRectF &rect, const ChartBounds &b, QRgb color) {
            Line line{{}, color};
            for (qint64 i = range.start; i < range.end && i < series.size(); ++i) {
                if (series.at(i))
                    line.points.append(QPointF(mapper.candleCenterX(double(i)), yIn(rect, b, *series.at(i))));
            }
            return line;
        };
        qsizetype pane = 0;
        for (const auto &renderer : bench.config.indicatorRenderers) {
            auto &cached = static_cast<CachedIndicatorRenderer &>(*renderer);
            const QList<IndicatorSeries *> series = SeriesOf::read(cached);
            if (renderer->isMain()) {
                for (const IndicatorSeries *values : series)
                    lines.push_back(polyline(*values, main, price, 0xFFFFEB3B));
                if (dynamic_cast<BollRenderer *>(renderer.get())) {
                    const Line lower = polyline(*series.at(0), main, price, 0);
                    const Line upper = polyline(*series.at(2), main, price, 0);
                    band = upper.points;
                    for (qsizetype i = lower.points.size() - 1; i >= 0; --i)
                        band.append(lower.points.at(i));
                }
                continue;
            }
            const QRectF rect = panes.value(pane++);
            if (dynamic_cast<VolumeRenderer *>(renderer.get())) {
                double maxVolume = 0;
                for (qint64 i = range.start; i < range.end; ++i)
                    maxVolume = std::max(maxVolume, bars.at(i).volume);
                const ChartBounds volume{maxVolume, 0};
                for (qint64 i = range.start; i < range.end; ++i) {
                    const double x = mapper.candleCenterX(double(i));
                    const double top = yIn(rect, volume, bars.at(i).volume);
                    volumeBars.emplace_back(QRectF(QPointF(x - 0.4 * barWidth, top),
                                                   QPointF(x + 0.4 * barWidth, rect.bottom())),
                                            bars.at(i).close >= bars.at(i).open ? 0xFF34CE81 : 0xFFE02D2D);
                }
                for (const IndicatorSeries *values : series)
                    lines.push_back(polyline(*values, rect, volume, 0xFFFF9800));
                continue;
            }
            // MACD: the pane's range as the view asks it, two lines and the histogram.
            const ChartBounds b =
                renderer->boundsForRange(range.start, range.end - range.start).value_or(ChartBounds{1, 0});
            lines.push_back(polyline(*series.at(0), rect, b, 0xFFFFFFFF));
            lines.push_back(polyline(*series.at(1), rect, b, 0xFFFFEB3B));
            const IndicatorSeries &macd = *series.at(2);
            for (qint64 i = range.start; i < range.end && i < macd.size(); ++i) {
                if (!macd.at(i))
                    continue;
                const double x = mapper.candleCenterX(double(i));
                histogram.emplace_back(QLineF(x, yIn(rect, b, 0), x, yIn(rect, b, *macd.at(i))),
                                       *macd.at(i) >= 0 ? 0xFF34CE81 : 0xFFE02D2D);
            }
        }
    }

    void paint(QImage &image) const
    {
        image.fill(QColor(0xFF0B0E14));
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing, true);
        QPen pen(Qt::white, 1, Qt::SolidLine, Qt::FlatCap);
        for (std::size_t i = 0; i < wicks.size(); ++i) {
            pen.setColor(QColor::fromRgba(bodies[i].second));
            painter.setPen(pen);
            painter.drawLine(wicks[i]);
            painter.fillRect(bodies[i].first, QColor::fromRgba(bodies[i].second));
        }
        for (const auto &[rect, color] : volumeBars)
            painter.fillRect(rect, QColor::fromRgba(color));
        for (const auto &[line, color] : histogram) {
            painter.setPen(QPen(QColor::fromRgba(color), 4, Qt::SolidLine, Qt::FlatCap));
            painter.drawLine(line);
        }
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor::fromRgba(0x0CFF5814));
        painter.drawPolygon(band);
        painter.setBrush(Qt::NoBrush);
        for (const Line &line : lines) {
            painter.setPen(QPen(QColor::fromRgba(line.color), 1.2, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin));
            painter.drawPolyline(line.points);
        }
    }
};

// The view's full frame beside the bare painter doing the same drawing
// ("vs_bare", at most about 2).
void viewFrameVsBare(benchmark::State &state)
{
    BenchView chart(1500);
    const BareViewPainter bare(chart);
    QImage image(kViewWidth, kViewHeight, QImage::Format_ARGB32_Premultiplied);
    paintInTurns(
        state, [&] { bare.paint(image); }, [&] { chart.fullFrame(); }, "vs_bare");
}

// Arguments: the chart's width and height (a home tile's, then a whole screen's).
BENCHMARK(viewLiveTick)->Args({620, 280})->Args({1920, 1080})->Unit(benchmark::kMillisecond);
BENCHMARK(viewTickMillionVs1500)->Unit(benchmark::kMillisecond);
BENCHMARK(viewCrosshairMove)->Unit(benchmark::kMillisecond);
BENCHMARK(viewFrameVsBare)->Unit(benchmark::kMillisecond);
BENCHMARK(viewOpenMillion)->Iterations(3)->Unit(benchmark::kMillisecond);

// Arguments: candles loaded, indicators shown (1) or not (0).
BENCHMARK(paintMainLayer)
    ->Args({1500, 1})
    ->Args({1'000'000, 1})
    ->Args({1500, 0})
    ->Args({1'000'000, 0})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(paintCrosshairLayer)->Arg(1500)->Unit(benchmark::kMillisecond);
BENCHMARK(liveTick)->Unit(benchmark::kMillisecond);
BENCHMARK(dottedSceneLine)->Unit(benchmark::kMillisecond);
BENCHMARK(dottedSceneLineHugeWidth)->Unit(benchmark::kMillisecond);
BENCHMARK(frameCost)->Unit(benchmark::kMillisecond);

bool writeFrame(const QString &path)
{
    BenchChart chart(1500);
    QImage image(kViewWidth, kViewHeight, QImage::Format_ARGB32_Premultiplied);
    chart.paintFrame(image);
    const double x = chart.content.width() * 0.6;
    chart.controller.showCrosshair(QPointF(x, 320),
                                   int(chart.controller.scrollOffset() + x / chart.controller.barWidth()),
                                   int(chart.bars.size()));
    QPainter painter(&image);
    ChartPainter(chart.inputs(false)).paint(painter, chart.content);
    painter.end();
    return image.save(path);
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    binance::registerMarketParts(); // its frame reader, for the streamed tiles

    std::vector<char *> rest;
    QString png;
    for (int i = 0; i < argc; ++i) {
        const QString arg = QString::fromLocal8Bit(argv[i]);
        if (arg.startsWith(u"--png="))
            png = arg.mid(6);
        else
            rest.push_back(argv[i]);
    }
    if (!png.isEmpty() && !writeFrame(png)) {
        fprintf(stderr, "could not write %s\n", qPrintable(png));
        return 1;
    }
    int restCount = int(rest.size());
    benchmark::Initialize(&restCount, rest.data());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
