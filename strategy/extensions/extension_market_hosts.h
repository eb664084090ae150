#pragma once

#include <QCoroTask>
#include <QList>
#include <QString>

class BlueprintDocument;

// What the extension market needs of the blueprint workspace (the editor
// controller provides it; registered in the service locator under this type).
class ExtensionWorkspace {
public:
    virtual ~ExtensionWorkspace() = default;
    // Rescans the local and market folders; may throw.
    virtual QCoro::Task<> refreshBlueprintWorkspaceFromDisk() = 0;
    // Every workspace document, local and market.
    virtual QList<BlueprintDocument> blueprints() const = 0;
    // The documents whose files lie in the market folder.
    virtual QList<BlueprintDocument> marketBlueprints() const = 0;
    virtual bool isMarketBlueprint(const QString &blueprintId) const = 0;
    virtual QString blueprintDisplayName(const BlueprintDocument &document) const = 0;
    virtual QCoro::Task<> deleteBlueprintAndFiles(QString blueprintId) = 0;
    // Reloads a mount's blueprint and stores its new version on the mount (never starts it).
    virtual QCoro::Task<> upgradeTradeMountBlueprintVersion(QString mountId) = 0;
    // Stops the mount's runtime and removes it from the store.
    virtual QCoro::Task<> deleteTradeMount(QString mountId) = 0;
};

// What the extension market reads of the trade mounts (the mount store and
// the live runtime manager provide it).
class ExtensionMounts {
public:
    struct Mount {
        QString id;
        QString blueprintId;
        bool running = false; // stored status running, a timer, or a running runtime snapshot
    };
    virtual ~ExtensionMounts() = default;
    virtual QCoro::Task<> load() = 0;
    virtual QList<Mount> mounts() const = 0;
    virtual QCoro::Task<> remove(QString mountId) = 0;
};

// Alerts and confirmations of the market (the UI installs the dialogs).
class ExtensionAlerts {
public:
    enum class Kind { success, warning, caution, error };
    virtual ~ExtensionAlerts() = default;
    // Shown without waiting; nothing when no window can show it.
    virtual void show(const QString &message, const QString &title, Kind kind) = 0;
    // A caution dialog; false when dismissed or when no window can show it.
    virtual QCoro::Task<bool> confirm(QString message, QString title, QString confirmText) = 0;
};
