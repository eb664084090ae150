#pragma once

#include "chart/src/core/kline_entity.h"
#include "chart/src/indicators/indicator_renderer.h"
#include "tests/support/qt_printers.h"

#include <QPainter>
#include <QString>

#include <ostream>

// Candles with open times start, start + interval, ... and the given lows and highs.
inline KLineList makeBars(const QList<std::pair<double, double>> &lowHigh, qint64 start = 0, qint64 intervalMs = 60'000)
{
    KLineList bars;
    for (qsizetype i = 0; i < lowHigh.size(); ++i) {
        const auto [low, high] = lowHigh.at(i);
        bars.append({low, high, low, high, 1, start + i * intervalMs});
    }
    return bars;
}

inline KLineList makeBarsAt(const QList<qint64> &timestamps)
{
    KLineList bars;
    for (qint64 timestamp : timestamps)
        bars.append({1, 2, 0.5, 1.5, 10, timestamp});
    return bars;
}

// An indicator renderer that draws nothing.
class FakeIndicatorRenderer : public IndicatorRenderer {
public:
    FakeIndicatorRenderer(bool isMain, double paneHeight, bool volume = false,
                          std::optional<QString> shortName = std::nullopt)
        : IndicatorRenderer(isMain, paneHeight, std::move(shortName)), m_volume(volume)
    {
    }
    QString className() const override
    {
        return m_volume ? QStringLiteral("VolumeRenderer") : QStringLiteral("RSIRenderer");
    }
    bool isVolumePane() const override { return m_volume; }
    void draw(QPainter &, const QRectF &, std::span<const KLineEntity>, const ChartBounds &, qint64, double,
              double) override
    {
    }

private:
    bool m_volume;
};
