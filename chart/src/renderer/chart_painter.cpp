#include "chart/src/renderer/chart_painter.h"

#include "chart/src/core/drawing_controller.h"
#include "chart/src/core/lumtra_chart_controller.h"
#include "chart/src/indicators/indicator_renderer.h"
#include "chart/src/kline_style/lumtra_chart_style.h"
#include "chart/src/localization/lumtra_chart_localizations.h"
#include "chart/src/renderer/axis_painter.h"
#include "chart/src/renderer/candle_renderers.h"
#include "chart/src/renderer/chart_paint_log.h"
#include "chart/src/renderer/chart_text_painter.h"
#include "chart/src/renderer/crosshair_painter.h"
#include "chart/src/renderer/line_renderers.h"
#include "chart/src/renderer/lumtra_visual_renderer.h"
#include "chart/src/visuals/lumtra_visual_controller.h"
#include "chart/src/visuals/lumtra_visual_nodes.h"
#include "chart/src/visuals/lumtra_visual_scene.h"

#include <QPainter>

#include <algorithm>
#include <cmath>
#include <exception>

namespace {

constexpr double kTimeAxisHeight = 20;
constexpr QRgb kSeparatorColor = 0xFF797979;

QString describe(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

} // namespace

// The values of one paint.
struct ChartPainter::Frame {
    QSizeF size;
    Layout layout;
    ChartVisibleRange range;
    std::span<const KLineEntity> visibleBars;
    ChartBounds mainBounds;
    int priceDecimals = 2;
    QList<std::optional<ChartBounds>> paneBounds;
    std::optional<QRectF> volumeRect;
    double maxVolume = 0;
    double labelWidth = 0;
    QList<IndicatorInstancePtr> paneIndicators;
};

ChartPainter::ChartPainter(ChartPainterInputs inputs)
    : m_in(std::move(inputs)), m_text(m_in.textPainter ? m_in.textPainter : ChartTextPainter::shared())
{
    if (m_in.candles) {
        m_in.bars = &m_in.candles->bars();
        m_candlesRevision = m_in.candles->revision();
    }
    Q_ASSERT(m_in.controller && m_in.bars && m_in.mapper && m_in.style && m_in.visualController);
}

ChartPainter::~ChartPainter() = default;

ChartVisibleRange ChartPainter::calculateVisibleRange(double width) const
{
    return m_in.mapper->calculateVisibleRange(width);
}

size_t ChartPainter::computeDataSignature() const
{
    const KLineList &bars = *m_in.bars;
    if (bars.isEmpty())
        return 0;
    const KLineEntity &first = bars.first();
    const KLineEntity &last = bars.last();
    return qHashMulti(0, bars.size(), first.timestamp, first.low, first.high, last.timestamp, last.close, last.low,
                      last.high, last.volume);
}

size_t ChartPainter::computeTradeLineSignature() const
{
    return TradeLinePainter(m_in.tradeLines, m_in.drag).computeTradeLineSignature();
}

QList<IndicatorInstancePtr> ChartPainter::paneIndicators() const
{
    QList<IndicatorInstancePtr> result;
    for (const IndicatorInstancePtr &instance : m_in.indicators) {
        if (!instance->isMain())
            result.append(instance);
    }
    return result;
}

ChartPainter::Layout ChartPainter::layout(QSizeF size) const
{
    // The mapper's layout for this canvas, from the indicators alone.
    const ChartCoordinateMapper mapper(size, *m_in.controller, *m_in.bars, m_in.indicators, {}, std::nullopt,
                                       *m_in.style, *m_in.visualController);
    Layout result{mapper.mainRect(), mapper.paneRects(), false};
    for (const IndicatorInstancePtr &instance : paneIndicators())
        result.maximized = result.maximized || instance->maximized;
    if (!result.maximized) {
        // Panes end no lower than the time axis.
        const double limit = size.height() - (m_in.style->showTimeAxis() ? kTimeAxisHeight : 0);
        for (QRectF &rect : result.paneRects) {
            if (rect.bottom() > limit)
                rect.setBottom(std::max(rect.top(), limit));
        }
    }
    return result;
}

void ChartPainter::drawSeparators(QPainter &painter, QSizeF size) const
{
    const ChartCoordinateMapper mapper(size, *m_in.controller, *m_in.bars, m_in.indicators, {}, std::nullopt,
                                       *m_in.style, *m_in.visualController);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false); // on whole pixels
    painter.setPen(QPen(QColor::fromRgba(kSeparatorColor), 0.5));
    const QRegion clip = painter.hasClipping() ? painter.clipRegion() : QRegion();
    for (const QRectF &header : mapper.paneHeaderRects()) {
        const double y = header.top();
        if (!painter.hasClipping()) {
            painter.drawLine(QPointF(0, y), QPointF(size.width(), y));
            continue;
        }
        // Under a clip (a live tick's repaint) the line is drawn only across
        // the clip's spans on its row, from a few pixels before each to a few
        // after: a thin solid line on whole pixels covers the same pixels
        // there whatever its ends.
        QList<std::pair<int, int>> spans;
        const QRect row(0, int(std::floor(y)) - 2, int(std::ceil(size.width())) + 1, 5);
        for (const QRect &part : clip.intersected(row))
            spans.append({part.left(), part.right()});
        std::sort(spans.begin(), spans.end());
        for (qsizetype i = 0; i < spans.size();) {
            auto [left, right] = spans.at(i);
            for (++i; i < spans.size() && spans.at(i).first <= right + 1; ++i)
                right = std::max(right, spans.at(i).second);
            painter.drawLine(QPointF(std::max(0.0, left - 3.0), y), QPointF(std::min(size.width(), right + 4.0), y));
        }
    }
    painter.restore();
}

