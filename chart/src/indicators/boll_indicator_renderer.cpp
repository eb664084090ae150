#include "chart/src/indicators/boll_indicator_renderer.h"

#include <QPainter>
#include <QPolygonF>

BollRenderer::BollRenderer()
    : EnvelopeIndicatorRenderer(QStringLiteral("Bollinger Bands"), 0xFFFF5714, 0xFFFF5714, 0xFFFFEB3B, 1.0)
{
}

void BollRenderer::fillBands(CandleSpan bars, BandSeries &into) const
{
    IndicatorMath::bollinger(bars, period, stdMultiplier, into);
}

void BollRenderer::paintFill(QPainter &painter, const QList<QPointF> &upper, const QList<QPointF> &lower)
{
    QPolygonF polygon(upper);
    for (auto it = lower.crbegin(); it != lower.crend(); ++it)
        polygon.append(*it);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor::fromRgba(bandFillColor));
    painter.drawPolygon(polygon);
    painter.restore();
}
