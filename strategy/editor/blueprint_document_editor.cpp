#include "strategy/editor/blueprint_document_editor.h"

#include "core/i18n/translation.h"
#include "framework/async.h"
#include "framework/clock.h"
#include "strategy/catalog/blueprint_node_catalog.h"
#include "strategy/editor/blueprint_canvas_editor.h"
#include "strategy/editor/blueprint_editor_files.h"
#include "strategy/editor/blueprint_editor_log.h"
#include "strategy/model/blueprint_json.h"

#include <QCborArray>

#include <algorithm>

namespace {

const QString kInfo = QStringLiteral("INFO");

QString text(const QCborValue &value)
{
    return BlueprintJson::text(value);
}

} // namespace

BlueprintDocumentEditor::BlueprintDocumentEditor(BlueprintEditorFiles &files, BlueprintCanvasEditor &canvas,
                                                 BlueprintEditorLog &log)
    : m_files(files), m_canvas(canvas), m_log(log)
{
}

BlueprintDocumentEditor::~BlueprintDocumentEditor()
{
    *m_alive = false;
}

std::optional<BlueprintDocument> BlueprintDocumentEditor::activeDocument() const
{
    return m_files.blueprintById(activeBlueprintId());
}

bool BlueprintDocumentEditor::isProtectedRuntimeDocument(const BlueprintDocument &document) const
{
    const QCborMap &metadata = document.metadata();
    return metadata.value(QStringLiteral("sourceAvailable")).isFalse()
           || text(metadata.value(QStringLiteral("packageType"))) == u"runtime"
           || metadata.value(QStringLiteral("runtimeBundle")).isMap();
}

bool BlueprintDocumentEditor::executeGraphCommand(const BlueprintGraphEditCommand &command)
{
    const std::optional<BlueprintDocument> document = activeDocument();
    if (!document)
        return false;
    if (isProtectedRuntimeDocument(*document)) {
        m_log.append(QStringLiteral("WARN"), i18n(QStringLiteral("blueprint_protected_structure_locked")));
        return false;
    }
    const BlueprintDocumentPtr before = std::make_shared<const BlueprintDocument>(*document);
    const BlueprintDocumentPtr after = m_graphEdit.execute(command, before);
    if (!after || *after == *before)
        return false;
    const BlueprintDocument stamped = after->copyWith({.updatedAtMs = Clock::current().nowMs()});
    m_files.replaceDocument(stamped);
    runDetached(ignoreFailure(m_files.saveDocument(stamped)));
    return true;
}

bool BlueprintDocumentEditor::addNodeFromSchema(const QString &schemaId, QPointF point)
{
    const std::optional<BlueprintDocument> document = activeDocument();
    const BlueprintNodeSchemaPtr schema = BlueprintNodeCatalog::instance().schemaById(schemaId);
    if (!document || !schema)
        return false;
    if (document->nodes().size() >= kMaxNodes) {
        m_log.append(QStringLiteral("WARN"), i18n(QStringLiteral("blueprint_node_limit_reached")));
        return false;
    }
    QCborMap params;
    for (const BlueprintParamSchema &param : schema->params)
        params.insert(param.key, param.defaultValue);
    QSet<QString> taken;
    for (const BlueprintNodeInstance &existing : document->nodes())
        taken.insert(existing.id());
    const BlueprintNodeInstance node(uniqueId(QStringLiteral("node_"), taken), schemaId, point, {}, params);
    const TranslationParams name{{QStringLiteral("name"), schema->shownName()}};
    const bool added = executeGraphCommand(
        BlueprintAddNodesCommand(i18n(QStringLiteral("blueprint_add_node_command_label"), name), {node}));
    if (added) {
        m_log.append(QStringLiteral("INFO"), i18n(QStringLiteral("blueprint_added_node_log"), name));
        m_canvas.selectNode(node.id());
    }
    return added;
}

bool BlueprintDocumentEditor::addConnection(BlueprintConnection connection)
{
    const std::optional<BlueprintDocument> document = activeDocument();
    if (!document)
        return false;
    if (document->connections().size() >= kMaxConnections) {
        m_log.append(QStringLiteral("WARN"), i18n(QStringLiteral("blueprint_connection_limit_reached_log"),
                                                  {{QStringLiteral("max"), QString::number(kMaxConnections)}}));
        return false;
    }
    return executeGraphCommand(BlueprintAddConnectionsCommand(QStringLiteral("connect"), {connection}));
}