void ChartPainter::computeRanges(Frame &frame, const AxisPainter &axis) const
{
    const KLineList &bars = *m_in.bars;
    const ChartCoordinateMapper &mapper = *m_in.mapper;
    frame.range = calculateVisibleRange(m_in.chartWidth);
    frame.visibleBars = std::span<const KLineEntity>(bars.constData() + frame.range.start,
                                                     size_t(frame.range.end - frame.range.start));
    frame.mainBounds = mapper.getVisiblePriceBounds();
    frame.priceDecimals = axis.resolveMainAxisDecimals(frame.mainBounds);

    // Pane bounds: the renderer's range merged with the scene's.
    const QList<QRectF> &paneRects = frame.layout.paneRects;
    for (qsizetype i = 0; i < paneRects.size(); ++i) {
        const IndicatorInstancePtr instance = i < frame.paneIndicators.size() ? frame.paneIndicators.at(i) : nullptr;
        if ((instance && !instance->visible) || !(paneRects.at(i).height() > 0)) {
            frame.paneBounds.append(std::nullopt);
            continue;
        }
        std::optional<ChartBounds> bounds;
        if (instance)
            bounds = instance->renderer()->paneBounds(bars, frame.range.start, qint64(frame.visibleBars.size()),
                                                      m_in.candles);
        const std::optional<ChartBounds> scene =
            m_in.visualController->boundsForVisibleRange(bars, frame.range.start, frame.range.end,
                                                         LumtraVisualPaneTarget::indicator(i));
        if (bounds && scene)
            bounds = ChartBounds{std::max(bounds->max, scene->max), std::min(bounds->min, scene->min)};
        else if (!bounds)
            bounds = scene.value_or(ChartBounds{1, 0});
        frame.paneBounds.append(bounds);
    }
    if (m_in.paneRanges)
        frame.paneBounds = m_in.paneRanges->held(paneRangesFrame(frame), frame.paneBounds);

    for (qsizetype i = 0; i < frame.paneIndicators.size() && i < paneRects.size(); ++i) {
        if (frame.paneIndicators.at(i)->renderer()->isVolumePane()) {
            frame.volumeRect = paneRects.at(i);
            if (paneRects.at(i).height() > 0) {
                for (const KLineEntity &bar : frame.visibleBars)
                    frame.maxVolume = std::max(frame.maxVolume, bar.volume);
            }
            break;
        }
    }
    frame.labelWidth = m_in.style->priceAxisWidth();
}

ChartPaneRanges::Frame ChartPainter::paneRangesFrame(const Frame &frame) const
{
    ChartPaneRanges::Frame result{m_in.candles, frame.range.start, frame.range.end, {}};
    for (qsizetype i = 0; i < frame.layout.paneRects.size(); ++i)
        result.panes.append(i < frame.paneIndicators.size() ? frame.paneIndicators.at(i)->renderer().get() : nullptr);
    return result;
}

