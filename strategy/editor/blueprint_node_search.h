#pragma once

#include "framework/reactive.h"
#include "strategy/model/blueprint_node_schema.h"

#include <QList>
#include <QString>

#include <optional>

struct BlueprintNodeGroup {
    BlueprintNodeCategory category = BlueprintNodeCategory::market;
    BlueprintNodeSchemaList schemas;
};

// The node palette's filter: a keyword and a category, kept for the life of
// the editor so leaving and re-entering the blueprint page keeps them.
class BlueprintNodeSearch {
public:
    Rx<QString> keyword;
    Rx<std::optional<BlueprintNodeCategory>> category;

    // The catalog's schemas that match, grouped by category in the order of
    // each category's first match; inside a group the catalog's order.
    QList<BlueprintNodeGroup> groupedNodeSchemas() const;

    // A schema matches when the category is none or its own, and the trimmed,
    // lower-cased keyword is empty or found in its lower-cased name,
    // description or id.
    static QList<BlueprintNodeGroup> group(const BlueprintNodeSchemaList &schemas, const QString &keyword,
                                           std::optional<BlueprintNodeCategory> category);
};
