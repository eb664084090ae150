#pragma once

#include "chart/src/core/chart_bounds.h"
#include "chart/src/core/kline_entity.h"

#include <QList>
#include <QRectF>
#include <QRgb>
#include <QString>

#include <optional>
#include <span>

class QPainter;

// A header badge: the whole text (label and value) and an optional colour.
struct IndicatorBadgeValue {
    QString text;
    std::optional<QRgb> color;
};

// The value under the crosshair, as text for the pane-edge label.
struct IndicatorCrosshairValue {
    QString text;
};

// The base of every technical indicator: computes its series from the
// chart's candle list, caches them, reports value ranges, paints itself and
// produces header badges and crosshair labels. Main indicators paint over
// the price pane; pane indicators get a pane of their own.
class IndicatorRenderer {
public:
    virtual ~IndicatorRenderer() = default;

    bool isMain() const { return m_isMain; }
    // Initial body height of the indicator's pane; 0 for main indicators.
    double paneHeight() const { return m_paneHeight; }
    const std::optional<QString> &shortName() const { return m_shortName; }
    const std::optional<QString> &fullName() const { return m_fullName; }

    // The class name ("MARenderer"), from which instance names fall back.
    virtual QString className() const = 0;
    // The volume pane gets no vertical padding and labels the volume axis.
    virtual bool isVolumePane() const { return false; }

    // Stores the list (a reference, never a copy) and brings the cached
    // series up to date.
    virtual void updateData(const KLineList &bars) { (void)bars; }
    virtual void markDirty() {}
    virtual std::optional<ChartBounds> computeBounds(std::span<const KLineEntity> visibleBars)
    {
        (void)visibleBars;
        return std::nullopt;
    }
    // Range of the cached series over bars [start, start + count); answered
    // only by renderers that keep a series cache.
    virtual std::optional<ChartBounds> boundsForRange(qint64 start, qint64 count)
    {
        (void)start;
        (void)count;
        return std::nullopt;
    }
    // Bar j of visibleBars is bar startIndex + j, centred at
    // rect.left + (startIndex + j - scrollOffset + 0.5) * barWidth.
    virtual void draw(QPainter &painter, const QRectF &rect, std::span<const KLineEntity> visibleBars,
                      const ChartBounds &bounds, qint64 startIndex, double barWidth, double scrollOffset) = 0;
    virtual QList<IndicatorBadgeValue> mainBadges(const KLineList &bars, qint64 index, bool visible,
                                                  int pricePrecision)
    {
        (void)bars, (void)index, (void)visible, (void)pricePrecision;
        return {};
    }
    virtual QList<IndicatorBadgeValue> paneBadges(const KLineList &bars, qint64 index, bool visible,
                                                  int pricePrecision)
    {
        (void)bars, (void)index, (void)visible, (void)pricePrecision;
        return {};
    }
    virtual std::optional<IndicatorCrosshairValue> crosshairValue(int decimals, const ChartBounds &bounds,
                                                                  const QRectF &paneRect, double y)
    {
        (void)decimals, (void)bounds, (void)paneRect, (void)y;
        return std::nullopt;
    }

protected:
    IndicatorRenderer(bool isMain, double paneHeight, std::optional<QString> shortName = std::nullopt,
                      std::optional<QString> fullName = std::nullopt)
        : m_isMain(isMain), m_paneHeight(paneHeight), m_shortName(std::move(shortName)),
          m_fullName(std::move(fullName))
    {
    }

private:
    bool m_isMain;
    double m_paneHeight;
    std::optional<QString> m_shortName;
    std::optional<QString> m_fullName;
};
