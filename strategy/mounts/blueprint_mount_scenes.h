#pragma once

#include <QCborMap>
#include <QList>
#include <QString>
#include <QVariantMap>

class BlueprintRuntimeState;

// The chart scenes of running mounts: the content test, extraction from a
// runtime state, merging, and the order markers rebuilt from stored live orders.
namespace BlueprintMountScenes {

bool hasContent(const QCborMap &scene);
// A copy of the state's "chart.visual.scene" when it is a map, else empty.
QCborMap extract(const BlueprintRuntimeState &state);
// Overlay layers with an id the base has add their nodes to that layer; others are appended.
QCborMap merge(const QCborMap &base, const QCborMap &overlay);
// {"layers": [the "restoredOrderPlots" layer]} of the usable records (oldest
// first), or an empty map when none is usable.
QCborMap restoredOrderPlotScene(const QString &mountId, const QList<QVariantMap> &liveOrders);

} // namespace BlueprintMountScenes

// Where an order-service event belongs: the alias-key search over loosely
// typed payloads and the bounded event queues of a runtime state.
namespace BlueprintMountEventRouting {

inline constexpr int kQueueLimit = 500;

// The first value under any of the keys (compared trimmed and lower-cased),
// searched at most six levels deep; "" or 0 when none qualifies.
QString findFirstText(const QCborValue &value, const QStringList &keys);
double findFirstDouble(const QCborValue &value, const QStringList &keys);

const QStringList &mountIdKeys();
const QStringList &clientOrderIdKeys();
const QStringList &exchangeOrderIdKeys();
const QStringList &requestIdKeys();
const QStringList &symbolKeys();
const QStringList &sideKeys();
const QStringList &orderTypeKeys();
const QStringList &quantityKeys();
const QStringList &priceKeys();
const QStringList &statusKeys();

// Upper-cased letters and digits only.
QString symbolKey(const QString &symbol);

// Appends a copy of the event with the next "_seq" of that queue; the oldest
// elements go beyond kQueueLimit.
void pushEvent(BlueprintRuntimeState &state, const QString &queueKey, QCborMap event);
// The highest sequence number given in the queue so far.
qint64 queueSequence(const BlueprintRuntimeState &state, const QString &queueKey);

} // namespace BlueprintMountEventRouting
