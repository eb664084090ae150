#pragma once

#include "core/exchange_kit/row_readers.h"

#include <QStringList>
#include <QVariant>
#include <QVariantMap>

#include <cmath>

// Readers of OKX records shared by the OKX service's parts: the first alias
// present and not null (an empty text wins over a later alias), lenient
// numbers (missing or unparsable read as 0) and whole-number times.
namespace OkxRows {

inline QVariant first(const QVariantMap &row, const QStringList &keys)
{
    return RowReaders::firstPresent(row, keys);
}

inline QString text(const QVariantMap &row, const QStringList &keys)
{
    return RowReaders::text(first(row, keys));
}

// A number, or the text of one with blanks around it; 0 otherwise.
inline double toDouble(const QVariant &value)
{
    return RowReaders::number(value).value_or(0.0);
}

inline double number(const QVariantMap &row, const QStringList &keys)
{
    return toDouble(first(row, keys));
}

// An integer: a number truncated, a text of decimal digits; 0 otherwise.
inline qint64 toInt(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
        return value.toLongLong();
    case QMetaType::Double: {
        const double number = value.toDouble();
        return std::isfinite(number) && std::abs(number) < 9.2e18 ? static_cast<qint64>(number) : 0;
    }
    default: {
        bool ok = false;
        const qint64 parsed = RowReaders::trimmed(value).toLongLong(&ok);
        return ok ? parsed : 0;
    }
    }
}

inline qint64 integer(const QVariantMap &row, const QStringList &keys)
{
    return toInt(first(row, keys));
}

// The "data" objects of a decoded frame or reply; other entries are skipped.
inline QList<QVariantMap> objectsOf(const QVariant &list)
{
    QList<QVariantMap> objects;
    if (list.typeId() != QMetaType::QVariantList)
        return objects;
    for (const QVariant &item : list.toList())
        if (item.typeId() == QMetaType::QVariantMap)
            objects << item.toMap();
    return objects;
}

} // namespace OkxRows
