#pragma once

#include "chart/src/core/chart_bounds.h"
#include "chart/src/core/chart_candles.h"
#include "chart/src/core/chart_coordinate_mapper.h"
#include "chart/src/core/kline_entity.h"
#include "chart/src/core/lumtra_trade_line.h"
#include "chart/src/indicators/indicator_instance.h"
#include "chart/src/indicators/indicator_renderer.h"
#include "chart/src/renderer/axis_painter.h"
#include "chart/src/renderer/chart_crosshair_snapshot.h"
#include "chart/src/renderer/chart_pane_ranges.h"
#include "chart/src/renderer/trade_line_painter.h"

#include <QList>
#include <QPen>
#include <QRectF>
#include <QRegion>
#include <QSizeF>

#include <functional>
#include <memory>
#include <optional>

class AxisPainter;
class ChartTextPainter;
class DrawingController;
class LumtraChartController;
class LumtraChartStyle;
class LumtraVisualController;
class QPainter;

// What one painter paints with; fixed for the painter's life (the chart
// view makes new painters at every build). Objects compared by identity in
// shouldRepaint are held by pointer.
struct ChartPainterInputs {
    LumtraChartController *controller = nullptr;
    const KLineList *bars = nullptr;
    // The chart's shared candle list, when its owner keeps one; then bars
    // points at its list. Indicators learn from it which bars changed.
    ChartCandlesPtr candles;
    bool isCrosshairLayer = false;
    DrawingController *drawingController = nullptr; // none for the crosshair layer
    QList<IndicatorInstancePtr> indicators;
    double chartHeight = 0;
    double chartWidth = 0;
    double currentPrice = 0;
    std::shared_ptr<const ChartCoordinateMapper> mapper;
    // The repaint trigger, compared by identity only.
    const void *repaint = nullptr;
    const LumtraChartStyle *style = nullptr;
    bool tradeLinesRemovable = false;
    QList<LumtraTradeLinePtr> tradeLines;
    const LumtraVisualController *visualController = nullptr;
    TradeLineDrag drag;
    bool drawCrosshairLines = true;
    // Height of the header band the view lays over the chart's top (the top
    // bar); drawings are clipped to the plot area below it.
    double drawingsTop = 0;
    // Where the view shows its legend and headers over the chart, in canvas
    // coordinates, asked at every paint: the high and low marks and the
    // drawings' labels keep clear of it.
    std::function<QList<QRectF>()> markKeepOut;
    // Told after each paint of the price pane where the high and low marks
    // and the drawings' labels went, in canvas coordinates.
    std::function<void(const QList<PlacedPriceMark> &marks, const QList<QRectF> &drawingLabels)> labelsPlaced;
    bool drawMain = true;
    // Shared by the chart's two layers; none: the crosshair layer always
    // computes its bounds itself.
    ChartCrosshairSnapshotSlot crosshairSnapshot;
    // The panes' ranges kept across live ticks, shared by the chart's two
    // layers; none: every frame draws the panes' exact ranges.
    ChartPaneRangesPtr paneRanges;
    // None: the process's shared text painter.
    std::shared_ptr<ChartTextPainter> textPainter;
};

// What a content frame's picture depends on besides the newest candle, the
// current price and the indicator panes' ranges: the layout, the visible
// bars and the price pane's range, counts and labels. Two frames with equal
// keys differ only in the newest candle's column, the current-price rows
// and the panes whose range changed.
struct ChartFrameKey {
    QSizeF size;
    QRectF mainRect;
    QList<QRectF> paneRects;
    bool maximized = false;
    double scrollOffset = 0;
    double barWidth = 0;
    int start = 0;
    int end = 0;
    ChartBounds mainBounds;
    int priceDecimals = 0;
    int axisDecimals = 0; // the controller's grown count, which the labels use
    double labelWidth = 0;
    std::optional<QRectF> volumeRect;
    qint64 highIndex = -1; // the visible high and low marks
    qint64 lowIndex = -1;
    double high = 0;
    double low = 0;

    friend bool operator==(const ChartFrameKey &, const ChartFrameKey &) = default;
};

