// Documents: construction rules, the JSON form and reading older files.

#include "tests/strategy/blueprint_test_support.h"

#include <QCborArray>

namespace {

class BlueprintDocumentTest : public ::testing::Test {
protected:
    ScopedFakeClock fakeClock{42'000};
};

TEST_F(BlueprintDocumentTest, EmptyObjectReadsAsAnUntitledDocument)
{
    const BlueprintDocument document = BlueprintDocument::fromJson({});
    EXPECT_EQ(document.id(), QString());
    EXPECT_EQ(document.name(), QStringLiteral("未命名蓝图"));
    EXPECT_EQ(document.version(), QStringLiteral("0.1.0"));
    EXPECT_EQ(document.updatedAtMs(), 42'000);
    EXPECT_TRUE(document.nodes().isEmpty());
    EXPECT_TRUE(document.connections().isEmpty());
    EXPECT_TRUE(document.metadata().isEmpty());
    EXPECT_EQ(document.entryGraphId(), QStringLiteral("graph_main"));
    ASSERT_EQ(document.graphs().size(), 1);
    EXPECT_EQ(document.entryGraph().id(), QStringLiteral("graph_main"));
    EXPECT_EQ(document.entryGraph().name(), QStringLiteral("未命名蓝图"));
    EXPECT_EQ(document.entryGraph().kind(), BlueprintGraphKind::main);
    EXPECT_TRUE(document.entryGraph().nodes().isEmpty());
}

TEST_F(BlueprintDocumentTest, EntryGraphIdComesFromEitherKeyTrimmed)
{
    struct Case {
        const char *json;
        const char *entry;
    };
    for (const Case &c :
         {Case{R"({"mainGraphId":"g2"})", "g2"}, Case{R"({"mainGraphId":"g2","entryGraphId":"g1"})", "g1"},
          Case{R"({"entryGraphId":"   "})", "graph_main"}, Case{R"({"entryGraphId":" g1 "})", "g1"},
          Case{R"({"entryGraphId":null,"mainGraphId":7})", "7"}}) {
        const BlueprintDocument document = BlueprintDocument::fromJson(jsonMap(c.json));
        EXPECT_EQ(document.entryGraphId(), QLatin1String(c.entry)) << c.json;
        EXPECT_EQ(document.entryGraph().id(), QLatin1String(c.entry)) << c.json;
    }
}

TEST_F(BlueprintDocumentTest, NodesComeFromTheEntryGraphWhenTheTopLevelHasNone)
{
    const char *graphs = R"("graphs":[
        {"id":"g1","nodes":[{"id":"a"}],"connections":[{"id":"e1"}]},
        {"id":"g2","nodes":[{"id":"b"}],"connections":[],"metadata":{"m":2}}])";
    auto read = [&](const char *entry, const char *top) {
        return BlueprintDocument::fromJson(
            jsonMap(QStringLiteral(R"({"entryGraphId":"%1",%2,%3})").arg(entry, top, graphs).toUtf8().constData()));
    };
    const BlueprintDocument fromG2 = read("g2", R"("nodes":[],"connections":[{"id":"top"}])");
    ASSERT_EQ(fromG2.nodes().size(), 1);
    EXPECT_EQ(fromG2.nodes()[0].id(), QStringLiteral("b"));
    EXPECT_TRUE(fromG2.connections().isEmpty());
    EXPECT_EQ(fromG2.entryGraph().metadata(), jsonMap(R"({"m":2})"));

    const BlueprintDocument fallback = read("g9", R"("nodes":[])");
    ASSERT_EQ(fallback.nodes().size(), 1);
    EXPECT_EQ(fallback.nodes()[0].id(), QStringLiteral("a"));
    EXPECT_EQ(fallback.connections().size(), 1);
    EXPECT_TRUE(fallback.entryGraph().metadata().isEmpty());

