#include "strategy/editor/blueprint_controller.h"

#include "framework/async.h"
#include "strategy/mounts/blueprint_trade_mount_service.h"

BlueprintController::BlueprintController(BlueprintLiveRuntimeManager &runtime, BlueprintTradeMountService &mounts,
                                         Options options)
    : m_mounts(mounts),
      m_log(std::move(options.presenter)),
      m_files(runtime, mounts, m_documents, m_log, std::move(options.dataFolder), std::move(options.fileDialog)),
      m_documents(m_files, m_canvas, m_log),
      m_canvas(m_documents, m_log, std::move(options.frameScheduler)),
      m_runs(runtime, mounts, m_files, m_documents, m_log, std::move(options.candles))
{
}

BlueprintController::~BlueprintController() = default;

void BlueprintController::onInit()
{
    // Either way the load starts now; with loadAfterFirstFrame it waits for the frame.
    runDetached(m_files.ensureBlueprintWorkspaceLoaded());
    runDetached(m_mounts.load());
}

void BlueprintController::loadAfterFirstFrame()
{
    m_files.loadAfterFirstFrame();
}

void BlueprintController::onReady()
{
    m_files.firstFrameShown();
}

QCoro::Task<> BlueprintController::ensureBlueprintWorkspaceLoaded()
{
    return m_files.ensureBlueprintWorkspaceLoaded();
}

BlueprintTradeMountStore *BlueprintController::tradeMountService()
{
    return &m_mounts;
}

QString BlueprintController::blueprintDisplayName(const BlueprintDocument &document) const
{
    return m_files.blueprintDisplayName(document);
}

bool BlueprintController::canExportBlueprint(const QString &blueprintId) const
{
    return m_files.canExportBlueprint(blueprintId);
}

QCoro::Task<> BlueprintController::importBlueprint()
{
    return m_files.importBlueprint();
}

QCoro::Task<> BlueprintController::exportBlueprint(QString blueprintId)
{
    return m_files.exportBlueprint(std::move(blueprintId));
}

void BlueprintController::deleteBlueprint(const QString &blueprintId)
{
    m_files.deleteBlueprint(blueprintId);
}

QCoro::Task<> BlueprintController::renameBlueprint(QString blueprintId, QString name)
{
    return m_files.renameBlueprint(std::move(blueprintId), std::move(name));
}

void BlueprintController::openBlueprintTab(const QString &blueprintId)
{
    m_files.openBlueprintTab(blueprintId);
}

QCoro::Task<bool> BlueprintController::validateBacktestLaunchCompile()
{
    return m_runs.validateBacktestLaunchCompile();
}

QCoro::Task<bool> BlueprintController::validateBlueprintTradeMountCompile(QString blueprintId)
{
    return m_runs.validateBlueprintTradeMountCompile(std::move(blueprintId));
}

BlueprintExecutionSettings BlueprintController::activeExecutionSettings() const
{
    return m_runs.activeExecutionSettings();
}

QString BlueprintController::backtestChartSymbolFor(const QString &blueprintId) const
{
    return m_runs.backtestChartSymbolFor(blueprintId);
}

QCoro::Task<bool> BlueprintController::startTradeMount(QString mountId)
{
    return m_runs.startTradeMount(std::move(mountId));
}

QCoro::Task<> BlueprintController::stopTradeMount(QString mountId)
{
    return m_runs.stopTradeMount(std::move(mountId));
}

QCoro::Task<> BlueprintController::saveTradeMount(BlueprintTradeMount mount)
{
    return m_runs.saveTradeMount(std::move(mount));
}

QCoro::Task<> BlueprintController::reloadTradeMountBlueprint(QString mountId)
{
    return m_runs.reloadTradeMountBlueprint(std::move(mountId));
}

QCoro::Task<> BlueprintController::deleteTradeMount(QString mountId)
{
    return m_runs.deleteTradeMount(std::move(mountId));
}
