#pragma once

#include <QByteArray>
#include <QList>
#include <QMetaType>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <initializer_list>
#include <utility>

// A JSON object written with its keys in the order they were added: the
// bodies and socket frames some exchanges sign are sent as this very text.
struct OrderedJsonObject {
    QList<std::pair<QString, QVariant>> fields;

    OrderedJsonObject() = default;
    OrderedJsonObject(std::initializer_list<std::pair<QString, QVariant>> init) : fields(init) {}
    explicit OrderedJsonObject(QList<std::pair<QString, QVariant>> list) : fields(std::move(list)) {}
    OrderedJsonObject &add(const QString &key, const QVariant &value)
    {
        fields.append({key, value});
        return *this;
    }
    // As a value inside another object or list.
    QVariant toVariant() const { return QVariant::fromValue(*this); }
};
Q_DECLARE_METATYPE(OrderedJsonObject)

// Compact JSON of a map, byte for byte as
// QJsonDocument::fromVariant(map).toJson(QJsonDocument::Compact) writes it,
// without the trip through QJsonObject. Flat maps of ASCII text, whole
// numbers, doubles and booleans (every signed order body) are written
// directly; anything else (nested values, non-ASCII text, non-finite
// numbers, other types) is left to QJsonDocument.
namespace CompactJson {

QByteArray object(const QVariantMap &map);

// A map or list as compact JSON text (messages, debug lines); empty for any
// other value.
QString text(const QVariant &value);
// The same for a map or list; any other value as its plain text.
QString textOrPlain(const QVariant &value);

// Compact JSON of a value: OrderedJsonObject in insertion order, QVariantMap
// with keys ascending, lists, texts, booleans, numbers (numberText), null for
// a missing value.
QString ordered(const QVariant &value);
inline QString ordered(const OrderedJsonObject &object)
{
    return ordered(object.toVariant());
}
// A text as a JSON string, quotes included.
QString quoted(const QString &text);
// A whole number as its integer digits, any other value as the shortest
// decimal text that reads back as the same double ("0.1", "1e-7").
// Non-finite values give "0".
QString numberText(double value);

} // namespace CompactJson
