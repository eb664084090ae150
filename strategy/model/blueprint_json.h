#pragma once

#include <QByteArray>
#include <QCborArray>
#include <QCborMap>
#include <QCborValue>
#include <QList>
#include <QString>

#include <optional>
#include <stdexcept>

// A blueprint JSON value of the wrong container or number kind ("nodeIds" that
// is no list, a padding given as text). The reader stops and reads nothing.
class BlueprintJsonTypeError : public std::runtime_error {
public:
    explicit BlueprintJsonTypeError(const QString &message) : std::runtime_error(message.toStdString()) {}
};

// JSON-like values of the blueprint model are QCborValue: maps keep their
// insertion order (the written key order is part of the formats) and numbers
// keep their kind (an integer 20 stays apart from the floating-point 20.0).
// These are the lenient readers shared by the blueprint records, and the
// JSON text form of such values.
namespace BlueprintJson {

// The text form of a value: text as is, numbers and booleans printed
// (7 gives "7", 2.0 gives "2.0"), null or missing gives empty text.
QString text(const QCborValue &value);

// Null, undefined (a missing key) or invalid.
bool isAbsent(const QCborValue &value);

// The text form of the value under a key; the fallback when it is missing or null.
QString textOr(const QCborMap &map, const QString &key, const QString &fallback);

// The number under a key truncated toward zero (saturating at the 64-bit
// range); none when missing or null; throws for any other kind.
std::optional<qint64> optionalInteger(const QCborMap &map, const QString &key);

// A float truncated toward zero, saturated to the 64-bit range (NaN gives 0).
qint64 truncateToInteger(double value);

// The number under a key as a float; none when missing or null; throws
// BlueprintJsonTypeError for any other kind.
std::optional<double> optionalNumber(const QCborMap &map, const QString &key);

// The list under a key; empty when missing or null; throws for any other kind.
QCborArray listOrEmpty(const QCborMap &map, const QString &key);

// The map under a key; empty when missing or null; throws for any other kind.
QCborMap mapOrEmpty(const QCborMap &map, const QString &key);

// A floating-point number printed so that it reads back as one, the way the
// files' other writers print it: 30 gives "30.0", 0.1 gives "0.1", plain
// decimals from 1e-6 up to 1e21 and exponents outside ("1e-7", "1e+21").
QString formatDouble(double value);

// Compact JSON text (no white space) of a value, maps in their key order,
// floating-point numbers always with a point or exponent. Values that JSON
// cannot hold (NaN, infinities, undefined) are written as null.
QByteArray encode(const QCborValue &value);

// Whether encode() writes both values as the same text, told without writing
// them: lists and maps are compared entry by entry, and only the keys and
// plain values that differ are written to be compared.
bool encodesEqual(const QCborValue &a, const QCborValue &b);

// Appends a text as a JSON string literal, escaped as encode() does.
void appendQuoted(QByteArray &out, const QString &text);

// Reads JSON text keeping the key order of objects and the kind of numbers (a
// literal with a point or exponent is a float, else an integer when it fits
// in 64 bits). Throws BlueprintJsonTypeError for text that is not JSON.
QCborValue decode(const QByteArray &json);

// The records as a list, each written by its toJson().
template <typename Record>
QCborArray writeRecords(const QList<Record> &records)
{
    QCborArray array;
    for (const Record &record : records)
        array.append(record.toJson());
    return array;
}

// The object entries of the list under a key, each read by Record::fromJson;
// other entries are skipped. Empty when missing or null; throws for any other kind.
template <typename Record>
QList<Record> readRecords(const QCborMap &map, const QString &key)
{
    QList<Record> records;
    for (const QCborValue &entry : listOrEmpty(map, key)) {
        if (entry.isMap())
            records.append(Record::fromJson(entry.toMap()));
    }
    return records;
}

} // namespace BlueprintJson
