#pragma once

#include "strategy/model/blueprint_connection.h"
#include "strategy/model/blueprint_node_instance.h"

#include <QList>

// Rewrites of older chart nodes that every document read passes through:
// the combined "chart.text_shapes" node splits into "chart.shapes" and
// "chart.text", and "chart.shapes" trades "barsAgo" for a signed "offset".
// Pure functions; a graph without such nodes comes back unchanged.
class BlueprintLegacyChartMigration {
public:
    struct Graph {
        QList<BlueprintNodeInstance> nodes;
        QList<BlueprintConnection> connections;
    };

    static Graph splitTextShapes(const Graph &graph);
    static QList<BlueprintNodeInstance> convertBarsAgo(const QList<BlueprintNodeInstance> &nodes);
};
