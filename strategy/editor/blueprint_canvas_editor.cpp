#include "strategy/editor/blueprint_canvas_editor.h"

#include "core/i18n/translation.h"
#include "framework/async.h"
#include "framework/clock.h"
#include "strategy/catalog/blueprint_node_catalog.h"
#include "strategy/compiler/blueprint_compiler_service.h"
#include "strategy/editor/blueprint_document_editor.h"
#include "strategy/editor/blueprint_editor_log.h"
#include "strategy/model/blueprint_json.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr int kMaxNodes = BlueprintDocumentEditor::kMaxNodes;
constexpr int kMaxConnections = BlueprintDocumentEditor::kMaxConnections;
const QString kInfo = QStringLiteral("INFO");
const QString kWarn = QStringLiteral("WARN");

bool isZero(QPointF p)
{
    return p.x() == 0.0 && p.y() == 0.0;
}

QString endName(const QString &nodeId, const QString &portKey)
{
    return nodeId + QLatin1Char('.') + portKey;
}

const QStringList &groupColors()
{
    static const QStringList colors{QStringLiteral("#2F80ED"), QStringLiteral("#27AE60"), QStringLiteral("#F2994A"),
                                    QStringLiteral("#EB5757"), QStringLiteral("#9B51E0"), QStringLiteral("#56CCF2")};
    return colors;
}

bool isUsableConst(const QCborValue &value)
{
    return value.isString() && !value.toString().trimmed().isEmpty();
}

bool movesLeft(BlueprintCanvasGroupResizeHandle h)
{
    using enum BlueprintCanvasGroupResizeHandle;
    return h == topLeft || h == left || h == bottomLeft;
}
bool movesRight(BlueprintCanvasGroupResizeHandle h)
{
    using enum BlueprintCanvasGroupResizeHandle;
    return h == topRight || h == right || h == bottomRight;
}
bool movesTop(BlueprintCanvasGroupResizeHandle h)
{
    using enum BlueprintCanvasGroupResizeHandle;
    return h == topLeft || h == top || h == topRight;
}
bool movesBottom(BlueprintCanvasGroupResizeHandle h)
{
    using enum BlueprintCanvasGroupResizeHandle;
    return h == bottomLeft || h == bottom || h == bottomRight;
}

} // namespace

BlueprintCanvasEditor::BlueprintCanvasEditor(BlueprintDocumentEditor &documents, BlueprintEditorLog &log,
                                             std::shared_ptr<BlueprintFrameScheduler> frames)
    : m_documents(documents),
      m_log(log),
      m_frames(frames ? std::move(frames) : std::make_shared<BlueprintTimerFrameScheduler>())
{
}

void BlueprintCanvasEditor::resetForDocument(const QString &blueprintId)
{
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
}

// ---- lookups --------------------------------------------------------------------

QList<BlueprintCanvasGroup> BlueprintCanvasEditor::canvasGroupsForDocument(const BlueprintDocument &document) const
{
    QList<BlueprintCanvasGroup> groups;
    try {
        groups = BlueprintJson::readRecords<BlueprintCanvasGroup>(document.metadata(), QStringLiteral("canvasGroups"));
    } catch (const std::exception &) {
        return {};
    }
    QSet<QString> present;
    for (const BlueprintNodeInstance &node : document.nodes())
        present.insert(node.id());
    for (BlueprintCanvasGroup &group : groups) {
        QStringList kept;
        for (const QString &id : group.nodeIds())
            if (present.contains(id))
                kept << id;
        if (kept != group.nodeIds())
            group = group.copyWith({.nodeIds = kept});
    }
    return groups;
}

std::optional<BlueprintCanvasGroup> BlueprintCanvasEditor::canvasGroupById(const QString &groupId) const
{
    const QString id = groupId.trimmed();
    const std::optional<BlueprintDocument> document = m_documents.activeDocument();
    if (id.isEmpty() || !document)
        return std::nullopt;
    for (const BlueprintCanvasGroup &group : canvasGroupsForDocument(*document))
        if (group.id() == id)
            return group;
    return std::nullopt;
}

bool BlueprintCanvasEditor::isGroupVisibleInCurrentScope(const BlueprintCanvasGroup &group) const
{
    const QStringList path = enteredGroupPath();
    if (path.isEmpty())
        return true;
    if (group.id() == path.last())
        return false;
    const std::optional<BlueprintCanvasGroup> viewed = canvasGroupById(path.last());
    if (!viewed || group.nodeIds().isEmpty())
        return false;
    return std::ranges::all_of(group.nodeIds(), [&](const QString &id) { return viewed->nodeIds().contains(id); });
}

QSet<QString> BlueprintCanvasEditor::nodeIdsInCurrentScope() const
{
    const std::optional<BlueprintDocument> document = m_documents.activeDocument();
    if (!document)
        return {};
    QSet<QString> scope;
    const QStringList path = enteredGroupPath();
    const std::optional<BlueprintCanvasGroup> viewed = path.isEmpty() ? std::nullopt : canvasGroupById(path.last());
    for (const BlueprintNodeInstance &node : document->nodes())
        if (!viewed || viewed->nodeIds().contains(node.id()))
            scope.insert(node.id());
    for (const BlueprintCanvasGroup &group : canvasGroupsForDocument(*document))
        if (group.collapsed() && isGroupVisibleInCurrentScope(group))
            for (const QString &id : group.nodeIds())
                scope.remove(id);
    return scope;
}

std::optional<BlueprintConnection> BlueprintCanvasEditor::connectionById(const QString &connectionId) const
{
    const std::optional<BlueprintDocument> document = m_documents.activeDocument();
    if (!document)
        return std::nullopt;
    for (const BlueprintConnection &connection : document->connections())
        if (connection.id() == connectionId)
            return connection;
    return std::nullopt;
}

QList<BlueprintConnection> BlueprintCanvasEditor::connectionsOfNode(const QString &nodeId) const
{
    QList<BlueprintConnection> found;
    if (const std::optional<BlueprintDocument> document = m_documents.activeDocument())
        for (const BlueprintConnection &connection : document->connections())
            if (connection.fromNodeId() == nodeId || connection.toNodeId() == nodeId)
                found << connection;
    return found;
}

BlueprintNodeSchemaPtr BlueprintCanvasEditor::schemaByNodeId(const QString &nodeId) const
{
    if (const std::optional<BlueprintDocument> document = m_documents.activeDocument())
        for (const BlueprintNodeInstance &node : document->nodes())
            if (node.id() == nodeId)
                return BlueprintNodeCatalog::instance().schemaForNode(node);
    return nullptr;
}

