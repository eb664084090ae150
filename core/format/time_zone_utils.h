#pragma once

#include "chart/src/core/lumtra_chart_time_zone.h"

#include <QList>
#include <QString>

#include <optional>

// One choice of the time-zone setting.
struct AppTimeZoneOption {
    QString id;    // IANA zone id or "UTC"
    QString label; // "(UTC+8) Asia / Shanghai"
    LumtraChartTimeZone zone;
};

// The time-zone setting: normalising stored ids, turning them into chart
// zones and the list of zone choices.
class AppTimeZoneUtils {
public:
    AppTimeZoneUtils() = delete;

    static inline const QString defaultTimeZoneId = QStringLiteral("Asia/Shanghai");
    static inline const QString utcTimeZoneId = QStringLiteral("UTC");

    // "(UTC+0) UTC" with the chart module's UTC zone.
    static AppTimeZoneOption utcOption();

    // The trimmed id when the zone database holds it, else the default zone.
    static QString normalizeTimeZoneId(const std::optional<QString> &id);

    // The chart zone of an id; never fails (unknown ids give the default zone).
    static LumtraChartTimeZone resolveTimeZone(const QString &id);

    // The choices of the settings window and the footer: the UTC option, then
    // every other zone by its offset at the first call, then by label. Built
    // once per process; later offset changes (daylight saving) do not show.
    static const QList<AppTimeZoneOption> &supportedOptions();

    // The one choice of an id, labelled with its offset at `nowMs`, without
    // building the whole list; none for an id the list does not offer.
    static std::optional<AppTimeZoneOption> optionFor(const QString &id, qint64 nowMs);

    // The same list, built for the instant `nowMs`.
    static QList<AppTimeZoneOption> buildTimeZoneOptions(qint64 nowMs);
};
