#pragma once

#include "strategy/model/blueprint_document.h"
#include "strategy/model/blueprint_exposed_parameter.h"
#include "strategy/model/blueprint_runtime_connection_plan.h"
#include "strategy/model/blueprint_runtime_node_plan.h"
#include "strategy/model/compiled_blueprint.h"
#include "strategy/model/compiled_blueprint_graph.h"

#include <QCborMap>
#include <QList>
#include <QString>
#include <QStringList>

// The portable, source-free form of a compiled plan that protected packages
// carry: everything execution needs (node types and params, connections,
// plans, risk rules, project parameters) under neutral ids "n_1", "e_1", ...,
// without positions, notes, canvas groups or the editor's ids.
struct BlueprintRuntimeBundle {
    static constexpr const char *format = "lumtra-blueprint-runtime-v1";

    QString blueprintId;
    QString name;
    QString version;
    qint64 updatedAtMs = 0;
    QString entryGraphId;
    QCborMap metadata;
    QList<BlueprintRuntimeNodePlan> nodes;
    QList<BlueprintRuntimeConnectionPlan> connections;
    QList<CompiledBlueprintGraph> graphs;
    QStringList dataTopoOrder;
    BlueprintNodeListMap eventSubscriptions;
    QStringList riskNodeIds;
    BlueprintRiskRuleMap riskRules;
    QList<BlueprintExposedParameter> exposedParameters;

    static BlueprintRuntimeBundle fromCompiled(const CompiledBlueprint &compiled);

    QCborMap toJson() const;
    // "format" is neither required nor checked. Throws BlueprintJsonTypeError
    // when a list, object or number has the wrong kind.
    static BlueprintRuntimeBundle fromJson(const QCborMap &json);

    // A plan for one run: the project-parameter maps (entries shaped like the
    // metadata's "customParameters") override node params and risk rules.
    CompiledBlueprint toCompiledBlueprint(const QList<QCborMap> &projectParameters = {}) const;

    // The document the bundle was compiled from, as far as it can be rebuilt
    // (nodes at the origin, no notes or groups): what the compiler checks
    // before a bundle from outside runs.
    BlueprintDocument toDocument() const;

    friend bool operator==(const BlueprintRuntimeBundle &, const BlueprintRuntimeBundle &) = default;
};
