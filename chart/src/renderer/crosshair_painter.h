#pragma once

#include "chart/src/core/chart_bounds.h"
#include "chart/src/indicators/indicator_instance.h"
#include "chart/src/renderer/axis_painter.h"

#include <QList>
#include <QRectF>
#include <QSizeF>

#include <optional>

class ChartCoordinateMapper;

// The crosshair: dashed white lines through the pointer, the time label in
// the time-axis strip and the value label of the pane under the pointer
// (price, volume or the indicator's value).
class CrosshairPainter {
public:
    struct Inputs {
        QSizeF size;
        QRectF mainRect;
        QList<QRectF> paneRects;
        QList<IndicatorInstancePtr> paneIndicators;
        double axisWidth = 0;
        QList<std::optional<ChartBounds>> paneBounds;
        bool drawLines = true;
        int axisDecimals = 2;
        ChartBounds mainBounds;
        std::optional<double> volumeMax;
        std::optional<QRectF> volumeRect;
    };

    CrosshairPainter(const AxisPainter &axis, AxisPainter::Frame frame, const ChartCoordinateMapper &mapper)
        : m_axis(axis), m_f(frame), m_mapper(mapper)
    {
    }

    void draw(QPainter &painter, const Inputs &inputs) const;

private:
    // The band of pane i that owns the pointer's y, between its header and
    // the next one, 2 px in from both.
    std::pair<double, double> paneBand(const Inputs &inputs, qsizetype i) const;
    void drawTimeLabel(QPainter &painter, const Inputs &inputs, double x) const;
    void drawValueLabel(QPainter &painter, const Inputs &inputs, double y) const;

    const AxisPainter &m_axis;
    AxisPainter::Frame m_f;
    const ChartCoordinateMapper &m_mapper;
};
