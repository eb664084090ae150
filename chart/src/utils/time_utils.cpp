#include "chart/src/utils/time_utils.h"

#include "chart/src/core/lumtra_time_label_context.h"
#include "chart/src/localization/lumtra_chart_localizations.h"

#include <QTimeZone>

#include <algorithm>
#include <cmath>

namespace {

constexpr qint64 kDefaultIntervalMs = 60'000;
constexpr qint64 kYearlyTicksSpanMs = 77'760'000'000;  // 900 days
constexpr qint64 kMonthlyTicksSpanMs = 25'920'000'000; // 300 days
constexpr qint64 kMonthIntervalMs = 2'419'200'000;     // 28 days
constexpr qint64 kDayIntervalMs = 86'400'000;
const QDate kEpochDate(1970, 1, 1);
const QDate kFirstEpochMonday(1969, 12, 29);

// Remainder that is never negative.
qint64 floorMod(qint64 value, qint64 divisor)
{
    const qint64 remainder = value % divisor;
    return remainder < 0 ? remainder + divisor : remainder;
}

QString yearText(const QDateTime &t)
{
    return QString::number(t.date().year());
}

QString dateText(const QDateTime &t)
{
    return yearText(t) + u'-' + TimeUtils::twoDigits(t.date().month()) + u'-' + TimeUtils::twoDigits(t.date().day());
}

QString hourMinuteText(const QDateTime &t)
{
    return TimeUtils::twoDigits(t.time().hour()) + u':' + TimeUtils::twoDigits(t.time().minute());
}

} // namespace

const QList<LumtraTimeAxisTickSpec> &LumtraTimeAxisTickSpec::ladder()
{
    using Unit = LumtraTimeAxisUnit;
    static const QList<LumtraTimeAxisTickSpec> specs = {
        {Unit::minute, 1},  {Unit::minute, 2},  {Unit::minute, 3}, {Unit::minute, 5}, {Unit::minute, 10},
        {Unit::minute, 15}, {Unit::minute, 30}, {Unit::hour, 1},   {Unit::hour, 2},   {Unit::hour, 4},
        {Unit::hour, 6},    {Unit::hour, 12},   {Unit::day, 1},    {Unit::day, 2},    {Unit::day, 3},
        {Unit::week, 1},    {Unit::week, 2},    {Unit::month, 1},  {Unit::month, 3},  {Unit::month, 6},
        {Unit::year, 1},
    };
    return specs;
}

qint64 TimeUtils::resolveCandleIntervalMs(const KLineList &candles)
{
    if (candles.size() < 2)
        return kDefaultIntervalMs;
    const qint64 a = candles.at(0).timestamp;
    const qint64 b = candles.at(1).timestamp;
    const quint64 distance = a > b ? quint64(a) - quint64(b) : quint64(b) - quint64(a);
    if (distance == 0 || distance > quint64(std::numeric_limits<qint64>::max()))
        return kDefaultIntervalMs;
    return qint64(distance);
}

qint64 TimeUtils::timestampForIndex(const KLineList &candles, qint64 index, qint64 intervalMs)
{
    if (index < candles.size())
        return candles.at(index).timestamp;
    if (candles.isEmpty())
        return QDateTime::currentMSecsSinceEpoch();
    return saturatedStep(candles.last().timestamp, intervalMs, index - candles.size() + 1);
}

qint64 TimeUtils::saturatedStep(qint64 base, qint64 intervalMs, qint64 steps)
{
    constexpr qint64 kMin = std::numeric_limits<qint64>::min();
    constexpr qint64 kMax = std::numeric_limits<qint64>::max();
    qint64 offset = 0;
    if (__builtin_mul_overflow(intervalMs, steps, &offset))
        return (intervalMs < 0) != (steps < 0) ? kMin : kMax;
    qint64 result = 0;
    if (__builtin_add_overflow(base, offset, &result))
        return offset < 0 ? kMin : kMax;
    return result;
}

