#include "core/format/time_format_utils.h"

#include "core/format/time_zone_utils.h"

#include <QDateTime>
#include <QRegularExpression>

#include <algorithm>
#include <array>

namespace {

using Support = LumtraChartTimeZoneSupport;

QString twoDigits(int value)
{
    return QString::number(value).rightJustified(2, QLatin1Char('0'));
}

QString monthShortName(int month)
{
    static const std::array<const char *, 12> names{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                    "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    return QString::fromLatin1(names[std::clamp(month, 1, 12) - 1]);
}

// "+08:00", "-03:30"; whole minutes, truncated toward zero.
QString formatTimeZoneOffset(std::chrono::seconds offset)
{
    const qint64 minutes = std::chrono::duration_cast<std::chrono::minutes>(offset).count();
    const qint64 absolute = minutes < 0 ? -minutes : minutes;
    return (minutes < 0 ? QStringLiteral("-") : QStringLiteral("+")) + twoDigits(int(absolute / 60)) + QLatin1Char(':')
           + twoDigits(int(absolute % 60));
}

// Years before 1 count astronomically (year 0 is 1 BC), as on the calendar
// the rest of the application uses.
QString formatYear(const QDate &date)
{
    int year = date.year();
    if (year < 0)
        ++year;
    const QString digits = QString::number(std::abs(year)).rightJustified(4, QLatin1Char('0'));
    return year < 0 ? QLatin1Char('-') + digits : digits;
}

enum class Token { year, monthName, month, day, hour24, hour12, minute, second, amPm, zoneName, zoneOffset };

// In order of precedence: "MMM" before "MM", "ZZZ" before "ZZ".
constexpr std::array<std::pair<QLatin1String, Token>, 11> tokens{{
    {QLatin1String("yyyy"), Token::year},
    {QLatin1String("MMM"), Token::monthName},
    {QLatin1String("MM"), Token::month},
    {QLatin1String("dd"), Token::day},
    {QLatin1String("HH"), Token::hour24},
    {QLatin1String("hh"), Token::hour12},
    {QLatin1String("mm"), Token::minute},
    {QLatin1String("ss"), Token::second},
    {QLatin1String("a"), Token::amPm},
    {QLatin1String("ZZZ"), Token::zoneName},
    {QLatin1String("ZZ"), Token::zoneOffset},
}};

struct FormatInput {
    QDate date;
    QTime time;
    QString abbreviation;
    std::chrono::seconds offset;
};

QString tokenText(Token token, const FormatInput &in)
{
    const int hour = in.time.hour();
    switch (token) {
    case Token::year:
        return formatYear(in.date);
    case Token::monthName:
        return monthShortName(in.date.month());
    case Token::month:
        return twoDigits(in.date.month());
    case Token::day:
        return twoDigits(in.date.day());
    case Token::hour24:
        return twoDigits(hour);
    case Token::hour12:
        return twoDigits(hour % 12 == 0 ? 12 : hour % 12);
    case Token::minute:
        return twoDigits(in.time.minute());
    case Token::second:
        return twoDigits(in.time.second());
    case Token::amPm:
        return hour < 12 ? QStringLiteral("AM") : QStringLiteral("PM");
    case Token::zoneName:
        return in.abbreviation;
    case Token::zoneOffset:
        return formatTimeZoneOffset(in.offset);
    }
    return {};
}

// One left-to-right pass: at each position the first token that starts there
// is replaced, and the text it produced is never scanned again, so the "a" of
// "Jan" stays.
QString formatPattern(const FormatInput &input, const QString &pattern)
{
    QString result;
    result.reserve(pattern.size() + 8);
    qsizetype position = 0;
    while (position < pattern.size()) {
        const QStringView rest = QStringView(pattern).mid(position);
        const auto match = std::find_if(tokens.begin(), tokens.end(),
                                        [&rest](const auto &entry) { return rest.startsWith(entry.first); });
        if (match == tokens.end()) {
            result += pattern.at(position++);
            continue;
        }
        result += tokenText(match->second, input);
        position += match->first.size();
    }
    return result;
}

const AppTimeFormatOption &optionOf(const QString &timeFormatId)
{
    const QString id = AppTimeFormatUtils::normalizeTimeFormatId(timeFormatId);
    const auto &options = AppTimeFormatUtils::options();
    for (const AppTimeFormatOption &option : options) {
        if (option.id == id)
            return option;
    }
    return options.first();
}

} // namespace

const QList<AppTimeFormatOption> &AppTimeFormatUtils::options()
{
    static const QList<AppTimeFormatOption> list{
        {QStringLiteral("yyyy_mm_dd"), QStringLiteral("YYYY-MM-DD"), QStringLiteral("yyyy-MM-dd")},
        {QStringLiteral("mm_dd_yyyy"), QStringLiteral("MM/DD/YYYY"), QStringLiteral("MM/dd/yyyy")},
        {QStringLiteral("dd_mm_yyyy"), QStringLiteral("DD/MM/YYYY"), QStringLiteral("dd/MM/yyyy")},
        {QStringLiteral("english_date"), QStringLiteral("MMM DD, YYYY"), QStringLiteral("MMM dd, yyyy")},
    };
    return list;
}

QString AppTimeFormatUtils::normalizeTimeFormatId(const std::optional<QString> &id)
{
    const QString trimmed = id.value_or(QString()).trimmed();
    for (const AppTimeFormatOption &option : options()) {
        if (option.id == trimmed)
            return option.id;
    }
    return defaultTimeFormatId;
}

QString AppTimeFormatUtils::resolvePattern(const QString &basePattern, const QString &timeFormatId)
{
    const QString datePattern = optionOf(timeFormatId).datePattern;
    const bool hasDate = basePattern.contains(QLatin1Char('y')) || basePattern.contains(QLatin1Char('M'))
                         || basePattern.contains(QLatin1Char('d'));
    const bool twelveHour = basePattern.contains(QLatin1String("hh"));
    const bool hasHours = twelveHour || basePattern.contains(QLatin1String("HH"));
    const bool hasMinutes = basePattern.contains(QLatin1String("mm"));
    const bool hasSeconds = basePattern.contains(QLatin1String("ss"));
    const bool hasTime = hasHours || hasMinutes || hasSeconds;

    if (!hasDate && hasTime)
        return basePattern;
    if (!hasTime)
        return datePattern;

    QString timePart;
    if (hasHours) {
        timePart = twelveHour ? QStringLiteral(" hh") : QStringLiteral(" HH");
        if (hasMinutes)
            timePart += QStringLiteral(":mm");
        if (hasSeconds)
            timePart += hasMinutes ? QStringLiteral(":ss") : QStringLiteral(":00:ss");
    } else if (hasMinutes) {
        timePart = hasSeconds ? QStringLiteral(" 00:mm:ss") : QStringLiteral(" 00:mm");
    } else {
        timePart = QStringLiteral(" 00:00:ss");
    }
    return datePattern + timePart;
}

QString AppTimeFormatUtils::resolveAxisPattern(const QString &timeFormatId)
{
    const QString id = normalizeTimeFormatId(timeFormatId);
    if (id == QLatin1String("mm_dd_yyyy"))
        return QStringLiteral("MM/dd");
    if (id == QLatin1String("dd_mm_yyyy"))
        return QStringLiteral("dd/MM");
    if (id == QLatin1String("english_date"))
        return QStringLiteral("MMM dd");
    return QStringLiteral("MM-dd");
}

QString AppTimeFormatUtils::resolveCrosshairPattern(const QString &timeFormatId)
{
    return resolvePattern(QStringLiteral("yyyy-MM-dd HH:mm:ss"), timeFormatId);
}

bool AppTimeFormatUtils::containsTimeToken(const QString &pattern)
{
    static const QRegularExpression quoted(QStringLiteral("'[^']*'"));
    QString unquoted = pattern;
    unquoted.remove(quoted);
    return unquoted.contains(QLatin1Char('H')) || unquoted.contains(QLatin1Char('h'))
           || unquoted.contains(QLatin1Char('m')) || unquoted.contains(QLatin1Char('s'));
}

QString AppTimeFormatUtils::formatTimestamp(qint64 timestampMs, const QString &basePattern, const QString &timeFormatId,
                                            const QString &timeZoneId)
{
    return formatTimestampExact(timestampMs, resolvePattern(basePattern, timeFormatId), timeZoneId);
}

QString AppTimeFormatUtils::formatTimestampExact(qint64 timestampMs, const QString &pattern, const QString &timeZoneId)
{
    if (timestampMs > Support::maxTimestampMs || timestampMs < -Support::maxTimestampMs)
        return {};
    const LumtraChartTimeZone zone = AppTimeZoneUtils::resolveTimeZone(timeZoneId);
    const QDateTime dateTime = Support::resolveDateTime(timestampMs, zone);
    return formatPattern({dateTime.date(), dateTime.time(), zone.abbreviationForTimestamp(timestampMs),
                          Support::offsetForTimestamp(timestampMs, zone)},
                         pattern);
}

QString AppTimeFormatUtils::formatChartAxisTimestamp(bool unitIsMinuteOrHour, bool isMajorTick,
                                                     const QString &axisPattern, const QString &timeZoneId,
                                                     qint64 timestampMs)
{
    if (unitIsMinuteOrHour && !isMajorTick && !containsTimeToken(axisPattern))
        return formatTimestampExact(timestampMs, QStringLiteral("HH:mm"), timeZoneId);
    return formatTimestampExact(timestampMs, axisPattern, timeZoneId);
}

QString AppTimeFormatUtils::formatChartCrosshairTimestamp(qint64 intervalMs, const QString &crosshairPattern,
                                                          const QString &timeZoneId, qint64 timestampMs)
{
    const QString date = formatTimestampExact(timestampMs, crosshairPattern, timeZoneId);
    if (containsTimeToken(crosshairPattern) || intervalMs >= 86'400'000)
        return date;
    const QString timePattern = intervalMs < 60'000 ? QStringLiteral("HH:mm:ss") : QStringLiteral("HH:mm");
    return date + QLatin1Char(' ') + formatTimestampExact(timestampMs, timePattern, timeZoneId);
}
