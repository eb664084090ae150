#pragma once

#include "core/exchange_kit/row_readers.h"

#include <QVariantMap>

// The home data list's readers of one row field by its plain key name.
namespace RowFields {

inline QString text(const QVariantMap &row, const char *key)
{
    return RowReaders::text(row.value(QLatin1String(key)));
}
inline QString trimmed(const QVariantMap &row, const char *key)
{
    return RowReaders::trimmed(row.value(QLatin1String(key)));
}
inline QString upper(const QVariantMap &row, const char *key)
{
    return RowReaders::upper(row.value(QLatin1String(key)));
}
inline double number(const QVariantMap &row, const char *key)
{
    return RowReaders::toDouble(row.value(QLatin1String(key)));
}

} // namespace RowFields
