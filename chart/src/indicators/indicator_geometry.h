#pragma once

#include "chart/src/core/chart_bounds.h"
#include "chart/src/indicators/indicator_renderer.h"

#include <QList>
#include <QPolygonF>
#include <QRectF>
#include <QRgb>

class IndicatorPolyline;
class QPainter;

// One line to plot from a series.
struct IndicatorLinePlot {
    const IndicatorSeries *series = nullptr;
    QRgb color = 0;
};

// Pixel mapping shared by the indicator renderers.
class IndicatorGeometry {
public:
    // How a value maps when the range is flat.
    enum class FlatRange {
        unitSpan, // |max - min| < 1e-12 counts as a span of 1
        centre,   // |max - min| < 1e-12 puts every value on the vertical centre
    };

    // Centre x of a bar: rect.left + (index - scroll) x barWidth + barWidth / 2.
    static double barCenterX(const QRectF &rect, qint64 index, double scrollOffset, double barWidth);
    // Whether x lies within one bar of the rectangle's sides.
    static bool nearRect(const QRectF &rect, double x, double barWidth);
    static double valueToY(const QRectF &rect, const ChartBounds &bounds, double value, FlatRange flat);
    // Strokes an anti-aliased line, run by run.
    static void stroke(QPainter &painter, const IndicatorPolyline &line, QRgb color, double width);
    // Plots lines over the visible bars, clipped to the rectangle, in order.
    // The series are read at bar index start + j when indexedByBar, else at
    // position j. An absent value breaks its line; a bar more than one bar
    // width outside the rectangle breaks every line.
    static void drawLines(QPainter &painter, const QRectF &rect, const ChartBounds &bounds, FlatRange flat,
                          const QList<IndicatorLinePlot> &lines, qsizetype visibleCount, qint64 startIndex,
                          bool indexedByBar, double barWidth, double scrollOffset, double lineWidth);
};

// The columns a painter's clip spans, asked once per draw: a bar's mark
// reaching `reach` either side of x may show only where it meets them. Under
// a live tick's narrow repaint the bars elsewhere are not drawn at all, which
// leaves the same pixels.
class IndicatorClipColumns {
public:
    explicit IndicatorClipColumns(const QPainter &painter);
    bool reach(double x, double reach) const;
    // Whether a line's point at x may shape what the clip shows: its
    // segments run a bar either way and its joins reach past it by about
    // the pen's width. The points kept are the same points, so a line drawn
    // from them leaves the same pixels inside the clip.
    bool keepsLinePoint(double x, double barWidth, double lineWidth) const;

private:
    double m_left;
    double m_right;
};

// The rows a drawing covers at some bars, grown point by point: none when
// nothing was added or a row is not finite (where such a point lands is not
// known).
class IndicatorRowSpan {
public:
    void add(double y);
    std::optional<IndicatorDrawnRows> rows(quint64 look = 0) const;

private:
    std::optional<IndicatorDrawnRows> m_rows;
    bool m_unknown = false;
};

// A line that can break: points after a break start a new run. Kept as
// plain runs of points, stroked as they are: a repaint of one column finds
// the runs' pieces that reach it without flattening a path of the series.
// A point equal to the one before it adds nothing; one that is not finite
// breaks the line.
class IndicatorPolyline {
public:
    IndicatorPolyline() = default;
    // Room for that many points (the visible bars) is made up front, so the
    // runs are not copied as they grow.
    explicit IndicatorPolyline(qsizetype expectedPoints) : m_expected(expectedPoints) {}
    void add(QPointF point);
    void breakLine() { m_penDown = false; }
    bool isEmpty() const { return m_points == 0; }
    // The runs in order; one of a lone point draws nothing.
    const QList<QPolygonF> &runs() const { return m_runs; }

private:
    QList<QPolygonF> m_runs;
    bool m_penDown = false;
    int m_points = 0;
    qsizetype m_expected = 0;
};