void ChartPainter::paint(QPainter &painter, QSizeF size)
{
    LumtraChartController &controller = *m_in.controller;
    const KLineList &bars = *m_in.bars;
    const LumtraChartStyle &style = *m_in.style;
    const bool crosshairActive = m_in.isCrosshairLayer && controller.crosshairIndex().has_value();
    if (!m_in.drawMain && !crosshairActive)
        return;

    Frame frame;
    frame.size = size;
    frame.layout = layout(size);
    frame.paneIndicators = paneIndicators();
    if (m_in.drawMain && !frame.layout.maximized)
        drawSeparators(painter, size);
    if (bars.isEmpty())
        return;

    const AxisPainter::Frame axisFrame{controller,       bars, style, *m_text, m_in.chartWidth, size.height(),
                                       m_in.currentPrice};
    const AxisPainter axis(axisFrame);
    const ChartCoordinateMapper &mapper = *m_in.mapper;
    const auto crosshairInputs = [&](const ChartCrosshairSnapshot &values, const Frame &current) {
        CrosshairPainter::Inputs inputs;
        inputs.size = size;
        inputs.mainRect = current.layout.mainRect;
        inputs.paneRects = current.layout.paneRects;
        inputs.paneIndicators = current.paneIndicators;
        inputs.axisWidth = values.axisWidth;
        inputs.paneBounds = values.paneBounds;
        inputs.drawLines = m_in.drawCrosshairLines;
        inputs.axisDecimals = values.axisDecimals;
        inputs.mainBounds = values.mainBounds;
        inputs.volumeMax = values.volumeMax;
        inputs.volumeRect = values.volumeRect;
        return inputs;
    };

    const size_t dataSignature = computeDataSignature();
    const size_t tradeLineSignature = computeTradeLineSignature();
    if (!m_in.drawMain && crosshairActive && m_in.crosshairSnapshot && *m_in.crosshairSnapshot
        && (*m_in.crosshairSnapshot)
               ->matches(dataSignature, frame.layout.mainRect, frame.layout.paneRects, tradeLineSignature,
                         controller.barWidth(), controller.scrollOffset())) {
        CrosshairPainter(axis, axisFrame, mapper).draw(painter, crosshairInputs(**m_in.crosshairSnapshot, frame));
        return;
    }

    computeRanges(frame, axis);
    if (m_in.drawMain && m_in.paneRanges)
        m_in.paneRanges->keep(paneRangesFrame(frame), frame.paneBounds);
    const QList<QRectF> &paneRects = frame.layout.paneRects;
    const std::optional<double> volumeMax = frame.maxVolume > 0 ? std::optional(frame.maxVolume) : std::nullopt;

    const LumtraVisualRenderer scene({*m_in.visualController, controller, mapper, bars, frame.range.start,
                                      frame.range.end, frame.layout.mainRect, frame.mainBounds, paneRects,
                                      frame.paneBounds, frame.volumeRect, volumeMax},
                                     *m_text);

    const bool drawMain = m_in.drawMain;
    const bool mainPaneShown = drawMain && !frame.layout.maximized;
    if (drawMain) {
        scene.paintLayer(painter, LumtraVisualRenderLayer::background);
        axis.drawGrid(painter);
        scene.paintLayer(painter, LumtraVisualRenderLayer::underlay);
    }
    std::optional<QRectF> currentPriceTag;
    if (mainPaneShown) {
        if (style.showPriceAxis()) {
            frame.labelWidth = axis.drawYAxisLabels(painter, frame.layout.mainRect, frame.mainBounds, true);
            if (style.showCurrentPrice())
                currentPriceTag = axis.drawCurrentPriceLine(painter, frame.layout.mainRect, frame.mainBounds,
                                                            frame.labelWidth, frame.range.end);
        }
        drawMainChart(painter, frame);
        for (const IndicatorInstancePtr &instance : m_in.indicators) {
            if (!instance->isMain() || !instance->visible)
                continue;
            IndicatorRenderer &renderer = fedRenderer(*instance);
            renderer.draw(painter, frame.layout.mainRect, frame.visibleBars, frame.mainBounds, frame.range.start,
                          controller.barWidth(), controller.scrollOffset());
        }
    }
    if (drawMain || crosshairActive)
        drawPaneIndicators(painter, frame, drawMain);
    if (drawMain) {
        if (frame.volumeRect && frame.volumeRect->height() > 0 && frame.maxVolume > 0)
            axis.drawVolumeAxis(painter, *frame.volumeRect, frame.maxVolume);
        scene.paintLayer(painter, LumtraVisualRenderLayer::overlay);
        scene.paintLayer(painter, LumtraVisualRenderLayer::annotation);
    }
    QList<PlacedPriceMark> placedMarks;
    if (mainPaneShown) {
        TradeLinePainter(m_in.tradeLines, m_in.drag).drawTradeLines(painter, frame.layout.mainRect, mapper);
        const MarkRoom room = markRoom(frame.layout.mainRect, frame.labelWidth, currentPriceTag);
        placedMarks = axis.drawVisiblePriceMarks(painter, frame.layout.mainRect, frame.visibleBars, frame.range.start,
                                                 frame.mainBounds, frame.priceDecimals, room.keepOut, room.axisLane);
    }

    ChartCrosshairSnapshot snapshot{dataSignature,         tradeLineSignature,    controller.scrollOffset(),
                                    controller.barWidth(), frame.layout.mainRect, paneRects,
                                    frame.paneBounds,      frame.mainBounds,      frame.priceDecimals,
                                    frame.labelWidth,      frame.volumeRect,      volumeMax};
    if (drawMain && m_in.crosshairSnapshot)
        *m_in.crosshairSnapshot = snapshot;
    if (drawMain && style.showTimeAxis())
        axis.drawXAxis(painter, QSizeF(m_in.chartWidth, m_in.chartHeight), frame.range.start);
    if (crosshairActive) {
        if (!(frame.volumeRect && frame.volumeRect->height() > 0))
            snapshot.volumeMax.reset();
        CrosshairPainter(axis, axisFrame, mapper).draw(painter, crosshairInputs(snapshot, frame));
    }
    QList<QRectF> placedLabels;
    if (drawMain && m_in.drawingController)
        placedLabels = drawDrawings(painter, frame);
    if (drawMain && m_in.labelsPlaced)
        m_in.labelsPlaced(placedMarks, placedLabels);
}

