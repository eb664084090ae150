// The plan the compiler builds from a document that passed every check.

#include "strategy/compiler/blueprint_compiler_service.h"

#include "strategy/model/blueprint_json.h"
#include "strategy/model/blueprint_parameter_target.h"

#include <QSet>

#include <deque>

CompiledBlueprintPtr BlueprintCompilerService::buildPlan(const BlueprintDocument &document,
                                                         const BlueprintCompilerGraph &graph)
{
    auto plan = std::make_shared<CompiledBlueprint>();
    plan->document = document;
    plan->entryGraphId = document.entryGraphId();
    plan->dataTopoOrder = topoSort(graph.nodeIds, graph.dataConnections);
    plan->eventSubscriptions = buildEventSubscriptions(graph);
    // The graph plan shares the plan's order and subscriptions.
    plan->graphs = {CompiledBlueprintGraph{document.entryGraphId(), document.entryGraph().name(),
                                           BlueprintGraphKind::main, plan->dataTopoOrder, plan->eventSubscriptions}};
    for (const QString &nodeId : graph.schemaNodeIds) {
        if (!graph.schemaOf(nodeId)->isRiskNode)
            continue;
        plan->riskNodeIds.append(nodeId);
        plan->riskRules.insert(nodeId, graph.nodes.value(nodeId).params());
    }
    plan->exposedParameters = buildExposedParameters(document, graph);
    return plan;
}

QStringList BlueprintCompilerService::topoSort(const QStringList &nodeIds,
                                               const QList<BlueprintConnection> &dataConnections)
{
    QHash<QString, int> inDegree;
    QHash<QString, QStringList> successors;
    for (const QString &id : nodeIds) {
        inDegree.insert(id, 0);
        successors.insert(id, {});
    }
    for (const BlueprintConnection &connection : dataConnections) {
        const auto list = successors.find(connection.fromNodeId());
        if (list == successors.end())
            continue;
        list->append(connection.toNodeId());
        ++inDegree[connection.toNodeId()];
    }
    QStringList queue;
    for (const QString &id : nodeIds) {
        if (inDegree.value(id) == 0)
            queue.append(id);
    }
    // The queue is the result: read front to back while it grows.
    for (qsizetype i = 0; i < queue.size(); ++i) {
        for (const QString &successor : successors.value(queue[i])) {
            if (--inDegree[successor] == 0)
                queue.append(successor);
        }
    }
    return queue;
}

BlueprintNodeListMap BlueprintCompilerService::buildEventSubscriptions(const BlueprintCompilerGraph &graph)
{
    QHash<QString, QStringList> successors;
    for (const QString &id : graph.nodeIds)
        successors.insert(id, {});
    for (const BlueprintConnection &connection : graph.eventConnections) {
        const auto list = successors.find(connection.fromNodeId());
        if (list != successors.end())
            list->append(connection.toNodeId());
    }
    BlueprintNodeListMap subscriptions;
    for (const QString &sourceId : graph.schemaNodeIds) {
        if (!graph.schemaOf(sourceId)->isEventSource)
            continue;
        QSet<QString> visited{sourceId};
        std::deque<QString> queue{sourceId};
        QStringList reached;
        while (!queue.empty()) {
            const QString id = queue.front();
            queue.pop_front();
            for (const QString &successor : successors.value(id)) {
                if (visited.contains(successor))
                    continue;
                visited.insert(successor);
                reached.append(successor);
                queue.push_back(successor);
            }
        }
        subscriptions.insert(sourceId, reached);
    }
    return subscriptions;
}

QList<QCborMap> BlueprintCompilerService::projectCustomParameterMaps(const QCborMap &metadata)
{
    QCborValue list = metadata.value(QStringLiteral("customParameters"));
    if (BlueprintJson::isAbsent(list))
        list = metadata.value(QStringLiteral("parameterSchema"));
    if (!list.isArray())
        return {};

    QList<QCborMap> entries;
    QSet<QString> seen;
    for (const QCborValue &element : list.toArray()) {
        if (!element.isMap())
            continue;
        const QCborMap entry = element.toMap();
        const BlueprintParameterTarget target = BlueprintParameterTarget::of(entry);
        if (!target.isComplete())
            continue;
        const QString entryId = target.nodeId + QStringLiteral("::") + target.paramKey;
        if (seen.contains(entryId))
            continue;
        seen.insert(entryId);
        QCborMap copy = entry;
        copy.insert(QStringLiteral("id"), entryId);
        copy.insert(QStringLiteral("nodeId"), target.nodeId);
        copy.insert(QStringLiteral("paramKey"), target.paramKey);
        entries.append(copy);
    }
    return entries;
}

QList<BlueprintExposedParameter> BlueprintCompilerService::buildExposedParameters(const BlueprintDocument &document,
                                                                                  const BlueprintCompilerGraph &graph)
{
    QList<BlueprintExposedParameter> parameters;
    for (const QCborMap &entry : projectCustomParameterMaps(document.metadata())) {
        const QString nodeId = BlueprintJson::text(entry.value(QStringLiteral("nodeId")));
        const QString paramKey = BlueprintJson::text(entry.value(QStringLiteral("paramKey")));
        const BlueprintNodeSchemaPtr schema = graph.schemaOf(nodeId);
        if (!graph.nodes.contains(nodeId) || !schema || paramKey.isEmpty())
            continue;
        const BlueprintParamSchema *param = schema->paramByKey(paramKey);
        if (!param)
            continue;
        QCborValue value = entry.value(QStringLiteral("value"));
        if (BlueprintJson::isAbsent(value))
            value = entry.value(QStringLiteral("defaultValue"));
        if (BlueprintJson::isAbsent(value))
            value = param->defaultValue;
        auto textOrFallback = [&entry](const char *key, const QString &fallback) {
            const QString text = BlueprintJson::text(entry.value(QLatin1String(key)));
            return text.trimmed().isEmpty() ? fallback : text;
        };
        BlueprintExposedParameter exposed;
        exposed.nodeId = nodeId;
        exposed.nodeName = schema->displayName;
        exposed.paramKey = param->key;
        exposed.label = textOrFallback("label", param->label);
        exposed.value = value;
        exposed.nodeSchemaId = schema->id;
        exposed.type = blueprintEnumName(param->type);
        exposed.defaultValue = value;
        exposed.description = textOrFallback("description", param->description);
        exposed.options = param->options;
        exposed.min = param->min;
        exposed.max = param->max;
        parameters.append(exposed);
    }
    return parameters;
}
