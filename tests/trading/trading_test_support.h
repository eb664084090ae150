#pragma once

#include "../order/order_test_support.h"

#include <QVariantMap>

#include <initializer_list>
#include <utility>

// A row from key/value pairs, for short tables of cases.
inline QVariantMap row(std::initializer_list<std::pair<const char *, QVariant>> fields)
{
    QVariantMap result;
    for (const auto &[key, value] : fields)
        result.insert(QString::fromUtf8(key), value);
    return result;
}