// ---- selection ------------------------------------------------------------------

void BlueprintCanvasEditor::clearTransientSelection()
{
    pendingConnection.set(std::nullopt);
    pendingPreviewPoint.set(std::nullopt);
    rewire.set(std::nullopt);
    rewirePreviewPoint.set(std::nullopt);
    selectedCanvasGroupId.set({});
    selectedConnectionId.set({});
}

void BlueprintCanvasEditor::selectNode(const QString &nodeId)
{
    pendingConnection.set(std::nullopt);
    pendingPreviewPoint.set(std::nullopt);
    rewire.set(std::nullopt);
    rewirePreviewPoint.set(std::nullopt);
    selectedCanvasGroupId.set({});
    selectedNodeId.set(nodeId);
    selectedNodeIds.set(nodeId.isEmpty() ? QStringList() : QStringList{nodeId});
    selectedConnectionId.set({});
}

void BlueprintCanvasEditor::toggleNodeSelection(const QString &nodeId)
{
    const std::optional<BlueprintDocument> document = m_documents.activeDocument();
    if (!document || std::ranges::none_of(document->nodes(), [&](const auto &n) { return n.id() == nodeId; }))
        return;
    pendingConnection.set(std::nullopt);
    pendingPreviewPoint.set(std::nullopt);
    rewire.set(std::nullopt);
    rewirePreviewPoint.set(std::nullopt);
    selectedCanvasGroupId.set({});
    QStringList ids = selectedNodeIds();
    if (ids.removeAll(nodeId) > 0) {
        if (selectedNodeId() == nodeId)
            selectedNodeId.set(ids.isEmpty() ? QString() : ids.first());
    } else {
        ids << nodeId;
        selectedNodeId.set(nodeId);
    }
    selectedNodeIds.set(ids);
    selectedConnectionId.set({});
}

void BlueprintCanvasEditor::selectConnection(const QString &connectionId)
{
    pendingConnection.set(std::nullopt);
    pendingPreviewPoint.set(std::nullopt);
    if (rewire() && rewire()->connectionId != connectionId) {
        rewire.set(std::nullopt);
        rewirePreviewPoint.set(std::nullopt);
    }
    selectedCanvasGroupId.set({});
    selectedConnectionId.set(connectionId);
}

void BlueprintCanvasEditor::focusConnection(const QString &connectionId)
{
    selectConnection(connectionId);
    selectedNodeId.set({});
    selectedNodeIds.set({});
}

void BlueprintCanvasEditor::selectCanvasGroup(const QString &groupId)
{
    pendingConnection.set(std::nullopt);
    pendingPreviewPoint.set(std::nullopt);
    rewire.set(std::nullopt);
    rewirePreviewPoint.set(std::nullopt);
    selectedCanvasGroupId.set(groupId);
    selectedNodeId.set({});
    selectedNodeIds.set({});
    selectedConnectionId.set({});
}

// ---- connections ----------------------------------------------------------------

bool BlueprintCanvasEditor::connectionRulesHold(const BlueprintConnection &candidate,
                                                const QString &ignoredConnectionId, bool showError)
{
    const std::optional<BlueprintDocument> document = m_documents.activeDocument();
    if (!document)
        return false;
    const auto refuse = [&](const QString &key, const TranslationParams &params = {}) {
        if (showError)
            m_log.append(kWarn, i18n(key, params));
        return false;
    };
    const BlueprintNodeSchemaPtr fromSchema = schemaByNodeId(candidate.fromNodeId());
    const BlueprintNodeSchemaPtr toSchema = schemaByNodeId(candidate.toNodeId());
    const BlueprintPortSchema *out = fromSchema ? fromSchema->outputByKey(candidate.fromPortKey()) : nullptr;
    const BlueprintPortSchema *in = toSchema ? toSchema->inputByKey(candidate.toPortKey()) : nullptr;
    if (!out || !in)
        return false;
    if (candidate.fromNodeId() == candidate.toNodeId())
        return refuse(QStringLiteral("blueprint_cannot_connect_node_to_self_input_log"));
    if (out->flowKind != in->flowKind)
        return refuse(QStringLiteral("blueprint_connection_failed_flow_type_mismatch_log"));
    if (out->flowKind == BlueprintFlowKind::data && !blueprintValueTypesCompatible(out->valueType, in->valueType))
        return refuse(QStringLiteral("blueprint_connection_failed_value_type_mismatch_log"),
                      {{QStringLiteral("fromType"), BlueprintValueTypeLabel::label(out->valueType)},
                       {QStringLiteral("toType"), BlueprintValueTypeLabel::label(in->valueType)}});
    for (const BlueprintConnection &existing : document->connections()) {
        if (existing.id() == ignoredConnectionId)
            continue;
        if (existing.fromNodeId() == candidate.fromNodeId() && existing.fromPortKey() == candidate.fromPortKey()
            && existing.toNodeId() == candidate.toNodeId() && existing.toPortKey() == candidate.toPortKey())
            return refuse(QStringLiteral("blueprint_connection_failed_duplicate_log"));
    }
    if (!in->multi)
        for (const BlueprintConnection &existing : document->connections())
            if (existing.id() != ignoredConnectionId && existing.toNodeId() == candidate.toNodeId()
                && existing.toPortKey() == candidate.toPortKey())
                return refuse(QStringLiteral("blueprint_connection_failed_input_occupied_log"));
    return true;
}

void BlueprintCanvasEditor::startConnectionFromPort(const QString &nodeId, const QString &outputKey)
{
    const BlueprintNodeSchemaPtr schema = schemaByNodeId(nodeId);
    const BlueprintPortSchema *port = schema ? schema->outputByKey(outputKey) : nullptr;
    if (!port)
        return;
    rewire.set(std::nullopt);
    rewirePreviewPoint.set(std::nullopt);
    pendingPreviewPoint.set(std::nullopt);
    pendingConnection.set(BlueprintPendingConnection{.sourceNodeId = nodeId,
                                                     .sourcePortKey = outputKey,
                                                     .flowKind = port->flowKind,
                                                     .valueType = port->valueType});
}

