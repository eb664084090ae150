#include "chart/src/renderer/trade_line_painter.h"

#include "chart/src/core/chart_coordinate_mapper.h"
#include "chart/src/renderer/dashed_line.h"

#include <QHash>
#include <QPainter>

#include <cmath>

TradeLinePainter::TradeLinePainter(const QList<LumtraTradeLinePtr> &tradeLines, const TradeLineDrag &drag)
    : m_tradeLines(tradeLines), m_drag(drag)
{
}

QList<TradeLinePaintState> TradeLinePainter::activeTradeLines() const
{
    QList<TradeLinePaintState> entries;
    const bool dragging = m_drag.active();
    for (qsizetype i = 0; i < m_tradeLines.size(); ++i) {
        const LumtraTradeLinePtr &line = m_tradeLines.at(i);
        if (!line)
            continue;
        if (!dragging || i != *m_drag.index) {
            entries.append({line, 1.0, false, false});
            continue;
        }
        entries.append({m_drag.origin, 1.0, true, false});
        entries.append({line->copyWith(*m_drag.previewPrice), 1.0, false, true});
    }
    entries.removeIf(
        [](const TradeLinePaintState &entry) { return !entry.line->visible() || !std::isfinite(entry.line->price()); });
    return entries;
}

void TradeLinePainter::drawTradeLines(QPainter &painter, const QRectF &rect, const ChartCoordinateMapper &mapper) const
{
    const QList<TradeLinePaintState> entries = activeTradeLines();
    const QRectF &main = mapper.mainRect();
    if (entries.isEmpty() || !(main.height() > 0))
        return;
    const ChartBounds bounds = mapper.getVisiblePriceBounds();
    double range = bounds.max - bounds.min;
    if (range == 0)
        range = 1e-9;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    for (const TradeLinePaintState &entry : entries) {
        const LumtraTradeLine &line = *entry.line;
        const double y = main.top() + (bounds.max - line.price()) / range * main.height();
        if (y < main.top() || y > main.bottom())
            continue;
        const double opacity = std::isnan(line.opacity()) ? 1.0 : std::clamp(line.opacity(), 0.0, 1.0);
        const int alpha = std::clamp(int(std::lround(qAlpha(line.color()) * opacity)), 0, 255);
        QColor color = QColor::fromRgba(line.color());
        color.setAlpha(alpha);
        const QPen pen(color, 1.0, Qt::SolidLine, Qt::FlatCap);
        const QPointF from(rect.left(), y);
        const QPointF to(rect.right(), y);
        switch (line.strokeStyle()) {
        case LumtraTradeLineStrokeStyle::solid:
            painter.setPen(pen);
            painter.drawLine(from, to);
            break;
        case LumtraTradeLineStrokeStyle::dashed:
            DashedLine::draw(painter, from, to, pen, 6, 4);
            break;
        case LumtraTradeLineStrokeStyle::dotted:
            DashedLine::draw(painter, from, to, pen, 1.4, 4);
            break;
        }
    }
    painter.restore();
}

size_t TradeLinePainter::computeTradeLineSignature() const
{
    size_t signature = 0;
    for (const TradeLinePaintState &entry : activeTradeLines()) {
        const LumtraTradeLine &line = *entry.line;
        const size_t entryHash = qHashMulti(0, line.price(), int(line.type()), line.label(), line.color(),
                                            line.strokeWidth(), int(line.strokeStyle()), line.draggable(),
                                            line.visible(), line.opacity(), entry.opacityFactor, entry.isOrigin,
                                            entry.isPreview);
        signature = qHashMulti(signature, entryHash);
    }
    return signature;
}