LumtraTimeAxisTickSpec TimeUtils::resolveTimeTickSpec(qint64 intervalMs, qint64 visibleSpanMs, double barWidth)
{
    const qint64 interval = std::max<qint64>(intervalMs, 1);
    const qint64 span = std::max(intervalMs, visibleSpanMs);
    const QList<LumtraTimeAxisTickSpec> &specs = LumtraTimeAxisTickSpec::ladder();
    LumtraTimeAxisTickSpec taken = specs.last();
    for (const LumtraTimeAxisTickSpec &tickSpec : specs) {
        const qint64 length = tickSpec.lengthMs();
        const double barsPerTick = std::max(1.0, std::round(double(length) / double(interval)));
        if (barsPerTick * barWidth >= kMinTickSpacingPx || length >= span) {
            taken = tickSpec;
            break;
        }
    }
    if (span >= kYearlyTicksSpanMs && taken.unit != LumtraTimeAxisUnit::year)
        return {LumtraTimeAxisUnit::year, 1};
    if (span >= kMonthlyTicksSpanMs && taken.unit < LumtraTimeAxisUnit::month)
        return {LumtraTimeAxisUnit::month, 1};
    return taken;
}

QDateTime TimeUtils::rebuildDateTimeLike(const QDateTime &t, int year, int month, int day, int hour, int minute)
{
    // Out-of-range components roll over: month 13 is January of the next year.
    const QDate date = QDate(year, 1, 1).addMonths(month - 1).addDays(day - 1);
    const QTime time = QTime(0, 0).addSecs(hour * 3600 + minute * 60);
    QDateTime result;
    switch (t.timeSpec()) {
    case Qt::TimeZone:
        result = QDateTime(date, time, t.timeZone());
        break;
    case Qt::UTC:
        result = QDateTime(date, time, Qt::UTC);
        break;
    case Qt::OffsetFromUTC:
        result = QDateTime(date, time, Qt::OffsetFromUTC, t.offsetFromUtc());
        break;
    case Qt::LocalTime:
        result = QDateTime(date, time, Qt::LocalTime);
        break;
    }
    // A wall-clock time skipped by a daylight-saving change: the next hour.
    if (!result.isValid())
        result = rebuildDateTimeLike(t, year, month, day, hour + 1, minute);
    return result;
}

QDateTime TimeUtils::startOfWeek(const QDateTime &t)
{
    const QDate monday = t.date().addDays(1 - t.date().dayOfWeek());
    return rebuildDateTimeLike(t, monday.year(), monday.month(), monday.day());
}

QDateTime TimeUtils::alignToTick(const QDateTime &t, const LumtraTimeAxisTickSpec &tickSpec)
{
    const qint64 step = std::max(tickSpec.step, 1);
    const QDate date = t.date();
    const QTime time = t.time();
    switch (tickSpec.unit) {
    case LumtraTimeAxisUnit::minute:
        return rebuildDateTimeLike(t, date.year(), date.month(), date.day(), time.hour(),
                                   int(time.minute() - floorMod(time.minute(), step)));
    case LumtraTimeAxisUnit::hour:
        return rebuildDateTimeLike(t, date.year(), date.month(), date.day(),
                                   int(time.hour() - floorMod(time.hour(), step)));
    case LumtraTimeAxisUnit::day: {
        const qint64 days = kEpochDate.daysTo(date);
        const QDate aligned = kEpochDate.addDays(days - floorMod(days, step));
        return rebuildDateTimeLike(t, aligned.year(), aligned.month(), aligned.day());
    }
    case LumtraTimeAxisUnit::week: {
        const qint64 weeks = kFirstEpochMonday.daysTo(startOfWeek(t).date()) / 7;
        const QDate aligned = kFirstEpochMonday.addDays(7 * (weeks - floorMod(weeks, step)));
        return rebuildDateTimeLike(t, aligned.year(), aligned.month(), aligned.day());
    }
    case LumtraTimeAxisUnit::month:
        return rebuildDateTimeLike(t, date.year(), int(step * ((date.month() - 1) / step) + 1), 1);
    case LumtraTimeAxisUnit::year:
        return rebuildDateTimeLike(t, int(date.year() - floorMod(date.year() - 1970, step)), 1, 1);
    }
    return t;
}

