#include "chart/src/core/time_zone_table.h"

#include <QFile>

#include <optional>

namespace {

std::optional<TimeZoneEntry> parseLine(QStringView line)
{
    const QList<QStringView> fields = line.split(QLatin1Char('\t'));
    if (fields.size() != 3 || fields[0].isEmpty())
        return std::nullopt;
    bool ok = false;
    const int offset = fields[1].toInt(&ok);
    if (!ok)
        return std::nullopt;
    return TimeZoneEntry{fields[0].toString(), offset, fields[2].toString()};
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
    for (QStringView line : text.split(QLatin1Char('\n'))) {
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
