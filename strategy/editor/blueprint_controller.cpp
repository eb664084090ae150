#include "strategy/editor/blueprint_controller.h"

#include "core/i18n/translation.h"
#include "core/storage/database_service.h"
#include "framework/async.h"
#include "framework/clock.h"
#include "framework/completion_event.h"
#include "framework/debug_printer.h"
#include "strategy/backtest/blueprint_backtest_isolate_service.h"
#include "strategy/catalog/blueprint_node_catalog.h"
#include "strategy/codec/blueprint_file_codec_service.h"
#include "strategy/model/blueprint_json.h"
#include "strategy/model/blueprint_sem_ver.h"
#include "strategy/mounts/blueprint_mount_binding.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTimer>

#include <algorithm>

namespace {

const QString kExtension = QStringLiteral(".blueprint");

QString text(const QCborValue &value)
{
    return BlueprintJson::text(value);
}

// The documents of a folder's "*.blueprint" files, newest-modified first,
// with their paths; unreadable files are skipped with a debug line.
QList<QPair<BlueprintDocument, QString>> readFolder(const QString &folder)
{
    QList<QPair<BlueprintDocument, QString>> found;
    const QFileInfoList files = QDir(folder).entryInfoList({QStringLiteral("*") + kExtension}, QDir::Files, QDir::Time);
    for (const QFileInfo &file : files) {
        QFile in(file.absoluteFilePath());
        if (!in.open(QIODevice::ReadOnly))
            continue;
        try {
            found.append({BlueprintDocument::decode(in.readAll()), file.absoluteFilePath()});
        } catch (const std::exception &error) {
            debugPrint(QStringLiteral("读取蓝图文件失败: ") + file.fileName() + QLatin1Char(' ')
                       + QString::fromUtf8(error.what()));
        }
    }
    return found;
}

} // namespace

BlueprintController::BlueprintController(BlueprintLiveRuntimeManager &runtime, BlueprintTradeMountService &mounts,
                                         Options options)
    : m_runtime(runtime),
      m_mounts(mounts),
      m_options(std::move(options)),
      m_workspace(ServiceLocator::instance().isRegistered<BlueprintWorkspaceService>()
                      ? ServiceLocator::instance().get<BlueprintWorkspaceService>()
                      : m_ownWorkspace),
      m_codec(std::make_unique<BlueprintFileCodecService>(m_options.fileDialog))
{
    m_frames = m_options.frameScheduler ? m_options.frameScheduler : std::make_shared<BlueprintTimerFrameScheduler>();
}

BlueprintController::~BlueprintController()
{
    *m_alive = false;
}

void BlueprintController::onInit()
{
    // Either way the load starts now; with loadAfterFirstFrame it waits for the frame.
    runDetached(ensureBlueprintWorkspaceLoaded());
    runDetached(m_mounts.load());
}

void BlueprintController::loadAfterFirstFrame()
{
    m_firstFrame = std::make_shared<CompletionEvent>();
}

void BlueprintController::onReady()
{
    // A turn later: the window's own after-first-frame steps go first.
    if (m_firstFrame)
        QTimer::singleShot(0, [frame = m_firstFrame] { frame->complete(); });
}

void BlueprintController::alert(BlueprintEditorPresenter::AlertLevel level, const QString &message)
{
    if (m_options.presenter)
        m_options.presenter->alert(level, message);
}

void BlueprintController::appendLog(const QString &level, const QString &message)
{
    editorLogRecords.mutate([&](QList<BlueprintLogRecord> &records) {
        records.prepend({Clock::current().nowMs(), level, message});
        while (records.size() > 500)
            records.removeLast();
    });
}

// ---- workspace ----------------------------------------------------------------

QCoro::Task<> BlueprintController::ensureFolders()
{
    QString data = m_options.dataFolder;
    if (data.isEmpty()) {
        auto resolving = DatabaseService::to().ensureDataSubdirectory(QString());
        data = co_await std::move(resolving);
    }
    m_localDir = QDir(data).filePath(QStringLiteral("blueprint"));
    m_marketDir = QDir(m_localDir).filePath(QStringLiteral("market"));
    m_templateDir = QDir(m_localDir).filePath(QStringLiteral("template"));
    for (const QString &folder : {m_localDir, m_marketDir, m_templateDir})
        if (!QDir().mkpath(folder))
            throw std::runtime_error(QStringLiteral("Cannot create the folder %1").arg(folder).toStdString());
    m_workspace.marketDirectory = m_marketDir;
}

