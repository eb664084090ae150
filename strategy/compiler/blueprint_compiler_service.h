#pragma once

#include "strategy/catalog/blueprint_node_catalog.h"
#include "strategy/compiler/blueprint_compiler_graph.h"
#include "strategy/model/blueprint_compile_result.h"
#include "strategy/model/blueprint_document.h"

#include <QCborMap>
#include <QCborValue>
#include <QHash>
#include <QList>

#include <optional>

// Checks a document against the node catalog and turns it into its
// execution plan. Findings never throw: each is an issue, and a document
// compiles exactly when no issue is an error. Older document forms are read
// as their current equivalents while checking; the document itself is never
// changed. Holds no state between calls.
// Whether a data output of type `from` may feed an input of type `to`; the
// compiler and the editor's connection rules share it.
bool blueprintValueTypesCompatible(BlueprintValueType from, BlueprintValueType to);

class BlueprintCompilerService {
public:
    static constexpr int maxNodeCount = 300;
    static constexpr int maxConnectionCount = 800;

    explicit BlueprintCompilerService(BlueprintNodeCatalog &catalog = BlueprintNodeCatalog::instance());

    BlueprintCompileResult compile(const BlueprintDocument &document) const;

    // The document's project-parameter entries ("customParameters", else
    // "parameterSchema"), each with "id", "nodeId" and "paramKey" set; the
    // first entry of each node and param wins.
    static QList<QCborMap> projectCustomParameterMaps(const QCborMap &metadata);

    // Older documents wired order "intent" outputs into risk nodes; this
    // rewrites such edges into the order node's "riskInputs" and drops exact
    // duplicates. The runtime applies it again when it prepares a plan,
    // because a plan keeps the document's connections as written.
    static QList<BlueprintConnection> normalizeLegacyOrderRiskConnections(
        const QList<BlueprintConnection> &connections, const QHash<QString, BlueprintNodeSchemaPtr> &schemas);

private:
    using Issues = QList<BlueprintCompileIssue>;

    // Target node id + "::" + port key to the id of the first connection of
    // the document into that port.
    using FirstConnectionIndex = QHash<QString, QString>;

    static void validateNodeParams(const BlueprintNodeInstance &node, const BlueprintNodeSchema &schema,
                                   const FirstConnectionIndex &firstConnections, Issues &issues);
    static void validateOrderRiskFlow(const BlueprintCompilerGraph &graph, Issues &issues);
    static bool hasCycle(const QList<BlueprintConnection> &connections, const QStringList &nodeIds);

    // Plan builders.
    static CompiledBlueprintPtr buildPlan(const BlueprintDocument &document, const BlueprintCompilerGraph &graph);
    static QStringList topoSort(const QStringList &nodeIds, const QList<BlueprintConnection> &dataConnections);
    static BlueprintNodeListMap buildEventSubscriptions(const BlueprintCompilerGraph &graph);
    static QList<BlueprintExposedParameter> buildExposedParameters(const BlueprintDocument &document,
                                                                   const BlueprintCompilerGraph &graph);

    BlueprintNodeCatalog &m_catalog;
};
