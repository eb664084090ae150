#pragma once

#include <QByteArray>
#include <QList>
#include <QMetaType>
#include <QString>
#include <QVarLengthArray>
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

// JSON already written (an order body from CompactJsonWriter), placed in an
// OrderedJsonObject or a list as it stands: a socket frame carries the very
// bytes REST would sign.
struct WrittenJson {
    QByteArray bytes;

    QVariant toVariant() const { return QVariant::fromValue(*this); }
};
Q_DECLARE_METATYPE(WrittenJson)

// Compact JSON written in one pass straight into UTF-8 bytes: the order
// bodies that are signed and the socket frames. Keys and values go out in the
// order they are written, commas between them; texts are escaped as
// QJsonDocument escapes them, numbers written as CompactJson::numberText.
//
//   CompactJsonWriter json;
//   json.beginObject().key(u"instId").text(instId).key(u"sz").text(size).endObject();
//   const QByteArray body = json.take();
class CompactJsonWriter {
public:
    // Room for a typical order body and its worst-case escapes, so it rarely grows.
    explicit CompactJsonWriter(qsizetype capacity = 1024);

    CompactJsonWriter &beginObject()
    {
        open('{');
        return *this;
    }
    CompactJsonWriter &endObject()
    {
        close('}');
        return *this;
    }
    CompactJsonWriter &beginArray()
    {
        open('[');
        return *this;
    }
    CompactJsonWriter &endArray()
    {
        close(']');
        return *this;
    }
    // A key of the open object; its value is written next.
    CompactJsonWriter &key(QStringView name);
    CompactJsonWriter &text(QStringView value);
    CompactJsonWriter &boolean(bool value);
    CompactJsonWriter &integer(qint64 value);
    CompactJsonWriter &number(double value);
    CompactJsonWriter &null();
    // A value written before, as it stands.
    CompactJsonWriter &written(QByteArrayView json);
    // A value as CompactJson::ordered writes it.
    CompactJsonWriter &value(const QVariant &value);

    // The bytes written; the writer is spent.
    QByteArray take();

private:
    char *&room(qsizetype count);
    void separate();
    void open(char bracket);
    void close(char bracket);

    QByteArray m_bytes;
    char *m_cursor;
    char *m_end;
    // Per open container, innermost last: whether it holds an item yet.
    QVarLengthArray<bool, 8> m_filled;
    bool m_afterKey = false;
};

// Compact JSON of a map, byte for byte as
// QJsonDocument::fromVariant(map).toJson(QJsonDocument::Compact) writes it,
// without the trip through QJsonObject. Flat maps of texts, whole numbers,
// doubles and booleans (every signed order body) are written directly;
// anything else (nested values, non-finite numbers, other types) is left to
// QJsonDocument. Texts are escaped as QJsonDocument escapes them, here and in
// ordered().
namespace CompactJson {

QByteArray object(const QVariantMap &map);

// Text fields of a flat order body, in no particular order; keys distinct.
using TextFields = QVarLengthArray<std::pair<QString, QString>, 16>;
// The fields as one object with its keys ascending: the bytes object()
// writes for the same fields in a QVariantMap, without building the map.
QByteArray sortedTexts(TextFields fields);

// A map or list as compact JSON text (messages, debug lines); empty for any
// other value.
QString text(const QVariant &value);
// The same for a map or list; any other value as its plain text.
QString textOrPlain(const QVariant &value);

// Compact JSON of a value: OrderedJsonObject in insertion order, QVariantMap
// with keys ascending, lists, texts, booleans, numbers (numberText),
// WrittenJson as it stands, null for a missing value.
QString ordered(const QVariant &value);
inline QString ordered(const OrderedJsonObject &object)
{
    return ordered(object.toVariant());
}
// The same as the UTF-8 bytes that are signed and sent, written in one pass.
QByteArray orderedUtf8(const QVariant &value);
inline QByteArray orderedUtf8(const OrderedJsonObject &object)
{
    return orderedUtf8(object.toVariant());
}
// A text as a JSON string, quotes included.
QString quoted(const QString &text);
// A whole number as its integer digits, any other value as the shortest
// decimal text that reads back as the same double ("0.1", "1e-7").
// Non-finite values give "0".
QString numberText(double value);

} // namespace CompactJson
