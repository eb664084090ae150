#include "strategy/editor/blueprint_editor_files.h"

#include "core/i18n/translation.h"
#include "core/storage/database_service.h"
#include "framework/async.h"
#include "framework/clock.h"
#include "framework/completion_event.h"
#include "framework/debug_printer.h"
#include "strategy/codec/blueprint_file_codec_service.h"
#include "strategy/editor/blueprint_document_editor.h"
#include "strategy/editor/blueprint_editor_log.h"
#include "strategy/model/blueprint_json.h"
#include "strategy/mounts/blueprint_live_runtime_manager.h"
#include "strategy/mounts/blueprint_trade_mount_service.h"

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

BlueprintEditorFiles::BlueprintEditorFiles(BlueprintLiveRuntimeManager &runtime, BlueprintTradeMountService &mounts,
                                           BlueprintDocumentEditor &documents, BlueprintEditorLog &log,
                                           QString dataFolder, std::shared_ptr<BlueprintFileDialog> fileDialog)
    : m_runtime(runtime),
      m_mounts(mounts),
      m_documents(documents),
      m_log(log),
      m_dataFolder(std::move(dataFolder)),
      m_workspace(ServiceLocator::instance().isRegistered<BlueprintWorkspaceService>()
                      ? ServiceLocator::instance().get<BlueprintWorkspaceService>()
                      : m_ownWorkspace),
      m_codec(std::make_unique<BlueprintFileCodecService>(std::move(fileDialog)))
{
}

BlueprintEditorFiles::~BlueprintEditorFiles()
{
    *m_alive = false;
    // A load still waiting for a first frame that never came ends now, loading nothing.
    if (m_firstFrame)
        m_firstFrame->complete();
}

void BlueprintEditorFiles::loadAfterFirstFrame()
{
    m_firstFrame = std::make_shared<CompletionEvent>();
}

void BlueprintEditorFiles::firstFrameShown()
{
    // A turn later: the window's own after-first-frame steps go first.
    if (m_firstFrame)
        QTimer::singleShot(0, [frame = m_firstFrame] { frame->complete(); });
}

QCoro::Task<> BlueprintEditorFiles::ensureFolders()
{
    QString data = m_dataFolder;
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

QCoro::Task<> BlueprintEditorFiles::ensureBlueprintWorkspaceLoaded()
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
        if (const std::shared_ptr<CompletionEvent> frame = m_firstFrame; frame && !frame->isComplete())
            co_await *frame;
        // Gone meanwhile: whoever shares the wait is still let go.
        if (*alive)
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

QCoro::Task<> BlueprintEditorFiles::initializeWorkspace()
{
    const std::shared_ptr<bool> alive = m_alive;
    co_await ensureFolders();
    if (m_dataFolder.isEmpty()) {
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
    m_documents.activate(m_workspace.documents().isEmpty() ? QString() : m_workspace.documents().first().id());
    co_await m_mounts.load();
    if (!*alive)
        co_return;
    co_await m_runtime.restoreRunningMounts(m_workspace.documents());
}

QCoro::Task<> BlueprintEditorFiles::scanWorkspace()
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

QCoro::Task<> BlueprintEditorFiles::refreshBlueprintWorkspaceFromDisk()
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

std::optional<BlueprintDocument> BlueprintEditorFiles::blueprintById(const QString &id) const
{
    for (const BlueprintDocument &document : m_workspace.documents())
        if (document.id() == id)
            return document;
    return std::nullopt;
}

std::optional<BlueprintDocument> BlueprintEditorFiles::readDocumentFromDisk(const QString &blueprintId) const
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

QString BlueprintEditorFiles::blueprintDisplayName(const BlueprintDocument &document) const
{
    QString name = text(document.metadata().value(QStringLiteral("displayName"))).trimmed();
    if (name.isEmpty())
        name = document.name().trimmed();
    return name.isEmpty() ? i18n(QStringLiteral("untitled_blueprint_name")) : name;
}

bool BlueprintEditorFiles::canExportBlueprint(const QString &blueprintId) const
{
    return blueprintById(blueprintId).has_value() && !m_workspace.isMarketBlueprint(blueprintId);
}

QString BlueprintEditorFiles::filePathForNew(const QString &id) const
{
    return BlueprintWorkspaceFiles::pathInside(m_localDir, BlueprintWorkspaceFiles::sanitizeName(id) + kExtension);
}

QCoro::Task<bool> BlueprintEditorFiles::saveDocument(BlueprintDocument document)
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
        m_log.append(QStringLiteral("ERROR"), i18n(QStringLiteral("blueprint_manual_save_failed_log"),
                                                   {{QStringLiteral("name"), blueprintDisplayName(document)}})
                                                  + QStringLiteral(": ") + failure);
        m_log.alert(BlueprintEditorPresenter::AlertLevel::error, failure);
        co_return false;
    }
    m_workspace.setFilePath(document.id(), path);
    co_return true;
}