void BlueprintCanvasEditor::startConnectionFromInputPort(const QString &nodeId, const QString &inputKey)
{
    const BlueprintNodeSchemaPtr schema = schemaByNodeId(nodeId);
    const BlueprintPortSchema *port = schema ? schema->inputByKey(inputKey) : nullptr;
    if (!port)
        return;
    if (!port->multi)
        for (const BlueprintConnection &existing : connectionsOfNode(nodeId))
            if (existing.toNodeId() == nodeId && existing.toPortKey() == inputKey) {
                m_log.append(kWarn, i18n(QStringLiteral("blueprint_cannot_start_connection_from_occupied_input_log")));
                return;
            }
    rewire.set(std::nullopt);
    rewirePreviewPoint.set(std::nullopt);
    pendingPreviewPoint.set(std::nullopt);
    pendingConnection.set(BlueprintPendingConnection{.targetNodeId = nodeId,
                                                     .targetPortKey = inputKey,
                                                     .flowKind = port->flowKind,
                                                     .valueType = port->valueType});
}

void BlueprintCanvasEditor::cancelPendingConnection()
{
    pendingConnection.set(std::nullopt);
    pendingPreviewPoint.set(std::nullopt);
}

bool BlueprintCanvasEditor::canConnectToInput(const QString &nodeId, const QString &inputKey, bool showError)
{
    const auto pending = pendingConnection();
    if (!pending || !pending->fromOutput())
        return false;
    return connectionRulesHold(BlueprintConnection({}, pending->sourceNodeId, pending->sourcePortKey, nodeId, inputKey,
                                                   pending->flowKind),
                               {}, showError);
}

bool BlueprintCanvasEditor::canConnectToOutput(const QString &nodeId, const QString &outputKey, bool showError)
{
    const auto pending = pendingConnection();
    if (!pending || !pending->fromInput())
        return false;
    return connectionRulesHold(BlueprintConnection({}, nodeId, outputKey, pending->targetNodeId, pending->targetPortKey,
                                                   pending->flowKind),
                               {}, showError);
}

bool BlueprintCanvasEditor::completeConnectionToInput(const QString &nodeId, const QString &inputKey)
{
    const auto pending = pendingConnection();
    if (!pending || !pending->fromOutput() || !canConnectToInput(nodeId, inputKey, true))
        return false;
    const std::optional<BlueprintDocument> document = m_documents.activeDocument();
    if (document->connections().size() >= kMaxConnections) {
        m_log.append(kWarn, i18n(QStringLiteral("blueprint_connection_limit_reached_log"),
                                 {{QStringLiteral("max"), QString::number(kMaxConnections)}}));
        return false;
    }
    QSet<QString> taken;
    for (const BlueprintConnection &existing : document->connections())
        taken.insert(existing.id());
    const BlueprintConnection connection(BlueprintDocumentEditor::uniqueId(QStringLiteral("edge_"), taken),
                                         pending->sourceNodeId, pending->sourcePortKey, nodeId, inputKey,
                                         pending->flowKind);
    const QString label = i18n(QStringLiteral("add_connection_command_label"));
    QList<BlueprintGraphEditCommandPtr> commands{
        std::make_shared<BlueprintAddConnectionsCommand>(label, QList<BlueprintConnection>{connection})};
    // A wired input no longer takes its typed constant.
    for (const BlueprintNodeInstance &node : document->nodes()) {
        if (node.id() != nodeId)
            continue;
        const QString constKey = blueprintInlineConstParamKey(inputKey, node.schemaId());
        if (!constKey.isEmpty() && isUsableConst(node.params().value(constKey))) {
            QCborMap params = node.params();
            params.insert(constKey, QCborValue(QCborValue::Null));
            commands << std::make_shared<BlueprintSetNodeParamsCommand>(label, nodeId, params);
        }
    }
    if (!m_documents.executeGraphCommand(BlueprintCompositeGraphCommand(label, commands)))
        return false;
    cancelPendingConnection();
    selectedConnectionId.set(connection.id());
    m_log.append(kInfo, i18n(QStringLiteral("blueprint_connection_created_log"),
                             {{QStringLiteral("from"), endName(connection.fromNodeId(), connection.fromPortKey())},
                              {QStringLiteral("to"), endName(nodeId, inputKey)}}));
    return true;
}

bool BlueprintCanvasEditor::completeConnectionFromOutput(const QString &nodeId, const QString &outputKey)
{
    const auto pending = pendingConnection();
    if (!pending || !pending->fromInput() || !canConnectToOutput(nodeId, outputKey, true))
        return false;
    // The same step as drawing from that output to the waiting input.
    const BlueprintNodeSchemaPtr schema = schemaByNodeId(nodeId);
    const BlueprintPortSchema *port = schema ? schema->outputByKey(outputKey) : nullptr;
    if (!port)
        return false;
    pendingConnection.set(BlueprintPendingConnection{.sourceNodeId = nodeId,
                                                     .sourcePortKey = outputKey,
                                                     .flowKind = port->flowKind,
                                                     .valueType = port->valueType});
    if (completeConnectionToInput(pending->targetNodeId, pending->targetPortKey))
        return true;
    pendingConnection.set(pending);
    return false;
}

void BlueprintCanvasEditor::startRewireConnection(const QString &connectionId, BlueprintConnectionEndpoint end)
{
    const std::optional<BlueprintConnection> connection = connectionById(connectionId);
    if (!connection)
        return;
    const bool moveTo = end == BlueprintConnectionEndpoint::to;
    int onPort = 0;
    const std::optional<BlueprintDocument> document = m_documents.activeDocument(); // a copy: it must outlive the loop
    for (const BlueprintConnection &other : document->connections()) {
        if (other.flowKind() != connection->flowKind())
            continue;
        if (moveTo
                ? (other.toNodeId() == connection->toNodeId() && other.toPortKey() == connection->toPortKey())
                : (other.fromNodeId() == connection->fromNodeId() && other.fromPortKey() == connection->fromPortKey()))
            ++onPort;
    }
    if (onPort > 1) {
        m_log.append(kWarn, i18n(QStringLiteral("blueprint_multiple_connections_cannot_direct_rewire_log")));
        return;
    }
    const QString fixedNode = moveTo ? connection->fromNodeId() : connection->toNodeId();
    const QString fixedPort = moveTo ? connection->fromPortKey() : connection->toPortKey();
    const BlueprintNodeSchemaPtr schema = schemaByNodeId(fixedNode);
    const BlueprintPortSchema *port = schema ? (moveTo ? schema->outputByKey(fixedPort) : schema->inputByKey(fixedPort))
                                             : nullptr;
    cancelPendingConnection();
    rewirePreviewPoint.set(std::nullopt);
    rewire.set(BlueprintPendingConnectionRewire{.connectionId = connectionId,
                                                .end = end,
                                                .fixedNodeId = fixedNode,
                                                .fixedPortKey = fixedPort,
                                                .flowKind = connection->flowKind(),
                                                .valueType = port ? port->valueType : BlueprintValueType::any});
    selectedCanvasGroupId.set({});
    selectedConnectionId.set(connectionId);
}