    // Top-level nodes win; the graphs give only the entry graph's metadata.
    const BlueprintDocument top = read("g2", R"("name":"N","nodes":[{"id":"t"}])");
    ASSERT_EQ(top.graphs().size(), 1);
    EXPECT_EQ(top.entryGraph().name(), QStringLiteral("N"));
    EXPECT_EQ(top.entryGraph().nodes(), top.nodes());
    EXPECT_EQ(top.entryGraph().metadata(), jsonMap(R"({"m":2})"));
}

TEST_F(BlueprintDocumentTest, ReadsScalarsLeniently)
{
    const BlueprintDocument document = BlueprintDocument::fromJson(jsonMap(
        R"({"id":42,"name":null,"version":" 1.2.3 ","updatedAtMs":12.9,
            "nodes":[1,"x",{"id":"n"}],
            "connections":[{"id":"c","flowKind":"EVENT"},{"id":"d","flowKind":"event"},null],
            "graphs":[{"id":"graph_main","kind":"sub"}]})"));
    EXPECT_EQ(document.id(), QStringLiteral("42"));
    EXPECT_EQ(document.name(), QStringLiteral("未命名蓝图"));
    EXPECT_EQ(document.version(), QStringLiteral("1.2.3"));
    EXPECT_EQ(document.updatedAtMs(), 12);
    EXPECT_EQ(document.nodes().size(), 1);
    ASSERT_EQ(document.connections().size(), 2);
    EXPECT_EQ(document.connections()[0].flowKind(), BlueprintFlowKind::data);
    EXPECT_EQ(document.connections()[1].flowKind(), BlueprintFlowKind::event);
    EXPECT_EQ(document.entryGraph().kind(), BlueprintGraphKind::main);
    EXPECT_EQ(BlueprintDocument::fromJson(jsonMap(R"({"version":"1.2"})")).version(), QStringLiteral("0.1.0"));
}

TEST_F(BlueprintDocumentTest, WrongContainerOrNumberKindsFailTheRead)
{
    for (const char *json : {R"({"nodes":{}})", R"({"connections":"x"})", R"({"graphs":1})", R"({"metadata":[]})",
                             R"({"updatedAtMs":"5"})", R"({"nodes":[{"position":{"dx":"12"}}]})",
                             R"({"nodes":[{"params":[]}]})", R"({"graphs":[{"nodes":3}]})"}) {
        EXPECT_THROW(BlueprintDocument::fromJson(jsonMap(json)), BlueprintJsonTypeError) << json;
    }
    EXPECT_THROW(BlueprintDocument::decode("[1]"), BlueprintJsonTypeError);
    EXPECT_THROW(BlueprintDocument::decode("{"), BlueprintJsonTypeError);
}

TEST_F(BlueprintDocumentTest, KeepsDuplicateIdsAndDanglingConnections)
{
    const BlueprintDocument document = BlueprintDocument::fromJson(
        jsonMap(R"({"nodes":[{"id":"a"},{"id":"a"}],"connections":[{"id":"c","fromNodeId":"zz"},{"id":"c"}]})"));
    EXPECT_EQ(document.nodes().size(), 2);
    EXPECT_EQ(document.connections().size(), 2);
}

TEST_F(BlueprintDocumentTest, SavedFixtureLoadsAndSavesBackByteForByte)
{
    const BlueprintDocument document = loadBlueprintFixture(QStringLiteral("valid_strategy"));
    const QByteArray saved = document.encode();
    const BlueprintDocument reread = BlueprintDocument::decode(saved);
    EXPECT_EQ(reread, document);
    EXPECT_EQ(reread.encode(), saved);
    // Numbers keep their kind: an integer param stays an integer.
    EXPECT_TRUE(reread.nodes()[2].params().value(QStringLiteral("period")).isInteger());
    EXPECT_TRUE(reread.nodes()[5].params().value(QStringLiteral("qty")).isDouble());
}

TEST_F(BlueprintDocumentTest, WritesKeysInTheirFixedOrder)
{
    const BlueprintDocument document(QStringLiteral("d"), QStringLiteral("N"), QStringLiteral("1.0.0"), 5,
                                     {BlueprintNodeInstance(QStringLiteral("n"), QStringLiteral("tool.add"), {1, 2})},
                                     {BlueprintConnection(QStringLiteral("c"), QStringLiteral("n"),
                                                          QStringLiteral("value"), QStringLiteral("n"),
                                                          QStringLiteral("a"), BlueprintFlowKind::ui)},
                                     jsonMap(R"({"z":1,"a":2.0})"));
    const QByteArray node = R"({"id":"n","schemaId":"tool.add","position":{"dx":1.0,"dy":2.0},"note":"","params":{}})";
    const QByteArray connection =
        R"({"id":"c","fromNodeId":"n","fromPortKey":"value","toNodeId":"n","toPortKey":"a","flowKind":"ui"})";
    EXPECT_EQ(document.encode(), R"({"id":"d","name":"N","version":"1.0.0","updatedAtMs":5,"nodes":[)" + node
                                     + R"(],"connections":[)" + connection
                                     + R"(],"metadata":{"z":1,"a":2.0},"entryGraphId":"graph_main","graphs":[)"
                                     + R"({"id":"graph_main","name":"N","kind":"main","nodes":[)" + node
                                     + R"(],"connections":[)" + connection + R"(],"metadata":{}}]})");
}

TEST_F(BlueprintDocumentTest, CopyWithRederivesTheMainGraph)
{
    const BlueprintDocument document = loadBlueprintFixture(QStringLiteral("legacy_document"));
    const BlueprintDocument renamed = document.copyWith({.name = QStringLiteral("Renamed")});
    EXPECT_EQ(renamed.entryGraph().name(), QStringLiteral("Renamed"));
    EXPECT_EQ(renamed.entryGraphId(), document.entryGraphId());
    EXPECT_EQ(renamed.entryGraph().metadata(), document.entryGraph().metadata());
    EXPECT_EQ(document.copyWith({}), document);

    const BlueprintDocument fewer = document.copyWith({.nodes = QList<BlueprintNodeInstance>{}});
    EXPECT_TRUE(fewer.entryGraph().nodes().isEmpty());
    EXPECT_EQ(fewer.entryGraph().connections(), document.connections());
}

TEST_F(BlueprintDocumentTest, LegacyDocumentMigratesAndSavesInTheCurrentForm)
{
    const BlueprintDocument document = loadBlueprintFixture(QStringLiteral("legacy_document"));
    const QByteArray expected = readBlueprintFixture(QStringLiteral("legacy_document.saved.json"));
    EXPECT_EQ(document.encode(), expected);
    // The saved form is stable: reading it again changes nothing.
    EXPECT_EQ(BlueprintDocument::decode(expected).encode(), expected);
}

} // namespace
