#include "strategy/model/blueprint_runtime_bundle.h"

#include "framework/clock.h"
#include "strategy/model/blueprint_json.h"
#include "strategy/model/blueprint_parameter_target.h"
#include "strategy/model/blueprint_sem_ver.h"

#include <QHash>

namespace {

// Metadata that only the editor and the package need.
QCborMap sanitizeRuntimeBundleMetadata(const QCborMap &metadata)
{
    static const QStringList editorKeys{QStringLiteral("canvasGroups"), QStringLiteral("customParameters"),
                                        QStringLiteral("parameterSchema"), QStringLiteral("permissions"),
                                        QStringLiteral("runtimeBundle")};
    QCborMap sanitized = metadata;
    for (const QString &key : editorKeys)
        sanitized.remove(key);
    return sanitized;
}

class NodeIdMapper {
public:
    explicit NodeIdMapper(const QList<BlueprintNodeInstance> &nodes)
    {
        // A later node with the same id wins.
        for (qsizetype i = 0; i < nodes.size(); ++i)
            m_ids.insert(nodes[i].id(), QStringLiteral("n_%1").arg(i + 1));
    }

    QString map(const QString &id) const { return m_ids.value(id, id); }

    QStringList mapList(const QStringList &ids) const
    {
        QStringList mapped;
        mapped.reserve(ids.size());
        for (const QString &id : ids)
            mapped.append(map(id));
        return mapped;
    }

    BlueprintNodeListMap mapNodeListMap(const BlueprintNodeListMap &map) const
    {
        BlueprintNodeListMap mapped;
        for (const auto &[key, ids] : map)
            mapped.insert(this->map(key), mapList(ids));
        return mapped;
    }

private:
    QHash<QString, QString> m_ids;
};

using OverridesByNode = QHash<QString, BlueprintOrderedMap<QCborValue>>;

OverridesByNode runtimeParameterOverridesByNode(const QList<QCborMap> &entries)
{
    OverridesByNode overrides;
    for (const QCborMap &entry : entries) {
        const BlueprintParameterTarget target = BlueprintParameterTarget::of(entry);
        if (!target.isComplete())
            continue;
        const QString valueKey = QStringLiteral("value");
        QCborValue value = entry.contains(valueKey) ? entry.value(valueKey)
                                                    : entry.value(QStringLiteral("defaultValue"));
        if (value.isUndefined())
            value = QCborValue(nullptr);
        overrides[target.nodeId].insert(target.paramKey, value);
    }
    return overrides;
}

QCborMap withOverrides(QCborMap params, const BlueprintOrderedMap<QCborValue> *overrides)
{
    if (overrides) {
        for (const auto &[key, value] : *overrides)
            params.insert(key, value);
    }
    return params;
}

} // namespace

BlueprintRuntimeBundle BlueprintRuntimeBundle::fromCompiled(const CompiledBlueprint &compiled)
{
    const BlueprintDocument &document = compiled.document;
    const NodeIdMapper ids(document.nodes());

    BlueprintRuntimeBundle bundle;
    bundle.blueprintId = document.id();
    bundle.name = document.name();
    bundle.version = document.version();
    bundle.updatedAtMs = document.updatedAtMs();
    bundle.entryGraphId = compiled.entryGraphId;
    bundle.metadata = sanitizeRuntimeBundleMetadata(document.metadata());
    for (const BlueprintNodeInstance &node : document.nodes())
        bundle.nodes.append({ids.map(node.id()), node.schemaId(), node.params()});
    for (qsizetype i = 0; i < document.connections().size(); ++i) {
        const BlueprintConnection &c = document.connections()[i];
        bundle.connections.append(BlueprintRuntimeConnectionPlan(QStringLiteral("e_%1").arg(i + 1),
                                                                 ids.map(c.fromNodeId()), c.fromPortKey(),
                                                                 ids.map(c.toNodeId()), c.toPortKey(), c.flowKind()));
    }
    for (const CompiledBlueprintGraph &graph : compiled.graphs) {
        bundle.graphs.append({graph.graphId, QStringLiteral("main"), graph.kind, ids.mapList(graph.dataTopoOrder),
                              ids.mapNodeListMap(graph.eventSubscriptions)});
    }
    bundle.dataTopoOrder = ids.mapList(compiled.dataTopoOrder);
    bundle.riskNodeIds = ids.mapList(compiled.riskNodeIds);
    bundle.eventSubscriptions = ids.mapNodeListMap(compiled.eventSubscriptions);
    for (const auto &[nodeId, rule] : compiled.riskRules)
        bundle.riskRules.insert(ids.map(nodeId), rule);
    for (BlueprintExposedParameter parameter : compiled.exposedParameters) {
        parameter.nodeId = ids.map(parameter.nodeId);
        bundle.exposedParameters.append(parameter);
    }
    return bundle;
}