QCoro::Task<> BlueprintController::ensureBlueprintWorkspaceLoaded()
{
    if (m_loaded)
        co_return;
    if (m_pendingLoad) {
        const std::shared_ptr<CompletionEvent> pending = m_pendingLoad;
        co_await *pending;
        co_return;
    }
    const std::shared_ptr<CompletionEvent> pending = std::make_shared<CompletionEvent>();
    m_pendingLoad = pending;
    const std::shared_ptr<bool> alive = m_alive;
    std::exception_ptr failure;
    try {
        // Whoever asks before the first frame (the home page's resource tree) shares this wait.
        if (const std::shared_ptr<CompletionEvent> frame = m_firstFrame; frame && !frame->isComplete()) {
            co_await *frame;
            if (!*alive)
                co_return;
        }
        co_await initializeWorkspace();
    } catch (...) {
        failure = std::current_exception();
    }
    if (*alive) {
        m_pendingLoad.reset();
        m_loaded = !failure;
    }
    pending->complete();
    if (failure)
        std::rethrow_exception(failure);
}

QCoro::Task<> BlueprintController::initializeWorkspace()
{
    const std::shared_ptr<bool> alive = m_alive;
    co_await ensureFolders();
    if (m_options.dataFolder.isEmpty()) {
        co_await DatabaseService::to().syncBundledBlueprintTemplates();
        if (!*alive)
            co_return;
    }
    co_await scanWorkspace();
    if (!*alive)
        co_return;
    // Templates: the newest file of each template id, ordered by file name.
    QMap<QString, QPair<QDateTime, BlueprintDocument>> newest;
    const QFileInfoList files = QDir(m_templateDir).entryInfoList(QDir::Files, QDir::Name);
    for (const QFileInfo &file : files) {
        QFile in(file.absoluteFilePath());
        if (!in.open(QIODevice::ReadOnly))
            continue;
        try {
            const BlueprintDocument document = m_codec->decodeDocumentBytes(in.readAll());
            QString id = text(document.metadata().value(QStringLiteral("template"))).trimmed();
            if (id.isEmpty())
                id = file.completeBaseName();
            if (!newest.contains(id) || newest.value(id).first <= file.lastModified())
                newest.insert(id, {file.lastModified(), document});
        } catch (const std::exception &error) {
            debugPrint(QStringLiteral("读取蓝图模板失败: ") + file.fileName() + QLatin1Char(' ')
                       + QString::fromUtf8(error.what()));
        }
    }
    QList<BlueprintDocument> templates;
    for (const auto &[time, document] : newest)
        templates.append(document);
    m_templates.set(templates);
    activate(m_workspace.documents().isEmpty() ? QString() : m_workspace.documents().first().id());
    co_await m_mounts.load();
    if (!*alive)
        co_return;
    co_await m_runtime.restoreRunningMounts(m_workspace.documents());
}

QCoro::Task<> BlueprintController::scanWorkspace()
{
    if (m_localDir.isEmpty())
        co_await ensureFolders();
    QList<BlueprintDocument> documents;
    QMap<QString, QString> paths;
    QSet<QString> seen;
    for (const QString &folder : {m_localDir, m_marketDir}) {
        for (const auto &[document, path] : readFolder(folder)) {
            if (seen.contains(document.id()))
                continue;
            seen.insert(document.id());
            documents.append(document);
            paths.insert(document.id(), path);
        }
    }
    m_workspace.replaceAll(documents, paths);
}

QCoro::Task<> BlueprintController::refreshBlueprintWorkspaceFromDisk()
{
    if (m_rescanning)
        co_return;
    m_rescanning = true;
    const std::shared_ptr<bool> alive = m_alive;
    std::exception_ptr failure;
    try {
        co_await scanWorkspace();
    } catch (...) {
        failure = std::current_exception();
    }
    if (*alive)
        m_rescanning = false;
    if (failure)
        std::rethrow_exception(failure);
}

std::optional<BlueprintDocument> BlueprintController::blueprintById(const QString &id) const
{
    for (const BlueprintDocument &document : m_workspace.documents())
        if (document.id() == id)
            return document;
    return std::nullopt;
}

