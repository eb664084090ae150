#pragma once

#include <QList>
#include <QMetaType>
#include <QString>
#include <QVariant>

#include <utility>

// The JSON text OKX signs and receives: compact, object keys in the order
// they were added, numbers in their shortest exact form. Signed bodies and
// socket frames are written here once and sent as this very text.
//
// Every OKX connector part (service, spot and swap adapters) writes through
// this; other exchanges that sign JSON bodies can share it.
struct OkxJsonObject {
    QList<std::pair<QString, QVariant>> fields;

    OkxJsonObject() = default;
    OkxJsonObject(std::initializer_list<std::pair<QString, QVariant>> init) : fields(init) {}
    OkxJsonObject &add(const QString &key, const QVariant &value)
    {
        fields.append({key, value});
        return *this;
    }
    // As a value inside another object or list.
    QVariant toVariant() const { return QVariant::fromValue(*this); }
};
Q_DECLARE_METATYPE(OkxJsonObject)

namespace OkxJson {

// Compact JSON of a value: OkxJsonObject in insertion order, QVariantMap with
// keys ascending, lists, texts, booleans, numbers (numberText), null for a
// missing value.
QString compact(const QVariant &value);
inline QString compact(const OkxJsonObject &object)
{
    return compact(object.toVariant());
}

// A whole number as its integer digits, any other value as the shortest
// decimal text that reads back as the same double ("0.1", "1e-7").
// Non-finite values give "0".
QString numberText(double value);

} // namespace OkxJson
