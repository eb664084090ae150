#pragma once

#include "strategy/model/blueprint_param_schema.h"
#include "strategy/model/blueprint_port_schema.h"
#include "strategy/model/blueprint_types.h"

#include <QList>
#include <QString>

#include <memory>

// What a node type is: its ports, its parameters, its category and texts.
// Nodes store only the id; everything else is looked up here. Schemas are
// shared read-only (BlueprintNodeSchemaPtr); a variant is a new schema.
struct BlueprintNodeSchema {
    QString id;
    // Fixed English name, never translated ("OnBar"); files store this one.
    QString displayName = {};
    // The name shown on screen, in the language the catalog was built in
    // (the display name where no translation exists).
    QString title = {};
    BlueprintNodeCategory category = BlueprintNodeCategory::market;
    // Translated help text.
    QString description = {};
    int version = 1;
    QList<BlueprintPortSchema> inputs = {};
    QList<BlueprintPortSchema> outputs = {};
    QList<BlueprintParamSchema> params = {};
    // The node starts event flows of its own (the event nodes).
    bool isEventSource = false;
    // The node describes a risk rule that order nodes must respect.
    bool isRiskNode = false;

    // The title, else the display name (schemas made outside the catalog).
    const QString &shownName() const { return title.isEmpty() ? displayName : title; }

    // The first port or param with exactly this key, else null. The pointer
    // lives as long as the schema.
    const BlueprintPortSchema *inputByKey(QStringView key) const;
    const BlueprintPortSchema *outputByKey(QStringView key) const;
    const BlueprintParamSchema *paramByKey(QStringView key) const;

    friend bool operator==(const BlueprintNodeSchema &, const BlueprintNodeSchema &) = default;
};

using BlueprintNodeSchemaPtr = std::shared_ptr<const BlueprintNodeSchema>;
using BlueprintNodeSchemaList = QList<BlueprintNodeSchemaPtr>;