std::optional<BlueprintDocument> BlueprintController::readDocumentFromDisk(const QString &blueprintId) const
{
    const std::optional<QString> path = m_workspace.filePathFor(blueprintId);
    if (path) {
        QFile in(*path);
        if (in.open(QIODevice::ReadOnly)) {
            try {
                return BlueprintDocument::decode(in.readAll());
            } catch (const std::exception &) {
            }
        }
    }
    return blueprintById(blueprintId);
}

QString BlueprintController::blueprintDisplayName(const BlueprintDocument &document) const
{
    QString name = text(document.metadata().value(QStringLiteral("displayName"))).trimmed();
    if (name.isEmpty())
        name = document.name().trimmed();
    return name.isEmpty() ? i18n(QStringLiteral("untitled_blueprint_name")) : name;
}

bool BlueprintController::canExportBlueprint(const QString &blueprintId) const
{
    return blueprintById(blueprintId).has_value() && !m_workspace.isMarketBlueprint(blueprintId);
}

QString BlueprintController::filePathForNew(const QString &id) const
{
    return BlueprintWorkspaceFiles::pathInside(m_localDir, BlueprintWorkspaceFiles::sanitizeName(id) + kExtension);
}

QCoro::Task<bool> BlueprintController::saveDocument(BlueprintDocument document)
{
    const std::shared_ptr<bool> alive = m_alive;
    QString path = m_workspace.filePathFor(document.id()).value_or(QString());
    const QString folder = m_workspace.isMarketBlueprint(document.id()) ? m_marketDir : m_localDir;
    // A stored path is trusted only while it still lies inside its folder.
    if (path.isEmpty()
        || BlueprintWorkspaceFiles::pathInside(folder, QFileInfo(path).fileName())
               != QFileInfo(path).absoluteFilePath())
        path = filePathForNew(document.id());
    QString failure;
    if (path.isEmpty()) {
        failure = QStringLiteral("invalid blueprint file name");
    } else {
        try {
            co_await m_writer.write(path, document.encode());
        } catch (const std::exception &error) {
            failure = QString::fromUtf8(error.what());
        }
    }
    if (!*alive)
        co_return false;
    if (!failure.isEmpty()) {
        appendLog(QStringLiteral("ERROR"), i18n(QStringLiteral("blueprint_manual_save_failed_log"),
                                                {{QStringLiteral("name"), blueprintDisplayName(document)}})
                                               + QStringLiteral(": ") + failure);
        alert(BlueprintEditorPresenter::AlertLevel::error, failure);
        co_return false;
    }
    m_workspace.setFilePath(document.id(), path);
    co_return true;
}

void BlueprintController::replaceDocument(const BlueprintDocument &document)
{
    m_workspace.documents.mutate([&](QList<BlueprintDocument> &list) {
        for (BlueprintDocument &existing : list)
            if (existing.id() == document.id())
                existing = document;
    });
    m_workspace.notifyChanged();
}

QCoro::Task<std::optional<BlueprintDocument>> BlueprintController::createBlueprint(
    QString name, std::optional<BlueprintDocument> fromTemplate)
{
    co_await ensureBlueprintWorkspaceLoaded();
    QSet<QString> taken;
    for (const BlueprintDocument &existing : m_workspace.documents())
        taken.insert(existing.id());
    const qint64 now = Clock::current().nowMs();
    const QString id = BlueprintWorkspaceFiles::uniqueId(QStringLiteral("bp_%1").arg(now), taken);
    BlueprintDocument base = fromTemplate.value_or(BlueprintDocument());
    QCborMap metadata = base.metadata();
    if (!name.trimmed().isEmpty())
        metadata.insert(QStringLiteral("displayName"), name.trimmed());
    const BlueprintDocument document = base.copyWith({.id = id,
                                                      .name = name.trimmed().isEmpty() ? base.name() : name.trimmed(),
                                                      .updatedAtMs = now,
                                                      .metadata = metadata});
    m_workspace.addDocument(document);
    openBlueprintTab(id);
    appendLog(QStringLiteral("INFO"), i18n(QStringLiteral("blueprint_created_log"),
                                           {{QStringLiteral("name"), blueprintDisplayName(document)}}));
    const bool saved = co_await saveDocument(document);
    co_return saved ? std::optional<BlueprintDocument>(document) : std::nullopt;
}

