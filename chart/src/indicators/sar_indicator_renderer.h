#pragma once

#include "chart/src/indicators/cached_indicator_renderer.h"

// Wilder's parabolic stop-and-reverse, one dot per bar.
class SARRenderer : public CachedIndicatorRenderer {
public:
    SARRenderer();

    QString className() const override { return QStringLiteral("SARRenderer"); }

    double step = 0.02;
    double maxStep = 0.2;
    QRgb color = 0xFFFF9800;
    double dotRadius = 2.5;

    const IndicatorSeries &values() const { return m_values; }
    IndicatorSeries computeSarValues(CandleSpan bars) const;
    // The value at the bar rounded to the close's decimals, or none.
    std::optional<double> valueAt(qint64 index, const KLineList &bars);

    std::optional<ChartBounds> computeBounds(std::span<const KLineEntity> visibleBars) override;
    void draw(QPainter &painter, const QRectF &rect, std::span<const KLineEntity> visibleBars,
              const ChartBounds &bounds, qint64 startIndex, double barWidth, double scrollOffset) override;
    QList<IndicatorBadgeValue> mainBadges(const KLineList &bars, qint64 index, bool visible,
                                          int pricePrecision) override;

protected:
    QList<double> cacheKey() const override { return {step, maxStep}; }
    void computeSeries(CandleSpan bars) override { continueSeries(bars, 0); }
    bool continueSeries(CandleSpan bars, qsizetype first) override
    {
        if (first > 0 && m_run.after != first - 1)
            return false;
        m_run = IndicatorMath::continueParabolicSar(bars, step, maxStep, first, m_run, m_values);
        return true;
    }

private:
    IndicatorSeries m_values;
    SarRun m_run; // after the last bar but one
};
