#pragma once

#include "strategy/model/blueprint_connection.h"
#include "strategy/model/blueprint_node_instance.h"
#include "strategy/model/blueprint_subgraph_document.h"

#include <QByteArray>
#include <QCborMap>
#include <QList>
#include <QString>

#include <memory>
#include <optional>

// The editable form of a blueprint: nodes, connections, free metadata and a
// few header fields. Immutable; a change builds a new document. The top-level
// nodes and connections are the authority: the one main graph in graphs()
// mirrors them and is derived again by every construction.
class BlueprintDocument {
public:
    static constexpr const char *defaultEntryGraphId = "graph_main";

    BlueprintDocument();
    BlueprintDocument(QString id, QString name, QString version, qint64 updatedAtMs, QList<BlueprintNodeInstance> nodes,
                      QList<BlueprintConnection> connections, QCborMap metadata, const QString &entryGraphId = {},
                      const QList<BlueprintSubgraphDocument> &graphs = {});

    const QString &id() const { return m_id; }
    const QString &name() const { return m_name; }
    const QString &version() const { return m_version; }
    qint64 updatedAtMs() const { return m_updatedAtMs; }
    const QList<BlueprintNodeInstance> &nodes() const { return m_nodes; }
    const QList<BlueprintConnection> &connections() const { return m_connections; }
    const QCborMap &metadata() const { return m_metadata; }
    const QString &entryGraphId() const { return m_entryGraphId; }
    // Always exactly one graph: the main graph.
    const QList<BlueprintSubgraphDocument> &graphs() const { return m_graphs; }
    const BlueprintSubgraphDocument &entryGraph() const { return m_graphs.front(); }

    struct Changes {
        std::optional<QString> id = {};
        std::optional<QString> name = {};
        std::optional<QString> version = {};
        std::optional<qint64> updatedAtMs = {};
        std::optional<QList<BlueprintNodeInstance>> nodes = {};
        std::optional<QList<BlueprintConnection>> connections = {};
        std::optional<QCborMap> metadata = {};
        std::optional<QList<BlueprintSubgraphDocument>> graphs = {};
    };
    // Omitted fields keep theirs; the entry graph id never changes, and the
    // main graph is derived again (a new name renames it too).
    BlueprintDocument copyWith(const Changes &changes) const;

    QCborMap toJson() const;
    // Compact JSON text of toJson(); its bytes are hashed by the trade mounts,
    // so the key order is part of the format.
    QByteArray encode() const;

    // Lenient read with the defaults of an empty document, the older
    // "mainGraphId" key, nodes taken from the entry graph when the top level
    // has none, and the legacy chart-node migration. Throws
    // BlueprintJsonTypeError when a list, object or number has the wrong kind.
    static BlueprintDocument fromJson(const QCborMap &json);
    // decode + fromJson of JSON text; throws BlueprintJsonTypeError.
    static BlueprintDocument decode(const QByteArray &json);

    friend bool operator==(const BlueprintDocument &, const BlueprintDocument &) = default;

private:
    QString m_id;
    QString m_name;
    QString m_version;
    qint64 m_updatedAtMs = 0;
    QList<BlueprintNodeInstance> m_nodes;
    QList<BlueprintConnection> m_connections;
    QCborMap m_metadata;
    QString m_entryGraphId;
    QList<BlueprintSubgraphDocument> m_graphs;
};

// Documents are shared read-only; an unchanged edit hands back the very same
// pointer, which is how callers tell that nothing changed.
using BlueprintDocumentPtr = std::shared_ptr<const BlueprintDocument>;