QCoro::Task<> BlueprintController::renameBlueprint(QString blueprintId, QString name)
{
    const std::optional<BlueprintDocument> document = blueprintById(blueprintId);
    const QString trimmed = name.trimmed();
    if (!document || trimmed.isEmpty() || trimmed == blueprintDisplayName(*document))
        co_return;
    QCborMap metadata = document->metadata();
    metadata.insert(QStringLiteral("displayName"), trimmed);
    const BlueprintDocument renamed = document->copyWith(
        {.updatedAtMs = Clock::current().nowMs(), .metadata = metadata});
    replaceDocument(renamed);
    co_await saveDocument(renamed);
}

void BlueprintController::deleteBlueprint(const QString &blueprintId)
{
    runDetached(deleteBlueprintAndFiles(blueprintId));
}

QCoro::Task<> BlueprintController::deleteBlueprintAndFiles(QString blueprintId)
{
    const QList<BlueprintDocument> before = m_workspace.documents();
    qsizetype index = -1;
    for (qsizetype i = 0; i < before.size() && index < 0; ++i)
        if (before[i].id() == blueprintId)
            index = i;
    m_workspace.removeDocumentsWhere([&](const BlueprintDocument &document) { return document.id() == blueprintId; });
    if (const std::optional<QString> path = m_workspace.removeFilePath(blueprintId))
        QFile::remove(*path);
    // Every file of that id, in either folder (names built the safe way only).
    for (const QString &folder : {m_localDir, m_marketDir}) {
        const QString path = BlueprintWorkspaceFiles::pathInside(folder,
                                                                 BlueprintWorkspaceFiles::sanitizeName(blueprintId)
                                                                     + kExtension);
        if (!path.isEmpty())
            QFile::remove(path);
    }
    if (activeBlueprintId() == blueprintId) {
        const QList<BlueprintDocument> &left = m_workspace.documents();
        activate(left.isEmpty() ? QString() : left.at(std::clamp<qsizetype>(index, 0, left.size() - 1)).id());
    }
    co_return;
}

void BlueprintController::openBlueprintTab(const QString &blueprintId)
{
    if (!blueprintById(blueprintId))
        return;
    activate(blueprintId);
}

void BlueprintController::activate(const QString &blueprintId)
{
    // Text typed for the blueprint being left lands on it, not on the next one.
    pendingPanelEdit.flush();
    if (activeBlueprintId() == blueprintId)
        return;
    if (!activeBlueprintId().isEmpty())
        m_storedPanOffsets.insert(activeBlueprintId(), commitCanvasPanOffset());
    m_graphEdit.clearHistory();
    runtimeSession.resetSession();
    cancelNodeDrag();
    clearTransientSelection();
    clearCanvasSelection();
    cancelCanvasGroupCreateMode();
    groupResize.set(std::nullopt);
    enteredGroupPath.set({});
    zoom.set(1.0);
    livePanOffset.set(m_storedPanOffsets.value(blueprintId));
    // A blueprint seen for the first time opens centred on its nodes; one
    // seen before opens where it was left.
    m_centringPending = m_storedPanOffsets.contains(blueprintId) ? QString() : blueprintId;
    activeBlueprintId.set(blueprintId);
    centreCanvasOnActive();
}

