#pragma once

// The candle-shaped main-series renderers. Each draws only bars whose centre
// lies within the chart width and takes per-bar colours from the scene.

#include "chart/src/renderer/kline_renderer.h"

// OHLC bars: a vertical from high to low, the open tick left, the close tick right.
class BarsRenderer : public KLineRenderer {
public:
    using KLineRenderer::KLineRenderer;
    void drawKLine(QPainter &painter, const QRectF &rect, std::span<const KLineEntity> visibleBars,
                   const ChartBounds &bounds, qint64 startIndex) override;
};

// Wick in the wick colour, body as a butt-ended line 0.6 bar wide.
class CandleRenderer : public KLineRenderer {
public:
    using KLineRenderer::KLineRenderer;
    void drawKLine(QPainter &painter, const QRectF &rect, std::span<const KLineEntity> visibleBars,
                   const ChartBounds &bounds, qint64 startIndex) override;
};

// Up bars outlined, down bars filled.
class HollowCandleRenderer : public KLineRenderer {
public:
    using KLineRenderer::KLineRenderer;
    void drawKLine(QPainter &painter, const QRectF &rect, std::span<const KLineEntity> visibleBars,
                   const ChartBounds &bounds, qint64 startIndex) override;
};

// Body width proportional to the bar's volume among the visible bars.
class VolumeCandleRenderer : public KLineRenderer {
public:
    using KLineRenderer::KLineRenderer;
    void drawKLine(QPainter &painter, const QRectF &rect, std::span<const KLineEntity> visibleBars,
                   const ChartBounds &bounds, qint64 startIndex) override;
};
