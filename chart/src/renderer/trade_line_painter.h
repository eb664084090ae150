#pragma once

#include "chart/src/core/lumtra_trade_line.h"

#include <QList>
#include <QRectF>

#include <optional>

class ChartCoordinateMapper;
class QPainter;

// One trade line as the painter draws it: the dragged line appears twice,
// at its price before the drag (origin) and at the pointer's price (preview).
struct TradeLinePaintState {
    LumtraTradeLinePtr line;
    double opacityFactor = 1.0;
    bool isOrigin = false;
    bool isPreview = false;
};

// A drag in progress: counts only when all three are given.
struct TradeLineDrag {
    std::optional<int> index;
    LumtraTradeLinePtr origin;
    std::optional<double> previewPrice;

    bool active() const { return index && origin && previewPrice; }
};

// The painter's trade-line pass: which lines are drawn, their colour and
// opacity, solid and dashed strokes, and the signature that decides
// repaints. Labels are the chart view's overlay, not drawn here.
class TradeLinePainter {
public:
    TradeLinePainter(const QList<LumtraTradeLinePtr> &tradeLines, const TradeLineDrag &drag);

    QList<TradeLinePaintState> activeTradeLines() const;
    void drawTradeLines(QPainter &painter, const QRectF &rect, const ChartCoordinateMapper &mapper) const;
    size_t computeTradeLineSignature() const;

private:
    const QList<LumtraTradeLinePtr> &m_tradeLines;
    const TradeLineDrag &m_drag;
};