QCoro::Task<> BlueprintController::importBlueprint()
{
    const std::shared_ptr<bool> alive = m_alive;
    QString failure;
    try {
        co_await ensureBlueprintWorkspaceLoaded();
        auto picking = m_codec->importFromFile();
        const std::optional<BlueprintDocument> picked = co_await std::move(picking);
        if (!*alive || !picked)
            co_return;
        QSet<QString> taken;
        for (const BlueprintDocument &existing : m_workspace.documents())
            taken.insert(existing.id());
        const qint64 now = Clock::current().nowMs();
        const QString raw = picked->id().trimmed().isEmpty() ? QStringLiteral("bp_%1").arg(now) : picked->id();
        const BlueprintDocument document = picked->copyWith(
            {.id = BlueprintWorkspaceFiles::uniqueId(raw, taken), .updatedAtMs = now});
        m_workspace.addDocument(document);
        const bool saved = co_await saveDocument(document);
        if (!*alive)
            co_return;
        if (!saved) {
            failure = QStringLiteral("save failed");
        } else {
            openBlueprintTab(document.id());
            appendLog(QStringLiteral("INFO"), i18n(QStringLiteral("blueprint_import_success_log"),
                                                   {{QStringLiteral("name"), blueprintDisplayName(document)}}));
            alert(BlueprintEditorPresenter::AlertLevel::success, i18n(QStringLiteral("blueprint_import_success")));
            co_return;
        }
    } catch (const std::exception &error) {
        failure = QString::fromUtf8(error.what());
    }
    if (!*alive)
        co_return;
    appendLog(QStringLiteral("ERROR"),
              i18n(QStringLiteral("blueprint_import_failed_log"), {{QStringLiteral("error"), failure}}));
    alert(BlueprintEditorPresenter::AlertLevel::error,
          i18n(QStringLiteral("import_failed_with_error"), {{QStringLiteral("error"), failure}}));
}

QCoro::Task<> BlueprintController::exportBlueprint(QString blueprintId)
{
    const std::optional<BlueprintDocument> document = blueprintById(blueprintId);
    if (!document || !canExportBlueprint(blueprintId))
        co_return;
    const std::shared_ptr<bool> alive = m_alive;
    QString failure;
    try {
        auto exporting = m_codec->exportToFile(*document);
        const std::optional<QString> written = co_await std::move(exporting);
        if (!*alive || !written)
            co_return;
        appendLog(QStringLiteral("INFO"),
                  i18n(QStringLiteral("blueprint_export_success_log"), {{QStringLiteral("path"), *written}}));
        alert(BlueprintEditorPresenter::AlertLevel::success, i18n(QStringLiteral("blueprint_exported")));
        co_return;
    } catch (const std::exception &error) {
        failure = QString::fromUtf8(error.what());
    }
    if (!*alive)
        co_return;
    appendLog(QStringLiteral("ERROR"),
              i18n(QStringLiteral("blueprint_export_failed_log"), {{QStringLiteral("error"), failure}}));
    alert(BlueprintEditorPresenter::AlertLevel::error,
          i18n(QStringLiteral("export_failed_with_error"), {{QStringLiteral("error"), failure}}));
}

// ---- editor -------------------------------------------------------------------

std::optional<BlueprintDocument> BlueprintController::activeDocument() const
{
    return blueprintById(activeBlueprintId());
}

bool BlueprintController::isProtectedRuntimeDocument(const BlueprintDocument &document) const
{
    const QCborMap &metadata = document.metadata();
    return metadata.value(QStringLiteral("sourceAvailable")).isFalse()
           || text(metadata.value(QStringLiteral("packageType"))) == u"runtime"
           || metadata.value(QStringLiteral("runtimeBundle")).isMap();
}

bool BlueprintController::executeGraphCommand(const BlueprintGraphEditCommand &command)
{
    const std::optional<BlueprintDocument> document = activeDocument();
    if (!document)
        return false;
    if (isProtectedRuntimeDocument(*document)) {
        appendLog(QStringLiteral("WARN"), i18n(QStringLiteral("blueprint_protected_structure_locked")));
        return false;
    }
    const BlueprintDocumentPtr before = std::make_shared<const BlueprintDocument>(*document);
    const BlueprintDocumentPtr after = m_graphEdit.execute(command, before);
    if (!after || *after == *before)
        return false;
    const BlueprintDocument stamped = after->copyWith({.updatedAtMs = Clock::current().nowMs()});
    replaceDocument(stamped);
    runDetached(ignoreFailure(saveDocument(stamped)));
    return true;
}

bool BlueprintController::addNodeFromSchema(const QString &schemaId, QPointF point)
{
    const std::optional<BlueprintDocument> document = activeDocument();
    const BlueprintNodeSchemaPtr schema = BlueprintNodeCatalog::instance().schemaById(schemaId);
    if (!document || !schema)
        return false;
    if (document->nodes().size() >= kMaxNodes) {
        appendLog(QStringLiteral("WARN"), i18n(QStringLiteral("blueprint_node_limit_reached")));
        return false;
    }
    QCborMap params;
    for (const BlueprintParamSchema &param : schema->params)
        params.insert(param.key, param.defaultValue);
    QSet<QString> taken;
    for (const BlueprintNodeInstance &existing : document->nodes())
        taken.insert(existing.id());
    const BlueprintNodeInstance node(uniqueId(QStringLiteral("node_"), taken), schemaId, point, {}, params);
    const TranslationParams name{{QStringLiteral("name"), schema->displayName}};
    const bool added = executeGraphCommand(
        BlueprintAddNodesCommand(i18n(QStringLiteral("blueprint_add_node_command_label"), name), {node}));
    if (added) {
        appendLog(QStringLiteral("INFO"), i18n(QStringLiteral("blueprint_added_node_log"), name));
        selectNode(node.id());
    }
    return added;
}

