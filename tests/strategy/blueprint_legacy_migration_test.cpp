// Rewrites of the older combined text/shape chart node and of "barsAgo".

#include "strategy/model/blueprint_legacy_chart_migration.h"
#include "tests/strategy/blueprint_test_support.h"

namespace {

using Graph = BlueprintLegacyChartMigration::Graph;

BlueprintNodeInstance node(const char *id, const char *schemaId, const char *params)
{
    return BlueprintNodeInstance(QLatin1String(id), QLatin1String(schemaId), {10, 20}, {}, jsonMap(params));
}

BlueprintConnection into(const char *id, const char *toNode, const char *toPort)
{
    return BlueprintConnection(QLatin1String(id), QStringLiteral("src"), QStringLiteral("out"), QLatin1String(toNode),
                               QLatin1String(toPort), BlueprintFlowKind::data);
}

TEST(BlueprintLegacyMigrationTest, GraphWithoutLegacyNodesPassesUnchanged)
{
    const Graph graph{{node("a", "chart.shapes", R"({"shape":"flag"})")}, {into("c", "a", "text")}};
    const Graph result = BlueprintLegacyChartMigration::splitTextShapes(graph);
    EXPECT_EQ(result.nodes, graph.nodes);
    EXPECT_EQ(result.connections, graph.connections);
}

TEST(BlueprintLegacyMigrationTest, ShapeWithoutTextBecomesAShapesNodeOnly)
{
    const Graph result = BlueprintLegacyChartMigration::splitTextShapes(
        {{node("a", "chart.text_shapes", R"({"shape":"  "})")}, {into("c", "a", "eventIn")}});
    ASSERT_EQ(result.nodes.size(), 1);
    EXPECT_EQ(result.nodes[0].schemaId(), QStringLiteral("chart.shapes"));
    EXPECT_EQ(BlueprintJson::encode(result.nodes[0].params()), R"({"shape":"flag"})");
    EXPECT_EQ(result.connections.size(), 1);
}

TEST(BlueprintLegacyMigrationTest, OnlyTheExactTextShapeBecomesATextNode)
{
    const Graph result = BlueprintLegacyChartMigration::splitTextShapes(
        {{node("a", "chart.text_shapes", R"({"shape":"text","color":" red "})"),
          node("b", "chart.text_shapes", R"({"shape":"TEXT"})")},
         {into("c", "a", "text")}});
    ASSERT_EQ(result.nodes.size(), 2);
    EXPECT_EQ(result.nodes[0].schemaId(), QStringLiteral("chart.text"));
    EXPECT_EQ(BlueprintJson::encode(result.nodes[0].params()), R"({"color":"red"})");
    EXPECT_EQ(result.nodes[1].schemaId(), QStringLiteral("chart.shapes"));
    EXPECT_EQ(BlueprintJson::encode(result.nodes[1].params()), R"({"shape":"TEXT"})");
    EXPECT_EQ(result.connections, QList<BlueprintConnection>{into("c", "a", "text")});
}

TEST(BlueprintLegacyMigrationTest, SplitMovesTextInputsAndCopiesEventAndValueInputs)
{
    const Graph result = BlueprintLegacyChartMigration::splitTextShapes(
        {{node("a", "chart.text_shapes", R"({"shape":"flag"})")},
         {into("c1", "a", "eventIn"), into("c2", "a", "text"), into("c3", "a", "value"), into("c4", "a", "series")}});
    ASSERT_EQ(result.nodes.size(), 2);
    EXPECT_EQ(result.nodes[1].id(), QStringLiteral("a__text"));
    EXPECT_EQ(result.nodes[1].position(), QPointF(10, 112));
    EXPECT_EQ(result.nodes[1].note(), QStringLiteral("由旧版 Text / Shapes 自动拆分"));
    QStringList described;
    for (const BlueprintConnection &c : result.connections)
        described << c.id() + u'>' + c.toNodeId() + u'.' + c.toPortKey();
    EXPECT_EQ(described, (QStringList{"c1>a.eventIn", "c1__text>a__text.eventIn", "c2>a__text.text", "c3>a.value",
                                      "c3__text>a__text.value", "c4>a.series"}));
}

// Legacy nodes that share one id (a crafted or damaged file) each get the
// next free split id, skipping ids in use; the search never starts over, so
// thousands of them load at once instead of freezing the loader.
TEST(BlueprintLegacyMigrationTest, NodesSharingAnIdGetTheNextFreeSplitIds)
{
    Graph graph;
    graph.nodes.append(node("a__text_1", "chart.text", "{}"));
    constexpr int kShared = 8000;
    for (int i = 0; i < kShared; ++i)
        graph.nodes.append(node("a", "chart.text_shapes", R"({"shape":"flag","textFallback":"x"})"));
    const Graph result = BlueprintLegacyChartMigration::splitTextShapes(graph);
    ASSERT_EQ(result.nodes.size(), 1 + 2 * kShared);
    QStringList splitIds;
    for (const BlueprintNodeInstance &n : result.nodes)
        if (n.id().startsWith(QStringLiteral("a__text")) && n.schemaId() == QStringLiteral("chart.text"))
            splitIds << n.id();
    ASSERT_EQ(splitIds.size(), 1 + kShared);
    EXPECT_EQ(splitIds.mid(0, 4), (QStringList{"a__text_1", "a__text", "a__text_2", "a__text_3"}));
    EXPECT_EQ(splitIds.last(), QStringLiteral("a__text_%1").arg(kShared));
    EXPECT_EQ(QSet<QString>(splitIds.cbegin(), splitIds.cend()).size(), splitIds.size());
}

TEST(BlueprintLegacyMigrationTest, BarsAgoBecomesANegatedOffset)
{
    struct Case {
        const char *params;
        const char *expected;
    };
    for (const Case &c :
         {Case{R"({"barsAgo":3})", R"({"offset":-3})"}, Case{R"({"barsAgo":2.7})", R"({"offset":-2})"},
          Case{R"({"barsAgo":" 4 "})", R"({"offset":-4})"}, Case{R"({"barsAgo":"-1"})", R"({"offset":1})"},
          Case{R"({"barsAgo":"2.5"})", R"({})"}, Case{R"({"barsAgo":"1e2"})", R"({})"},
          Case{R"({"barsAgo":null})", R"({})"}, Case{R"({"barsAgo":1,"offset":5})", R"({"barsAgo":1,"offset":5})"}}) {
        const QList<BlueprintNodeInstance> nodes = BlueprintLegacyChartMigration::convertBarsAgo(
            {node("s", "chart.shapes", c.params)});
        EXPECT_EQ(BlueprintJson::encode(nodes[0].params()), QByteArray(c.expected)) << c.params;
    }
    const BlueprintNodeInstance text = node("t", "chart.text", R"({"barsAgo":3})");
    EXPECT_EQ(BlueprintLegacyChartMigration::convertBarsAgo({text})[0], text);
}

} // namespace
