// Compiled plans: evaluation order, event subscriptions, risk rules, project
// parameters and the JSON form.

#include "strategy/compiler/blueprint_compiler_service.h"
#include "tests/strategy/blueprint_test_support.h"
#include "tests/strategy/catalog_test_support.h"

namespace {

BlueprintNodeInstance node(const char *id, const char *schemaId)
{
    return BlueprintNodeInstance(QLatin1String(id), QLatin1String(schemaId), {});
}

BlueprintConnection data(const char *id, const char *from, const char *to, const char *toPort)
{
    return BlueprintConnection(QLatin1String(id), QLatin1String(from), QStringLiteral("value"), QLatin1String(to),
                               QLatin1String(toPort), BlueprintFlowKind::data);
}

class BlueprintCompiledPlanTest : public CatalogKeyTest {
protected:
    CompiledBlueprintPtr compileOk(const BlueprintDocument &document)
    {
        const BlueprintCompileResult result = compiler.compile(document);
        EXPECT_TRUE(result.ok);
        return result.compiled;
    }
    CompiledBlueprintPtr compileNodes(const QList<BlueprintNodeInstance> &nodes,
                                      const QList<BlueprintConnection> &connections)
    {
        QList<BlueprintNodeInstance> all{node("src", "event.on_bar")};
        all += nodes;
        return compileOk(BlueprintDocument(QStringLiteral("d"), QStringLiteral("D"), QStringLiteral("1.0.0"), 1, all,
                                           connections, {}));
    }

    ScopedFakeClock fakeClock{77};
    BlueprintCompilerService compiler;
};

TEST_F(BlueprintCompiledPlanTest, PlanOfTheFixtureStrategy)
{
    const CompiledBlueprintPtr plan = compileOk(loadBlueprintFixture(QStringLiteral("valid_strategy")));
    ASSERT_TRUE(plan);
    EXPECT_EQ(plan->entryGraphId, QStringLiteral("graph_main"));
    EXPECT_EQ(plan->dataTopoOrder, (QStringList{"n_bar", "n_ohlcv", "n_risk", "n_sma", "n_cmp", "n_order"}));
    EXPECT_EQ(plan->eventSubscriptions.keys(), QStringList{"n_bar"});
    EXPECT_EQ(plan->eventSubscriptions.value(QStringLiteral("n_bar")), QStringList{"n_order"});
    EXPECT_EQ(plan->riskNodeIds, QStringList{"n_risk"});
    EXPECT_EQ(BlueprintJson::encode(BlueprintPlanJson::writeRiskRules(plan->riskRules)),
              R"({"n_risk":{"enabled":false}})");
    ASSERT_EQ(plan->graphs.size(), 1);
    EXPECT_EQ(plan->graphs[0].graphId, plan->entryGraphId);
    EXPECT_EQ(plan->graphs[0].graphName, QStringLiteral("valid_strategy"));
    EXPECT_EQ(plan->graphs[0].dataTopoOrder, plan->dataTopoOrder);
    EXPECT_EQ(plan->graphs[0].eventSubscriptions, plan->eventSubscriptions);

    // The first entry of a node and param wins; a blank label falls back.
    ASSERT_EQ(plan->exposedParameters.size(), 2);
    const BlueprintExposedParameter &period = plan->exposedParameters[0];
    EXPECT_EQ(BlueprintJson::encode(period.toJson()),
              R"({"nodeId":"n_sma","nodeName":"SMA","nodeSchemaId":"indicator.sma","paramKey":"period",)"
              R"("label":"Fast period","type":"integer","value":30,"defaultValue":30,"description":"",)"
              R"("options":[],"min":2.0,"max":500.0})");
    const BlueprintExposedParameter &enabled = plan->exposedParameters[1];
    EXPECT_EQ(enabled.label, QStringLiteral("node_kill_switch_enabled_label"));
    EXPECT_EQ(enabled.value, QCborValue(false));
    EXPECT_EQ(enabled.defaultValue, QCborValue(false));
    EXPECT_FALSE(enabled.toJson().contains(QStringLiteral("min")));
}

TEST_F(BlueprintCompiledPlanTest, DataOrderFollowsDocumentAndConnectionOrder)
{
    const QList<BlueprintNodeInstance> nodes{node("a", "tool.add"), node("b", "tool.add"), node("c", "tool.add")};
    EXPECT_EQ(compileNodes(nodes, {data("1", "c", "b", "a"), data("2", "a", "b", "b")})->dataTopoOrder,
              (QStringList{"src", "a", "c", "b"}));
    EXPECT_EQ(compileNodes(nodes, {})->dataTopoOrder, (QStringList{"src", "a", "b", "c"}));
    EXPECT_EQ(compileNodes(nodes, {data("1", "c", "a", "a"), data("2", "c", "a", "b")})->dataTopoOrder,
              (QStringList{"src", "b", "c", "a"}));
}

TEST_F(BlueprintCompiledPlanTest, EventSubscriptionsListReachedNodesBreadthFirst)
{
    auto event = [](const char *id, const char *from, const char *fromPort, const char *to) {
        return BlueprintConnection(QLatin1String(id), QLatin1String(from), QLatin1String(fromPort), QLatin1String(to),
                                   QStringLiteral("eventIn"), BlueprintFlowKind::event);
    };
    const CompiledBlueprintPtr plan = compileNodes({node("gate", "logic.gate"), node("once", "logic.once_per_bar"),
                                                    node("timer", "event.on_timer"), node("count", "state.counter")},
                                                   {event("1", "src", "out", "once"),
                                                    event("2", "once", "eventOut", "gate"),
                                                    event("3", "gate", "eventOut", "count")});
    ASSERT_TRUE(plan);
    EXPECT_EQ(plan->eventSubscriptions.keys(), (QStringList{"src", "timer"}));
    EXPECT_EQ(plan->eventSubscriptions.value(QStringLiteral("src")), (QStringList{"once", "gate", "count"}));
    EXPECT_EQ(plan->eventSubscriptions.value(QStringLiteral("timer")), QStringList());
}

TEST_F(BlueprintCompiledPlanTest, ProjectParameterEntries)
{
    const QCborMap metadata = jsonMap(R"({"customParameters":null,"parameterSchema":[
        {"nodeId":" n1 ","paramKey":"period","x":1},
        {"mapping":{"nodeId":"n1","paramKey":"period"},"value":2},
        {"mapping":{"nodeId":"n2","paramKey":"k"},"id":"old"},
        {"nodeId":"","paramKey":"k"}, 5, {"nodeId":"n3"}]})");
    QStringList encoded;
    for (const QCborMap &entry : BlueprintCompilerService::projectCustomParameterMaps(metadata))
        encoded << QString::fromUtf8(BlueprintJson::encode(entry));
    EXPECT_EQ(encoded,
              (QStringList{R"({"nodeId":"n1","paramKey":"period","x":1,"id":"n1::period"})",
                           R"({"mapping":{"nodeId":"n2","paramKey":"k"},"id":"n2::k","nodeId":"n2","paramKey":"k"})"}));
    EXPECT_TRUE(BlueprintCompilerService::projectCustomParameterMaps(jsonMap(R"({"customParameters":{}})")).isEmpty());
}

