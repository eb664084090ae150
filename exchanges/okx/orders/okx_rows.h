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

// What one contract of a swap or futures instrument is worth, from its
// instrument rules: ctVal × ctMult of ctValCcy. OKX counts "sz", "pos",
// "accFillSz" and "closeTotalPos" in contracts; rows show the base coin.
struct Contract {
    QString ctVal; // empty: the record's sizes stand as they are (spot, unknown instrument)
    QString ctMult = QStringLiteral("1");
    bool inverse = false; // ctValCcy is the quote: a contract is ctVal of quote, worth 1/price of base

    bool known() const { return !ctVal.isEmpty(); }
    // The base quantity of a number of contracts; an inverse contract needs the
    // price it is valued at (0 when there is none).
    double baseQuantity(double contracts, double price) const;
};

// The product of decimal numbers written exactly (each factor's shortest text,
// digits multiplied), then read once as a double: 3 × 0.1 is 0.3.
double decimalProduct(std::initializer_list<QString> factors);
// A number's shortest decimal text; "" when it is not finite.
QString decimalText(double value);

} // namespace OkxRows
