#pragma once

#include <QCborMap>
#include <QCborValue>
#include <QString>

// The strategy key-value store behind the persistent state nodes: one JSON
// object in "$HOME/.lumtra/blueprint/persistent_kv.json" (without HOME,
// "blueprint_persistent_kv.json" in the current folder), keys of the form
// "<blueprint id>::<key>". Cached once per thread (the UI's loop and each
// replay worker have their own) and never reloaded; the last writer's whole
// map wins in the file.
namespace BlueprintRuntimePersistentStore {

QString path();
// The cached map, read from the file on first use. A missing file reads as
// empty; a file that holds no JSON object is moved aside
// ("persistent_kv.invalid.<ms>.json") so the next save cannot destroy it.
QCborMap load();
// Writes the whole map atomically and makes it the cache. On failure the
// file and the cache stay as they were and false is returned.
bool save(const QCborMap &map);
// Forgets this thread's cache (tests switch HOME between cases).
void clearCache();

// A JSON-safe copy: map keys as text, non-JSON values as their text form
// (the trace records' normalisation).
QCborValue jsonSafeValue(const QCborValue &value);
// Equal JSON texts of the two JSON-safe values (map order counts).
bool deepEquals(const QCborValue &a, const QCborValue &b);

} // namespace BlueprintRuntimePersistentStore