void BlueprintCanvasEditor::updateRewireConnectionPreview(QPointF point)
{
    if (rewire())
        rewirePreviewPoint.set(point);
}

void BlueprintCanvasEditor::cancelRewireConnection()
{
    rewire.set(std::nullopt);
    rewirePreviewPoint.set(std::nullopt);
}

bool BlueprintCanvasEditor::canReconnectToInput(const QString &nodeId, const QString &inputKey, bool showError)
{
    const auto moving = rewire();
    if (!moving || moving->end != BlueprintConnectionEndpoint::to)
        return false;
    return connectionRulesHold(BlueprintConnection({}, moving->fixedNodeId, moving->fixedPortKey, nodeId, inputKey,
                                                   moving->flowKind),
                               moving->connectionId, showError);
}

bool BlueprintCanvasEditor::canReconnectToOutput(const QString &nodeId, const QString &outputKey, bool showError)
{
    const auto moving = rewire();
    if (!moving || moving->end != BlueprintConnectionEndpoint::from)
        return false;
    return connectionRulesHold(BlueprintConnection({}, nodeId, outputKey, moving->fixedNodeId, moving->fixedPortKey,
                                                   moving->flowKind),
                               moving->connectionId, showError);
}

bool BlueprintCanvasEditor::completeRewireToInput(const QString &nodeId, const QString &inputKey)
{
    const auto moving = rewire();
    if (!moving || !canReconnectToInput(nodeId, inputKey, true))
        return false;
    const BlueprintConnection replacement(moving->connectionId, moving->fixedNodeId, moving->fixedPortKey, nodeId,
                                          inputKey, moving->flowKind);
    if (!m_documents.executeGraphCommand(
            BlueprintReplaceConnectionCommand(i18n(QStringLiteral("reconnect_input_end_command_label")),
                                              moving->connectionId, replacement)))
        return false;
    cancelRewireConnection();
    selectedConnectionId.set(moving->connectionId);
    m_log.append(kInfo, i18n(QStringLiteral("blueprint_reconnected_input_end_log"),
                             {{QStringLiteral("from"), endName(moving->fixedNodeId, moving->fixedPortKey)},
                              {QStringLiteral("to"), endName(nodeId, inputKey)}}));
    return true;
}

bool BlueprintCanvasEditor::completeRewireToOutput(const QString &nodeId, const QString &outputKey)
{
    const auto moving = rewire();
    if (!moving || !canReconnectToOutput(nodeId, outputKey, true))
        return false;
    const BlueprintConnection replacement(moving->connectionId, nodeId, outputKey, moving->fixedNodeId,
                                          moving->fixedPortKey, moving->flowKind);
    if (!m_documents.executeGraphCommand(
            BlueprintReplaceConnectionCommand(i18n(QStringLiteral("reconnect_output_end_command_label")),
                                              moving->connectionId, replacement)))
        return false;
    cancelRewireConnection();
    selectedConnectionId.set(moving->connectionId);
    m_log.append(kInfo, i18n(QStringLiteral("blueprint_reconnected_output_end_log"),
                             {{QStringLiteral("from"), endName(nodeId, outputKey)},
                              {QStringLiteral("to"), endName(moving->fixedNodeId, moving->fixedPortKey)}}));
    return true;
}

// ---- pan, zoom and drags --------------------------------------------------------

void BlueprintCanvasEditor::zoomCanvasAt(QPointF viewPoint, double targetZoom)
{
    const double next = std::clamp(targetZoom, kMinZoom, kMaxZoom);
    const double previous = zoom();
    if (std::abs(next - previous) <= 0.0001)
        return;
    const QPointF offset = commitCanvasPanOffset();
    livePanOffset.set(viewPoint - (viewPoint - offset) / previous * next);
    zoom.set(next);
}

void BlueprintCanvasEditor::requestFrame()
{
    if (m_frameRequested)
        return;
    m_frameRequested = true;
    std::weak_ptr<bool> alive = m_alive;
    m_frames->requestFrame([this, alive] {
        if (const auto living = alive.lock(); living && *living)
            applyFrame();
    });
}

void BlueprintCanvasEditor::applyFrame()
{
    m_frameRequested = false;
    if (!isZero(m_bufferedPan))
        livePanOffset.set(livePanOffset() + std::exchange(m_bufferedPan, {}));
    syncDraggingNodeOffset();
}

void BlueprintCanvasEditor::panCanvas(QPointF viewDelta)
{
    if (isZero(viewDelta))
        return;
    m_bufferedPan += viewDelta;
    requestFrame();
}

QPointF BlueprintCanvasEditor::commitCanvasPanOffset()
{
    if (!isZero(m_bufferedPan))
        livePanOffset.set(livePanOffset() + std::exchange(m_bufferedPan, {}));
    if (!m_documents.activeBlueprintId().isEmpty())
        m_storedPanOffsets.insert(m_documents.activeBlueprintId(), livePanOffset());
    return livePanOffset();
}

void BlueprintCanvasEditor::updateCanvasViewportSize(QSizeF size)
{
    if (size.width() <= 0 || size.height() <= 0)
        return;
    m_viewportSize = size;
    centreCanvasOnActive();
}

void BlueprintCanvasEditor::centreCanvasOnActive()
{
    if (m_centringPending.isEmpty() || m_centringPending != m_documents.activeBlueprintId() || m_viewportSize.isEmpty())
        return;
    m_centringPending.clear();
    const std::optional<BlueprintDocument> document = m_documents.activeDocument();
    if (!document)
        return;
    QRectF bounds;
    for (const BlueprintNodeInstance &node : document->nodes()) {
        const QRectF r = BlueprintNodeGeometry::rect(node, BlueprintNodeCatalog::instance().schemaForNode(node).get());
        bounds = bounds.isNull() ? r : bounds.united(r);
    }
    if (bounds.isNull())
        return;
    // Centred, at up to 100 %, and small enough that the nodes stay clear of
    // the minimap's band at the bottom (the band kept free at the top too, so
    // the centre stays the view's). A graph too large even at the smallest
    // zoom is centred at it.
    constexpr double margin = 24;
    const double width = std::max(m_viewportSize.width() - 2 * margin, 1.0);
    const double height = std::max(m_viewportSize.height() - 2 * (margin + kMiniMapBand), 1.0);
    const double scale = std::clamp(std::min({1.0, width / bounds.width(), height / bounds.height()}), kMinZoom,
                                    kMaxZoom);
    m_bufferedPan = {};
    zoom.set(scale);
    // Whole pixels, so nodes and ports land where a pointer can hit them exactly.
    const QPointF pan = QPointF(m_viewportSize.width() / 2, m_viewportSize.height() / 2) - bounds.center() * scale;
    livePanOffset.set(QPointF(std::round(pan.x()), std::round(pan.y())));
    m_storedPanOffsets.insert(m_documents.activeBlueprintId(), livePanOffset());
}

