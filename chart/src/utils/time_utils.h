#pragma once

#include "chart/src/core/kline_entity.h"
#include "chart/src/utils/lumtra_time_axis_tick_spec.h"

#include <QDateTime>
#include <QString>

class LumtraChartLocalizations;
class LumtraTimeLabelContext;

// Calendar rules of the time axis: the tick step for a zoom level, tick
// alignment and stepping, major ticks and the default labels. Date-times
// stay in the zone they come in (local, UTC or an IANA zone).
class TimeUtils {
public:
    // The spacing of the first two candles; 60,000 without two distinct ones.
    static qint64 resolveCandleIntervalMs(const KLineList &candles);
    // The candle's time, extrapolated on the interval grid past the last one
    // (the current time when there are no candles).
    static qint64 timestampForIndex(const KLineList &candles, qint64 index, qint64 intervalMs);
    // base + intervalMs * steps, held at the ends of the qint64 range instead
    // of overflowing (candle times can be anything a feed or file sends).
    static qint64 saturatedStep(qint64 base, qint64 intervalMs, qint64 steps);
    // The first ladder step whose ticks stand at least 72 px apart or whose
    // one tick covers the visible span; coarser for spans of 300 and 900 days.
    static LumtraTimeAxisTickSpec resolveTimeTickSpec(qint64 intervalMs, qint64 visibleSpanMs, double barWidth);
    // The tick at or before t.
    static QDateTime alignToTick(const QDateTime &t, const LumtraTimeAxisTickSpec &tickSpec);
    static QDateTime advanceTick(const QDateTime &t, const LumtraTimeAxisTickSpec &tickSpec);
    // A new day, month or year: the axis draws it bold.
    static bool isMajorTick(const QDateTime &t, const LumtraTimeAxisTickSpec &tickSpec);
    static QString defaultAxisLabel(const LumtraTimeLabelContext &context,
                                    const LumtraChartLocalizations &localizations);
    // yyyy-MM, yyyy-MM-dd, yyyy-MM-dd HH:mm or with seconds, by interval, in local time.
    static QString defaultCrosshairLabel(qint64 timestampMs, qint64 intervalMs);
    // Month 1 to 12 (clamped) in the table's short form.
    static QString monthShortName(int month, const LumtraChartLocalizations &localizations);
    static QString twoDigits(int value);

    static constexpr qint64 kMinTickSpacingPx = 72;

private:
    static QDateTime startOfWeek(const QDateTime &t);
    static QDateTime rebuildDateTimeLike(const QDateTime &t, int year, int month, int day, int hour = 0,
                                         int minute = 0);
};

// The style's default time formatter: the local wall-clock time as HH:mm.
QString defaultTimeFormatter(qint64 timestampMs);
