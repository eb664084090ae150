#pragma once

#include "strategy/model/blueprint_runtime_records.h"
#include "strategy/mounts/blueprint_mount_binding.h"

#include <QCborMap>
#include <QCoroTask>
#include <QHash>
#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

// The JSON-lines log of every mount: "<safe id>.jsonl" in the given folder
// (the blueprint folder's "mount_logs"), moved into "archive" once it reaches
// 5 MiB. Entries of one mount are written in the order they were appended.
class BlueprintMountLog {
public:
    static constexpr qint64 kArchiveBytes = 5 * 1024 * 1024;

    // Resolves the log folder; a failure drops the entries with a debug line.
    using FolderResolver = std::function<QCoro::Task<QString>()>;
    explicit BlueprintMountLog(FolderResolver folder);
    ~BlueprintMountLog();

    // {"timeMs", "mountId", "type", "payload"} appended to the mount's file.
    void append(const QString &mountId, const QString &type, const QCborMap &payload);

    // Letters, digits, "_" and "-" kept, anything else "_"; "unknown" when empty.
    static QString safeFileName(const QString &mountId);
    // The folder once resolved (empty before).
    const QString &folder() const { return m_folder; }

private:
    void write(const QString &mountId, const QByteArray &line);
    void flushPending();

    FolderResolver m_resolve;
    QString m_folder;
    bool m_resolving = false;
    QList<QPair<QString, QByteArray>> m_pending;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

// Notifications and sound cues of a tick's order outcomes.
namespace BlueprintMountNotifications {

// Skipped closes of a blueprint that had no position stay silent.
bool shouldSilence(const BlueprintRuntimeOrderIntent &intent);
// 0 gives "0"; 2 decimals from 1000 up, else 8, trailing zeros dropped.
QString formatNumber(double value);
void publish(const BlueprintTradeMount &mount, const BlueprintRuntimeExecuteResult &result,
             const BlueprintMountRuntimeBinding &binding);

} // namespace BlueprintMountNotifications