ChartPainter::MarkRoom ChartPainter::markRoom(const QRectF &main, double labelWidth,
                                              const std::optional<QRectF> &currentPriceTag) const
{
    const LumtraChartStyle &style = *m_in.style;
    MarkRoom room;
    // The price axis's column beside the plot, where a mark whose row the
    // plot has no room on reads instead.
    if (style.showPriceAxis() && style.priceAxisAlignment() == PriceAxisAlignment::right)
        room.axisLane = QRectF(main.right(), main.top(), labelWidth, main.height());
    else if (style.showPriceAxis() && style.priceAxisAlignment() == PriceAxisAlignment::left)
        room.axisLane = QRectF(main.left() - labelWidth, main.top(), labelWidth, main.height());
    room.keepOut = m_in.markKeepOut ? m_in.markKeepOut() : QList<QRectF>{};
    // A gap away from each: a price right after the legend's last value
    // would read as part of it.
    for (QRectF &covered : room.keepOut)
        covered = covered.marginsAdded(QMarginsF(8, 1, 8, 1));
    if (currentPriceTag)
        room.keepOut << *currentPriceTag;
    return room;
}

QList<PlacedPriceMark> ChartPainter::placedMarks(const ChartFrameShown &shown) const
{
    const KLineList &bars = *m_in.bars;
    const LumtraChartStyle &style = *m_in.style;
    const ChartFrameKey &key = shown.key;
    if (!m_in.drawMain || key.maximized || bars.isEmpty() || key.start < 0 || key.end > bars.size()
        || key.start >= key.end)
        return {};
    const AxisPainter axis(
        {*m_in.controller, bars, style, *m_text, m_in.chartWidth, key.size.height(), m_in.currentPrice});
    std::optional<QRectF> currentPriceTag;
    if (style.showPriceAxis() && style.showCurrentPrice())
        currentPriceTag = axis.currentPriceTagBox(key.mainRect, key.mainBounds, key.labelWidth);
    const MarkRoom room = markRoom(key.mainRect, key.labelWidth, currentPriceTag);
    return axis.visiblePriceMarks(key.mainRect,
                                  std::span<const KLineEntity>(bars.constData() + key.start,
                                                               size_t(key.end - key.start)),
                                  key.start, key.mainBounds, key.priceDecimals, room.keepOut, room.axisLane);
}

ChartFrameShown ChartPainter::shown(QSizeF size, const ChartFrameShown *before) const
{
    const KLineList &bars = *m_in.bars;
    const LumtraChartStyle &style = *m_in.style;
    ChartFrameShown shown;
    shown.revision = m_in.candles ? m_in.candles->revision() : 0;
    shown.barCount = bars.size();
    shown.currentPrice = m_in.currentPrice;
    ChartFrameKey &key = shown.key;
    Frame frame;
    frame.size = size;
    frame.layout = layout(size);
    frame.paneIndicators = paneIndicators();
    key.size = size;
    key.mainRect = frame.layout.mainRect;
    key.paneRects = frame.layout.paneRects;
    key.maximized = frame.layout.maximized;
    key.scrollOffset = m_in.controller->scrollOffset();
    key.barWidth = m_in.controller->barWidth();
    if (bars.isEmpty())
        return shown;
    const AxisPainter axis({*m_in.controller, bars, style, *m_text, m_in.chartWidth, size.height(), m_in.currentPrice});
    computeRanges(frame, axis);
    key.start = frame.range.start;
    key.end = frame.range.end;
    key.mainBounds = frame.mainBounds;
    shown.priceLineColor = axis.currentPriceLineColor(frame.range.end);
    key.priceDecimals = frame.priceDecimals;
    key.axisDecimals = axis.stableAxisDecimals(2);
    key.volumeRect = frame.volumeRect;
    shown.paneBounds = frame.paneBounds;
    shown.maxVolume = frame.maxVolume;
    if (!frame.layout.maximized && style.showPriceAxis()) {
        const ChartFrameKey *was = before ? &before->key : nullptr;
        if (was && was->mainRect == key.mainRect && was->mainBounds == key.mainBounds
            && was->priceDecimals == key.priceDecimals && was->axisDecimals == key.axisDecimals) {
            key.labelWidth = before->key.labelWidth; // the same labels
        } else {
            QPainter measuring; // only measures
            key.labelWidth = axis.drawYAxisLabels(measuring, frame.layout.mainRect, frame.mainBounds, false);
        }
    }
    shown.newestSpan = newestSpan();
    const qint64 last = bars.size() - 1;
    for (qsizetype i = 0; i < frame.layout.paneRects.size(); ++i) {
        const IndicatorInstancePtr instance = frame.paneIndicators.value(i);
        const QRectF &rect = frame.layout.paneRects.at(i);
        std::optional<IndicatorDrawnRows> rows;
        if (instance && instance->visible && rect.height() > 0)
            rows = instance->renderer()->drawnRows(rect, frame.visibleBars,
                                                   frame.paneBounds.value(i).value_or(ChartBounds{1, 0}),
                                                   frame.range.start, std::max<qint64>(0, last - 1), last);
        shown.paneRows.append(rows);
    }
    for (qsizetype i = 0; i < qsizetype(frame.visibleBars.size()); ++i) {
        const KLineEntity &bar = frame.visibleBars[i];
        if (key.highIndex < 0 || bar.high > key.high) {
            key.highIndex = frame.range.start + i;
            key.high = bar.high;
        }
        if (key.lowIndex < 0 || bar.low < key.low) {
            key.lowIndex = frame.range.start + i;
            key.low = bar.low;
        }
    }
    return shown;
}

