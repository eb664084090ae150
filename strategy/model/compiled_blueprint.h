#pragma once

#include "strategy/model/blueprint_document.h"
#include "strategy/model/blueprint_exposed_parameter.h"
#include "strategy/model/blueprint_json.h"
#include "strategy/model/compiled_blueprint_graph.h"

#include <QCborMap>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>

// The execution plan of a document: the document as it was compiled plus
// what the compiler worked out once (data evaluation order, the nodes each
// event source reaches, risk rules, project parameters), so that runs need
// not work it out on every tick. Immutable; runs key their caches on the
// plan object (CompiledBlueprintPtr).
struct CompiledBlueprint {
    BlueprintDocument document;
    QString entryGraphId;
    QList<CompiledBlueprintGraph> graphs;
    QStringList dataTopoOrder;
    BlueprintNodeListMap eventSubscriptions;
    QStringList riskNodeIds;
    BlueprintRiskRuleMap riskRules;
    QList<BlueprintExposedParameter> exposedParameters;

    // {"document", "entryGraphId", "graphs", "dataTopoOrder",
    // "eventSubscriptions", "riskNodeIds", "riskRules", "exposedParameters"}.
    QCborMap toJson() const;
    // The document passes through the document reader (and its migration);
    // throws BlueprintJsonTypeError when a list or object has the wrong kind.
    static CompiledBlueprint fromJson(const QCborMap &json);

    friend bool operator==(const CompiledBlueprint &, const CompiledBlueprint &) = default;
};

using CompiledBlueprintPtr = std::shared_ptr<const CompiledBlueprint>;

namespace BlueprintPlanJson {

// The tables that a compiled plan and a runtime bundle share, written after
// each one's own keys in this order.
template <typename Plan>
void writeTables(QCborMap &json, const Plan &plan)
{
    json.insert(QStringLiteral("graphs"), BlueprintJson::writeRecords(plan.graphs));
    json.insert(QStringLiteral("dataTopoOrder"), writeTextList(plan.dataTopoOrder));
    json.insert(QStringLiteral("eventSubscriptions"), writeNodeListMap(plan.eventSubscriptions));
    json.insert(QStringLiteral("riskNodeIds"), writeTextList(plan.riskNodeIds));
    json.insert(QStringLiteral("riskRules"), writeRiskRules(plan.riskRules));
    json.insert(QStringLiteral("exposedParameters"), BlueprintJson::writeRecords(plan.exposedParameters));
}

template <typename Plan>
void readTables(const QCborMap &json, Plan &plan)
{
    plan.graphs = BlueprintJson::readRecords<CompiledBlueprintGraph>(json, QStringLiteral("graphs"));
    plan.dataTopoOrder = readTextList(json, QStringLiteral("dataTopoOrder"));
    plan.eventSubscriptions = readNodeListMap(json, QStringLiteral("eventSubscriptions"));
    plan.riskNodeIds = readTextList(json, QStringLiteral("riskNodeIds"));
    plan.riskRules = readRiskRules(json, QStringLiteral("riskRules"));
    plan.exposedParameters = BlueprintJson::readRecords<BlueprintExposedParameter>(json,
                                                                                   QStringLiteral("exposedParameters"));
}

} // namespace BlueprintPlanJson
