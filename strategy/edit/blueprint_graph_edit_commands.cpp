#include "strategy/edit/blueprint_graph_edit_commands.h"

#include "framework/clock.h"
#include "strategy/model/blueprint_json.h"

namespace {

// A changed document: the given fields replaced, stamped with the current time.
BlueprintDocumentPtr changed(const BlueprintDocumentPtr &document, BlueprintDocument::Changes changes)
{
    changes.updatedAtMs = Clock::current().nowMs();
    return std::make_shared<const BlueprintDocument>(document->copyWith(changes));
}

QSet<QString> idsOf(const QList<BlueprintConnection> &connections)
{
    QSet<QString> ids;
    for (const BlueprintConnection &connection : connections)
        ids.insert(connection.id());
    return ids;
}

// Appends the items whose id is new; returns how many were appended.
template <class T>
qsizetype appendNew(QList<T> &into, const QList<T> &items, QSet<QString> &knownIds)
{
    qsizetype appended = 0;
    for (const T &item : items) {
        if (knownIds.contains(item.id()))
            continue;
        knownIds.insert(item.id());
        into.append(item);
        ++appended;
    }
    return appended;
}

} // namespace

BlueprintCompositeGraphCommand::BlueprintCompositeGraphCommand(QString label,
                                                               QList<BlueprintGraphEditCommandPtr> commands)
    : BlueprintGraphEditCommand(std::move(label)), m_commands(std::move(commands))
{
}

BlueprintCompositeGraphCommand::BlueprintCompositeGraphCommand(const BlueprintGraphEditCommandPtr &command)
    : BlueprintCompositeGraphCommand(command->label(), {command})
{
}

BlueprintDocumentPtr BlueprintCompositeGraphCommand::apply(const BlueprintDocumentPtr &document) const
{
    BlueprintDocumentPtr current = document;
    for (const BlueprintGraphEditCommandPtr &command : m_commands)
        current = command->apply(current);
    return current;
}

BlueprintAddNodesCommand::BlueprintAddNodesCommand(QString label, QList<BlueprintNodeInstance> nodes)
    : BlueprintGraphEditCommand(std::move(label)), m_nodes(std::move(nodes))
{
}

BlueprintDocumentPtr BlueprintAddNodesCommand::apply(const BlueprintDocumentPtr &document) const
{
    if (m_nodes.isEmpty())
        return document;
    return changed(document, {.nodes = document->nodes() + m_nodes});
}

BlueprintRemoveNodesCommand::BlueprintRemoveNodesCommand(QString label, QSet<QString> nodeIds)
    : BlueprintGraphEditCommand(std::move(label)), m_nodeIds(std::move(nodeIds))
{
}

BlueprintDocumentPtr BlueprintRemoveNodesCommand::apply(const BlueprintDocumentPtr &document) const
{
    if (m_nodeIds.isEmpty())
        return document;
    QList<BlueprintNodeInstance> nodes;
    for (const BlueprintNodeInstance &node : document->nodes()) {
        if (!m_nodeIds.contains(node.id()))
            nodes.append(node);
    }
    if (nodes.size() == document->nodes().size())
        return document;
    QList<BlueprintConnection> connections;
    for (const BlueprintConnection &connection : document->connections()) {
        if (!m_nodeIds.contains(connection.fromNodeId()) && !m_nodeIds.contains(connection.toNodeId()))
            connections.append(connection);
    }
    return changed(document, {.nodes = nodes, .connections = connections});
}

BlueprintRemoveConnectionsCommand::BlueprintRemoveConnectionsCommand(QString label, QSet<QString> connectionIds)
    : BlueprintGraphEditCommand(std::move(label)), m_connectionIds(std::move(connectionIds))
{
}

BlueprintDocumentPtr BlueprintRemoveConnectionsCommand::apply(const BlueprintDocumentPtr &document) const
{
    if (m_connectionIds.isEmpty())
        return document;
    QList<BlueprintConnection> connections;
    for (const BlueprintConnection &connection : document->connections()) {
        if (!m_connectionIds.contains(connection.id()))
            connections.append(connection);
    }
    if (connections.size() == document->connections().size())
        return document;
    return changed(document, {.connections = connections});
}

BlueprintMoveNodesCommand::BlueprintMoveNodesCommand(QString label, QSet<QString> nodeIds, QPointF offset)
    : BlueprintGraphEditCommand(std::move(label)), m_nodeIds(std::move(nodeIds)), m_offset(offset)
{
}

BlueprintDocumentPtr BlueprintMoveNodesCommand::apply(const BlueprintDocumentPtr &document) const
{
    if (m_nodeIds.isEmpty() || (m_offset.x() == 0 && m_offset.y() == 0))
        return document;
    bool moved = false;
    QList<BlueprintNodeInstance> nodes = document->nodes();
    for (BlueprintNodeInstance &node : nodes) {
        if (!m_nodeIds.contains(node.id()))
            continue;
        node = node.copyWith({.position = node.position() + m_offset});
        moved = true;
    }
    return moved ? changed(document, {.nodes = nodes}) : document;
}

