#include "strategy/model/blueprint_subgraph_document.h"

#include "strategy/model/blueprint_json.h"

#include <QCborArray>

BlueprintSubgraphDocument::BlueprintSubgraphDocument(QString id, QString name, BlueprintGraphKind kind,
                                                     QList<BlueprintNodeInstance> nodes,
                                                     QList<BlueprintConnection> connections, QCborMap metadata)
    : m_id(std::move(id)),
      m_name(std::move(name)),
      m_kind(kind),
      m_nodes(std::move(nodes)),
      m_connections(std::move(connections)),
      m_metadata(std::move(metadata))
{
}

BlueprintSubgraphDocument BlueprintSubgraphDocument::copyWith(QList<BlueprintNodeInstance> nodes,
                                                              std::optional<QList<BlueprintConnection>> connections,
                                                              std::optional<QCborMap> metadata) const
{
    return BlueprintSubgraphDocument(m_id, m_name, m_kind, std::move(nodes), connections.value_or(m_connections),
                                     metadata.value_or(m_metadata));
}

QCborMap BlueprintSubgraphDocument::toJson() const
{
    QCborMap json;
    json.insert(QStringLiteral("id"), m_id);
    json.insert(QStringLiteral("name"), m_name);
    json.insert(QStringLiteral("kind"), blueprintEnumName(m_kind));
    json.insert(QStringLiteral("nodes"), BlueprintJson::writeRecords(m_nodes));
    json.insert(QStringLiteral("connections"), BlueprintJson::writeRecords(m_connections));
    json.insert(QStringLiteral("metadata"), m_metadata);
    return json;
}

BlueprintSubgraphDocument BlueprintSubgraphDocument::fromJson(const QCborMap &json)
{
    const QCborValue kindValue = json.value(QStringLiteral("kind"));
    const BlueprintGraphKind kind =
        kindValue.isString()
            ? blueprintEnumFromName<BlueprintGraphKind>(kindValue.toString()).value_or(BlueprintGraphKind::main)
            : BlueprintGraphKind::main;
    return BlueprintSubgraphDocument(BlueprintJson::text(json.value(QStringLiteral("id"))),
                                     BlueprintJson::textOr(json, QStringLiteral("name"), QStringLiteral("未命名图")),
                                     kind,
                                     BlueprintJson::readRecords<BlueprintNodeInstance>(json, QStringLiteral("nodes")),
                                     BlueprintJson::readRecords<BlueprintConnection>(json,
                                                                                     QStringLiteral("connections")),
                                     BlueprintJson::mapOrEmpty(json, QStringLiteral("metadata")));
}
