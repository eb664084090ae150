#pragma once

#include "chart/src/core/chart_bounds.h"
#include "chart/src/core/kline_entity.h"
#include "chart/src/renderer/lumtra_visual_style.h"
#include "chart/src/visuals/lumtra_visual_nodes.h"

#include <QList>
#include <QPointF>
#include <QRectF>

#include <optional>
#include <utility>

class ChartCoordinateMapper;
class ChartTextPainter;
class LumtraChartController;
class LumtraVisualController;
class QPainter;

// Paints the canvas nodes of the chart's visual scene, one render layer at a
// time, for one paint pass of the main layer: plots and fills here, text
// shapes in the text-shape source, levels, boxes, lines and backgrounds in
// the geometry source. Tables are the view's overlay; bar colours reach the
// main series through the controller's bar-style map.
class LumtraVisualRenderer {
public:
    struct Frame {
        const LumtraVisualController &visualController;
        const LumtraChartController &chartController;
        const ChartCoordinateMapper &mapper;
        const KLineList &bars;
        qint64 visibleStart = 0;
        qint64 visibleEnd = 0;
        QRectF mainPaneRect;
        ChartBounds mainPaneBounds;
        QList<QRectF> indicatorPaneRects;
        QList<std::optional<ChartBounds>> indicatorPaneBounds;
        std::optional<QRectF> volumePaneRect;
        std::optional<double> volumePaneMax;
    };

    LumtraVisualRenderer(Frame frame, ChartTextPainter &textPainter);

    const LumtraVisualStyle &style() const { return m_style; }
    void paintLayer(QPainter &painter, LumtraVisualRenderLayer layer) const;

private:
    struct PlotRecord {
        QRgb color;
        qint64 index;
        double x;
        double y;
    };
    struct FillRecord {
        qint64 index;
        double lowerY;
        double upperY;
        double x;
    };

    void paintNode(QPainter &painter, const LumtraVisualNode &node) const;
    std::optional<QRectF> resolveRect(const LumtraVisualPaneTarget &pane) const;
    std::optional<ChartBounds> resolveBounds(const LumtraVisualPaneTarget &pane) const;
    std::optional<ChartBounds> resolveEffectiveBounds(const LumtraVisualPaneTarget &pane, bool includeAuxiliary) const;
    static double valueToY(const QRectF &rect, const ChartBounds &bounds, double value);
    double indexCenterX(qint64 index) const;
    double spanLeft(qint64 lo) const;
    double spanRight(qint64 hi) const;
    bool indexVisible(qint64 index) const;
    bool spanVisible(qint64 a, qint64 b) const;
    std::optional<qint64> resolve(const LumtraVisualAnchor &anchor) const;
    // The part [t0, t1] of the segment from -> to inside rect; none when no
    // part is (or an end is not a finite point).
    static std::optional<std::pair<double, double>> clipSegment(QPointF from, QPointF to, const QRectF &rect);
    // The pane grown by a margin no stroke reaches past, and an x clamped
    // into it: spans anchored far beyond the data keep small coordinates.
    static QRectF outside(const QRectF &rect);
    // A node's stroke width as the scene reader bounds it (0 .. 16 px), for
    // nodes built in code too: the clip and the dash loop grow with it.
    static double strokeWidth(double width);
    static double clampX(const QRectF &rect, double x);
    static void drawStrokeLine(QPainter &painter, QPointF from, QPointF to, QRgb color,
                               LumtraVisualStrokeStyle strokeStyle, double width);
    static void drawStrokeRect(QPainter &painter, const QRectF &rect, QRgb color, LumtraVisualStrokeStyle strokeStyle,
                               double width);

    void paintPlotNode(QPainter &painter, const QRectF &rect, const LumtraVisualPlotNode &node) const;
    static void drawLinePlot(QPainter &painter, bool breakOnGaps, const QList<PlotRecord> &records, bool stepped,
                             double width);
    void paintFillNode(QPainter &painter, const QRectF &rect, const LumtraVisualFillNode &node) const;
    static void drawFillSegment(QPainter &painter, const QList<FillRecord> &records, const QColor &color);

    void paintLevelNode(QPainter &painter, const QRectF &rect, const LumtraVisualLevelNode &node) const;
    void paintLabel(QPainter &painter, QPointF origin, const QRectF &paneRect, QRgb backgroundColor, QRgb textColor,
                    const QString &text) const;
    void paintBoxNode(QPainter &painter, const QRectF &rect, const LumtraVisualBoxNode &node) const;
    void paintLineNode(QPainter &painter, const QRectF &rect, const LumtraVisualLineNode &node) const;
    void paintBackgroundNode(QPainter &painter, const QRectF &rect, const LumtraVisualBackgroundNode &node) const;

    void paintTextShapeNode(QPainter &painter, const QRectF &rect, const LumtraVisualTextShapeNode &node) const;
    double resolveTextShapeCenterX(qint64 index, const LumtraVisualTextShapeItem &item, double s) const;
    double resolveTextShapeCenterY(const ChartBounds &bounds, qint64 index, const LumtraVisualTextShapeItem &item,
                                   const QRectF &rect, double ratio, double valueY, double s) const;
    static int resolveInlineTextDirection(const LumtraVisualTextShapeItem &item);
    void paintShape(QPainter &painter, const LumtraVisualTextShapeItem &item, QPointF centre, double s,
                    int direction) const;

    Frame m_f;
    const LumtraVisualStyle &m_style;
    ChartTextPainter &m_text;
};