// What one content frame showed: its key, the candles as it saw them, the
// current price and the panes' ranges.
struct ChartFrameShown {
    ChartFrameKey key;
    quint64 revision = 0;
    qsizetype barCount = 0;
    double currentPrice = 0;
    // The current price's line colour (the newest visible candle's direction).
    QRgb priceLineColor = 0;
    QList<std::optional<ChartBounds>> paneBounds;
    double maxVolume = 0;
    // The price range that the two newest candles and the price pane's
    // indicators paint at them; none when something there may paint beyond
    // its values (an area fill to the pane's foot, an indicator that does
    // not say).
    std::optional<ChartBounds> newestSpan;
    // Per pane, the rows its indicator paints at the two newest candles;
    // none where it does not say.
    QList<std::optional<IndicatorDrawnRows>> paneRows;
};

// Paints one chart layer onto any paint device: lays out the panes, works
// out the visible bars and the bounds of every pane, and calls the layers
// in their fixed order (scene background, grid, scene underlay, price axis,
// current price, main series, price-pane indicators, pane indicators with
// their axes, volume axis, scene overlay and annotation, trade lines,
// high/low marks, time axis, crosshair, drawings). Only the visible bars
// are handed on, so a frame costs what is on screen, not the history.
class ChartPainter {
public:
    explicit ChartPainter(ChartPainterInputs inputs);
    ~ChartPainter();

    void paint(QPainter &painter, QSizeF size);
    bool shouldRepaint(const ChartPainter &old) const;
    // Whether this painter draws what the old one drew but for the candles'
    // values and the current price: the same objects, sizes, style, trade
    // lines and drag.
    bool differsOnlyInData(const ChartPainter &old) const;

    ChartVisibleRange calculateVisibleRange(double width) const;
    size_t computeDataSignature() const;
    size_t computeTradeLineSignature() const;
    const ChartPainterInputs &inputs() const { return m_in; }
    // Where the high and low marks go on the frame `shown` describes, beside
    // what the view lays over the chart where it stands now; none painted.
    QList<PlacedPriceMark> placedMarks(const ChartFrameShown &shown) const;

    struct Layout {
        QRectF mainRect;
        QList<QRectF> paneRects;
        bool maximized = false;
    };
    // The pane layout for a canvas of that size.
    Layout layout(QSizeF size) const;

    // What the content frame paint() draws now at that size shows.
    // `before`, when given, is a frame this painter's inputs drew but for
    // the candles' values: its price labels' width holds while the plot and
    // its price bounds are the same.
    ChartFrameShown shown(QSizeF size, const ChartFrameShown *before = nullptr) const;
    // The part of the canvas that turns a picture of `before` into one of
    // `now` when only the newest candle and the current price changed:
    // that candle's column with the one before it (its indicator segments;
    // in the price pane and in each pane whose indicator says where it
    // paints there, only the rows between the old and new values there),
    // the thin rows of the old and new current price's line with its tag's
    // rows beside the plot, and the rows of every pane whose range moved.
    // None when the whole picture must be painted: the key changed, candles were added or replaced further back, or a
    // layer draws the newest candle's value elsewhere (volume-scaled
    // bodies, price profiles, a regression drawing, scene marks placed
    // against the bars).
    // `ratio`: the picture's device pixel ratio.
    std::optional<QRegion> tickRegion(const ChartFrameShown &before, const ChartFrameShown &now, qreal ratio) const;

private:
    struct Frame;

    // The frame's bars, ranges and pane bounds after its layout.
    void computeRanges(Frame &frame, const AxisPainter &axis) const;
    ChartPaneRanges::Frame paneRangesFrame(const Frame &frame) const;
    bool tickStaysInItsColumn() const;
    std::optional<ChartBounds> newestSpan() const;
    IndicatorRenderer &fedRenderer(const IndicatorInstance &instance) const;
    void drawSeparators(QPainter &painter, QSizeF size) const;
    void drawMainChart(QPainter &painter, const Frame &frame);
    void drawPlaceholder(QPainter &painter, const QRectF &rect, const QString &message) const;
    void drawPaneIndicators(QPainter &painter, Frame &frame, bool draw);
    // Returns where the drawings' labels went.
    QList<QRectF> drawDrawings(QPainter &painter, const Frame &frame) const;
    // What the high and low marks keep clear of, and the price axis's column
    // they read on when their row has no room.
    struct MarkRoom {
        QList<QRectF> keepOut;
        QRectF axisLane;
    };
    MarkRoom markRoom(const QRectF &main, double labelWidth, const std::optional<QRectF> &currentPriceTag) const;
    QList<IndicatorInstancePtr> paneIndicators() const;

    ChartPainterInputs m_in;
    quint64 m_candlesRevision = 0; // the shared list's revision this painter was made for
    std::shared_ptr<ChartTextPainter> m_text;
    QPen m_seriesPaint;
};
