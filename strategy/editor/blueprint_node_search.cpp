#include "strategy/editor/blueprint_node_search.h"

#include "strategy/catalog/blueprint_node_catalog.h"

QList<BlueprintNodeGroup> BlueprintNodeSearch::groupedNodeSchemas() const
{
    return group(BlueprintNodeCatalog::instance().schemas(), keyword(), category());
}

QList<BlueprintNodeGroup> BlueprintNodeSearch::group(const BlueprintNodeSchemaList &schemas, const QString &keyword,
                                                     std::optional<BlueprintNodeCategory> category)
{
    const QString needle = keyword.trimmed().toLower();
    QList<BlueprintNodeGroup> groups;
    for (const BlueprintNodeSchemaPtr &schema : schemas) {
        if (category && *category != schema->category)
            continue;
        if (!needle.isEmpty() && !schema->displayName.toLower().contains(needle)
            && !schema->shownName().toLower().contains(needle) && !schema->description.toLower().contains(needle)
            && !schema->id.toLower().contains(needle))
            continue;
        auto group = std::find_if(groups.begin(), groups.end(),
                                  [&](const BlueprintNodeGroup &g) { return g.category == schema->category; });
        if (group == groups.end())
            groups.append({schema->category, {schema}});
        else
            group->schemas.append(schema);
    }
    return groups;
}
