#pragma once

#include "strategy/model/blueprint_param_schema.h"

#include <QCborValue>
#include <QString>

// One node parameter that a blueprint may expose as a project parameter: the
// values a mount or a run may set without editing the graph.
struct BlueprintProjectParameterOption {
    QString nodeId;
    QString nodeName;
    QString nodeSchemaId;
    BlueprintParamSchema param;
    // The exposed entry's value, else its default, else the node's own value, else the schema default.
    QCborValue value;
    bool exposed = false;
    QString label;
    QString description;

    // Identifies the option across rebuilds; the metadata entries use the same key.
    QString id() const { return nodeId + QStringLiteral("::") + param.key; }

    friend bool operator==(const BlueprintProjectParameterOption &, const BlueprintProjectParameterOption &) = default;
};
