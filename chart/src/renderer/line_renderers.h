#pragma once

// The line-shaped main-series renderers. They never consult the scene and
// draw with their own pens; series stick to the pane's edges instead of
// leaving it (HLC area excepted).

#include "chart/src/renderer/kline_renderer.h"

// A line through the closes with a dot at the last one (styles line and
// lineWithMarkers), fixed orange.
class LineRenderer : public KLineRenderer {
public:
    using KLineRenderer::KLineRenderer;
    void drawKLine(QPainter &painter, const QRectF &rect, std::span<const KLineEntity> visibleBars,
                   const ChartBounds &bounds, qint64 startIndex) override;
};

// Horizontal at the previous close up to each bar's centre, then vertical, in baseColor.
class StepLineRenderer : public KLineRenderer {
public:
    using KLineRenderer::KLineRenderer;
    void drawKLine(QPainter &painter, const QRectF &rect, std::span<const KLineEntity> visibleBars,
                   const ChartBounds &bounds, qint64 startIndex) override;
};

// The close line over a gradient that fades out towards the pane's bottom.
class AreaRenderer : public KLineRenderer {
public:
    using KLineRenderer::KLineRenderer;
    void drawKLine(QPainter &painter, const QRectF &rect, std::span<const KLineEntity> visibleBars,
                   const ChartBounds &bounds, qint64 startIndex) override;
};

// High, close and low lines over an orange band between closes and highs.
class HlcAreaRenderer : public KLineRenderer {
public:
    using KLineRenderer::KLineRenderer;
    void drawKLine(QPainter &painter, const QRectF &rect, std::span<const KLineEntity> visibleBars,
                   const ChartBounds &bounds, qint64 startIndex) override;
};

// The closes against a dashed base line at the first visible close: up
// colour above it, down colour below, switching at the exact crossing.
class BaselineRenderer : public KLineRenderer {
public:
    BaselineRenderer(QPen &paint, const LumtraChartStyle &style, const LumtraChartController &controller,
                     double chartWidth, double basePrice);
    double basePrice() const { return m_basePrice; }
    void drawKLine(QPainter &painter, const QRectF &rect, std::span<const KLineEntity> visibleBars,
                   const ChartBounds &bounds, qint64 startIndex) override;

private:
    double m_basePrice;
};