BlueprintSetNodeParamsCommand::BlueprintSetNodeParamsCommand(QString label, QString nodeId, QCborMap params)
    : BlueprintGraphEditCommand(std::move(label)), m_nodeId(std::move(nodeId)), m_params(std::move(params))
{
}

BlueprintDocumentPtr BlueprintSetNodeParamsCommand::apply(const BlueprintDocumentPtr &document) const
{
    bool found = false;
    QList<BlueprintNodeInstance> nodes = document->nodes();
    for (BlueprintNodeInstance &node : nodes) {
        if (node.id() != m_nodeId)
            continue;
        node = node.copyWith({.params = m_params});
        found = true;
    }
    return found ? changed(document, {.nodes = nodes}) : document;
}

BlueprintSetNodeNoteCommand::BlueprintSetNodeNoteCommand(QString label, QString nodeId, QString note)
    : BlueprintGraphEditCommand(std::move(label)), m_nodeId(std::move(nodeId)), m_note(std::move(note))
{
}

BlueprintDocumentPtr BlueprintSetNodeNoteCommand::apply(const BlueprintDocumentPtr &document) const
{
    bool noteChanged = false;
    QList<BlueprintNodeInstance> nodes = document->nodes();
    for (BlueprintNodeInstance &node : nodes) {
        if (node.id() != m_nodeId || node.note() == m_note)
            continue;
        node = node.copyWith({.note = m_note});
        noteChanged = true;
    }
    return noteChanged ? changed(document, {.nodes = nodes}) : document;
}

BlueprintAddConnectionsCommand::BlueprintAddConnectionsCommand(QString label, QList<BlueprintConnection> connections)
    : BlueprintGraphEditCommand(std::move(label)), m_connections(std::move(connections))
{
}

BlueprintDocumentPtr BlueprintAddConnectionsCommand::apply(const BlueprintDocumentPtr &document) const
{
    if (m_connections.isEmpty())
        return document;
    QSet<QString> knownIds = idsOf(document->connections());
    QList<BlueprintConnection> connections = document->connections();
    if (appendNew(connections, m_connections, knownIds) == 0)
        return document;
    return changed(document, {.connections = connections});
}

BlueprintReplaceConnectionCommand::BlueprintReplaceConnectionCommand(QString label, QString connectionId,
                                                                     BlueprintConnection replacement)
    : BlueprintGraphEditCommand(std::move(label)),
      m_connectionId(std::move(connectionId)),
      m_replacement(std::move(replacement))
{
}

BlueprintDocumentPtr BlueprintReplaceConnectionCommand::apply(const BlueprintDocumentPtr &document) const
{
    bool replaced = false;
    QList<BlueprintConnection> connections = document->connections();
    for (BlueprintConnection &connection : connections) {
        if (connection.id() != m_connectionId || connection.sameEndpoints(m_replacement))
            continue;
        connection = m_replacement.withId(connection.id());
        replaced = true;
    }
    return replaced ? changed(document, {.connections = connections}) : document;
}

BlueprintAddSubgraphCommand::BlueprintAddSubgraphCommand(QString label, QList<BlueprintNodeInstance> nodes,
                                                         QList<BlueprintConnection> connections)
    : BlueprintGraphEditCommand(std::move(label)), m_nodes(std::move(nodes)), m_connections(std::move(connections))
{
}

BlueprintDocumentPtr BlueprintAddSubgraphCommand::apply(const BlueprintDocumentPtr &document) const
{
    if (m_nodes.isEmpty() && m_connections.isEmpty())
        return document;
    QSet<QString> knownNodeIds;
    for (const BlueprintNodeInstance &node : document->nodes())
        knownNodeIds.insert(node.id());
    QSet<QString> knownConnectionIds = idsOf(document->connections());
    QList<BlueprintNodeInstance> nodes = document->nodes();
    QList<BlueprintConnection> connections = document->connections();
    const qsizetype appended = appendNew(nodes, m_nodes, knownNodeIds)
                               + appendNew(connections, m_connections, knownConnectionIds);
    if (appended == 0)
        return document;
    return changed(document, {.nodes = nodes, .connections = connections});
}

BlueprintSetDocumentMetadataCommand::BlueprintSetDocumentMetadataCommand(QString label, QCborMap metadata)
    : BlueprintGraphEditCommand(std::move(label)), m_metadata(std::move(metadata))
{
}

BlueprintDocumentPtr BlueprintSetDocumentMetadataCommand::apply(const BlueprintDocumentPtr &document) const
{
    if (BlueprintJson::encode(document->metadata()) == BlueprintJson::encode(m_metadata))
        return document;
    return changed(document, {.metadata = m_metadata});
}
