#include "strategy/runtime/blueprint_runtime_persistent_store.h"

#include "framework/clock.h"
#include "framework/debug_printer.h"
#include "strategy/model/blueprint_json.h"
#include "strategy/model/blueprint_runtime_records.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <optional>

namespace {

thread_local std::optional<QCborMap> cachedStore;

// Keeps an unreadable store for the user instead of letting the next save
// overwrite it: "persistent_kv.json" becomes "persistent_kv.invalid.<ms>.json".
void moveAside(const QString &filePath)
{
    const QFileInfo info(filePath);
    const QString target = info.dir().filePath(info.completeBaseName() + QStringLiteral(".invalid.")
                                               + QString::number(Clock::current().nowMs()) + QStringLiteral(".json"));
    if (!QFile::rename(filePath, target))
        debugPrint(QStringLiteral("Blueprint key-value store: could not move aside %1").arg(filePath));
}

QCborMap readStoreFile(const QString &filePath)
{
    QFile file(filePath);
    if (!file.exists())
        return {};
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray content = file.readAll();
    file.close();
    try {
        const QCborValue decoded = BlueprintJson::decode(content);
        if (decoded.isMap())
            return BlueprintRuntimePersistentStore::jsonSafeValue(decoded).toMap();
    } catch (const BlueprintJsonTypeError &) {
    }
    moveAside(filePath);
    return {};
}

} // namespace

namespace BlueprintRuntimePersistentStore {

QString path()
{
    const QString home = qEnvironmentVariable("HOME").trimmed();
    if (!home.isEmpty())
        return home + QStringLiteral("/.lumtra/blueprint/persistent_kv.json");
    return QDir::currentPath() + QStringLiteral("/blueprint_persistent_kv.json");
}

QCborMap load()
{
    if (!cachedStore)
        cachedStore = readStoreFile(path());
    return *cachedStore;
}

bool save(const QCborMap &map)
{
    const QString filePath = path();
    if (!QDir().mkpath(QFileInfo(filePath).absolutePath()))
        return false;
    QSaveFile file(filePath);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(BlueprintJson::encode(jsonSafeValue(map)));
    if (!file.commit())
        return false;
    cachedStore = map;
    return true;
}

void clearCache()
{
    cachedStore.reset();
}

QCborValue jsonSafeValue(const QCborValue &value)
{
    return BlueprintRuntimeRecords::normalizeDebugValue(value);
}

bool deepEquals(const QCborValue &a, const QCborValue &b)
{
    return BlueprintJson::encode(jsonSafeValue(a)) == BlueprintJson::encode(jsonSafeValue(b));
}

} // namespace BlueprintRuntimePersistentStore
