#pragma once

#include "chart/src/core/chart_bounds.h"
#include "chart/src/core/kline_entity.h"

#include <QColor>
#include <QLineF>
#include <QList>
#include <QRectF>
#include <QRegion>
#include <QSizeF>
#include <QString>

#include <optional>
#include <span>
#include <utility>

class ChartTextPainter;
class LumtraChartController;
class LumtraChartStyle;
class QPainter;

// The labels of the main price axis are placed with these (the space above
// the main pane is used too).
struct AxisMapping {
    ChartBounds bounds;
    QRectF rect;
};

// Where a visible high or low mark went: its price's box, the tick from its
// bar, and the pixels it may paint (the price with its glyphs' reach, the
// anti-aliased tick where it shows), in canvas coordinates.
struct PlacedPriceMark {
    QRectF box;
    QLineF tick;
    QRegion drawn;

    friend bool operator==(const PlacedPriceMark &, const PlacedPriceMark &) = default;
};

// What marks placed as `before` and now as `now` paint where they differ:
// painted again, it shows them where they are now.
QRegion movedPriceMarksArea(const QList<PlacedPriceMark> &before, const QList<PlacedPriceMark> &now);

// Everything of the price scale and the time axis: grid, price labels,
// current-price line, visible high/low marks, volume and indicator pane
// labels, and the decimals and texts of prices. The decimals of one chart
// only grow (kept by its controller) so labels do not jitter.
class AxisPainter {
public:
    struct Frame {
        LumtraChartController &controller;
        const KLineList &bars;
        const LumtraChartStyle &style;
        ChartTextPainter &text;
        double chartWidth = 0;
        double canvasHeight = 0;
        double currentPrice = 0;
    };

    explicit AxisPainter(Frame frame) : m_f(frame) {}

    void drawGrid(QPainter &painter) const;
    // Returns the axis width; with draw false only measures.
    double drawYAxisLabels(QPainter &painter, const QRectF &mainRect, const ChartBounds &bounds, bool draw) const;
    // Returns the price's tag on the axis, none when the price is off the pane.
    std::optional<QRectF> drawCurrentPriceLine(QPainter &painter, const QRectF &mainRect, const ChartBounds &bounds,
                                               double axisWidth, int visibleEnd) const;
    // The first and last device pixel rows the current price's line lights
    // at row y of a picture at that pixel ratio: its dashes are drawn
    // without anti-aliasing, so rows a fraction apart often light the same.
    static std::pair<int, int> currentPriceLineRows(double y, qreal ratio);
    // The colour of that line: the newest visible candle's direction.
    QRgb currentPriceLineColor(int visibleEnd) const;
    // Where drawCurrentPriceLine puts the tag, drawing nothing.
    std::optional<QRectF> currentPriceTagBox(const QRectF &mainRect, const ChartBounds &bounds, double axisWidth) const;
    // `keepOut`: where the view lays its legend, pad, headers, line labels
    // and tables over the chart, and the current-price tag; a mark's price
    // stays off them on its own row, onto `axisLane` (the price axis's
    // column) when the plot's row has no room, else on the nearest free row.
    // Returns where the marks went.
    QList<PlacedPriceMark> drawVisiblePriceMarks(QPainter &painter, const QRectF &mainRect,
                                                 std::span<const KLineEntity> visibleBars, qint64 startIndex,
                                                 const ChartBounds &bounds, int decimals,
                                                 const QList<QRectF> &keepOut = {}, const QRectF &axisLane = {}) const;
    // The parts of a level tick drawn under a clip that leaves out `covers`:
    // where a cover hides every row the tick lights, the tick breaks 2 pixels
    // inside it. A level line lights every column alike but at its ends, so
    // the parts light the whole tick's pixels outside the covers.
    static QList<QLineF> tickPartsClearOf(const QLineF &tick, const QList<QRectF> &covers);
    // Where drawVisiblePriceMarks puts them, drawing nothing.
    QList<PlacedPriceMark> visiblePriceMarks(const QRectF &mainRect, std::span<const KLineEntity> visibleBars,
                                             qint64 startIndex, const ChartBounds &bounds, int decimals,
                                             const QList<QRectF> &keepOut, const QRectF &axisLane) const;
    void drawVolumeAxis(QPainter &painter, const QRectF &paneRect, double maxVolume) const;
    void drawIndicatorAxis(QPainter &painter, const QRectF &paneRect, const ChartBounds &bounds,
                           std::optional<int> decimals) const;
    void drawXAxis(QPainter &painter, QSizeF size, qint64 startIndex) const;

    int stableAxisDecimals(int decimals) const;
    int resolveMainAxisDecimals(const ChartBounds &bounds) const;
    // The decimals of the current price, at least minimum: the crosshair's
    // and the current-price label's count.
    int currentPriceDecimals() const;

    static AxisMapping resolveAxisMapping(const QRectF &rect, const ChartBounds &bounds);
    static double niceStepFloor(double x);
    static int decimalsForStep(double step);
    static int resolvePriceDecimals(int minimum, double price, int maxDecimals = 12);
    static int getPriceDecimals(double price);
    static QString formatAxisPrice(int decimals, double price);
    static QString formatVolume(double volume);

private:
    struct PriceMark {
        QString text;
        QRectF box;
        QLineF tick;
        bool onAxis = false;
        QRegion drawn; // as PlacedPriceMark::drawn
    };
    // Where each of `marks` went.
    static QList<PlacedPriceMark> placedOf(const QList<PriceMark> &marks);
    // The marks with what each paints.
    QList<PriceMark> placeVisiblePriceMarks(const QRectF &mainRect, std::span<const KLineEntity> visibleBars,
                                            qint64 startIndex, const ChartBounds &bounds, int decimals,
                                            const QList<QRectF> &keepOut, const QRectF &axisLane) const;
    struct CurrentPriceTag {
        QString text;
        QRectF box;
        double textHeight = 0;
    };
    // The current price's row on the plot, none when it is off the pane.
    std::optional<double> currentPriceRow(const QRectF &mainRect, const ChartBounds &bounds) const;
    // The current price's tag beside the plot at row y.
    CurrentPriceTag currentPriceTag(const QRectF &mainRect, double y, double axisWidth) const;
    std::optional<PriceMark> placeVisiblePriceMark(const QRectF &mainRect, int decimals, const ChartBounds &bounds,
                                                   qint64 index, double price, const QList<QRectF> &keepOut,
                                                   const QRectF &axisLane) const;
    // Whether the painter's clip (a live tick's repaint) leaves the labels
    // right of a pane alone: then they are neither worked out nor drawn.
    static bool clipMissesPaneLabels(const QPainter &painter, const QRectF &paneRect);

    Frame m_f;
};