QDateTime TimeUtils::advanceTick(const QDateTime &t, const LumtraTimeAxisTickSpec &tickSpec)
{
    const int step = std::max(tickSpec.step, 1);
    const QDate date = t.date();
    switch (tickSpec.unit) {
    case LumtraTimeAxisUnit::minute:
        return t.addSecs(qint64(step) * 60);
    case LumtraTimeAxisUnit::hour:
        return t.addSecs(qint64(step) * 3600);
    case LumtraTimeAxisUnit::day:
        return rebuildDateTimeLike(t, date.year(), date.month(), date.day() + step);
    case LumtraTimeAxisUnit::week:
        return rebuildDateTimeLike(t, date.year(), date.month(), date.day() + 7 * step);
    case LumtraTimeAxisUnit::month:
        return rebuildDateTimeLike(t, date.year(), date.month() + step, 1);
    case LumtraTimeAxisUnit::year:
        return rebuildDateTimeLike(t, date.year() + step, 1, 1);
    }
    return t;
}

bool TimeUtils::isMajorTick(const QDateTime &t, const LumtraTimeAxisTickSpec &tickSpec)
{
    switch (tickSpec.unit) {
    case LumtraTimeAxisUnit::minute:
    case LumtraTimeAxisUnit::hour:
        return t.time().hour() == 0 && t.time().minute() == 0;
    case LumtraTimeAxisUnit::day:
        return t.date().day() == 1;
    case LumtraTimeAxisUnit::week:
        return t.date().day() <= 7;
    case LumtraTimeAxisUnit::month:
        return t.date().month() == 1;
    case LumtraTimeAxisUnit::year:
        return true;
    }
    return false;
}

QString TimeUtils::defaultAxisLabel(const LumtraTimeLabelContext &context,
                                    const LumtraChartLocalizations &localizations)
{
    const QDateTime d = context.dateTime();
    const int month = d.date().month();
    const bool major = context.isMajor();
    switch (context.unit()) {
    case LumtraTimeAxisUnit::minute:
    case LumtraTimeAxisUnit::hour:
        if (!major)
            return hourMinuteText(d);
        if (month == 1 && d.date().day() == 1)
            return dateText(d);
        return twoDigits(month) + u'-' + twoDigits(d.date().day());
    case LumtraTimeAxisUnit::day:
        if (!major)
            return twoDigits(d.date().day());
        return month == 1 ? yearText(d) : monthShortName(month, localizations);
    case LumtraTimeAxisUnit::week:
        if (!major)
            return QString::number(month) + u'/' + QString::number(d.date().day());
        return month == 1 ? yearText(d) : monthShortName(month, localizations);
    case LumtraTimeAxisUnit::month:
        return major ? yearText(d) : monthShortName(month, localizations);
    case LumtraTimeAxisUnit::year:
        return yearText(d);
    }
    return yearText(d);
}

QString TimeUtils::defaultCrosshairLabel(qint64 timestampMs, qint64 intervalMs)
{
    const QDateTime t = QDateTime::fromMSecsSinceEpoch(timestampMs, Qt::LocalTime);
    if (intervalMs >= kMonthIntervalMs)
        return yearText(t) + u'-' + twoDigits(t.date().month());
    if (intervalMs >= kDayIntervalMs)
        return dateText(t);
    if (intervalMs >= kDefaultIntervalMs)
        return dateText(t) + u' ' + hourMinuteText(t);
    return dateText(t) + u' ' + hourMinuteText(t) + u':' + twoDigits(t.time().second());
}

QString TimeUtils::monthShortName(int month, const LumtraChartLocalizations &localizations)
{
    const QStringList names = localizations.monthShortNames();
    const int index = std::clamp(month, 1, 12) - 1;
    return index < names.size() ? names.at(index) : QString();
}

QString TimeUtils::twoDigits(int value)
{
    return value >= 0 && value < 10 ? QStringLiteral("0") + QString::number(value) : QString::number(value);
}

QString defaultTimeFormatter(qint64 timestampMs)
{
    const QDateTime t = QDateTime::fromMSecsSinceEpoch(timestampMs, Qt::LocalTime);
    return hourMinuteText(t);
}
