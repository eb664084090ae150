#pragma once

#include "framework/service_locator.h"
#include "strategy/codec/blueprint_file_dialog.h"
#include "strategy/editor/blueprint_canvas_editor.h"
#include "strategy/editor/blueprint_document_editor.h"
#include "strategy/editor/blueprint_editor_files.h"
#include "strategy/editor/blueprint_editor_log.h"
#include "strategy/editor/blueprint_run_driver.h"
#include "strategy/mounts/blueprint_live_runtime_manager.h"
#include "strategy/workspace/blueprint_resource_bindings.h"

#include <memory>

// The one blueprint editor controller of the process, a façade over its three
// jobs: the workspace files (files()), the documents and their editor state
// (documents() and the node canvas, canvas()), and the run driver (runs()).
// Pages call the part that does the job; the façade keeps the service's life
// cycle and the resource tree's interface, which spans the parts. Builds
// without widgets: dialogs and the loading mask come through small interfaces.
class BlueprintController : public Service, public Locatable<BlueprintController>, public BlueprintResourceController {
public:
    struct Options {
        // The data folder; DatabaseService's when empty.
        QString dataFolder;
        std::shared_ptr<BlueprintFileDialog> fileDialog;
        std::shared_ptr<BlueprintEditorPresenter> presenter;
        std::shared_ptr<BlueprintHistoryCandleSource> candles;
        // Where buffered pan and drag deltas are applied; a 16 ms timer when empty.
        std::shared_ptr<BlueprintFrameScheduler> frameScheduler;
    };

    BlueprintController(BlueprintLiveRuntimeManager &runtime, BlueprintTradeMountService &mounts, Options options = {});
    ~BlueprintController() override;

    void onInit() override;
    void onReady() override;
    // Before the controller is put: the workspace (and the restore of running
    // mounts) loads after the first frame instead of at onInit; whoever needs
    // it earlier awaits ensureBlueprintWorkspaceLoaded.
    void loadAfterFirstFrame();

    BlueprintEditorLog &log() { return m_log; }
    const BlueprintEditorLog &log() const { return m_log; }
    BlueprintEditorFiles &files() { return m_files; }
    const BlueprintEditorFiles &files() const { return m_files; }
    BlueprintDocumentEditor &documents() { return m_documents; }
    const BlueprintDocumentEditor &documents() const { return m_documents; }
    BlueprintCanvasEditor &canvas() { return m_canvas; }
    const BlueprintCanvasEditor &canvas() const { return m_canvas; }
    BlueprintRunDriver &runs() { return m_runs; }
    const BlueprintRunDriver &runs() const { return m_runs; }

    // ---- BlueprintResourceController, each handed to the part that does it ----
    QCoro::Task<> ensureBlueprintWorkspaceLoaded() override;
    BlueprintWorkspaceService *workspace() override { return &m_files.registry(); }
    BlueprintTradeMountStore *tradeMountService() override;
    QString blueprintDisplayName(const BlueprintDocument &document) const override;
    bool canExportBlueprint(const QString &blueprintId) const override;
    QCoro::Task<> importBlueprint() override;
    QCoro::Task<> exportBlueprint(QString blueprintId) override;
    void deleteBlueprint(const QString &blueprintId) override;
    QCoro::Task<> renameBlueprint(QString blueprintId, QString name) override;
    void openBlueprintTab(const QString &blueprintId) override;
    QCoro::Task<bool> validateBacktestLaunchCompile() override;
    QCoro::Task<bool> validateBlueprintTradeMountCompile(QString blueprintId) override;
    BlueprintExecutionSettings activeExecutionSettings() const override;
    QString backtestChartSymbolFor(const QString &blueprintId) const override;
    QCoro::Task<bool> startTradeMount(QString mountId) override;
    QCoro::Task<> stopTradeMount(QString mountId) override;
    QCoro::Task<> saveTradeMount(BlueprintTradeMount mount) override;
    QCoro::Task<> reloadTradeMountBlueprint(QString mountId) override;
    QCoro::Task<> deleteTradeMount(QString mountId) override;

private:
    BlueprintTradeMountService &m_mounts;
    BlueprintEditorLog m_log;
    // Each part holds references to the parts it asks; none is used before all are built.
    BlueprintEditorFiles m_files;
    BlueprintDocumentEditor m_documents;
    BlueprintCanvasEditor m_canvas;
    BlueprintRunDriver m_runs;
};
