#pragma once

#include <QHash>
#include <QPointer>
#include <QWidget>

class LumtraChartStyle;
class TradeLineInteraction;

// The labels of the trade lines over the chart, each a box in the line's
// colour with its type and price, a drag handle and a close handle, and
// while a line is dragged the dashed guide from its starting price to the
// preview price with the difference beside it. Geometry, texts and every
// state change come from TradeLineInteraction; the labels only forward the
// pointer. Each label is named "trade-line-label-<index>-preview" (the
// dragged line's ghost: "-origin"); the guide "trade-line-drag-guide-line"
// and "trade-line-drag-guide-text". It lets presses beside the labels
// through to the chart.
class TradeLineLabelOverlay : public QWidget {
    Q_OBJECT
public:
    TradeLineLabelOverlay(TradeLineInteraction &tradeLines, QWidget *parent);

    // Rebuilds the labels from the interaction's current state; hidden when
    // the main pane is (a maximised indicator pane).
    void sync(const LumtraChartStyle &style, bool mainPaneHidden);
    // Where the labels shown stand, in this layer's coordinates.
    QList<QRectF> labelRects() const;

private:
    TradeLineInteraction &m_tradeLines;
    QHash<QString, QPointer<QWidget>> m_labels;
    QPointer<QWidget> m_guideLine;
    QPointer<QWidget> m_guideText;
};
