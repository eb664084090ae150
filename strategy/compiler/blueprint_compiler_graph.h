#pragma once

#include "strategy/model/blueprint_connection.h"
#include "strategy/model/blueprint_node_instance.h"
#include "strategy/model/blueprint_node_schema.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

// What one compilation has worked out about a document: the first node of
// each id and its resolved schema (both in document order) and the accepted
// connections split by flow kind. The plan is built from it.
struct BlueprintCompilerGraph {
    QStringList nodeIds;
    QHash<QString, BlueprintNodeInstance> nodes;
    // Ids of the nodes whose schema resolved, in document order.
    QStringList schemaNodeIds;
    QHash<QString, BlueprintNodeSchemaPtr> schemas;
    QList<BlueprintConnection> dataConnections;
    QList<BlueprintConnection> eventConnections;

    BlueprintNodeSchemaPtr schemaOf(const QString &nodeId) const { return schemas.value(nodeId); }
};
