#pragma once

#include <QList>
#include <QString>

#include <optional>

// One choice of the time-format setting.
struct AppTimeFormatOption {
    QString id;          // stored in the configuration
    QString label;       // shown in the settings window
    QString datePattern; // the date part of every timestamp shown
};

// Writes timestamps for the user in the configured time format and zone.
//
// Patterns: "yyyy" year (at least 4 digits), "MMM" English short month name,
// "MM" month, "dd" day, "HH" hour 0-23, "hh" hour 1-12, "mm" minute, "ss"
// second, "a" AM/PM, "ZZZ" zone abbreviation, "ZZ" UTC offset (+08:00); every
// other character is copied. A caller's base pattern only says which parts it
// wants: the date part always follows the user's time format.
class AppTimeFormatUtils {
public:
    AppTimeFormatUtils() = delete;

    static inline const QString defaultTimeFormatId = QStringLiteral("yyyy_mm_dd");

    // The four time formats, in the order the settings window lists them.
    static const QList<AppTimeFormatOption> &options();

    // The trimmed id when it names an option (exact case), else the default.
    static QString normalizeTimeFormatId(const std::optional<QString> &id);

    static QString resolvePattern(const QString &basePattern, const QString &timeFormatId);
    // Date pattern of chart time-axis labels ("MM-dd", "MM/dd", "dd/MM", "MMM dd").
    static QString resolveAxisPattern(const QString &timeFormatId);
    static QString resolveCrosshairPattern(const QString &timeFormatId);

    // True when the pattern, outside single-quoted sections, has H, h, m or s.
    static bool containsTimeToken(const QString &pattern);

    static QString formatTimestamp(qint64 timestampMs, const QString &basePattern, const QString &timeFormatId,
                                   const QString &timeZoneId);
    // The instant in the zone, written with exactly `pattern`. An instant
    // beyond the range of a date-time gives an empty text.
    static QString formatTimestampExact(qint64 timestampMs, const QString &pattern, const QString &timeZoneId);

    // One chart time-axis label: the time for the minor ticks of minute and
    // hour axes, the axis pattern for everything else.
    static QString formatChartAxisTimestamp(bool unitIsMinuteOrHour, bool isMajorTick, const QString &axisPattern,
                                            const QString &timeZoneId, qint64 timestampMs);
    // The crosshair label: the pattern alone when it shows a time or the
    // candles are a day or longer, else the date followed by the time.
    static QString formatChartCrosshairTimestamp(qint64 intervalMs, const QString &crosshairPattern,
                                                 const QString &timeZoneId, qint64 timestampMs);
};