bool ChartPainter::tickStaysInItsColumn() const
{
    if (m_in.style->chartStyle() == ChartStyle::volumeCandles)
        return false; // body widths follow the visible volumes
    for (const IndicatorInstancePtr &instance : m_in.indicators) {
        if (instance->visible && !instance->renderer()->drawsEachBarFromItsPast())
            return false;
    }
    if (m_in.drawingController) {
        for (const DrawingObjectPtr &object : m_in.drawingController->objects()) {
            if (object->readsCandles())
                return false;
        }
    }
    if (const LumtraVisualScenePtr &scene = m_in.visualController->scene()) {
        for (const LumtraVisualLayer &layer : scene->layers) {
            for (const LumtraVisualNodePtr &node : layer.nodes) {
                if (node->kind() != LumtraVisualNodeKind::textShape)
                    continue;
                for (const LumtraVisualTextShapeItem &item :
                     static_cast<const LumtraVisualTextShapeNode &>(*node).items) {
                    if (item.barExtremaPlacement || item.barBodyPlacement)
                        return false;
                }
            }
        }
    }
    return true;
}

// The instance's renderer, holding the candles this painter shows.
IndicatorRenderer &ChartPainter::fedRenderer(const IndicatorInstance &instance) const
{
    IndicatorRenderer &renderer = *instance.renderer();
    if (m_in.candles)
        renderer.updateCandles(m_in.candles);
    else
        renderer.updateData(*m_in.bars);
    return renderer;
}

std::optional<ChartBounds> ChartPainter::newestSpan() const
{
    switch (m_in.style->chartStyle()) {
    case ChartStyle::bars:
    case ChartStyle::candles:
    case ChartStyle::hollowCandles:
    case ChartStyle::line:
    case ChartStyle::lineWithMarkers:
    case ChartStyle::stepLine:
        break;
    default:
        return std::nullopt; // fills reach the pane's foot or a baseline
    }
    const KLineList &bars = *m_in.bars;
    const qint64 last = bars.size() - 1;
    const qint64 first = std::max<qint64>(0, last - 1);
    std::optional<ChartBounds> span;
    const auto take = [&span](double value) {
        if (std::isfinite(value))
            span = span ? ChartBounds{std::max(span->max, value), std::min(span->min, value)}
                        : ChartBounds{value, value};
    };
    for (qint64 i = first; i <= last; ++i) {
        const KLineEntity &bar = bars.at(i);
        for (double value : {bar.open, bar.high, bar.low, bar.close})
            take(value);
    }
    for (const IndicatorInstancePtr &instance : m_in.indicators) {
        if (!instance->isMain() || !instance->visible)
            continue;
        const std::optional<ChartBounds> drawn = fedRenderer(*instance).drawnValueSpan(first, last);
        if (!drawn)
            return std::nullopt;
        take(drawn->max);
        take(drawn->min);
    }
    return span;
}

