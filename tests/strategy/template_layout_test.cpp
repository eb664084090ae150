// The built-in templates as the canvas first draws them: no node lies on
// another, each group's board (its title band across the top included)
// holds only its own nodes and meets no other board, and a board's nodes
// read in the order their values flow.
#include "strategy/catalog/blueprint_node_catalog.h"
#include "strategy/editor/blueprint_canvas_editing.h"
#include "strategy/model/blueprint_json.h"
#include "strategy/templates/blueprint_template_library.h"

#include <gtest/gtest.h>

namespace {

std::string text(const QRectF &r)
{
    return QStringLiteral("(%1, %2, %3 x %4)").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height()).toStdString();
}

} // namespace

TEST(TemplateLayout, NodesAndGroupBoardsLieApart)
{
    for (const BlueprintTemplate &entry : BlueprintTemplateLibrary::builtIns()) {
        SCOPED_TRACE(entry.id.toStdString());
        const BlueprintDocument document = entry.build();
        QList<std::pair<QString, QRectF>> nodes;
        QHash<QString, QRectF> rectOf;
        for (const BlueprintNodeInstance &node : document.nodes()) {
            const QRectF rect = BlueprintNodeGeometry::rect(node,
                                                            BlueprintNodeCatalog::instance().schemaForNode(node).get());
            nodes.append({node.id(), rect});
            rectOf.insert(node.id(), rect);
        }
        for (qsizetype i = 0; i < nodes.size(); ++i)
            for (qsizetype j = i + 1; j < nodes.size(); ++j)
                EXPECT_FALSE(nodes[i].second.intersects(nodes[j].second))
                    << nodes[i].first.toStdString() << " " << text(nodes[i].second) << " lies on "
                    << nodes[j].first.toStdString() << " " << text(nodes[j].second);

        // A board without a stored frame is drawn around its members, widened by its paddings.
        const QList<BlueprintCanvasGroup> groups =
            BlueprintJson::readRecords<BlueprintCanvasGroup>(document.metadata(), QStringLiteral("canvasGroups"));
        QList<QRectF> boards;
        for (const BlueprintCanvasGroup &group : groups) {
            QRectF members;
            for (const QString &id : group.nodeIds())
                members = members.isNull() ? rectOf.value(id) : members.united(rectOf.value(id));
            ASSERT_FALSE(members.isNull()) << group.id().toStdString();
            boards << group.frameRect().value_or(members.adjusted(-group.paddingLeft(), -group.paddingTop(),
                                                                  group.paddingRight(), group.paddingBottom()));
        }
        for (qsizetype g = 0; g < groups.size(); ++g) {
            for (const auto &[id, rect] : std::as_const(nodes))
                if (!groups[g].nodeIds().contains(id))
                    EXPECT_FALSE(boards[g].intersects(rect))
                        << "the board of " << groups[g].id().toStdString() << " " << text(boards[g]) << " covers "
                        << id.toStdString() << " " << text(rect);
            for (qsizetype h = g + 1; h < groups.size(); ++h)
                EXPECT_FALSE(boards[g].intersects(boards[h]))
                    << groups[g].id().toStdString() << " " << text(boards[g]) << " meets "
                    << groups[h].id().toStdString() << " " << text(boards[h]);
        }

        // Within a board the nodes read in the order the values flow: a line
        // runs into a later column, or down its own.
        for (const BlueprintConnection &c : document.connections())
            for (const BlueprintCanvasGroup &group : groups)
                if (group.nodeIds().contains(c.fromNodeId()) && group.nodeIds().contains(c.toNodeId())) {
                    const QRectF from = rectOf.value(c.fromNodeId()), to = rectOf.value(c.toNodeId());
                    EXPECT_TRUE(to.left() > from.left() || (to.left() == from.left() && to.top() > from.top()))
                        << c.fromNodeId().toStdString() << " " << text(from) << " comes after "
                        << c.toNodeId().toStdString() << " " << text(to) << " that it feeds";
                }
    }
}
