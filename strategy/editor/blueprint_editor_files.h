#pragma once

#include "framework/reactive.h"
#include "strategy/codec/blueprint_file_dialog.h"
#include "strategy/editor/blueprint_workspace_files.h"
#include "strategy/model/blueprint_document.h"
#include "strategy/workspace/blueprint_workspace_service.h"

#include <QCoroTask>

#include <memory>
#include <optional>

class BlueprintDocumentEditor;
class BlueprintEditorLog;
class BlueprintFileCodecService;
class BlueprintLiveRuntimeManager;
class BlueprintTradeMountService;
class CompletionEvent;

// The workspace's blueprint files: the local, market and template folders read into
// documents, and each document created, imported, exported, renamed, deleted and saved.
class BlueprintEditorFiles {
public:
    // Folders under `dataFolder`, DatabaseService's data folder when empty.
    BlueprintEditorFiles(BlueprintLiveRuntimeManager &runtime, BlueprintTradeMountService &mounts,
                         BlueprintDocumentEditor &documents, BlueprintEditorLog &log, QString dataFolder,
                         std::shared_ptr<BlueprintFileDialog> fileDialog);
    ~BlueprintEditorFiles();

    // The workspace (and the restore of running mounts) loads after the first
    // frame instead of at once; whoever needs it earlier awaits ensureBlueprintWorkspaceLoaded.
    void loadAfterFirstFrame();
    void firstFrameShown();
    QCoro::Task<> ensureBlueprintWorkspaceLoaded();
    // Rescans the folders; returns at once while a rescan runs.
    QCoro::Task<> refreshBlueprintWorkspaceFromDisk();
    // The registered workspace registry when there is one, else its own.
    BlueprintWorkspaceService &registry() { return m_workspace; }
    const RxList<BlueprintDocument> &blueprints() const { return m_workspace.documents; }
    std::optional<BlueprintDocument> blueprintById(const QString &id) const;
    // The file's document as stored now, else the one in memory.
    std::optional<BlueprintDocument> readDocumentFromDisk(const QString &blueprintId) const;
    QList<BlueprintDocument> localBlueprints() const { return m_workspace.localBlueprints(); }
    QList<BlueprintDocument> marketBlueprints() const { return m_workspace.marketBlueprints(); }
    bool isMarketBlueprint(const QString &id) const { return m_workspace.isMarketBlueprint(id); }
    // The newest template file of each template id, by file name.
    const RxList<BlueprintDocument> &templateItems() const { return m_templates; }
    // Metadata "displayName", else the document name, else "Untitled blueprint".
    QString blueprintDisplayName(const BlueprintDocument &document) const;
    bool canExportBlueprint(const QString &blueprintId) const;
    QCoro::Task<> importBlueprint();
    QCoro::Task<> exportBlueprint(QString blueprintId);
    void deleteBlueprint(const QString &blueprintId);
    QCoro::Task<> deleteBlueprintAndFiles(QString blueprintId);
    QCoro::Task<> renameBlueprint(QString blueprintId, QString name);
    void openBlueprintTab(const QString &blueprintId);
    QCoro::Task<std::optional<BlueprintDocument>> createBlueprint(QString name,
                                                                  std::optional<BlueprintDocument> fromTemplate = {});
    // Puts the document in place of the one of its id in the registry.
    void replaceDocument(const BlueprintDocument &document);
    // Writes a document to its file; false (logged and alerted) when it failed.
    QCoro::Task<bool> saveDocument(BlueprintDocument document);
    QString localDirectory() const { return m_localDir; }
    QString marketDirectory() const { return m_marketDir; }
    QString templateDirectory() const { return m_templateDir; }

private:
    QCoro::Task<> initializeWorkspace();
    QCoro::Task<> ensureFolders();
    QCoro::Task<> scanWorkspace();
    QString filePathForNew(const QString &id) const;

    BlueprintLiveRuntimeManager &m_runtime;
    BlueprintTradeMountService &m_mounts;
    BlueprintDocumentEditor &m_documents;
    BlueprintEditorLog &m_log;
    QString m_dataFolder;
    BlueprintWorkspaceService m_ownWorkspace;
    BlueprintWorkspaceService &m_workspace;
    RxList<BlueprintDocument> m_templates;
    std::unique_ptr<BlueprintFileCodecService> m_codec;
    BlueprintCoalescedFileWriter m_writer;
    QString m_localDir;
    QString m_marketDir;
    QString m_templateDir;
    bool m_loaded = false;
    // Set by loadAfterFirstFrame: completed by firstFrameShown; the workspace load waits for it.
    std::shared_ptr<CompletionEvent> m_firstFrame;
    std::shared_ptr<CompletionEvent> m_pendingLoad;
    bool m_rescanning = false;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};