std::optional<QRegion> ChartPainter::tickRegion(const ChartFrameShown &before, const ChartFrameShown &now,
                                                qreal ratio) const
{
    const qsizetype count = now.barCount;
    if (!m_in.candles || !m_in.drawMain || !(now.key == before.key) || count != before.barCount || count == 0)
        return std::nullopt;
    const qsizetype firstChanged = m_in.candles->firstChangeSince(before.revision, before.barCount);
    if (firstChanged < count - 1 || !tickStaysInItsColumn())
        return std::nullopt;
    QRegion region;
    // Far enough out to hold any label drawn beside the chart.
    constexpr int kReach = 1 << 20;
    const ChartFrameKey &key = now.key;
    // The candles' times are the same: the time axis below stays.
    const int bottom = m_in.style->showTimeAxis() ? int(std::floor(key.size.height() - kTimeAxisHeight)) - 1 : kReach;
    if (firstChanged < count) {
        // Bar i is centred at (i - scrollOffset + 0.5) x barWidth. The column
        // runs from left of the bar before the newest one (past the join its
        // lines make there) to right of the newest one. What lies further
        // right (the price axis, a high or low mark) follows the key.
        const double reach = std::max(key.barWidth / 2, 6.0) + 2;
        const double centre = (double(count - 2) - key.scrollOffset + 0.5) * key.barWidth;
        const int left = int(std::floor(centre - reach));
        const int right = int(std::ceil(centre + key.barWidth + reach));
        // Between the old and new values' rows, with room for joins and
        // anti-aliasing.
        constexpr double kJoinReach = 6;
        const auto rows = [&](double top, double foot, int clipTop, int clipFoot) {
            if (std::isfinite(top) && std::isfinite(foot))
                region += QRect(QPoint(left, std::max(clipTop, int(std::floor(top - kJoinReach)))),
                                QPoint(right, std::min(clipFoot, int(std::ceil(foot + kJoinReach)))));
            else
                region += QRect(QPoint(left, clipTop), QPoint(right, clipFoot));
        };
        const QRectF &main = key.mainRect;
        const double range = key.mainBounds.max - key.mainBounds.min;
        if (key.maximized) {
            region += QRect(QPoint(left, -kReach), QPoint(right, bottom));
        } else {
            const int mainFoot = int(std::ceil(main.bottom())) + 2;
            if (before.newestSpan && now.newestSpan && range > 0) {
                const auto y = [&](double price) {
                    return main.top() + main.height() * (1 - (price - key.mainBounds.min) / range);
                };
                rows(y(std::max(before.newestSpan->max, now.newestSpan->max)),
                     y(std::min(before.newestSpan->min, now.newestSpan->min)), -kReach, mainFoot);
            } else {
                region += QRect(QPoint(left, -kReach), QPoint(right, mainFoot));
            }
            // Each pane below it: its rows when its indicator says where it
            // paints and how, else the pane's height.
            for (qsizetype i = 0; i < key.paneRects.size(); ++i) {
                const QRectF &pane = key.paneRects.at(i);
                const int paneTop = int(std::floor(pane.top())) - 2;
                const int paneFoot = std::min(int(std::ceil(pane.bottom())) + 2, bottom);
                const std::optional<IndicatorDrawnRows> &was = before.paneRows.value(i);
                const std::optional<IndicatorDrawnRows> &is = now.paneRows.value(i);
                if (was && is && was->look == is->look)
                    rows(std::min(was->top, is->top), std::max(was->bottom, is->bottom), paneTop, paneFoot);
                else if (paneTop < paneFoot)
                    region += QRect(QPoint(left, paneTop), QPoint(right, paneFoot));
            }
        }
    }
    // A pane whose range moved is painted again across its whole width.
    const auto paneRow = [&region, bottom](const QRectF &pane) {
        region += QRect(QPoint(-kReach, int(std::floor(pane.top())) - 2),
                        QPoint(kReach, std::min(int(std::ceil(pane.bottom())) + 2, bottom)));
    };
    for (qsizetype i = 0; i < key.paneRects.size(); ++i) {
        if (before.paneBounds.value(i) != now.paneBounds.value(i))
            paneRow(key.paneRects.at(i));
    }
    if (key.volumeRect && before.maxVolume != now.maxVolume)
        paneRow(*key.volumeRect);
    if (now.currentPrice != before.currentPrice) {
        // The price's line is thin across the plot; only its tag beside the
        // plot is a text's height tall. The line's dashes lie on whole pixels
        // without anti-aliasing: on the pixel row its price rounds to, within
        // a pixel and a half of it at any device pixel ratio.
        const double range = key.mainBounds.max - key.mainBounds.min;
        const double half = m_text->measure(QStringLiteral("0"), ChartTextStyle{0xFFFFFFFF, 10}).height() / 2 + 4;
        constexpr double kLineHalf = 1.5;
        const auto lineRow = [&](double price) {
            return key.mainRect.top() + key.mainRect.height() * (1 - (price - key.mainBounds.min) / range);
        };
        const auto onPlot = [&](double y) { return y >= key.mainRect.top() && y <= key.mainRect.bottom(); };
        // Where the old and new line light the same pixel rows in the same
        // colour its pixels stay: only the tag's text changes.
        const double wasAt = lineRow(before.currentPrice);
        const double isAt = lineRow(now.currentPrice);
        const bool lineStays = range > 0 && before.priceLineColor == now.priceLineColor && onPlot(wasAt) && onPlot(isAt)
                               && AxisPainter::currentPriceLineRows(wasAt, ratio)
                                      == AxisPainter::currentPriceLineRows(isAt, ratio);
        const bool tagOnLeft = m_in.style->priceAxisAlignment() == PriceAxisAlignment::left;
        const int tagLeft = tagOnLeft ? -kReach : int(std::floor(key.mainRect.right())) - 1;
        const int tagRight = tagOnLeft ? int(std::ceil(key.mainRect.left())) + 1 : kReach;
        // The old and new price's rows, as one span when they lie close
        // (most ticks): fewer rectangles for every layer the repaint meets.
        std::optional<std::pair<double, double>> rows;
        const auto addRows = [&] {
            if (!rows)
                return;
            const auto [top, foot] = *rows;
            if (!lineStays)
                region += QRect(QPoint(-kReach, int(std::floor(top - kLineHalf))),
                                QPoint(kReach, int(std::ceil(foot + kLineHalf))));
            region += QRect(QPoint(tagLeft, int(std::floor(top - half))),
                            QPoint(tagRight, int(std::ceil(foot + half))));
            rows.reset();
        };
        for (double price : {before.currentPrice, now.currentPrice}) {
            if (!(range > 0))
                break;
            const double y = lineRow(price);
            if (!std::isfinite(y))
                continue;
            if (rows && std::abs(y - rows->first) <= 2 * half) {
                rows = std::pair{std::min(rows->first, y), std::max(rows->second, y)};
                continue;
            }
            addRows();
            rows = std::pair{y, y};
        }
        addRows();
    }
    return region;
}