TEST_F(BlueprintCompiledPlanTest, JsonRoundTripKeepsEveryField)
{
    const CompiledBlueprintPtr plan = compileOk(loadBlueprintFixture(QStringLiteral("valid_strategy")));
    ASSERT_TRUE(plan);
    const QByteArray text = BlueprintJson::encode(plan->toJson());
    const CompiledBlueprint back = CompiledBlueprint::fromJson(BlueprintJson::decode(text).toMap());
    EXPECT_EQ(back, *plan);
    EXPECT_EQ(BlueprintJson::encode(back.toJson()), text);
    EXPECT_TRUE(text.startsWith(R"({"document":{"id":"bp_valid_strategy")"));
}

TEST_F(BlueprintCompiledPlanTest, ReadersDefaultAndRejectWrongKinds)
{
    const CompiledBlueprint empty = CompiledBlueprint::fromJson({});
    EXPECT_EQ(empty.document, BlueprintDocument::fromJson({}));
    EXPECT_EQ(empty.entryGraphId, QString());
    EXPECT_TRUE(empty.graphs.isEmpty());
    EXPECT_TRUE(empty.eventSubscriptions.isEmpty());
    EXPECT_TRUE(empty.riskRules.isEmpty());

    const CompiledBlueprint sparse = CompiledBlueprint::fromJson(jsonMap(
        R"({"graphs":[1,{"kind":"sub","dataTopoOrder":[1,"b"]}],"eventSubscriptions":{"s":null},"riskRules":{"r":null}})"));
    ASSERT_EQ(sparse.graphs.size(), 1);
    EXPECT_EQ(sparse.graphs[0].kind, BlueprintGraphKind::main);
    EXPECT_EQ(sparse.graphs[0].dataTopoOrder, (QStringList{"1", "b"}));
    EXPECT_EQ(sparse.eventSubscriptions.value(QStringLiteral("s")), QStringList());
    EXPECT_TRUE(sparse.riskRules.contains(QStringLiteral("r")));

    for (const char *json : {R"({"graphs":{}})", R"({"dataTopoOrder":"a"})", R"({"eventSubscriptions":[]})",
                             R"({"eventSubscriptions":{"s":"a"}})", R"({"riskRules":{"r":[]}})",
                             R"({"exposedParameters":[{"min":"1"}]})", R"({"document":[]})"}) {
        EXPECT_THROW(CompiledBlueprint::fromJson(jsonMap(json)), BlueprintJsonTypeError) << json;
    }
}

} // namespace