bool BlueprintController::addConnection(BlueprintConnection connection)
{
    const std::optional<BlueprintDocument> document = activeDocument();
    if (!document)
        return false;
    if (document->connections().size() >= kMaxConnections) {
        appendLog(QStringLiteral("WARN"), i18n(QStringLiteral("blueprint_connection_limit_reached_log"),
                                               {{QStringLiteral("max"), QString::number(kMaxConnections)}}));
        return false;
    }
    return executeGraphCommand(BlueprintAddConnectionsCommand(QStringLiteral("connect"), {connection}));
}

bool BlueprintController::updateNodeParamValue(const QString &paramKey, const QString &nodeId, const QCborValue &value)
{
    const std::optional<BlueprintDocument> document = activeDocument();
    if (!document)
        return false;
    for (const BlueprintNodeInstance &node : document->nodes()) {
        if (node.id() != nodeId)
            continue;
        QCborMap params = node.params();
        params.insert(paramKey, value);
        return executeGraphCommand(
            BlueprintSetNodeParamsCommand(i18n(QStringLiteral("blueprint_update_parameter_command_label"),
                                               {{QStringLiteral("nodeId"), nodeId}, {QStringLiteral("key"), paramKey}}),
                                          nodeId, params));
    }
    return false;
}

bool BlueprintController::removeNodes(const QSet<QString> &nodeIds)
{
    if (nodeIds.isEmpty())
        return false;
    const bool removed = executeGraphCommand(
        BlueprintRemoveNodesCommand(i18n(QStringLiteral("blueprint_delete_nodes_command_label")), nodeIds));
    if (removed)
        appendLog(QStringLiteral("INFO"), i18n(QStringLiteral("blueprint_deleted_nodes_count_log"),
                                               {{QStringLiteral("count"), QString::number(nodeIds.size())}}));
    return removed;
}

bool BlueprintController::undoGraphEdit()
{
    // A field still waiting out its typing pause becomes its own step first.
    pendingPanelEdit.flush();
    const std::optional<BlueprintDocument> document = activeDocument();
    if (!document)
        return false;
    if (isProtectedRuntimeDocument(*document)) {
        appendLog(QStringLiteral("WARN"), i18n(QStringLiteral("blueprint_protected_structure_locked")));
        return false;
    }
    const BlueprintDocumentPtr previous = m_graphEdit.undo();
    clearTransientSelection();
    if (!previous)
        return false;
    replaceDocument(*previous);
    runDetached(ignoreFailure(saveDocument(*previous)));
    return true;
}

bool BlueprintController::redoGraphEdit()
{
    // A field still waiting out its typing pause becomes its own step first.
    pendingPanelEdit.flush();
    const std::optional<BlueprintDocument> document = activeDocument();
    if (!document)
        return false;
    if (isProtectedRuntimeDocument(*document)) {
        appendLog(QStringLiteral("WARN"), i18n(QStringLiteral("blueprint_protected_structure_locked")));
        return false;
    }
    const BlueprintDocumentPtr next = m_graphEdit.redo();
    clearTransientSelection();
    if (!next)
        return false;
    replaceDocument(*next);
    runDetached(ignoreFailure(saveDocument(*next)));
    return true;
}

void BlueprintController::zoomCanvasAt(QPointF viewPoint, double targetZoom)
{
    const double next = std::clamp(targetZoom, kMinZoom, kMaxZoom);
    const double previous = zoom();
    if (std::abs(next - previous) <= 0.0001)
        return;
    const QPointF offset = commitCanvasPanOffset();
    livePanOffset.set(viewPoint - (viewPoint - offset) / previous * next);
    zoom.set(next);
}
