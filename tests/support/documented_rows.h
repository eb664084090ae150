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

// `documented` copied once per entry of `rows`, each copy given that entry's fields.
inline QJsonArray copiesOf(const QJsonObject &documented, const QList<QJsonObject> &rows)
{
    QJsonArray copies;
    for (const QJsonObject &fields : rows)
        copies.append(merged(documented, fields));
    return copies;
}

} // namespace documented_rows
