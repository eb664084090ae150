#pragma once

#include <QList>
#include <QVariant>
#include <QVariantMap>

#include <optional>

// Readers the exchanges share for the frames of an account's user socket.
// Frames come as the socket delivered them (decoded JSON, text or bytes);
// anything undecodable reads as nothing.
namespace AccountStreamEvents {

// The frame as a JSON object; none for anything else.
std::optional<QVariantMap> decodedMap(const QVariant &frame);
// Whether the value is a list with at least one item.
bool isNonEmptyList(const QVariant &value);
// The maps of the frame's "data" list, in order; other items are skipped.
QList<QVariantMap> dataRows(const QVariant &frame);

} // namespace AccountStreamEvents
