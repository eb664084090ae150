#include "chart/src/indicators/boll_indicator_renderer.h"

#include "chart/src/utils/banded_paint.h"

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
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor::fromRgba(bandFillColor));
    BandedPaint::fillBand(painter, QPolygonF(upper), QPolygonF(lower));
    painter.restore();
}