QPointF BlueprintCanvasEditor::resolveCurrentCanvasCenter() const
{
    if (m_viewportSize.isEmpty())
        return {120, 120};
    const QPointF centre(m_viewportSize.width() / 2, m_viewportSize.height() / 2);
    return (centre - livePanOffset()) / zoom();
}

const Rx<QPointF> &BlueprintCanvasEditor::nodeDragOffsetListenableFor(const QString &nodeId)
{
    auto &slot = m_nodeDragOffsets[nodeId];
    if (!slot)
        slot = std::make_shared<Rx<QPointF>>();
    return *slot;
}

void BlueprintCanvasEditor::startNodeDrag(const QStringList &nodeIds, const QString &sourceGroupId)
{
    cancelNodeDrag();
    draggingGroupId.set(sourceGroupId.trimmed());
    draggingNodeIds.set(nodeIds);
    dragPreviewIds.set(nodeIds);
}

void BlueprintCanvasEditor::updateNodeDragOffset(QPointF delta)
{
    if (!isNodeDragging() || isZero(delta))
        return;
    m_bufferedDrag += delta;
    requestFrame();
}

QPointF BlueprintCanvasEditor::syncDraggingNodeOffset()
{
    if (!isZero(m_bufferedDrag)) {
        const QPointF offset = liveDragOffset() + std::exchange(m_bufferedDrag, {});
        for (const QString &id : dragPreviewIds()) {
            nodeDragOffsetListenableFor(id);
            m_nodeDragOffsets.value(id)->set(offset);
        }
        liveDragOffset.set(offset);
    }
    return liveDragOffset();
}

void BlueprintCanvasEditor::cancelNodeDrag()
{
    m_bufferedDrag = {};
    for (const QString &id : dragPreviewIds())
        if (const auto slot = m_nodeDragOffsets.value(id))
            slot->set({});
    draggingNodeIds.set({});
    draggingGroupId.set({});
    dragPreviewIds.set({});
    liveDragOffset.set({});
}

void BlueprintCanvasEditor::commitNodeDrag()
{
    if (!isNodeDragging())
        return;
    const QPointF offset = syncDraggingNodeOffset();
    const QStringList ids = draggingNodeIds();
    const QString groupId = draggingGroupId();
    const std::optional<BlueprintDocument> document = m_documents.activeDocument();
    QList<BlueprintGraphEditCommandPtr> commands;
    QString label = i18n(QStringLiteral("move_node_command_label"));
    if (document && !isZero(offset)) {
        if (!ids.isEmpty())
            commands << std::make_shared<BlueprintMoveNodesCommand>(label, QSet<QString>(ids.begin(), ids.end()),
                                                                    offset);
        if (const std::optional<BlueprintCanvasGroup> group = canvasGroupById(groupId); group && group->frameRect()) {
            label = i18n(QStringLiteral("move_background_board_command_label"));
            QList<BlueprintCanvasGroup> groups = canvasGroupsForDocument(*document);
            for (BlueprintCanvasGroup &g : groups)
                if (g.id() == groupId)
                    g = g.copyWith({.frameLeft = *g.frameLeft() + offset.x(), .frameTop = *g.frameTop() + offset.y()});
            commands << groupsCommand(label, groups);
        }
    }
    if (!commands.isEmpty())
        m_documents.executeGraphCommand(BlueprintCompositeGraphCommand(label, commands));
    cancelNodeDrag();
}

void BlueprintCanvasEditor::commitNodeDragToCanvasGroup(const QStringList &sourceGroupIds, const QString &targetGroupId)
{
    if (!isNodeDragging())
        return;
    const QPointF offset = syncDraggingNodeOffset();
    const QStringList ids = draggingNodeIds();
    const std::optional<BlueprintDocument> document = m_documents.activeDocument();
    const QString label = i18n(QStringLiteral("move_node_command_label"));
    QList<BlueprintGraphEditCommandPtr> commands;
    if (document) {
        if (!isZero(offset) && !ids.isEmpty())
            commands << std::make_shared<BlueprintMoveNodesCommand>(label, QSet<QString>(ids.begin(), ids.end()),
                                                                    offset);
        const QString viewed = enteredGroupPath().isEmpty() ? QString() : enteredGroupPath().last();
        const QList<BlueprintCanvasGroup> before = canvasGroupsForDocument(*document);
        QList<BlueprintCanvasGroup> after = before;
        for (BlueprintCanvasGroup &group : after) {
            QStringList members = group.nodeIds();
            if (group.id() == targetGroupId) {
                for (const QString &id : ids)
                    if (!members.contains(id))
                        members << id;
            } else if (sourceGroupIds.contains(group.id()) && group.id() != viewed) {
                for (const QString &id : ids)
                    members.removeAll(id);
            }
            if (members != group.nodeIds())
                group = group.copyWith({.nodeIds = members});
        }
        if (after != before)
            commands << groupsCommand(i18n(QStringLiteral("update_background_board_members_command_label")), after);
    }
    if (!commands.isEmpty())
        m_documents.executeGraphCommand(BlueprintCompositeGraphCommand(label, commands));
    cancelNodeDrag();
}

// ---- rubber band and group creation --------------------------------------------

void BlueprintCanvasEditor::startCanvasSelection(QPointF point)
{
    selectionStart.set(point);
    selectionRect.set(QRectF(point, QSizeF(0, 0)));
}

void BlueprintCanvasEditor::updateCanvasSelection(QPointF point)
{
    if (const auto start = selectionStart())
        selectionRect.set(QRectF(*start, point).normalized());
}

void BlueprintCanvasEditor::finishCanvasSelection()
{
    const std::optional<QRectF> rect = selectionRect();
    clearCanvasSelection();
    const std::optional<BlueprintDocument> document = m_documents.activeDocument();
    if (!rect || !document || (rect->width() < 2 && rect->height() < 2))
        return;
    const QSet<QString> scope = nodeIdsInCurrentScope();
    QStringList picked;
    for (const BlueprintNodeInstance &node : document->nodes()) {
        if (!scope.contains(node.id()))
            continue;
        const BlueprintNodeSchemaPtr schema = BlueprintNodeCatalog::instance().schemaForNode(node);
        if (BlueprintNodeGeometry::rect(node, schema.get()).intersects(*rect))
            picked << node.id();
    }
    cancelPendingConnection();
    cancelRewireConnection();
    selectedCanvasGroupId.set({});
    selectedConnectionId.set({});
    selectedNodeId.set(picked.isEmpty() ? QString() : picked.first());
    selectedNodeIds.set(picked);
}

