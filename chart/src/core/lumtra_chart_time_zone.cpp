#include "chart/src/core/lumtra_chart_time_zone.h"

#include "chart/src/core/time_zone_table.h"

#include "chart/src/localization/lumtra_chart_en_localizations.h"

#include <QHash>
#include <QMutex>
#include <QMutexLocker>
#include <QTimeZone>

#include <algorithm>

namespace {

// Parsing a zone's rules is costly, so each zone is loaded once.
QTimeZone loadedZone(const QString &id)
{
    static QMutex mutex;
    static QHash<QString, QTimeZone> zones;
    QMutexLocker lock(&mutex);
    auto found = zones.constFind(id);
    if (found != zones.constEnd())
        return *found;
    const TimeZoneEntry *entry = TimeZoneTable::shipped().find(id);
    QTimeZone zone = entry ? TimeZoneTable::rulesFor(*entry) : QTimeZone();
    zones.insert(id, zone);
    return zone;
}

// The QTimeZone of an IANA chart zone; throws for an id outside the database.
QTimeZone ianaZone(const LumtraChartTimeZone &zone)
{
    if (!LumtraChartTimeZoneSupport::isSupportedTimeZone(zone.timeZoneId()))
        throw UnsupportedTimeZoneError(zone.timeZoneId());
    QTimeZone loaded = loadedZone(zone.timeZoneId());
    if (!loaded.isValid())
        throw UnsupportedTimeZoneError(zone.timeZoneId());
    return loaded;
}

QDateTime instantIn(qint64 timestampMs, const LumtraChartTimeZone &zone)
{
    switch (zone.kind()) {
    case LumtraTimeZoneKind::local:
        return QDateTime::fromMSecsSinceEpoch(timestampMs, Qt::LocalTime);
    case LumtraTimeZoneKind::utc:
        return QDateTime::fromMSecsSinceEpoch(timestampMs, Qt::UTC);
    case LumtraTimeZoneKind::iana:
        return QDateTime::fromMSecsSinceEpoch(timestampMs, ianaZone(zone));
    }
    return {};
}

} // namespace

QString toString(LumtraTimeZoneKind kind)
{
    switch (kind) {
    case LumtraTimeZoneKind::local:
        return QStringLiteral("LumtraTimeZoneKind.local");
    case LumtraTimeZoneKind::utc:
        return QStringLiteral("LumtraTimeZoneKind.utc");
    case LumtraTimeZoneKind::iana:
        return QStringLiteral("LumtraTimeZoneKind.iana");
    }
    return {};
}

UnsupportedTimeZoneError::UnsupportedTimeZoneError(const QString &value)
    : std::invalid_argument(
        QStringLiteral("Invalid argument (timeZoneId): Unsupported IANA time zone.: \"%1\"").arg(value).toStdString()),
      m_value(value)
{
}

LumtraChartTimeZone LumtraChartTimeZone::local()
{
    return {};
}

LumtraChartTimeZone LumtraChartTimeZone::utc()
{
    return LumtraChartTimeZone(LumtraTimeZoneKind::utc, QStringLiteral("UTC"));
}

LumtraChartTimeZone LumtraChartTimeZone::iana(const QString &timeZoneId)
{
    if (!LumtraChartTimeZoneSupport::isSupportedTimeZone(timeZoneId))
        throw UnsupportedTimeZoneError(timeZoneId);
    return LumtraChartTimeZone(LumtraTimeZoneKind::iana, timeZoneId);
}

QString LumtraChartTimeZone::abbreviationForTimestamp(qint64 timestampMs) const
{
    return abbreviationForTimestamp(timestampMs, LumtraChartEnLocalizations::instance());
}

QString LumtraChartTimeZone::abbreviationForTimestamp(qint64 timestampMs,
                                                      const LumtraChartLocalizations &localizations) const
{
    return LumtraChartTimeZoneSupport::abbreviationForTimestamp(timestampMs, *this, localizations);
}

void LumtraChartTimeZoneSupport::ensureInitialized()
{
    supportedTimeZoneIds();
}

bool LumtraChartTimeZoneSupport::isSupportedTimeZone(const QString &timeZoneId)
{
    const QStringList &ids = supportedTimeZoneIds();
    return std::binary_search(ids.cbegin(), ids.cend(), timeZoneId);
}

const QStringList &LumtraChartTimeZoneSupport::supportedTimeZoneIds()
{
    return TimeZoneTable::shipped().ids();
}

QDateTime LumtraChartTimeZoneSupport::resolveDateTime(qint64 timestampMs, const LumtraChartTimeZone &zone)
{
    if (timestampMs > maxTimestampMs || timestampMs < -maxTimestampMs)
        throw std::out_of_range("Timestamp is outside the range of a date-time: " + std::to_string(timestampMs));
    return instantIn(timestampMs, zone);
}

std::chrono::seconds LumtraChartTimeZoneSupport::offsetForTimestamp(qint64 timestampMs, const LumtraChartTimeZone &zone)
{
    switch (zone.kind()) {
    case LumtraTimeZoneKind::local:
        return std::chrono::seconds(QDateTime::fromMSecsSinceEpoch(timestampMs, Qt::LocalTime).offsetFromUtc());
    case LumtraTimeZoneKind::utc:
        return std::chrono::seconds(0);
    case LumtraTimeZoneKind::iana:
        if (!isSupportedTimeZone(zone.timeZoneId()))
            return std::chrono::seconds(0);
        return std::chrono::seconds(
            loadedZone(zone.timeZoneId()).offsetFromUtc(QDateTime::fromMSecsSinceEpoch(timestampMs, Qt::UTC)));
    }
    return std::chrono::seconds(0);
}

QString LumtraChartTimeZoneSupport::abbreviationForTimestamp(qint64 timestampMs, const LumtraChartTimeZone &zone,
                                                             const LumtraChartLocalizations &localizations)
{
    QString name;
    switch (zone.kind()) {
    case LumtraTimeZoneKind::utc:
        return QStringLiteral("UTC");
    case LumtraTimeZoneKind::local:
        name = QDateTime::fromMSecsSinceEpoch(timestampMs, Qt::LocalTime).timeZoneAbbreviation();
        break;
    case LumtraTimeZoneKind::iana:
        if (isSupportedTimeZone(zone.timeZoneId()))
            name = loadedZone(zone.timeZoneId()).abbreviation(QDateTime::fromMSecsSinceEpoch(timestampMs, Qt::UTC));
        break;
    }
    if (!name.isEmpty())
        return name;
    if (!zone.timeZoneId().isNull())
        return zone.timeZoneId();
    return localizations.localTimeZoneLabel();
}
