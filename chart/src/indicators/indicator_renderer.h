#pragma once

#include "chart/src/core/chart_bounds.h"
#include "chart/src/core/chart_candles.h"
#include "chart/src/core/kline_entity.h"

#include <QList>
#include <QRectF>
#include <QRgb>
#include <QString>

#include <optional>
#include <span>

class QPainter;

// One indicator line: an entry per bar of the whole history; an absent entry
// means no value at that bar and breaks a drawn line there.
using IndicatorSeries = QList<std::optional<double>>;

// A header badge: the whole text (label and value) and an optional colour;
// without one the overlay uses its default header colour.
struct IndicatorBadgeValue {
    QString text;
    std::optional<QRgb> color;

    friend bool operator==(const IndicatorBadgeValue &, const IndicatorBadgeValue &) = default;
};

// The value under the crosshair, as text for the pane-edge label.
struct IndicatorCrosshairValue {
    QString text;
};

// One shown line at one bar, as the badge builders read it.
struct IndicatorValueRow {
    QString label;
    std::optional<double> value;
    QRgb color = 0;
};

// Where a pane indicator's draw() paints at some bars, in the pane's pixel
// rows: from its highest to its lowest point there (the points its lines
// pass through, the ends of its bars), and a key of what else its picture
// there depends on (the colour of a bar drawn from a baseline).
struct IndicatorDrawnRows {
    double top = 0;
    double bottom = 0;
    quint64 look = 0;
};

// How the painter asks a pane indicator for its value range.
enum class IndicatorRangeSource {
    visibleCandles, // computeBounds with the visible candles
    cachedSeries,   // boundsForRange with the start index and the visible count
};

// How the painter labels a pane indicator's value axis.
enum class IndicatorAxisDecimals {
    none,      // no value axis (main indicators; the volume pane labels volumes)
    price,     // the price axis's decimals
    two,       // 2 decimals
    fromRange, // decimals the painter derives from the range
};

// The base of every technical indicator: computes its series from the
// chart's candle list, caches them, reports value ranges, paints itself and
// produces header badges and crosshair labels. Main indicators paint over
// the price pane; pane indicators get a pane of their own.
//
// Frame order, as the chart painter drives it (all on the UI thread):
//  1. pane ranges: paneBounds() for every visible pane instance with a body;
//  2. main indicators: updateData() with the current full list, then draw()
//     into the price pane with the price range (no clip, no range widening);
//  3. pane indicators: canvas clipped to the pane, draw(), then the value
//     axis as axisDecimals() says;
//  4. crosshair: crosshairValue() for the pane under the crosshair.
// A renderer never keeps a candle list its owner may replace: updateData
// takes a shared copy (QList shares its data), and draw reads the cached
// series only while that copy holds exactly the visible candles, so a
// replaced or changed list is never painted from stale series.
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
    virtual IndicatorRangeSource rangeSource() const { return IndicatorRangeSource::visibleCandles; }
    virtual IndicatorAxisDecimals axisDecimals() const { return IndicatorAxisDecimals::none; }
    // Whether a new value of the newest candle changes only what draw()
    // paints at that candle and the one before it: true when each bar's
    // values come from the bars up to it. A live tick then repaints only
    // that column of the chart.
    virtual bool drawsEachBarFromItsPast() const { return false; }

    // Keeps a shared copy of the list and brings the cached series up to date.
    virtual void updateData(const KLineList &bars) { (void)bars; }
    // The same with the chart's shared candle list, whose owner tells what
    // changed since the last call (renderers with a series cache recompute
    // only the changed tail).
    virtual void updateCandles(const ChartCandlesPtr &candles)
    {
        if (candles)
            updateData(candles->bars());
    }
    // The next cache check recomputes even with unchanged data and parameters.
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
    // The pane range of one frame: hands over the full list, then asks the
    // range the way rangeSource() says. None leaves the pane at (1, 0).
    // With the shared list when the chart has one.
    std::optional<ChartBounds> paneBounds(const KLineList &bars, qint64 start, qint64 count,
                                          const ChartCandlesPtr &candles = nullptr);

    // The range of the values draw() paints at bars first..last of the
    // list it was last handed, the points its lines pass through there;
    // none when it does not know or paints nothing there. A live tick
    // repaints only that span of the newest candles' column.
    virtual std::optional<ChartBounds> drawnValueSpan(qint64 first, qint64 last)
    {
        (void)first, (void)last;
        return std::nullopt;
    }

    // For a pane indicator: the rows draw() given these arguments paints at
    // bars first..last of the list it was last handed; none when it does not
    // know. A live tick repaints only the rows between the newest candles'
    // old and new ones while their look stays.
    virtual std::optional<IndicatorDrawnRows> drawnRows(const QRectF &rect, std::span<const KLineEntity> visibleBars,
                                                        const ChartBounds &bounds, qint64 startIndex, qint64 first,
                                                        qint64 last)
    {
        (void)rect, (void)visibleBars, (void)bounds, (void)startIndex, (void)first, (void)last;
        return std::nullopt;
    }

    // Bar j of visibleBars is bar startIndex + j, centred at
    // rect.left + (startIndex + j - scrollOffset + 0.5) * barWidth.
    virtual void draw(QPainter &painter, const QRectF &rect, std::span<const KLineEntity> visibleBars,
                      const ChartBounds &bounds, qint64 startIndex, double barWidth, double scrollOffset) = 0;
    // Header badges at a bar; an empty list lets the overlay show the
    // instance's static badge text.
    virtual QList<IndicatorBadgeValue> mainBadges(const KLineList &bars, qint64 index, bool visible, int pricePrecision)
    {
        (void)bars, (void)index, (void)visible, (void)pricePrecision;
        return {};
    }
    virtual QList<IndicatorBadgeValue> paneBadges(const KLineList &bars, qint64 index, bool visible, int pricePrecision)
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
        : m_isMain(isMain), m_paneHeight(paneHeight), m_shortName(std::move(shortName)), m_fullName(std::move(fullName))
    {
    }

private:
    bool m_isMain;
    double m_paneHeight;
    std::optional<QString> m_shortName;
    std::optional<QString> m_fullName;
};
