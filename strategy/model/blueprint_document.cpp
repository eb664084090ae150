#include "strategy/model/blueprint_document.h"

#include "framework/clock.h"
#include "strategy/model/blueprint_json.h"
#include "strategy/model/blueprint_legacy_chart_migration.h"
#include "strategy/model/blueprint_sem_ver.h"

#include <QCborArray>

namespace {

const QString &untitledName()
{
    static const QString name = QStringLiteral("未命名蓝图");
    return name;
}

} // namespace

BlueprintDocument::BlueprintDocument()
    : BlueprintDocument({}, untitledName(), QLatin1String(BlueprintSemVer::fallback), 0, {}, {}, {})
{
}

BlueprintDocument::BlueprintDocument(QString id, QString name, QString version, qint64 updatedAtMs,
                                     QList<BlueprintNodeInstance> nodes, QList<BlueprintConnection> connections,
                                     QCborMap metadata, const QString &entryGraphId,
                                     const QList<BlueprintSubgraphDocument> &graphs)
    : m_id(std::move(id)),
      m_name(std::move(name)),
      m_version(std::move(version)),
      m_updatedAtMs(updatedAtMs),
      m_nodes(std::move(nodes)),
      m_connections(std::move(connections)),
      m_metadata(std::move(metadata)),
      m_entryGraphId(entryGraphId.trimmed())
{
    if (m_entryGraphId.isEmpty())
        m_entryGraphId = QLatin1String(defaultEntryGraphId);
    QCborMap graphMetadata;
    for (const BlueprintSubgraphDocument &graph : graphs) {
        if (graph.id() == m_entryGraphId) {
            graphMetadata = graph.metadata();
            break;
        }
    }
    m_graphs = {BlueprintSubgraphDocument(m_entryGraphId, m_name, BlueprintGraphKind::main, m_nodes, m_connections,
                                          graphMetadata)};
}

BlueprintDocument BlueprintDocument::copyWith(const Changes &changes) const
{
    return BlueprintDocument(changes.id.value_or(m_id), changes.name.value_or(m_name),
                             changes.version.value_or(m_version), changes.updatedAtMs.value_or(m_updatedAtMs),
                             changes.nodes.value_or(m_nodes), changes.connections.value_or(m_connections),
                             changes.metadata.value_or(m_metadata), m_entryGraphId, changes.graphs.value_or(m_graphs));
}

QCborMap BlueprintDocument::toJson() const
{
    QCborMap json;
    json.insert(QStringLiteral("id"), m_id);
    json.insert(QStringLiteral("name"), m_name);
    json.insert(QStringLiteral("version"), m_version);
    json.insert(QStringLiteral("updatedAtMs"), m_updatedAtMs);
    json.insert(QStringLiteral("nodes"), BlueprintJson::writeRecords(m_nodes));
    json.insert(QStringLiteral("connections"), BlueprintJson::writeRecords(m_connections));
    json.insert(QStringLiteral("metadata"), m_metadata);
    json.insert(QStringLiteral("entryGraphId"), m_entryGraphId);
    json.insert(QStringLiteral("graphs"), BlueprintJson::writeRecords(m_graphs));
    return json;
}

QByteArray BlueprintDocument::encode() const
{
    return BlueprintJson::encode(toJson());
}

BlueprintDocument BlueprintDocument::fromJson(const QCborMap &json)
{
    QList<BlueprintNodeInstance> nodes = BlueprintJson::readRecords<BlueprintNodeInstance>(json,
                                                                                           QStringLiteral("nodes"));
    QList<BlueprintConnection> connections = BlueprintJson::readRecords<BlueprintConnection>(json, QStringLiteral(
                                                                                                       "connections"));
    QList<BlueprintSubgraphDocument> graphs =
        BlueprintJson::readRecords<BlueprintSubgraphDocument>(json, QStringLiteral("graphs"));

    QString entryGraphId;
    if (const QCborValue entry = json.value(QStringLiteral("entryGraphId")); !BlueprintJson::isAbsent(entry))
        entryGraphId = BlueprintJson::text(entry);
    else if (const QCborValue legacy = json.value(QStringLiteral("mainGraphId")); !BlueprintJson::isAbsent(legacy))
        entryGraphId = BlueprintJson::text(legacy);
    else
        entryGraphId = QLatin1String(defaultEntryGraphId);

    // Files that kept their nodes only inside the graph list.
    if (nodes.isEmpty() && !graphs.isEmpty()) {
        const BlueprintSubgraphDocument *source = &graphs.front();
        for (const BlueprintSubgraphDocument &graph : std::as_const(graphs)) {
            if (graph.id() == entryGraphId) {
                source = &graph;
                break;
            }
        }
        nodes = source->nodes();
        connections = source->connections();
    }

    BlueprintLegacyChartMigration::Graph migrated = BlueprintLegacyChartMigration::splitTextShapes(
        {std::move(nodes), std::move(connections)});
    migrated.nodes = BlueprintLegacyChartMigration::convertBarsAgo(migrated.nodes);

    const QCborValue version = json.value(QStringLiteral("version"));
    const qint64 updatedAtMs =
        BlueprintJson::optionalInteger(json, QStringLiteral("updatedAtMs")).value_or(Clock::current().nowMs());
    return BlueprintDocument(BlueprintJson::text(json.value(QStringLiteral("id"))),
                             BlueprintJson::textOr(json, QStringLiteral("name"), untitledName()),
                             BlueprintSemVer::normalize(version), updatedAtMs, std::move(migrated.nodes),
                             std::move(migrated.connections),
                             BlueprintJson::mapOrEmpty(json, QStringLiteral("metadata")), entryGraphId, graphs);
}

BlueprintDocument BlueprintDocument::decode(const QByteArray &json)
{
    const QCborValue value = BlueprintJson::decode(json);
    if (!value.isMap())
        throw BlueprintJsonTypeError(QStringLiteral("type error: a blueprint document is not an object"));
    return fromJson(value.toMap());
}
