#include "blueprint_core/models/compiled_blueprint.h"

#include "blueprint_core/models/blueprint_json.h"

#include <QCborArray>

QCborMap CompiledBlueprint::toJson() const
{
    QCborMap json;
    json.insert(QStringLiteral("document"), document.toJson());
    json.insert(QStringLiteral("entryGraphId"), entryGraphId);
    json.insert(QStringLiteral("graphs"), BlueprintPlanJson::writeGraphs(graphs));
    json.insert(QStringLiteral("dataTopoOrder"), BlueprintPlanJson::writeTextList(dataTopoOrder));
    json.insert(QStringLiteral("eventSubscriptions"), BlueprintPlanJson::writeNodeListMap(eventSubscriptions));
    json.insert(QStringLiteral("riskNodeIds"), BlueprintPlanJson::writeTextList(riskNodeIds));
    json.insert(QStringLiteral("riskRules"), BlueprintPlanJson::writeRiskRules(riskRules));
    json.insert(QStringLiteral("exposedParameters"), BlueprintPlanJson::writeExposedParameters(exposedParameters));
    return json;
}

CompiledBlueprint CompiledBlueprint::fromJson(const QCborMap &json)
{
    CompiledBlueprint plan;
    plan.document = BlueprintDocument::fromJson(BlueprintJson::mapOrEmpty(json, QStringLiteral("document")));
    plan.entryGraphId = BlueprintJson::text(json.value(QStringLiteral("entryGraphId")));
    plan.graphs = BlueprintPlanJson::readGraphs(json, QStringLiteral("graphs"));
    plan.dataTopoOrder = BlueprintPlanJson::readTextList(json, QStringLiteral("dataTopoOrder"));
    plan.eventSubscriptions = BlueprintPlanJson::readNodeListMap(json, QStringLiteral("eventSubscriptions"));
    plan.riskNodeIds = BlueprintPlanJson::readTextList(json, QStringLiteral("riskNodeIds"));
    plan.riskRules = BlueprintPlanJson::readRiskRules(json, QStringLiteral("riskRules"));
    plan.exposedParameters = BlueprintPlanJson::readExposedParameters(json, QStringLiteral("exposedParameters"));
    return plan;
}

namespace BlueprintPlanJson {

QCborArray writeGraphs(const QList<CompiledBlueprintGraph> &graphs)
{
    QCborArray array;
    for (const CompiledBlueprintGraph &graph : graphs)
        array.append(graph.toJson());
    return array;
}

QList<CompiledBlueprintGraph> readGraphs(const QCborMap &json, const QString &key)
{
    QList<CompiledBlueprintGraph> graphs;
    for (const QCborValue &entry : BlueprintJson::listOrEmpty(json, key)) {
        if (entry.isMap())
            graphs.append(CompiledBlueprintGraph::fromJson(entry.toMap()));
    }
    return graphs;
}

QCborArray writeExposedParameters(const QList<BlueprintExposedParameter> &parameters)
{
    QCborArray array;
    for (const BlueprintExposedParameter &parameter : parameters)
        array.append(parameter.toJson());
    return array;
}

QList<BlueprintExposedParameter> readExposedParameters(const QCborMap &json, const QString &key)
{
    QList<BlueprintExposedParameter> parameters;
    for (const QCborValue &entry : BlueprintJson::listOrEmpty(json, key)) {
        if (entry.isMap())
            parameters.append(BlueprintExposedParameter::fromJson(entry.toMap()));
    }
    return parameters;
}

} // namespace BlueprintPlanJson
