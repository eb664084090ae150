#pragma once

#include <QByteArray>
#include <QString>
#include <QVariantMap>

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

} // namespace CompactJson
