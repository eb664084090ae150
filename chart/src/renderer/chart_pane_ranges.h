#pragma once

#include "chart/src/core/chart_bounds.h"
#include "chart/src/core/chart_candles.h"

#include <QList>

#include <memory>
#include <optional>

class IndicatorRenderer;

// The indicator panes' value ranges one chart last drew with. While only
// its newest candle changes (a live tick), a pane keeps its range as long as
// its values stay inside it and grows it when one leaves it: the pane's
// curves and axis labels then stay where they were, and a tick repaints
// only the newest candle's column instead of every pane whose exact range
// moved by a hair. Anything else (another visible range, another candle
// list or history, a new candle, other pane indicators) starts again from
// the exact ranges. Shared by a chart's two layers: the content layer keeps
// what it drew, the crosshair layer reads it.
class ChartPaneRanges {
public:
    // What the ranges were worked out for.
    struct Frame {
        ChartCandlesPtr candles;
        qint64 start = 0;
        qint64 end = 0;
        QList<const IndicatorRenderer *> panes; // none for a pane without an indicator
    };

    // The ranges to draw `frame` with: the exact ones, each widened to the
    // range kept for its pane while the frame differs from the kept one
    // only in its newest candle.
    QList<std::optional<ChartBounds>> held(const Frame &frame, const QList<std::optional<ChartBounds>> &exact) const;
    // The ranges a content frame drew with.
    void keep(const Frame &frame, const QList<std::optional<ChartBounds>> &drawn);
    // The panes draw differently now (parameters, visibility, scene): the
    // next frame starts from the exact ranges.
    void forget();

private:
    bool sameButTheNewest(const Frame &frame) const;

    std::weak_ptr<const ChartCandles> m_candles;
    quint64 m_revision = 0;
    qsizetype m_barCount = 0;
    qint64 m_start = 0;
    qint64 m_end = 0;
    QList<const IndicatorRenderer *> m_panes;
    QList<std::optional<ChartBounds>> m_ranges;
    bool m_kept = false;
};

using ChartPaneRangesPtr = std::shared_ptr<ChartPaneRanges>;