void BlueprintCanvasEditor::clearCanvasSelection()
{
    selectionStart.set(std::nullopt);
    selectionRect.set(std::nullopt);
}

void BlueprintCanvasEditor::toggleCanvasGroupCreateMode()
{
    canvasGroupCreateMode.set(!canvasGroupCreateMode());
    clearCanvasGroupCreateDragPreview();
}

void BlueprintCanvasEditor::cancelCanvasGroupCreateMode()
{
    canvasGroupCreateMode.set(false);
    clearCanvasGroupCreateDragPreview();
}

void BlueprintCanvasEditor::startCanvasGroupCreateDrag(QPointF point)
{
    if (!canvasGroupCreateMode())
        return;
    groupCreateStart.set(point);
    groupCreateRect.set(QRectF(point, QSizeF(0, 0)));
}

void BlueprintCanvasEditor::updateCanvasGroupCreateDrag(QPointF point)
{
    if (!canvasGroupCreateMode())
        return;
    if (const auto start = groupCreateStart())
        groupCreateRect.set(QRectF(*start, point).normalized());
}

void BlueprintCanvasEditor::clearCanvasGroupCreateDragPreview()
{
    groupCreateStart.set(std::nullopt);
    groupCreateRect.set(std::nullopt);
}

bool BlueprintCanvasEditor::finishCanvasGroupCreateDrag()
{
    if (!canvasGroupCreateMode())
        return false;
    const std::optional<QRectF> rect = groupCreateRect();
    clearCanvasGroupCreateDragPreview();
    const std::optional<BlueprintDocument> document = m_documents.activeDocument();
    if (!rect || !document || rect->width() < 24 || rect->height() < 24)
        return false;
    canvasGroupCreateMode.set(false);
    const QSet<QString> scope = nodeIdsInCurrentScope();
    QStringList members;
    for (const BlueprintNodeInstance &node : document->nodes()) {
        if (!scope.contains(node.id()))
            continue;
        const QRectF box = BlueprintNodeGeometry::rect(node,
                                                       BlueprintNodeCatalog::instance().schemaForNode(node).get());
        if (box.intersects(*rect) || rect->contains(box.center()))
            members << node.id();
    }
    QList<BlueprintCanvasGroup> groups = canvasGroupsForDocument(*document);
    QSet<QString> taken;
    for (const BlueprintCanvasGroup &group : groups)
        taken.insert(group.id());
    const QString title = i18n(QStringLiteral("background_board")) + QLatin1Char(' ')
                          + QString::number(groups.size() + 1);
    BlueprintCanvasGroup::Options options;
    options.frameLeft = rect->left();
    options.frameTop = rect->top();
    options.frameWidth = rect->width();
    options.frameHeight = rect->height();
    groups << BlueprintCanvasGroup(BlueprintDocumentEditor::uniqueId(QStringLiteral("group_"), taken), title,
                                   groupColors().at(groups.size() % groupColors().size()), members, options);
    if (!executeGroups(i18n(QStringLiteral("create_background_board_command_label")), groups)) {
        canvasGroupCreateMode.set(true);
        return false;
    }
    selectCanvasGroup(groups.last().id());
    m_log.append(kInfo,
                 i18n(QStringLiteral("blueprint_created_background_board_log"), {{QStringLiteral("title"), title}}));
    return true;
}

// ---- groups ---------------------------------------------------------------------

BlueprintGraphEditCommandPtr BlueprintCanvasEditor::groupsCommand(const QString &label,
                                                                  const QList<BlueprintCanvasGroup> &groups) const
{
    QCborMap metadata = m_documents.activeDocument() ? m_documents.activeDocument()->metadata() : QCborMap();
    metadata.insert(QStringLiteral("canvasGroups"), BlueprintJson::writeRecords(groups));
    return std::make_shared<BlueprintSetDocumentMetadataCommand>(label, metadata);
}

bool BlueprintCanvasEditor::executeGroups(const QString &label, const QList<BlueprintCanvasGroup> &groups)
{
    return m_documents.executeGraphCommand(*groupsCommand(label, groups));
}

bool BlueprintCanvasEditor::updateCanvasGroup(const QString &groupId, const BlueprintCanvasGroup::Changes &changes)
{
    const std::optional<BlueprintDocument> document = m_documents.activeDocument();
    if (!document)
        return false;
    QList<BlueprintCanvasGroup> groups = canvasGroupsForDocument(*document);
    const auto found = std::ranges::find_if(groups, [&](const auto &g) { return g.id() == groupId; });
    if (found == groups.end())
        return false;
    BlueprintCanvasGroup::Changes effective = changes;
    if (changes.composite && !*changes.composite && !changes.collapsed)
        effective.collapsed = false;
    const BlueprintCanvasGroup updated = found->copyWith(effective);
    if (updated.toJson() == found->toJson())
        return false;
    *found = updated;
    if (!executeGroups(i18n(QStringLiteral("update_background_board_command_label")), groups))
        return false;
    if (!updated.composite() && enteredGroupPath().contains(groupId)) {
        QStringList path = enteredGroupPath();
        path.removeAll(groupId);
        enteredGroupPath.set(path);
    }
    return true;
}

void BlueprintCanvasEditor::toggleCanvasGroupCollapsed(const QString &groupId)
{
    if (const std::optional<BlueprintCanvasGroup> group = canvasGroupById(groupId))
        updateCanvasGroup(group->id(), {.collapsed = !group->collapsed()});
}

void BlueprintCanvasEditor::removeCanvasGroup(const QString &groupId)
{
    const QString id = groupId.trimmed();
    if (id.isEmpty())
        return;
    const std::optional<BlueprintCanvasGroup> group = canvasGroupById(id);
    if (!group) {
        groupResize.set(std::nullopt);
        selectedCanvasGroupId.set({});
        return;
    }
    QList<BlueprintCanvasGroup> groups = canvasGroupsForDocument(*m_documents.activeDocument());
    groups.removeIf([&](const auto &g) { return g.id() == id; });
    if (!executeGroups(i18n(QStringLiteral("delete_background_board_command_label")), groups))
        return;
    QStringList path = enteredGroupPath();
    path.removeAll(id);
    enteredGroupPath.set(path);
    groupResize.set(std::nullopt);
    selectedCanvasGroupId.set({});
    m_log.append(kInfo, i18n(QStringLiteral("blueprint_deleted_background_board_log"),
                             {{QStringLiteral("title"), group->title()}}));
}

