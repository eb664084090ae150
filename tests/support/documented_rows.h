#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QList>

// Rows a test tells apart, made by hand from the one row an exchange documents
// of a list: each copy of the documented row names the fields it changes.
namespace documented_rows {

// `base` with `fields` written over it.
inline QJsonObject merged(QJsonObject base, const QJsonObject &fields)
{
    for (auto it = fields.begin(); it != fields.end(); ++it)
        base.insert(it.key(), it.value());
    return base;
}

// `documented` copied once per entry of `rows`, each copy given that entry's
// fields by `write` (a row and its fields in, the copy out).
template <typename Fields, typename Write>
QJsonArray copiesOf(const QJsonObject &documented, const QList<Fields> &rows, Write write)
{
    QJsonArray copies;
    for (const Fields &fields : rows)
        copies.append(write(documented, fields));
    return copies;
}

// `documented` copied once per entry of `rows`, each copy given that entry's fields.
inline QJsonArray copiesOf(const QJsonObject &documented, const QList<QJsonObject> &rows)
{
    return copiesOf(documented, rows, merged);
}

} // namespace documented_rows
