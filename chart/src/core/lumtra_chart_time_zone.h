#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <chrono>
#include <stdexcept>

class LumtraChartLocalizations;

// The kinds of chart time zone: the machine's local time, UTC, or a zone of
// the IANA database named by its id.
enum class LumtraTimeZoneKind { local, utc, iana };

// "LumtraTimeZoneKind.local" and so on.
QString toString(LumtraTimeZoneKind kind);

// Thrown by LumtraChartTimeZone::iana for an id the zone database does not hold.
class UnsupportedTimeZoneError : public std::invalid_argument {
public:
    explicit UnsupportedTimeZoneError(const QString &value);
    // The name of the rejected argument: "timeZoneId".
    QString argumentName() const { return QStringLiteral("timeZoneId"); }
    const QString &invalidValue() const { return m_value; }

private:
    QString m_value;
};

// An immutable chart time zone. The id is null for the local zone, "UTC" for
// the UTC zone and the IANA id for an IANA zone; equality compares both fields.
// A default-constructed zone is the local zone.
class LumtraChartTimeZone {
public:
    LumtraChartTimeZone() = default;

    static LumtraChartTimeZone local();
    static LumtraChartTimeZone utc();
    // Throws UnsupportedTimeZoneError unless the zone database holds the id
    // (exact, case-sensitive).
    static LumtraChartTimeZone iana(const QString &timeZoneId);

    LumtraTimeZoneKind kind() const { return m_kind; }
    const QString &timeZoneId() const { return m_timeZoneId; }

    // "UTC" for the UTC zone, else the zone's abbreviation at that instant
    // ("CST" for Asia/Shanghai); when that is empty the id, and for the local
    // zone without a system name the local-time label of the chart texts
    // (English unless given).
    QString abbreviationForTimestamp(qint64 timestampMs) const;
    QString abbreviationForTimestamp(qint64 timestampMs, const LumtraChartLocalizations &localizations) const;

    bool operator==(const LumtraChartTimeZone &other) const
    {
        return m_kind == other.m_kind && m_timeZoneId.isNull() == other.m_timeZoneId.isNull()
               && m_timeZoneId == other.m_timeZoneId;
    }

private:
    LumtraChartTimeZone(LumtraTimeZoneKind kind, QString timeZoneId) : m_kind(kind), m_timeZoneId(std::move(timeZoneId))
    {
    }

    LumtraTimeZoneKind m_kind = LumtraTimeZoneKind::local;
    QString m_timeZoneId;
};

// Operations over the terminal's time-zone database: the 431 zones of the
// list shipped with it (TimeZoneTable), the same on every machine. A zone's
// rules come from the machine's tzdata; a zone the machine lacks keeps the
// standard offset and abbreviation the list gives for it. The database is
// loaded once per process on first use.
//
// The list holds the Area/Location zones of the areas Africa, America,
// Antarctica, Arctic, Asia, Atlantic, Australia, Europe, Indian and Pacific,
// "GMT" and "UTC", and the thirteen US and Canada aliases that settings
// commonly store (US/Alaska, US/Arizona, US/Central, US/Eastern, US/Hawaii,
// US/Mountain, US/Pacific, Canada/Atlantic, Canada/Central, Canada/Eastern,
// Canada/Mountain, Canada/Newfoundland, Canada/Pacific). Qt's fixed-offset
// ids ("UTC+08:00") and the other legacy aliases are left out, so the list
// stays one entry per real zone.
//
// Safe to call from any thread.
class LumtraChartTimeZoneSupport {
public:
    LumtraChartTimeZoneSupport() = delete;

    // Furthest instant from the epoch, either way, that a date-time can hold.
    static constexpr qint64 maxTimestampMs = 8'640'000'000'000'000;

    static void ensureInitialized();

    // Exact, case-sensitive membership in the database.
    static bool isSupportedTimeZone(const QString &timeZoneId);

    // Every id of the database in ascending code-unit order; the same list on
    // every call.
    static const QStringList &supportedTimeZoneIds();

    // The instant as a date-time in the zone: local time for the local zone,
    // UTC for the UTC zone, the zone's wall-clock time for an IANA zone.
    // Throws std::out_of_range for an instant beyond maxTimestampMs, and
    // UnsupportedTimeZoneError for an IANA zone the database does not hold.
    static QDateTime resolveDateTime(qint64 timestampMs, const LumtraChartTimeZone &zone);

    // The zone's offset from UTC at the instant, positive east of Greenwich;
    // zero for the UTC zone (and for an IANA zone the database does not hold).
    static std::chrono::seconds offsetForTimestamp(qint64 timestampMs, const LumtraChartTimeZone &zone);

    static QString abbreviationForTimestamp(qint64 timestampMs, const LumtraChartTimeZone &zone,
                                            const LumtraChartLocalizations &localizations);
};
