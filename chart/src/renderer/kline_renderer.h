#pragma once

#include "chart/src/core/chart_bounds.h"
#include "chart/src/core/kline_entity.h"
#include "chart/src/visuals/lumtra_visual_bar_style.h"

#include <QPen>
#include <QRectF>
#include <QRegion>
#include <QRgb>

#include <functional>
#include <optional>
#include <span>

class LumtraChartController;
class LumtraChartStyle;
class QPainter;

// The scene's colour override for bar (absolute index, bar), or none.
using BarStyleResolver = std::function<std::optional<LumtraVisualBarStyle>(qint64 index, const KLineEntity &bar)>;

// The body, wick and border colours of one candle-shaped bar.
struct BarColors {
    QRgb body = 0;
    QRgb wick = 0;
    QRgb border = 0;
    bool hasOverrideBorder = false;
};

// The base of the main-series renderers: one object per draw of the main
// pane. The candle-shaped renderers reuse the painter's shared pen for every
// bar; the line-shaped ones make their own pens for the one call.
class KLineRenderer {
public:
    KLineRenderer(QPen &paint, const LumtraChartStyle &style, const LumtraChartController &controller,
                  double chartWidth, BarStyleResolver barStyleResolver = {});
    virtual ~KLineRenderer() = default;

    // Draws the series into rect (the canvas is clipped to it). May throw:
    // the painter catches and reports it.
    virtual void drawKLine(QPainter &painter, const QRectF &rect, std::span<const KLineEntity> visibleBars,
                           const ChartBounds &bounds, qint64 startIndex) = 0;

    // Open <= close; a NaN open or close is down.
    static bool isUp(const KLineEntity &bar) { return bar.open <= bar.close; }

protected:
    double barCenterX(qint64 startIndex, qsizetype i) const;
    double barWidth() const;
    // Direct mapping: a price outside the bounds maps outside the rect.
    static double directY(const QRectF &rect, const ChartBounds &bounds, double price);
    // Guarded mapping: non-finite results go to the rect's centre, and the
    // result is held inside the rect.
    static double priceToY(const QRectF &rect, const ChartBounds &bounds, double price);
    BarColors resolveColors(qint64 index, const KLineEntity &bar) const;
    // x moved to the middle of the device pixel it falls in, so 1-px
    // verticals stay crisp at any device scale.
    static double crispX(const QPainter &painter, double x);
    static std::optional<QRegion> clipOf(const QPainter &painter);
    bool missesClip(const QRegion &clip, const QRectF &rect, const ChartBounds &bounds, const KLineEntity &bar,
                    double x) const;

    // Calls paintBar(bar, colours, centre x, crisp centre x) for each bar
    // whose centre lies within the chart width (the candle-shaped renderers,
    // which draw a bar within half its width of its centre and between its
    // extreme prices). A bar whose box misses the painter's clip (a live
    // tick's repaint of some rows and columns) would paint nothing: skipped.
    template <typename PaintBar>
    void forEachBarInView(const QPainter &painter, const QRectF &rect, const ChartBounds &bounds,
                          std::span<const KLineEntity> visibleBars, qint64 startIndex, PaintBar paintBar) const
    {
        const std::optional<QRegion> clip = clipOf(painter);
        for (qsizetype i = 0; i < qsizetype(visibleBars.size()); ++i) {
            const double x = barCenterX(startIndex, i);
            if (x < 0 || x > m_chartWidth)
                continue;
            const KLineEntity &bar = visibleBars[i];
            if (clip && missesClip(*clip, rect, bounds, bar, x))
                continue;
            const BarColors colors = resolveColors(startIndex + i, bar);
            const double cx = crispX(painter, x);
            paintBar(bar, colors, x, cx);
        }
    }

    QPen &m_paint;
    const LumtraChartStyle &m_style;
    const LumtraChartController &m_controller;
    double m_chartWidth;
    BarStyleResolver m_barStyleResolver;
};
