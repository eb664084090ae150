#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <QTimeZone>

// One zone of the terminal's time-zone list.
struct TimeZoneEntry {
    QString id;
    // Stand in for the zone's rules on a machine whose database lacks the id.
    int standardOffsetSeconds = 0;
    QString standardAbbreviation;
};

// The time zones the terminal offers. The list ships inside the terminal
// (":/lumtra_chart/time_zones.tsv"), so every machine offers the same zones and
// a zone saved on one machine is known on every other, whatever its tzdata.
class TimeZoneTable {
public:
    // The shipped list, read once per process.
    static const TimeZoneTable &shipped();

    // Lines of "id<TAB>offset seconds<TAB>abbreviation"; blank lines and lines
    // starting with '#' are skipped, as are lines that do not parse.
    static TimeZoneTable parse(QStringView text);

    // The ids in the order of the list.
    const QStringList &ids() const { return m_ids; }
    const TimeZoneEntry *find(const QString &id) const;

    // The zone's rules from the machine's database; a fixed zone at the
    // entry's standard offset and abbreviation when the machine lacks the id,
    // so the wall clock is never silently UTC.
    static QTimeZone rulesFor(const TimeZoneEntry &entry);

private:
    QList<TimeZoneEntry> m_entries;
    QStringList m_ids;
};
