#pragma once

#include "strategy/model/blueprint_document.h"

#include <QCborMap>
#include <QList>
#include <QPointF>
#include <QSet>
#include <QString>

#include <memory>

// Every structural change the editor makes to a document is a command: it
// carries its data and a display label and computes the new document
// without touching the old one. apply() hands back the very same pointer
// when nothing changes; a changed document gets the current time as its
// updatedAtMs. No command validates schemas, ports or limits.
class BlueprintGraphEditCommand {
public:
    explicit BlueprintGraphEditCommand(QString label) : m_label(std::move(label)) {}
    virtual ~BlueprintGraphEditCommand() = default;

    const QString &label() const { return m_label; }
    virtual BlueprintDocumentPtr apply(const BlueprintDocumentPtr &document) const = 0;

private:
    QString m_label;
};

using BlueprintGraphEditCommandPtr = std::shared_ptr<const BlueprintGraphEditCommand>;

// Applies its commands in order, each to the previous result; one history entry.
class BlueprintCompositeGraphCommand final : public BlueprintGraphEditCommand {
public:
    BlueprintCompositeGraphCommand(QString label, QList<BlueprintGraphEditCommandPtr> commands);
    // A composite around one command takes that command's label.
    explicit BlueprintCompositeGraphCommand(const BlueprintGraphEditCommandPtr &command);
    BlueprintDocumentPtr apply(const BlueprintDocumentPtr &document) const override;

private:
    QList<BlueprintGraphEditCommandPtr> m_commands;
};

// Appends nodes; ids are not checked for duplicates.
class BlueprintAddNodesCommand final : public BlueprintGraphEditCommand {
public:
    BlueprintAddNodesCommand(QString label, QList<BlueprintNodeInstance> nodes);
    BlueprintDocumentPtr apply(const BlueprintDocumentPtr &document) const override;

private:
    QList<BlueprintNodeInstance> m_nodes;
};

// Drops nodes and every connection that starts or ends at them.
class BlueprintRemoveNodesCommand final : public BlueprintGraphEditCommand {
public:
    BlueprintRemoveNodesCommand(QString label, QSet<QString> nodeIds);
    BlueprintDocumentPtr apply(const BlueprintDocumentPtr &document) const override;

private:
    QSet<QString> m_nodeIds;
};

class BlueprintRemoveConnectionsCommand final : public BlueprintGraphEditCommand {
public:
    BlueprintRemoveConnectionsCommand(QString label, QSet<QString> connectionIds);
    BlueprintDocumentPtr apply(const BlueprintDocumentPtr &document) const override;

private:
    QSet<QString> m_connectionIds;
};

class BlueprintMoveNodesCommand final : public BlueprintGraphEditCommand {
public:
    BlueprintMoveNodesCommand(QString label, QSet<QString> nodeIds, QPointF offset);
    BlueprintDocumentPtr apply(const BlueprintDocumentPtr &document) const override;

private:
    QSet<QString> m_nodeIds;
    QPointF m_offset;
};

// Replaces a node's params as a whole; finding the node always counts as a change.
class BlueprintSetNodeParamsCommand final : public BlueprintGraphEditCommand {
public:
    BlueprintSetNodeParamsCommand(QString label, QString nodeId, QCborMap params);
    BlueprintDocumentPtr apply(const BlueprintDocumentPtr &document) const override;

private:
    QString m_nodeId;
    QCborMap m_params;
};

class BlueprintSetNodeNoteCommand final : public BlueprintGraphEditCommand {
public:
    BlueprintSetNodeNoteCommand(QString label, QString nodeId, QString note);
    BlueprintDocumentPtr apply(const BlueprintDocumentPtr &document) const override;

private:
    QString m_nodeId;
    QString m_note;
};

// Appends connections whose ids are new; endpoints are not checked.
class BlueprintAddConnectionsCommand final : public BlueprintGraphEditCommand {
public:
    BlueprintAddConnectionsCommand(QString label, QList<BlueprintConnection> connections);
    BlueprintDocumentPtr apply(const BlueprintDocumentPtr &document) const override;

private:
    QList<BlueprintConnection> m_connections;
};

// Gives a connection new endpoints and flow kind; it keeps its own id.
class BlueprintReplaceConnectionCommand final : public BlueprintGraphEditCommand {
public:
    BlueprintReplaceConnectionCommand(QString label, QString connectionId, BlueprintConnection replacement);
    BlueprintDocumentPtr apply(const BlueprintDocumentPtr &document) const override;

private:
    QString m_connectionId;
    BlueprintConnection m_replacement;
};

// A pasted fragment: nodes, then connections, each only when its id is new.
class BlueprintAddSubgraphCommand final : public BlueprintGraphEditCommand {
public:
    BlueprintAddSubgraphCommand(QString label, QList<BlueprintNodeInstance> nodes,
                                QList<BlueprintConnection> connections);
    BlueprintDocumentPtr apply(const BlueprintDocumentPtr &document) const override;

private:
    QList<BlueprintNodeInstance> m_nodes;
    QList<BlueprintConnection> m_connections;
};

// Replaces the whole metadata; unchanged when both encode to the same JSON
// text (the same content in another key order is a change).
class BlueprintSetDocumentMetadataCommand final : public BlueprintGraphEditCommand {
public:
    BlueprintSetDocumentMetadataCommand(QString label, QCborMap metadata);
    BlueprintDocumentPtr apply(const BlueprintDocumentPtr &document) const override;

private:
    QCborMap m_metadata;
};