void BlueprintCanvasEditor::enterCanvasGroup(const QString &groupId)
{
    const std::optional<BlueprintCanvasGroup> group = canvasGroupById(groupId);
    if (!group || !group->composite())
        return;
    QStringList path = enteredGroupPath();
    if (!path.isEmpty() && path.last() == group->id())
        return;
    path << group->id();
    enteredGroupPath.set(path);
    selectCanvasGroup(group->id());
    m_log.append(kInfo,
                 i18n(QStringLiteral("blueprint_enter_group_node_log"), {{QStringLiteral("title"), group->title()}}));
}

void BlueprintCanvasEditor::exitAllCanvasGroupViews()
{
    if (enteredGroupPath().isEmpty())
        return;
    enteredGroupPath.set({});
    selectedCanvasGroupId.set({});
    selectedNodeId.set({});
    selectedNodeIds.set({});
}

void BlueprintCanvasEditor::startCanvasGroupResize(const QString &groupId, BlueprintCanvasGroupResizeHandle handle)
{
    const std::optional<BlueprintCanvasGroup> group = canvasGroupById(groupId);
    if (!group || group->collapsed())
        return;
    BlueprintCanvasGroupResizeState state{.groupId = group->id(), .handle = handle};
    if (const std::optional<QRectF> frame = group->frameRect()) {
        state.framed = true;
        state.left = frame->left();
        state.top = frame->top();
        state.right = frame->right();
        state.bottom = frame->bottom();
    } else {
        state.left = group->paddingLeft();
        state.top = group->paddingTop();
        state.right = group->paddingRight();
        state.bottom = group->paddingBottom();
    }
    groupResize.set(state);
}

void BlueprintCanvasEditor::updateCanvasGroupResize(QPointF delta)
{
    std::optional<BlueprintCanvasGroupResizeState> state = groupResize();
    if (!state)
        return;
    const auto h = state->handle;
    if (state->framed) {
        constexpr double minSide = 80;
        if (movesLeft(h))
            state->left = std::min(state->left + delta.x(), state->right - minSide);
        if (movesRight(h))
            state->right = std::max(state->right + delta.x(), state->left + minSide);
        if (movesTop(h))
            state->top = std::min(state->top + delta.y(), state->bottom - minSide);
        if (movesBottom(h))
            state->bottom = std::max(state->bottom + delta.y(), state->top + minSide);
    } else {
        if (movesLeft(h))
            state->left = std::max(8.0, state->left - delta.x());
        if (movesRight(h))
            state->right = std::max(8.0, state->right + delta.x());
        if (movesTop(h))
            state->top = std::max(28.0, state->top - delta.y());
        if (movesBottom(h))
            state->bottom = std::max(8.0, state->bottom + delta.y());
    }
    groupResize.set(state);
}

void BlueprintCanvasEditor::commitCanvasGroupResize()
{
    const std::optional<BlueprintCanvasGroupResizeState> state = groupResize();
    groupResize.set(std::nullopt);
    if (!state)
        return;
    if (state->framed)
        updateCanvasGroup(state->groupId, {.frameHeight = std::max(80.0, state->bottom - state->top),
                                           .frameLeft = state->left,
                                           .frameTop = state->top,
                                           .frameWidth = std::max(80.0, state->right - state->left)});
    else
        updateCanvasGroup(state->groupId, {.paddingBottom = state->bottom,
                                           .paddingLeft = state->left,
                                           .paddingRight = state->right,
                                           .paddingTop = state->top});
}

void BlueprintCanvasEditor::cancelCanvasGroupResize()
{
    groupResize.set(std::nullopt);
}

bool BlueprintCanvasEditor::encapsulateSelectionAsComposite()
{
    const std::optional<BlueprintDocument> document = m_documents.activeDocument();
    if (!document)
        return false;
    if (const std::optional<BlueprintCanvasGroup> group = canvasGroupById(selectedCanvasGroupId())) {
        updateCanvasGroup(group->id(), {.collapsed = true, .composite = true});
        enterCanvasGroup(group->id());
        return true;
    }
    QStringList ids = selectedNodeIds();
    if (ids.isEmpty() && !selectedNodeId().isEmpty())
        ids << selectedNodeId();
    if (ids.isEmpty()) {
        m_log.append(kWarn, i18n(QStringLiteral("blueprint_create_background_board_select_node_first_log")));
        return false;
    }
    QList<BlueprintCanvasGroup> groups = canvasGroupsForDocument(*document);
    QSet<QString> taken;
    for (const BlueprintCanvasGroup &group : groups)
        taken.insert(group.id());
    const QString title = i18n(QStringLiteral("block")) + QLatin1Char(' ') + QString::number(groups.size() + 1);
    BlueprintCanvasGroup::Options options;
    options.collapsed = true;
    options.composite = true;
    const QString id = BlueprintDocumentEditor::uniqueId(QStringLiteral("group_"), taken);
    groups << BlueprintCanvasGroup(id, title, groupColors().at(groups.size() % groupColors().size()), ids, options);
    if (!executeGroups(i18n(QStringLiteral("create_background_board_command_label")), groups))
        return false;
    selectCanvasGroup(id);
    enterCanvasGroup(id);
    return true;
}

// ---- removal and clipboard ------------------------------------------------------

void BlueprintCanvasEditor::removeConnection(const QString &connectionId)
{
    const std::optional<BlueprintConnection> connection = connectionById(connectionId);
    const auto clearReferences = [&] {
        if (selectedConnectionId() == connectionId)
            selectedConnectionId.set({});
        if (rewire() && rewire()->connectionId == connectionId)
            cancelRewireConnection();
    };
    if (!connection) {
        if (selectedConnectionId() == connectionId)
            clearReferences();
        return;
    }
    if (!m_documents.executeGraphCommand(
            BlueprintRemoveConnectionsCommand(i18n(QStringLiteral("disconnect_connection_command_label")),
                                              {connectionId})))
        return;
    clearReferences();
    m_log.append(kInfo, i18n(QStringLiteral("blueprint_disconnected_connection_log"),
                             {{QStringLiteral("from"), endName(connection->fromNodeId(), connection->fromPortKey())},
                              {QStringLiteral("to"), endName(connection->toNodeId(), connection->toPortKey())}}));
}

