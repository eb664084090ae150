#include "strategy/editor/blueprint_extension_hosts.h"

#include "strategy/editor/blueprint_controller.h"

BlueprintExtensionHosts::BlueprintExtensionHosts(BlueprintController &controller, BlueprintTradeMountService &mounts,
                                                 BlueprintLiveRuntimeManager &runtime)
    : m_controller(controller), m_mounts(mounts), m_runtime(runtime)
{
}

QCoro::Task<> BlueprintExtensionHosts::refreshBlueprintWorkspaceFromDisk()
{
    return m_controller.files().refreshBlueprintWorkspaceFromDisk();
}

QList<BlueprintDocument> BlueprintExtensionHosts::blueprints() const
{
    return m_controller.files().blueprints().value();
}

QList<BlueprintDocument> BlueprintExtensionHosts::marketBlueprints() const
{
    return m_controller.files().marketBlueprints();
}

bool BlueprintExtensionHosts::isMarketBlueprint(const QString &blueprintId) const
{
    return m_controller.files().isMarketBlueprint(blueprintId);
}

QString BlueprintExtensionHosts::blueprintDisplayName(const BlueprintDocument &document) const
{
    return m_controller.blueprintDisplayName(document);
}

QCoro::Task<> BlueprintExtensionHosts::deleteBlueprintAndFiles(QString blueprintId)
{
    return m_controller.files().deleteBlueprintAndFiles(std::move(blueprintId));
}

QCoro::Task<> BlueprintExtensionHosts::upgradeTradeMountBlueprintVersion(QString mountId)
{
    return m_controller.runs().upgradeTradeMountBlueprintVersion(std::move(mountId));
}

QCoro::Task<> BlueprintExtensionHosts::deleteTradeMount(QString mountId)
{
    return m_controller.deleteTradeMount(std::move(mountId));
}

QCoro::Task<> BlueprintExtensionHosts::load()
{
    return m_mounts.load();
}

QList<ExtensionMounts::Mount> BlueprintExtensionHosts::mounts() const
{
    QList<Mount> result;
    const auto &snapshots = m_runtime.runtimeSnapshots().value();
    for (const BlueprintTradeMount &mount : m_mounts.mounts().value()) {
        const auto snapshot = snapshots.constFind(mount.id);
        const bool running = mount.status == BlueprintTradeMountStatus::running || m_runtime.isRunning(mount.id)
                             || (snapshot != snapshots.cend()
                                 && snapshot->status == BlueprintTradeMountStatus::running);
        result.append({mount.id, mount.blueprintId, running});
    }
    return result;
}

QCoro::Task<> BlueprintExtensionHosts::remove(QString mountId)
{
    return m_mounts.remove(std::move(mountId));
}
