#pragma once

#include "strategy/model/blueprint_connection.h"
#include "strategy/model/blueprint_node_instance.h"
#include "strategy/model/blueprint_types.h"

#include <QCborMap>
#include <QList>
#include <QString>

#include <optional>

// One graph of a document. A document holds exactly one, the main graph,
// which mirrors the document's own nodes and connections. Immutable.
class BlueprintSubgraphDocument {
public:
    BlueprintSubgraphDocument() = default;
    BlueprintSubgraphDocument(QString id, QString name, BlueprintGraphKind kind, QList<BlueprintNodeInstance> nodes,
                              QList<BlueprintConnection> connections, QCborMap metadata = {});

    const QString &id() const { return m_id; }
    const QString &name() const { return m_name; }
    BlueprintGraphKind kind() const { return m_kind; }
    const QList<BlueprintNodeInstance> &nodes() const { return m_nodes; }
    const QList<BlueprintConnection> &connections() const { return m_connections; }
    const QCborMap &metadata() const { return m_metadata; }

    // Id, name and kind stay; omitted connections and metadata keep theirs.
    BlueprintSubgraphDocument copyWith(QList<BlueprintNodeInstance> nodes,
                                       std::optional<QList<BlueprintConnection>> connections = std::nullopt,
                                       std::optional<QCborMap> metadata = std::nullopt) const;

    // {"id", "name", "kind", "nodes", "connections", "metadata"}.
    QCborMap toJson() const;

    // Lenient read ("name" defaults to "未命名图", an unknown kind to main);
    // throws BlueprintJsonTypeError for a list or object of the wrong kind.
    static BlueprintSubgraphDocument fromJson(const QCborMap &json);

    friend bool operator==(const BlueprintSubgraphDocument &, const BlueprintSubgraphDocument &) = default;

private:
    QString m_id;
    QString m_name;
    BlueprintGraphKind m_kind = BlueprintGraphKind::main;
    QList<BlueprintNodeInstance> m_nodes;
    QList<BlueprintConnection> m_connections;
    QCborMap m_metadata;
};