bool BlueprintDocumentEditor::updateNodeParamValue(const QString &paramKey, const QString &nodeId,
                                                   const QCborValue &value)
{
    const std::optional<BlueprintDocument> document = activeDocument();
    if (!document)
        return false;
    for (const BlueprintNodeInstance &node : document->nodes()) {
        if (node.id() != nodeId)
            continue;
        QCborMap params = node.params();
        params.insert(paramKey, value);
        const QString label = i18n(QStringLiteral("blueprint_update_parameter_command_label"),
                                   {{QStringLiteral("nodeId"), nodeId}, {QStringLiteral("key"), paramKey}});
        auto setParams = std::make_shared<BlueprintSetNodeParamsCommand>(label, nodeId, params);
        // The project parameter exposing this one is what mounts store and run
        // with: it takes the typed value in the same step, so one undo reverts both.
        const std::optional<QCborMap> metadata = metadataWithExposedValue(*document, nodeId, paramKey, value);
        if (!metadata)
            return executeGraphCommand(*setParams);
        return executeGraphCommand(
            BlueprintCompositeGraphCommand(label,
                                           {setParams,
                                            std::make_shared<BlueprintSetDocumentMetadataCommand>(label, *metadata)}));
    }
    return false;
}

bool BlueprintDocumentEditor::removeNodes(const QSet<QString> &nodeIds)
{
    if (nodeIds.isEmpty())
        return false;
    const bool removed = executeGraphCommand(
        BlueprintRemoveNodesCommand(i18n(QStringLiteral("blueprint_delete_nodes_command_label")), nodeIds));
    if (removed)
        m_log.append(QStringLiteral("INFO"), i18n(QStringLiteral("blueprint_deleted_nodes_count_log"),
                                                  {{QStringLiteral("count"), QString::number(nodeIds.size())}}));
    return removed;
}

bool BlueprintDocumentEditor::undoGraphEdit()
{
    return stepGraphEdit([this] { return m_graphEdit.undo(); });
}

bool BlueprintDocumentEditor::redoGraphEdit()
{
    return stepGraphEdit([this] { return m_graphEdit.redo(); });
}

bool BlueprintDocumentEditor::stepGraphEdit(const std::function<BlueprintDocumentPtr()> &step)
{
    // A field still waiting out its typing pause becomes its own step first.
    pendingPanelEdit.flush();
    const std::optional<BlueprintDocument> document = activeDocument();
    if (!document)
        return false;
    if (isProtectedRuntimeDocument(*document)) {
        m_log.append(QStringLiteral("WARN"), i18n(QStringLiteral("blueprint_protected_structure_locked")));
        return false;
    }
    const BlueprintDocumentPtr reached = step();
    m_canvas.clearTransientSelection();
    if (!reached)
        return false;
    m_files.replaceDocument(*reached);
    runDetached(ignoreFailure(m_files.saveDocument(*reached)));
    return true;
}

void BlueprintDocumentEditor::activate(const QString &blueprintId)
{
    // Text typed for the blueprint being left lands on it, not on the next one.
    pendingPanelEdit.flush();
    if (activeBlueprintId() == blueprintId)
        return;
    // The pan offset is stored under the blueprint being left.
    if (!activeBlueprintId().isEmpty())
        m_canvas.commitCanvasPanOffset();
    m_graphEdit.clearHistory();
    runtimeSession.resetSession();
    m_canvas.resetForDocument(blueprintId);
    activeBlueprintId.set(blueprintId);
    m_canvas.centreCanvasOnActive();
}

QString BlueprintDocumentEditor::uniqueId(const QString &prefix, const QSet<QString> &taken)
{
    const QString base = prefix + QString::number(Clock::current().nowMicros());
    QString id = base;
    for (int n = 2; taken.contains(id); ++n)
        id = base + QLatin1Char('_') + QString::number(n);
    return id;
}

// ---- saving and creating --------------------------------------------------------

QCoro::Task<bool> BlueprintDocumentEditor::saveActiveBlueprintToDisk()
{
    const std::optional<BlueprintDocument> document = activeDocument();
    if (!document)
        co_return false;
    std::shared_ptr<bool> alive = m_alive;
    const bool saved = co_await m_files.saveDocument(*document);
    if (*alive && saved)
        m_log.append(kInfo, i18n(QStringLiteral("blueprint_manual_save_log"),
                                 {{QStringLiteral("name"), m_files.blueprintDisplayName(*document)}}));
    co_return saved;
}

QCoro::Task<> BlueprintDocumentEditor::createBlueprintWithLoading(QString name,
                                                                  std::optional<BlueprintDocument> fromTemplate,
                                                                  QString loadingText)
{
    if (m_creating)
        co_return;
    m_creating = true;
    std::shared_ptr<bool> alive = m_alive;
    std::shared_ptr<BlueprintEditorPresenter> presenter = m_log.presenter();
    if (presenter)
        presenter->showLoading(loadingText.isEmpty() ? i18n(QStringLiteral("creating_blueprint")) : loadingText);
    try {
        co_await m_files.createBlueprint(name, std::move(fromTemplate));
    } catch (...) {
        if (presenter)
            presenter->hideLoading();
        if (*alive)
            m_creating = false;
        throw;
    }
    if (presenter)
        presenter->hideLoading();
    if (*alive)
        m_creating = false;
}
