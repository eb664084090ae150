#pragma once

#include "strategy/extensions/extension_market_hosts.h"

class BlueprintController;
class BlueprintLiveRuntimeManager;
class BlueprintTradeMountService;

// The workspace and the trade mounts as the extension market reads them.
class BlueprintExtensionHosts final : public ExtensionWorkspace, public ExtensionMounts {
public:
    BlueprintExtensionHosts(BlueprintController &controller, BlueprintTradeMountService &mounts,
                            BlueprintLiveRuntimeManager &runtime);

    QCoro::Task<> refreshBlueprintWorkspaceFromDisk() override;
    QList<BlueprintDocument> blueprints() const override;
    QList<BlueprintDocument> marketBlueprints() const override;
    bool isMarketBlueprint(const QString &blueprintId) const override;
    QString blueprintDisplayName(const BlueprintDocument &document) const override;
    QCoro::Task<> deleteBlueprintAndFiles(QString blueprintId) override;
    QCoro::Task<> upgradeTradeMountBlueprintVersion(QString mountId) override;
    QCoro::Task<> deleteTradeMount(QString mountId) override;

    QCoro::Task<> load() override;
    QList<Mount> mounts() const override;
    QCoro::Task<> remove(QString mountId) override;

private:
    BlueprintController &m_controller;
    BlueprintTradeMountService &m_mounts;
    BlueprintLiveRuntimeManager &m_runtime;
};
