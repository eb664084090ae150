#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QVariant>
#include <QVariantMap>

// Reading and writing config.toml, and the total value readers of its keys:
// a value of the wrong type or form falls back, it never fails the start.
namespace ConfigToml {

using Entries = QList<QPair<QString, QVariant>>;
struct Table {
    QString name;
    Entries entries;
};

// Parses TOML text into nested maps (tables become QVariantMap, arrays
// QVariantList). Throws AppError with the parser's message and position on a
// syntax error.
QVariantMap parse(const QString &text);

// Writes the tables in the given order, each key in its given order. Values
// are QString, bool or an integer type.
QByteArray write(const QList<Table> &tables);

// A table as a map; anything that is not a map counts as an empty one. A text
// longer than any real setting (4096 characters) is left out, so its key
// falls back to the default as any other invalid value does.
QVariantMap asMap(const QVariant &value);

bool parseBool(const QVariant &value, bool fallback);
qint64 parseInt(const QVariant &value, qint64 fallback);
quint32 parseColor(const QVariant &value, quint32 fallback);
// "#" and eight upper-case hexadecimal digits of the ARGB value.
QString colorToHex(quint32 argb);

} // namespace ConfigToml