void BlueprintEditorFiles::replaceDocument(const BlueprintDocument &document)
{
    m_workspace.documents.mutate([&](QList<BlueprintDocument> &list) {
        for (BlueprintDocument &existing : list)
            if (existing.id() == document.id())
                existing = document;
    });
    m_workspace.notifyChanged();
}

QCoro::Task<std::optional<BlueprintDocument>> BlueprintEditorFiles::createBlueprint(
    QString name, std::optional<BlueprintDocument> fromTemplate)
{
    const std::shared_ptr<bool> alive = m_alive;
    co_await ensureBlueprintWorkspaceLoaded();
    if (!*alive)
        co_return std::nullopt;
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
    m_log.append(QStringLiteral("INFO"), i18n(QStringLiteral("blueprint_created_log"),
                                              {{QStringLiteral("name"), blueprintDisplayName(document)}}));
    const bool saved = co_await saveDocument(document);
    co_return saved ? std::optional<BlueprintDocument>(document) : std::nullopt;
}

QCoro::Task<> BlueprintEditorFiles::renameBlueprint(QString blueprintId, QString name)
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

void BlueprintEditorFiles::deleteBlueprint(const QString &blueprintId)
{
    runDetached(deleteBlueprintAndFiles(blueprintId));
}

QCoro::Task<> BlueprintEditorFiles::deleteBlueprintAndFiles(QString blueprintId)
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
    if (m_documents.activeBlueprintId() == blueprintId) {
        const QList<BlueprintDocument> &left = m_workspace.documents();
        m_documents.activate(left.isEmpty() ? QString()
                                            : left.at(std::clamp<qsizetype>(index, 0, left.size() - 1)).id());
    }
    co_return;
}

void BlueprintEditorFiles::openBlueprintTab(const QString &blueprintId)
{
    if (!blueprintById(blueprintId))
        return;
    m_documents.activate(blueprintId);
}

QCoro::Task<> BlueprintEditorFiles::importBlueprint()
{
    const std::shared_ptr<bool> alive = m_alive;
    QString failure;
    try {
        co_await ensureBlueprintWorkspaceLoaded();
        if (!*alive)
            co_return;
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
            m_log.append(QStringLiteral("INFO"), i18n(QStringLiteral("blueprint_import_success_log"),
                                                      {{QStringLiteral("name"), blueprintDisplayName(document)}}));
            m_log.alert(BlueprintEditorPresenter::AlertLevel::success,
                        i18n(QStringLiteral("blueprint_import_success")));
            co_return;
        }
    } catch (const std::exception &error) {
        failure = QString::fromUtf8(error.what());
    }
    if (!*alive)
        co_return;
    m_log.append(QStringLiteral("ERROR"),
                 i18n(QStringLiteral("blueprint_import_failed_log"), {{QStringLiteral("error"), failure}}));
    m_log.alert(BlueprintEditorPresenter::AlertLevel::error,
                i18n(QStringLiteral("import_failed_with_error"), {{QStringLiteral("error"), failure}}));
}

QCoro::Task<> BlueprintEditorFiles::exportBlueprint(QString blueprintId)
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
        m_log.append(QStringLiteral("INFO"),
                     i18n(QStringLiteral("blueprint_export_success_log"), {{QStringLiteral("path"), *written}}));
        m_log.alert(BlueprintEditorPresenter::AlertLevel::success, i18n(QStringLiteral("blueprint_exported")));
        co_return;
    } catch (const std::exception &error) {
        failure = QString::fromUtf8(error.what());
    }
    if (!*alive)
        co_return;
    m_log.append(QStringLiteral("ERROR"),
                 i18n(QStringLiteral("blueprint_export_failed_log"), {{QStringLiteral("error"), failure}}));
    m_log.alert(BlueprintEditorPresenter::AlertLevel::error,
                i18n(QStringLiteral("export_failed_with_error"), {{QStringLiteral("error"), failure}}));
}
