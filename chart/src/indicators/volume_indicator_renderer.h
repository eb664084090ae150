#pragma once

#include "chart/src/indicators/cached_indicator_renderer.h"

using VolumeMAValue = IndicatorValueRow;

struct VolumeRendererColors {
    QRgb upColor = 0xFF34CE81;
    QRgb downColor = 0xFFE02D2D;
};

// Volume bars coloured by the candle's direction in a pane of their own,
// with simple averages of the volume over them.
class VolumeRenderer : public CachedIndicatorRenderer {
public:
    explicit VolumeRenderer(VolumeRendererColors colors = {});

    static QList<int> defaultMAPeriods() { return {7, 14}; }
    static QList<QRgb> defaultMAColors() { return {0xFFFF9800, 0xFF2196F3}; }

    QString className() const override { return QStringLiteral("VolumeRenderer"); }
    bool isVolumePane() const override { return true; }

    QRgb upColor;
    QRgb downColor;
    double barWidthRatio = 0.6;
    double topGapRatio = 0.15;
    double lineWidth = 1.0;
    bool longFilled = true;
    bool shortFilled = true;
    QList<int> maPeriods = defaultMAPeriods();

    const QList<QRgb> &maColors() const { return m_maColors; }
    // An empty list takes the defaults; colours repeat over the averages.
    void setMAColors(QList<QRgb> colors);

    const QList<IndicatorSeries> &series() const { return m_series; }
    QList<IndicatorValueRow> valuesAt(qint64 index, const KLineList &bars);
    static QString formatVolumeValue(double value);

    void draw(QPainter &painter, const QRectF &rect, std::span<const KLineEntity> visibleBars,
              const ChartBounds &bounds, qint64 startIndex, double barWidth, double scrollOffset) override;
    // The bars' tops and the averages' points; the look is the bars' colours.
    std::optional<IndicatorDrawnRows> drawnRows(const QRectF &rect, std::span<const KLineEntity> visibleBars,
                                                const ChartBounds &bounds, qint64 startIndex, qint64 first,
                                                qint64 last) override;
    QList<IndicatorBadgeValue> paneBadges(const KLineList &bars, qint64 index, bool visible,
                                          int pricePrecision) override;

protected:
    QList<double> cacheKey() const override;
    void computeSeries(CandleSpan bars) override;
    qsizetype tailLookback() const override { return longestPeriod(maPeriods); }
    QList<IndicatorSeries *> cachedSeries() override { return pointersTo(m_series); }

private:
    // Where a bar's top and an average's point lie against the visible bars' largest volume.
    double barTop(const QRectF &rect, double volume, double maxVolume) const;
    double averageRow(const QRectF &rect, double average, double maxVolume) const;

    QList<QRgb> m_maColors = defaultMAColors();
    QList<IndicatorSeries> m_series;
};
