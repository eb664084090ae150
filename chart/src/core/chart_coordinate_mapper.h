#pragma once

#include "chart/src/core/chart_bounds.h"
#include "chart/src/core/kline_entity.h"
#include "chart/src/indicators/indicator_instance.h"

#include <QList>
#include <QPointF>
#include <QRectF>
#include <QSizeF>

#include <cmath>
#include <memory>
#include <optional>

class IndicatorRenderer;
class LumtraChartController;
class LumtraChartStyle;
class LumtraVisualController;

// Where the crosshair goes for a pointer position.
struct ChartCrosshairTarget {
    int index = -1;
    QPointF position;
    bool snapped = false;
};

// A point in data space: a fractional bar index and a price.
struct ChartDataPoint {
    double index = 0;
    double price = 0;
};

// Half-open range [start, end) of bar indices.
struct ChartVisibleRange {
    int start = 0;
    int end = 0;
};

// The pane layout of one build of a chart and the mappings between (bar
// index, price) and pixels. Pane rectangles are in the chart content's
// frame; horizontal mappings are in the whole view's frame (they add a
// left-hand price axis). The layout is fixed at construction; the visible
// price bounds are computed on demand and cached. The controller, candle
// list, style and visual controller are read live, never copied: their
// owner (the chart's embedding screen) outlives every mapper of the chart.
class ChartCoordinateMapper {
public:
    static constexpr double kTimeAxisHeight = 20;

    ChartCoordinateMapper(QSizeF size, const LumtraChartController &controller, const KLineList &bars,
                          QList<IndicatorInstancePtr> indicators,
                          const QList<std::shared_ptr<IndicatorRenderer>> &indicatorRenderers,
                          std::optional<ChartBounds> priceBoundsOverride, const LumtraChartStyle &style,
                          const LumtraVisualController &visualController);

    const KLineList &bars() const { return m_bars; }
    const LumtraChartStyle &style() const { return m_style; }
    const LumtraChartController &controller() const { return m_controller; }
    const QList<IndicatorInstancePtr> &indicators() const { return m_indicators; }
    const std::optional<ChartBounds> &priceBoundsOverride() const { return m_priceBoundsOverride; }

    double chartContentWidth() const { return m_chartContentWidth; }
    double chartContentHeight() const { return m_chartContentHeight; }
    const QRectF &mainRect() const { return m_mainRect; }
    const QList<QRectF> &paneHeaderRects() const { return m_paneHeaderRects; }
    const QList<QRectF> &paneRects() const { return m_paneRects; }
    const QRectF &chartRect() const { return m_chartRect; }

    double indexToScreenX(double index) const;
    double screenXToIndex(double x) const;
    double candleCenterX(double index) const;
    double priceToScreenY(double price) const;
    double screenYToPrice(double y) const;
    double screenYToPriceUnclamped(double y) const;
    QPointF dataToScreen(double index, double price) const;
    // The same point on the chart content's canvas, which starts after a
    // left-hand price axis: what drawings paint and hit-test with.
    QPointF dataToCanvas(double index, double price) const;
    // Width of a left-hand price axis; 0 when the axis stands on the right.
    double axisLeft() const;
    ChartDataPoint localToData(QPointF point) const;
    ChartCrosshairTarget resolveCrosshairTarget(QPointF point, bool snap) const;
    ChartVisibleRange calculateVisibleRange(double width) const;
    ChartBounds getBaseVisiblePriceBounds() const;
    ChartBounds getVisiblePriceBounds() const;
    qint64 getDurationForIndexCount(qint64 count) const;

    // Hash of the bar count, the first bar's time, low and high and the last
    // bar's time and close: what the bounds cache notices of the list.
    static size_t dataSignature(const KLineList &bars);

private:
    void layoutPanes(double available, const QList<std::shared_ptr<IndicatorRenderer>> &renderers);

    QSizeF m_size;
    const LumtraChartController &m_controller;
    const KLineList &m_bars;
    QList<IndicatorInstancePtr> m_indicators;
    std::optional<ChartBounds> m_priceBoundsOverride;
    const LumtraChartStyle &m_style;
    const LumtraVisualController &m_visualController;

    double m_chartContentWidth = 0;
    double m_chartContentHeight = 0;
    QRectF m_mainRect;
    QList<QRectF> m_paneHeaderRects;
    QList<QRectF> m_paneRects;
    QRectF m_chartRect;

    mutable std::optional<ChartBounds> m_cachedBounds;
    mutable double m_cachedScrollOffset = NAN;
    mutable double m_cachedBarWidth = NAN;
    mutable size_t m_cachedDataSignature = 0;
    mutable qint64 m_cachedSceneVersion = -1;
};
