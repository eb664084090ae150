#include "core/format/time_zone_utils.h"

#include "framework/clock.h"

#include <algorithm>

namespace {

using Support = LumtraChartTimeZoneSupport;

QString capitalizeWord(const QString &word)
{
    if (word.isEmpty())
        return word;
    return word.left(1).toUpper() + word.mid(1).toLower();
}

// "America/Argentina/Buenos_Aires" -> "America / Argentina / Buenos Aires".
QString humanizeTimeZoneId(const QString &id)
{
    QStringList parts;
    for (const QString &part : id.split(QLatin1Char('/'))) {
        QStringList words;
        for (const QString &word : part.split(QLatin1Char('_')))
            words << capitalizeWord(word);
        parts << words.join(QLatin1Char(' '));
    }
    return parts.join(QStringLiteral(" / "));
}

qint64 wholeMinutes(std::chrono::seconds offset)
{
    return std::chrono::duration_cast<std::chrono::minutes>(offset).count(); // truncates toward zero
}

// "+8", "-5", "+0", "+5:30", "-3:30".
QString formatUtcOffset(std::chrono::seconds offset)
{
    const qint64 minutes = wholeMinutes(offset);
    const qint64 absolute = minutes < 0 ? -minutes : minutes;
    QString text = (minutes < 0 ? QStringLiteral("-") : QStringLiteral("+")) + QString::number(absolute / 60);
    if (absolute % 60 != 0)
        text += QLatin1Char(':') + QString::number(absolute % 60).rightJustified(2, QLatin1Char('0'));
    return text;
}

QString formatZoneOptionLabel(const LumtraChartTimeZone &zone, const QString &id, qint64 nowMs)
{
    return QStringLiteral("(UTC%1) %2")
        .arg(formatUtcOffset(Support::offsetForTimestamp(nowMs, zone)), humanizeTimeZoneId(id));
}

// The default zone; UTC only on a system that lacks the default's zone data.
LumtraChartTimeZone defaultZone()
{
    if (Support::isSupportedTimeZone(AppTimeZoneUtils::defaultTimeZoneId))
        return LumtraChartTimeZone::iana(AppTimeZoneUtils::defaultTimeZoneId);
    return LumtraChartTimeZone::utc();
}

} // namespace

AppTimeZoneOption AppTimeZoneUtils::utcOption()
{
    return {utcTimeZoneId, QStringLiteral("(UTC+0) UTC"), LumtraChartTimeZone::utc()};
}

QString AppTimeZoneUtils::normalizeTimeZoneId(const std::optional<QString> &id)
{
    const QString trimmed = id.value_or(QString()).trimmed();
    if (trimmed == utcTimeZoneId || Support::isSupportedTimeZone(trimmed))
        return trimmed;
    return defaultTimeZoneId;
}

LumtraChartTimeZone AppTimeZoneUtils::resolveTimeZone(const QString &id)
{
    const QString trimmed = id.trimmed();
    if (trimmed == utcTimeZoneId)
        return LumtraChartTimeZone::utc();
    if (!trimmed.isEmpty() && Support::isSupportedTimeZone(trimmed))
        return LumtraChartTimeZone::iana(trimmed);
    return defaultZone();
}

const QList<AppTimeZoneOption> &AppTimeZoneUtils::supportedOptions()
{
    static const QList<AppTimeZoneOption> options = buildTimeZoneOptions(Clock::current().nowMs());
    return options;
}

std::optional<AppTimeZoneOption> AppTimeZoneUtils::optionFor(const QString &id, qint64 nowMs)
{
    if (id == utcTimeZoneId)
        return utcOption();
    if (!Support::isSupportedTimeZone(id))
        return std::nullopt;
    const auto zone = LumtraChartTimeZone::iana(id);
    return AppTimeZoneOption{id, formatZoneOptionLabel(zone, id, nowMs), zone};
}

QList<AppTimeZoneOption> AppTimeZoneUtils::buildTimeZoneOptions(qint64 nowMs)
{
    struct Entry {
        qint64 offsetMinutes;
        AppTimeZoneOption option;
    };
    std::vector<Entry> entries;
    for (const QString &id : Support::supportedTimeZoneIds()) {
        if (id == utcTimeZoneId)
            continue;
        const auto zone = LumtraChartTimeZone::iana(id);
        entries.push_back({wholeMinutes(Support::offsetForTimestamp(nowMs, zone)),
                           {id, formatZoneOptionLabel(zone, id, nowMs), zone}});
    }
    std::sort(entries.begin(), entries.end(), [](const Entry &a, const Entry &b) {
        if (a.offsetMinutes != b.offsetMinutes)
            return a.offsetMinutes < b.offsetMinutes;
        return a.option.label < b.option.label;
    });
    QList<AppTimeZoneOption> options{utcOption()};
    options.reserve(qsizetype(entries.size()) + 1);
    for (Entry &entry : entries)
        options.append(std::move(entry.option));
    return options;
}