void ChartPainter::drawPaneIndicators(QPainter &painter, Frame &frame, bool draw)
{
    const LumtraChartController &controller = *m_in.controller;
    const AxisPainter axis(
        {*m_in.controller, *m_in.bars, *m_in.style, *m_text, m_in.chartWidth, frame.size.height(), m_in.currentPrice});
    for (qsizetype i = 0; i < frame.paneIndicators.size() && i < frame.layout.paneRects.size(); ++i) {
        const IndicatorInstancePtr &instance = frame.paneIndicators.at(i);
        const QRectF &rect = frame.layout.paneRects.at(i);
        if (!instance->visible || !(rect.height() > 0)) {
            frame.paneBounds[i] = std::nullopt;
            continue;
        }
        if (!frame.paneBounds.at(i))
            frame.paneBounds[i] = ChartBounds{1, 0};
        if (!draw)
            continue;
        IndicatorRenderer &renderer = *instance->renderer();
        painter.save();
        painter.setClipRect(rect, Qt::IntersectClip);
        renderer.draw(painter, rect, frame.visibleBars, *frame.paneBounds.at(i), frame.range.start,
                      controller.barWidth(), controller.scrollOffset());
        painter.restore();
        switch (renderer.axisDecimals()) {
        case IndicatorAxisDecimals::none:
            break;
        case IndicatorAxisDecimals::fromRange:
            axis.drawIndicatorAxis(painter, rect, *frame.paneBounds.at(i), std::nullopt);
            break;
        case IndicatorAxisDecimals::price:
            axis.drawIndicatorAxis(painter, rect, *frame.paneBounds.at(i), frame.priceDecimals);
            break;
        case IndicatorAxisDecimals::two:
            axis.drawIndicatorAxis(painter, rect, *frame.paneBounds.at(i), 2);
            break;
        }
    }
}

void ChartPainter::drawMainChart(QPainter &painter, const Frame &frame)
{
    const LumtraChartStyle &style = *m_in.style;
    const LumtraChartController &controller = *m_in.controller;
    const KLineList &bars = *m_in.bars;
    const qint64 start = frame.range.start;
    const auto styles = std::make_shared<QHash<qint64, LumtraVisualBarStyle>>(
        m_in.visualController->buildMainBarStyleMap(bars, start, start + qint64(frame.visibleBars.size())));
    const BarStyleResolver resolver = [styles](qint64 index,
                                               const KLineEntity &) -> std::optional<LumtraVisualBarStyle> {
        const auto it = styles->constFind(index);
        if (it == styles->constEnd())
            return std::nullopt;
        return *it;
    };

    std::unique_ptr<KLineRenderer> renderer;
    const double width = m_in.chartWidth;
    switch (style.chartStyle()) {
    case ChartStyle::bars:
        renderer = std::make_unique<BarsRenderer>(m_seriesPaint, style, controller, width, resolver);
        break;
    case ChartStyle::candles:
        renderer = std::make_unique<CandleRenderer>(m_seriesPaint, style, controller, width, resolver);
        break;
    case ChartStyle::hollowCandles:
        renderer = std::make_unique<HollowCandleRenderer>(m_seriesPaint, style, controller, width, resolver);
        break;
    case ChartStyle::volumeCandles:
        renderer = std::make_unique<VolumeCandleRenderer>(m_seriesPaint, style, controller, width, resolver);
        break;
    case ChartStyle::line:
    case ChartStyle::lineWithMarkers:
        renderer = std::make_unique<LineRenderer>(m_seriesPaint, style, controller, width);
        break;
    case ChartStyle::stepLine:
        renderer = std::make_unique<StepLineRenderer>(m_seriesPaint, style, controller, width);
        break;
    case ChartStyle::area:
        renderer = std::make_unique<AreaRenderer>(m_seriesPaint, style, controller, width);
        break;
    case ChartStyle::hlcArea:
        renderer = std::make_unique<HlcAreaRenderer>(m_seriesPaint, style, controller, width);
        break;
    case ChartStyle::baseline:
        renderer = std::make_unique<BaselineRenderer>(m_seriesPaint, style, controller, width,
                                                      frame.visibleBars.empty() ? 0.0
                                                                                : frame.visibleBars.front().close);
        break;
    default:
        break;
    }
    const QRectF &rect = frame.layout.mainRect;
    if (!renderer) {
        drawPlaceholder(painter, rect, style.localizations().styleNotImplemented());
        return;
    }
    painter.save();
    painter.setClipRect(rect, Qt::IntersectClip);
    // Candles on whole pixels; the line-shaped styles turn anti-aliasing on.
    painter.setRenderHint(QPainter::Antialiasing, false);
    std::exception_ptr error;
    try {
        renderer->drawKLine(painter, rect, frame.visibleBars, frame.mainBounds, start);
    } catch (...) {
        error = std::current_exception();
    }
    painter.restore();
    if (error) {
        ChartPaintLog::write(QStringLiteral("Renderer.drawKLine error: ") + describe(error) + u'\n');
        drawPlaceholder(painter, rect, style.localizations().renderError());
    }
}

