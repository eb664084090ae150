#pragma once

#include "chart/src/indicators/envelope_indicator_renderer.h"

using BollValue = IndicatorValueRow;

// Bollinger bands: the close's simple average with bands at a multiple of
// its population standard deviation, and a translucent fill between them.
class BollRenderer : public EnvelopeIndicatorRenderer {
public:
    BollRenderer();

    QString className() const override { return QStringLiteral("BollRenderer"); }

    int period = 20; // below 1 computes as 20
    double stdMultiplier = 2.0;
    QRgb bandFillColor = 0x0CFF5814;

protected:
    void fillBands(CandleSpan bars, BandSeries &into) const override;
    QList<double> cacheKey() const override { return {double(period), stdMultiplier}; }
    qsizetype tailLookback() const override { return std::max(period, 20); } // below 1 computes as 20
    void paintFill(QPainter &painter, const QList<QPointF> &upper, const QList<QPointF> &lower) override;
    bool middleBeforeLower() const override { return true; }
};
