#pragma once

#include "chart/src/core/lumtra_chart_time_zone.h"

#include <QDateTime>
#include <QString>

// Units of the time-axis tick steps, shortest first.
enum class LumtraTimeAxisUnit { minute, hour, day, week, month, year };

// Nominal length of one unit, used for step arithmetic (a month counts 30
// days, a year 365).
constexpr qint64 nominalLengthMs(LumtraTimeAxisUnit unit)
{
    switch (unit) {
    case LumtraTimeAxisUnit::minute:
        return 60'000;
    case LumtraTimeAxisUnit::hour:
        return 3'600'000;
    case LumtraTimeAxisUnit::day:
        return 86'400'000;
    case LumtraTimeAxisUnit::week:
        return 604'800'000;
    case LumtraTimeAxisUnit::month:
        return 2'592'000'000;
    case LumtraTimeAxisUnit::year:
        return 31'536'000'000;
    }
    return 60'000;
}

// "LumtraTimeAxisUnit.minute" and so on.
inline QString toString(LumtraTimeAxisUnit unit)
{
    switch (unit) {
    case LumtraTimeAxisUnit::minute:
        return QStringLiteral("LumtraTimeAxisUnit.minute");
    case LumtraTimeAxisUnit::hour:
        return QStringLiteral("LumtraTimeAxisUnit.hour");
    case LumtraTimeAxisUnit::day:
        return QStringLiteral("LumtraTimeAxisUnit.day");
    case LumtraTimeAxisUnit::week:
        return QStringLiteral("LumtraTimeAxisUnit.week");
    case LumtraTimeAxisUnit::month:
        return QStringLiteral("LumtraTimeAxisUnit.month");
    case LumtraTimeAxisUnit::year:
        return QStringLiteral("LumtraTimeAxisUnit.year");
    }
    return {};
}

// What a time-label hook of the chart style is given: the instant of an axis
// tick (or of the crosshair), the candle interval, the unit of the tick step,
// whether the tick lies on a larger boundary, and the zone the tick was laid
// out in.
class LumtraTimeLabelContext {
public:
    LumtraTimeLabelContext(qint64 timestamp, qint64 intervalMs, LumtraTimeAxisUnit unit, bool isMajor,
                           LumtraChartTimeZone timeZone = LumtraChartTimeZone::local())
        : m_timestamp(timestamp),
          m_intervalMs(intervalMs),
          m_unit(unit),
          m_isMajor(isMajor),
          m_timeZone(std::move(timeZone))
    {
    }

    qint64 timestamp() const { return m_timestamp; }
    qint64 intervalMs() const { return m_intervalMs; }
    LumtraTimeAxisUnit unit() const { return m_unit; }
    bool isMajor() const { return m_isMajor; }
    const LumtraChartTimeZone &timeZone() const { return m_timeZone; }

    // The instant as a calendar date-time in the context's zone.
    QDateTime dateTime() const { return LumtraChartTimeZoneSupport::resolveDateTime(m_timestamp, m_timeZone); }

private:
    qint64 m_timestamp;
    qint64 m_intervalMs;
    LumtraTimeAxisUnit m_unit;
    bool m_isMajor;
    LumtraChartTimeZone m_timeZone;
};