void ChartPainter::drawPlaceholder(QPainter &painter, const QRectF &rect, const QString &message) const
{
    const QString text = m_in.style->localizations().chartPlaceholder(message);
    const ChartTextStyle style{m_in.style->readable(0xB3FFFFFF), 12};
    const QSizeF size = m_text->measure(text, style);
    m_text->draw(painter, rect.center() - QPointF(size.width() / 2, size.height() / 2), text, style);
}

QList<QRectF> ChartPainter::drawDrawings(QPainter &painter, const Frame &frame) const
{
    QList<QRectF> placed;
    const QRectF main = frame.layout.mainRect;
    const ChartBounds bounds = frame.mainBounds;
    double range = bounds.max - bounds.min;
    if (range == 0)
        range = 1e-9;
    const LumtraChartController &controller = *m_in.controller;
    const DrawingObject::ToScreen toScreen = [&](double index, double price) {
        return QPointF(main.left() + (index - controller.scrollOffset() + 0.5) * controller.barWidth(),
                       main.top() + (bounds.max - price) / range * main.height());
    };
    painter.save();
    const double top = std::clamp(m_in.drawingsTop, main.top(), main.bottom());
    painter.setClipRect(QRectF(0, top, frame.size.width(), main.bottom() - top), Qt::IntersectClip);
    const QList<QRectF> keepOut = m_in.markKeepOut ? m_in.markKeepOut() : QList<QRectF>{};
    for (const DrawingObjectPtr &object : m_in.drawingController->objects()) {
        try {
            object->setLabelKeepOut(keepOut);
            object->paint(painter, toScreen); // a selected drawing paints its own handles
            placed += object->labelRoom().placed;
        } catch (...) {
            ChartPaintLog::write(QStringLiteral("DrawingObject.paint error: ") + describe(std::current_exception())
                                 + u'\n');
        }
    }
    painter.restore();
    return placed;
}

bool ChartPainter::shouldRepaint(const ChartPainter &old) const
{
    const ChartPainterInputs &a = m_in;
    const ChartPainterInputs &b = old.m_in;
    const auto samePrice = [](const std::optional<double> &x, const std::optional<double> &y) { return x == y; };
    return a.repaint != b.repaint || a.drawMain != b.drawMain || a.isCrosshairLayer != b.isCrosshairLayer
           || a.controller != b.controller || a.bars != b.bars || m_candlesRevision != old.m_candlesRevision
           || a.currentPrice != b.currentPrice || a.tradeLinesRemovable != b.tradeLinesRemovable
           || a.drag.index != b.drag.index || !samePrice(a.drag.previewPrice, b.drag.previewPrice)
           || a.drag.origin != b.drag.origin || computeTradeLineSignature() != old.computeTradeLineSignature()
           || a.style->chartStyle() != b.style->chartStyle() || a.style != b.style || a.chartWidth != b.chartWidth
           || a.chartHeight != b.chartHeight;
}

bool ChartPainter::differsOnlyInData(const ChartPainter &old) const
{
    const ChartPainterInputs &a = m_in;
    const ChartPainterInputs &b = old.m_in;
    return a.controller == b.controller && a.bars == b.bars && a.candles == b.candles
           && a.isCrosshairLayer == b.isCrosshairLayer && a.drawingController == b.drawingController
           && a.indicators == b.indicators && a.chartHeight == b.chartHeight && a.chartWidth == b.chartWidth
           && a.style == b.style && a.tradeLinesRemovable == b.tradeLinesRemovable
           && a.visualController == b.visualController && a.drag.index == b.drag.index && a.drag.origin == b.drag.origin
           && a.drag.previewPrice == b.drag.previewPrice && a.drawCrosshairLines == b.drawCrosshairLines
           && a.drawingsTop == b.drawingsTop && a.drawMain == b.drawMain && m_text == old.m_text
           && computeTradeLineSignature() == old.computeTradeLineSignature();
}
