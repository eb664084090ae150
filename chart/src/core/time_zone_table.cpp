#include "chart/src/core/time_zone_table.h"

#include <QFile>

#include <optional>

namespace {

// The fields are found in place, with no list made per line: the list is
// read at every start, before the first frame.
std::optional<TimeZoneEntry> parseLine(QStringView line)
{
    const qsizetype firstTab = line.indexOf(u'\t');
    const qsizetype secondTab = firstTab < 0 ? -1 : line.indexOf(u'\t', firstTab + 1);
    if (firstTab <= 0 || secondTab < 0 || line.indexOf(u'\t', secondTab + 1) >= 0)
        return std::nullopt;
    bool ok = false;
    const int offset = line.sliced(firstTab + 1, secondTab - firstTab - 1).toInt(&ok);
    if (!ok)
        return std::nullopt;
    return TimeZoneEntry{line.first(firstTab).toString(), offset, line.sliced(secondTab + 1).toString()};
}

QString readShippedList()
{
    QFile file(QStringLiteral(":/lumtra_chart/time_zones.tsv"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll());
}

} // namespace

const TimeZoneTable &TimeZoneTable::shipped()
{
    static const TimeZoneTable table = parse(readShippedList());
    return table;
}

TimeZoneTable TimeZoneTable::parse(QStringView text)
{
    TimeZoneTable table;
    for (qsizetype start = 0; start <= text.size();) {
        qsizetype end = text.indexOf(u'\n', start);
        if (end < 0)
            end = text.size();
        QStringView line = text.sliced(start, end - start);
        start = end + 1;
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        if (std::optional<TimeZoneEntry> entry = parseLine(line)) {
            table.m_ids << entry->id;
            table.m_entries << std::move(*entry);
        }
    }
    return table;
}

const TimeZoneEntry *TimeZoneTable::find(const QString &id) const
{
    const qsizetype index = m_ids.indexOf(id);
    return index < 0 ? nullptr : &m_entries[index];
}

QTimeZone TimeZoneTable::rulesFor(const TimeZoneEntry &entry)
{
    QTimeZone system(entry.id.toLatin1());
    if (system.isValid())
        return system;
    return QTimeZone(entry.id.toLatin1(), entry.standardOffsetSeconds, entry.id, entry.standardAbbreviation);
}