void BlueprintCanvasEditor::removeConnectionsByNode(const QString &nodeId)
{
    QSet<QString> ids;
    for (const BlueprintConnection &connection : connectionsOfNode(nodeId))
        ids.insert(connection.id());
    if (ids.isEmpty())
        return;
    if (!m_documents.executeGraphCommand(
            BlueprintRemoveConnectionsCommand(i18n(QStringLiteral("disconnect_node_connections_command_label")), ids)))
        return;
    if (ids.contains(selectedConnectionId()))
        selectedConnectionId.set({});
    if (rewire() && ids.contains(rewire()->connectionId))
        cancelRewireConnection();
    m_log.append(kInfo, i18n(QStringLiteral("blueprint_disconnected_node_connections_log"),
                             {{QStringLiteral("nodeId"), nodeId}}));
}

void BlueprintCanvasEditor::removeSelectedNodes()
{
    QStringList ids = selectedNodeIds();
    if (ids.isEmpty() && !selectedNodeId().isEmpty())
        ids << selectedNodeId();
    if (ids.isEmpty() || !m_documents.removeNodes(QSet<QString>(ids.begin(), ids.end())))
        return;
    if (const auto pending = pendingConnection();
        pending && (ids.contains(pending->sourceNodeId) || ids.contains(pending->targetNodeId)))
        cancelPendingConnection();
    if (!selectedConnectionId().isEmpty() && !connectionById(selectedConnectionId()))
        selectedConnectionId.set({});
    if (rewire() && !connectionById(rewire()->connectionId))
        cancelRewireConnection();
    selectedNodeId.set({});
    selectedNodeIds.set({});
}

void BlueprintCanvasEditor::removeCurrentSelection()
{
    if (!selectedNodeIds().isEmpty() || !selectedNodeId().isEmpty())
        removeSelectedNodes();
    else if (!selectedCanvasGroupId().isEmpty())
        removeCanvasGroup(selectedCanvasGroupId());
    else if (!selectedConnectionId().isEmpty())
        removeConnection(selectedConnectionId());
}

bool BlueprintCanvasEditor::copySelectedNodes()
{
    QStringList ids = selectedNodeIds();
    if (ids.isEmpty() && !selectedNodeId().isEmpty())
        ids << selectedNodeId();
    const std::optional<BlueprintDocument> document = m_documents.activeDocument();
    if (ids.isEmpty() || !document) {
        m_log.append(kWarn, i18n(QStringLiteral("blueprint_copy_failed_select_node_first_log")));
        return false;
    }
    BlueprintNodeClipboard clipboard;
    for (const BlueprintNodeInstance &node : document->nodes())
        if (ids.contains(node.id()))
            clipboard.nodes << node;
    for (const BlueprintConnection &connection : document->connections())
        if (ids.contains(connection.fromNodeId()) && ids.contains(connection.toNodeId()))
            clipboard.connections << connection;
    if (clipboard.nodes.isEmpty()) {
        m_log.append(kWarn, i18n(QStringLiteral("blueprint_copy_failed_select_node_first_log")));
        return false;
    }
    m_clipboard = clipboard;
    m_pasteCount = 0;
    m_log.append(kInfo, i18n(QStringLiteral("blueprint_copied_nodes_and_connections_log"),
                             {{QStringLiteral("nodeCount"), QString::number(clipboard.nodes.size())},
                              {QStringLiteral("connectionCount"), QString::number(clipboard.connections.size())}}));
    return true;
}

bool BlueprintCanvasEditor::cutSelectedNodes()
{
    if (!copySelectedNodes())
        return false;
    removeSelectedNodes();
    m_log.append(kInfo, i18n(QStringLiteral("blueprint_cut_selected_nodes_log")));
    return true;
}

bool BlueprintCanvasEditor::pasteClipboardNodes()
{
    const std::optional<BlueprintDocument> document = m_documents.activeDocument();
    if (!document)
        return false;
    if (m_clipboard.nodes.isEmpty()) {
        m_log.append(kWarn, i18n(QStringLiteral("blueprint_paste_failed_empty_clipboard_log")));
        return false;
    }
    if (document->nodes().size() + m_clipboard.nodes.size() > kMaxNodes) {
        m_log.append(kWarn, i18n(QStringLiteral("blueprint_paste_failed_node_limit_log")));
        return false;
    }
    if (document->connections().size() + m_clipboard.connections.size() > kMaxConnections) {
        m_log.append(kWarn, i18n(QStringLiteral("blueprint_paste_failed_connection_limit_log"),
                                 {{QStringLiteral("max"), QString::number(kMaxConnections)}}));
        return false;
    }
    QSet<QString> nodeIds;
    for (const BlueprintNodeInstance &node : document->nodes())
        nodeIds.insert(node.id());
    QSet<QString> edgeIds;
    for (const BlueprintConnection &connection : document->connections())
        edgeIds.insert(connection.id());
    // Each paste lands a step further down-right so copies never stack.
    const double shift = 40.0 * (m_pasteCount + 1);
    QHash<QString, QString> renamed;
    QList<BlueprintNodeInstance> nodes;
    for (const BlueprintNodeInstance &node : m_clipboard.nodes) {
        const QString id = BlueprintDocumentEditor::uniqueId(QStringLiteral("node_"), nodeIds);
        nodeIds.insert(id);
        renamed.insert(node.id(), id);
        nodes << BlueprintNodeInstance(id, node.schemaId(), node.position() + QPointF(shift, shift), node.note(),
                                       node.params());
    }
    QList<BlueprintConnection> connections;
    for (const BlueprintConnection &connection : m_clipboard.connections) {
        const QString id = BlueprintDocumentEditor::uniqueId(QStringLiteral("edge_"), edgeIds);
        edgeIds.insert(id);
        connections << BlueprintConnection(id, renamed.value(connection.fromNodeId()), connection.fromPortKey(),
                                           renamed.value(connection.toNodeId()), connection.toPortKey(),
                                           connection.flowKind());
    }
    if (!m_documents.executeGraphCommand(
            BlueprintAddSubgraphCommand(i18n(QStringLiteral("paste_nodes_command_label")), nodes, connections)))
        return false;
    ++m_pasteCount;
    QStringList pasted;
    for (const BlueprintNodeInstance &node : nodes)
        pasted << node.id();
    clearTransientSelection();
    selectedNodeId.set(pasted.first());
    selectedNodeIds.set(pasted);
    m_log.append(kInfo, i18n(QStringLiteral("blueprint_pasted_nodes_and_connections_log"),
                             {{QStringLiteral("nodeCount"), QString::number(nodes.size())},
                              {QStringLiteral("connectionCount"), QString::number(connections.size())}}));
    return true;
}
