#pragma once

#include "tests/core/orders/order_test_support.h"
#include "tests/support/qt_printers.h"

#include <QVariantMap>

#include <initializer_list>
#include <ostream>
#include <utility>

// Readable failure messages for lists of texts.
inline void PrintTo(const QStringList &texts, std::ostream *out)
{
    *out << '{' << texts.join(QStringLiteral(" | ")).toStdString() << '}';
}

// A row from key/value pairs, for short tables of cases.
inline QVariantMap row(std::initializer_list<std::pair<const char *, QVariant>> fields)
{
    QVariantMap result;
    for (const auto &[key, value] : fields)
        result.insert(QString::fromUtf8(key), value);
    return result;
}