QCborMap BlueprintRuntimeBundle::toJson() const
{
    QCborMap json;
    json.insert(QStringLiteral("format"), QLatin1String(format));
    json.insert(QStringLiteral("blueprintId"), blueprintId);
    json.insert(QStringLiteral("name"), name);
    json.insert(QStringLiteral("version"), version);
    json.insert(QStringLiteral("updatedAtMs"), updatedAtMs);
    json.insert(QStringLiteral("entryGraphId"), entryGraphId);
    json.insert(QStringLiteral("metadata"), metadata);
    json.insert(QStringLiteral("nodes"), BlueprintJson::writeRecords(nodes));
    json.insert(QStringLiteral("connections"), BlueprintJson::writeRecords(connections));
    BlueprintPlanJson::writeTables(json, *this);
    return json;
}

BlueprintRuntimeBundle BlueprintRuntimeBundle::fromJson(const QCborMap &json)
{
    BlueprintRuntimeBundle bundle;
    const QCborValue blueprintId = json.value(QStringLiteral("blueprintId"));
    bundle.blueprintId = BlueprintJson::text(BlueprintJson::isAbsent(blueprintId) ? json.value(QStringLiteral("id"))
                                                                                  : blueprintId);
    bundle.name = BlueprintJson::text(json.value(QStringLiteral("name")));
    bundle.version = BlueprintSemVer::normalize(json.value(QStringLiteral("version")));
    bundle.updatedAtMs =
        BlueprintJson::optionalInteger(json, QStringLiteral("updatedAtMs")).value_or(Clock::current().nowMs());
    bundle.entryGraphId = BlueprintJson::textOr(json, QStringLiteral("entryGraphId"),
                                                QLatin1String(BlueprintDocument::defaultEntryGraphId));
    bundle.metadata = BlueprintJson::mapOrEmpty(json, QStringLiteral("metadata"));
    bundle.nodes = BlueprintJson::readRecords<BlueprintRuntimeNodePlan>(json, QStringLiteral("nodes"));
    bundle.connections = BlueprintJson::readRecords<BlueprintRuntimeConnectionPlan>(json,
                                                                                    QStringLiteral("connections"));
    BlueprintPlanJson::readTables(json, bundle);
    return bundle;
}

CompiledBlueprint BlueprintRuntimeBundle::toCompiledBlueprint(const QList<QCborMap> &projectParameters) const
{
    const OverridesByNode overrides = runtimeParameterOverridesByNode(projectParameters);
    auto overridesOf = [&overrides](const QString &nodeId) {
        const auto found = overrides.constFind(nodeId);
        return found == overrides.cend() ? nullptr : &found.value();
    };

    QList<BlueprintNodeInstance> documentNodes;
    documentNodes.reserve(nodes.size());
    for (const BlueprintRuntimeNodePlan &node : nodes) {
        documentNodes.append(BlueprintNodeInstance(node.id, node.schemaId, QPointF(0, 0), {},
                                                   withOverrides(node.params, overridesOf(node.id))));
    }
    QList<BlueprintConnection> documentConnections;
    documentConnections.reserve(connections.size());
    for (const BlueprintRuntimeConnectionPlan &connection : connections)
        documentConnections.append(connection.toConnection());

    BlueprintRiskRuleMap rules;
    for (const auto &[nodeId, rule] : riskRules)
        rules.insert(nodeId, withOverrides(rule, overridesOf(nodeId)));

    CompiledBlueprint plan;
    plan.document = BlueprintDocument(blueprintId, name, version, updatedAtMs, std::move(documentNodes),
                                      std::move(documentConnections), metadata, entryGraphId);
    plan.entryGraphId = entryGraphId;
    plan.graphs = graphs;
    plan.dataTopoOrder = dataTopoOrder;
    plan.eventSubscriptions = eventSubscriptions;
    plan.riskNodeIds = riskNodeIds;
    plan.riskRules = rules;
    plan.exposedParameters = exposedParameters;
    return plan;
}

BlueprintDocument BlueprintRuntimeBundle::toDocument() const
{
    QList<BlueprintNodeInstance> documentNodes;
    documentNodes.reserve(nodes.size());
    for (const BlueprintRuntimeNodePlan &node : nodes)
        documentNodes.append(BlueprintNodeInstance(node.id, node.schemaId, QPointF(), QString(), node.params));
    QList<BlueprintConnection> documentConnections;
    documentConnections.reserve(connections.size());
    for (const BlueprintRuntimeConnectionPlan &connection : connections)
        documentConnections.append(connection.toConnection());
    return BlueprintDocument(blueprintId, name, version, updatedAtMs, documentNodes, documentConnections, metadata,
                             entryGraphId);
}
