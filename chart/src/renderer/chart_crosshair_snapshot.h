#pragma once

#include "chart/src/core/chart_bounds.h"

#include <QList>
#include <QRectF>

#include <memory>
#include <optional>

// What the main layer last drew for one chart, so the crosshair layer can
// repaint at pointer speed without recomputing bounds while it matches.
struct ChartCrosshairSnapshot {
    size_t dataSignature = 0;
    size_t tradeLineSignature = 0;
    double scrollOffset = 0;
    double barWidth = 0;
    QRectF mainRect;
    QList<QRectF> paneRects;
    QList<std::optional<ChartBounds>> paneBounds;
    ChartBounds mainBounds;
    int axisDecimals = 2;
    double axisWidth = 0;
    std::optional<QRectF> volumeRect;
    std::optional<double> volumeMax;

    // Equal signatures, scroll offset and bar width within 1e-6, and main
    // and pane rectangles whose tops and heights differ by at most 0.5 px.
    bool matches(size_t dataSignature, const QRectF &mainRect, const QList<QRectF> &paneRects,
                 size_t tradeLineSignature, double barWidth, double scrollOffset) const;
};

// The snapshot slot of one chart, shared by its main layer (writer) and its
// crosshair layer (reader). The chart view keeps it for as long as it shows
// the same controller, so no entry outlives its controller.
using ChartCrosshairSnapshotSlot = std::shared_ptr<std::optional<ChartCrosshairSnapshot>>;
