// The runtime bundle: neutral ids, sanitised metadata, JSON form and the
// plan rebuilt for a run with project-parameter overrides.

#include "strategy/compiler/blueprint_compiler_service.h"
#include "strategy/model/blueprint_runtime_bundle.h"
#include "tests/strategy/blueprint_test_support.h"
#include "tests/strategy/catalog_test_support.h"

namespace {

class BlueprintRuntimeBundleTest : public CatalogKeyTest {
protected:
    void SetUp() override
    {
        CatalogKeyTest::SetUp();
        const BlueprintCompileResult result = BlueprintCompilerService().compile(
            loadBlueprintFixture(QStringLiteral("valid_strategy")));
        ASSERT_TRUE(result.ok);
        plan = result.compiled;
        bundle = BlueprintRuntimeBundle::fromCompiled(*plan);
    }

    ScopedFakeClock fakeClock{99};
    CompiledBlueprintPtr plan;
    BlueprintRuntimeBundle bundle;
};

TEST_F(BlueprintRuntimeBundleTest, ReplacesEditorIdsWithNeutralOnes)
{
    QStringList nodes;
    for (const BlueprintRuntimeNodePlan &node : bundle.nodes)
        nodes << node.id + u'=' + node.schemaId;
    EXPECT_EQ(nodes, (QStringList{"n_1=event.on_bar", "n_2=market.get_ohlcv", "n_3=indicator.sma", "n_4=logic.compare",
                                  "n_5=risk.kill_switch", "n_6=order.place_market"}));
    QStringList connections;
    for (const BlueprintRuntimeConnectionPlan &c : bundle.connections)
        connections << c.id() + u':' + c.fromNodeId() + u'.' + c.fromPortKey() + u'>' + c.toNodeId() + u'.'
                           + c.toPortKey();
    EXPECT_EQ(connections,
              (QStringList{"e_1:n_1.out>n_6.eventIn", "e_2:n_2.series>n_3.series", "e_3:n_3.value>n_4.left",
                           "e_4:n_5.intent>n_6.riskInputs", "e_5:n_4.result>n_6.sideInput"}));
    EXPECT_EQ(bundle.dataTopoOrder, (QStringList{"n_1", "n_2", "n_5", "n_3", "n_4", "n_6"}));
    EXPECT_EQ(bundle.eventSubscriptions.value(QStringLiteral("n_1")), QStringList{"n_6"});
    EXPECT_EQ(bundle.riskNodeIds, QStringList{"n_5"});
    EXPECT_EQ(bundle.riskRules.keys(), QStringList{"n_5"});
    EXPECT_EQ(bundle.exposedParameters[0].nodeId, QStringLiteral("n_3"));
    ASSERT_EQ(bundle.graphs.size(), 1);
    EXPECT_EQ(bundle.graphs[0].graphName, QStringLiteral("main"));
    EXPECT_EQ(bundle.graphs[0].dataTopoOrder, bundle.dataTopoOrder);
    EXPECT_EQ(bundle.nodes[2].params, plan->document.nodes()[2].params());
    EXPECT_EQ(bundle.version, QStringLiteral("1.0.0"));
    EXPECT_EQ(bundle.updatedAtMs, 1'700'000'000'000);
}

TEST_F(BlueprintRuntimeBundleTest, DropsEditorMetadataOnly)
{
    EXPECT_EQ(BlueprintJson::encode(bundle.metadata), R"({"symbol":"BTCUSDT","execution":{"feeBps":2}})");
}

TEST_F(BlueprintRuntimeBundleTest, ReferencesToUnknownNodesKeepTheirText)
{
    CompiledBlueprint edited = *plan;
    edited.dataTopoOrder.append(QStringLiteral("ghost"));
    edited.eventSubscriptions.insert(QStringLiteral("n_bar"), {QStringLiteral("n_order"), QStringLiteral("ghost")});
    const BlueprintRuntimeBundle ghostly = BlueprintRuntimeBundle::fromCompiled(edited);
    EXPECT_EQ(ghostly.dataTopoOrder.last(), QStringLiteral("ghost"));
    EXPECT_EQ(ghostly.eventSubscriptions.value(QStringLiteral("n_1")), (QStringList{"n_6", "ghost"}));
}

TEST_F(BlueprintRuntimeBundleTest, JsonRoundTrip)
{
    const QCborMap json = bundle.toJson();
    EXPECT_EQ(json.value(QStringLiteral("format")).toString(), QStringLiteral("lumtra-blueprint-runtime-v1"));
    EXPECT_EQ(json.keys().first().toString(), QStringLiteral("format"));
    const QByteArray text = BlueprintJson::encode(json);
    const BlueprintRuntimeBundle back = BlueprintRuntimeBundle::fromJson(BlueprintJson::decode(text).toMap());
    EXPECT_EQ(back, bundle);
    EXPECT_EQ(BlueprintJson::encode(back.toJson()), text);
}

TEST_F(BlueprintRuntimeBundleTest, ReaderDefaultsAndLenience)
{
    const BlueprintRuntimeBundle empty = BlueprintRuntimeBundle::fromJson({});
    EXPECT_EQ(empty.blueprintId, QString());
    EXPECT_EQ(empty.name, QString());
    EXPECT_EQ(empty.version, QStringLiteral("0.1.0"));
    EXPECT_EQ(empty.updatedAtMs, 99);
    EXPECT_EQ(empty.entryGraphId, QStringLiteral("graph_main"));
    EXPECT_TRUE(empty.nodes.isEmpty());
    EXPECT_TRUE(empty.riskRules.isEmpty());

    const BlueprintRuntimeBundle other = BlueprintRuntimeBundle::fromJson(jsonMap(
        R"({"format":"something-else","id":7,"entryGraphId":" ","updatedAtMs":5.9,
            "connections":[{"flowKind":"EVENT"},{"flowKind":"signal"},{"flowKind":"ui"},3]})"));
    EXPECT_EQ(other.blueprintId, QStringLiteral("7"));
    EXPECT_EQ(other.entryGraphId, QStringLiteral(" "));
    EXPECT_EQ(other.updatedAtMs, 5);
    ASSERT_EQ(other.connections.size(), 3);
    EXPECT_EQ(other.connections[0].flowKind(), BlueprintFlowKind::data);
    EXPECT_EQ(other.connections[1].flowKind(), BlueprintFlowKind::data);
    EXPECT_EQ(other.connections[2].flowKind(), BlueprintFlowKind::ui);

    for (const char *json : {R"({"nodes":{}})", R"({"metadata":[]})", R"({"updatedAtMs":"1"})",
                             R"({"riskNodeIds":"a"})", R"({"riskRules":{"r":1}})", R"({"nodes":[{"params":1}]})",
                             R"({"eventSubscriptions":{"s":{}}})", R"({"exposedParameters":{}})"}) {
        EXPECT_THROW(BlueprintRuntimeBundle::fromJson(jsonMap(json)), BlueprintJsonTypeError) << json;
    }
}

TEST_F(BlueprintRuntimeBundleTest, ToCompiledBlueprintAppliesParameterOverrides)
{
    struct Case {
        const char *entry;
        const char *expectedPeriod;
    };
    for (const Case &c : {Case{R"({"mapping":{"nodeId":"n_3","paramKey":"period"},"value":30})", "30"},
                          Case{R"({"nodeId":"n_3","paramKey":"period","defaultValue":14})", "14"},
                          Case{R"({"nodeId":"n_3","paramKey":"period","value":null,"defaultValue":14})", "null"},
                          Case{R"({"nodeId":" ","paramKey":"period","value":1})", "20"}}) {
        const CompiledBlueprint run = bundle.toCompiledBlueprint({jsonMap(c.entry)});
        const QCborValue period = run.document.nodes()[2].params().value(QStringLiteral("period"));
        EXPECT_EQ(BlueprintJson::encode(period), QByteArray(c.expectedPeriod)) << c.entry;
    }

    const CompiledBlueprint run = bundle.toCompiledBlueprint(
        {jsonMap(R"({"nodeId":"n_5","paramKey":"enabled","value":true})"),
         jsonMap(R"({"nodeId":"n_5","paramKey":"extra","value":1})")});
    EXPECT_EQ(BlueprintJson::encode(run.document.nodes()[4].params()), R"({"enabled":true,"extra":1})");
    EXPECT_EQ(BlueprintJson::encode(run.riskRules.value(QStringLiteral("n_5"))), R"({"enabled":true,"extra":1})");
    // The exposed parameters are carried as stored.
    EXPECT_EQ(run.exposedParameters, bundle.exposedParameters);
    EXPECT_EQ(run.document.nodes()[0].position(), QPointF(0, 0));
    EXPECT_EQ(run.document.entryGraphId(), bundle.entryGraphId);
    EXPECT_EQ(run.document.metadata(), bundle.metadata);
    EXPECT_EQ(run.dataTopoOrder, bundle.dataTopoOrder);
    EXPECT_EQ(run.document.connections()[3], bundle.connections[3].toConnection());
}

TEST_F(BlueprintRuntimeBundleTest, RebuiltPlanRunsTheSameGraphAsTheCompiledOne)
{
    const CompiledBlueprint run = bundle.toCompiledBlueprint();
    // The rebuilt document compiles to the same order under the neutral ids.
    const BlueprintCompileResult result = BlueprintCompilerService().compile(run.document);
    ASSERT_TRUE(result.ok);
    EXPECT_EQ(result.compiled->dataTopoOrder, run.dataTopoOrder);
    EXPECT_EQ(result.compiled->eventSubscriptions, run.eventSubscriptions);
}

} // namespace
