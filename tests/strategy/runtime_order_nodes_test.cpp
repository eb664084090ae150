#include "tests/strategy/runtime_test_support.h"

#include <QCborArray>

#include <cmath>
#include <string_view>

using testing_support::runTask;

namespace {

const QCborMap connectedWhen{{QStringLiteral("when"), true},
                             {QStringLiteral("__connectedPorts"), QCborArray{QStringLiteral("when")}}};

const QCborMap killSwitchOn{{QStringLiteral("__riskDescriptor"), true},
                            {QStringLiteral("riskSchemaId"), QStringLiteral("risk.kill_switch")},
                            {QStringLiteral("params"), QCborMap{{QStringLiteral("enabled"), true}}}};

QCborMap extraOf(const QCborMap &outputs)
{
    return outputs.value(QStringLiteral("intent")).toMap().value(QStringLiteral("extra")).toMap();
}

QString messageOf(const QCborMap &outputs)
{
    return outputs.value(QStringLiteral("_message")).toString();
}

TEST(BlueprintRuntimeOrderNodes, RiskNodesDescribeTheirRule)
{
    NodeRunner runner;
    const QCborMap inputs{{QStringLiteral("intent"), 1},
                          {QStringLiteral("limit"), 3},
                          {QStringLiteral("__connectedPorts"), QCborArray{QStringLiteral("limit")}}};
    for (const bool event : {false, true}) {
        const QCborMap outputs = runner.run(QStringLiteral("risk.kill_switch"), inputs,
                                            {{QStringLiteral("enabled"), true}}, event);
        EXPECT_EQ(
            BlueprintJson::encode(outputs.value(QStringLiteral("intent"))),
            R"({"__riskDescriptor":true,"riskNodeId":"n1","riskSchemaId":"risk.kill_switch","params":{"enabled":true},"inputs":{"limit":3}})");
        EXPECT_EQ(messageOf(outputs), QStringLiteral("Risk node mounted to order node"));
    }
}

// A risk node's descriptor is reused between bars only while its inputs and
// params are the same to the bit: a changed input, a zero's sign or a
// changed param shows in the next descriptor.
TEST(BlueprintRuntimeOrderNodes, RiskDescriptorsFollowEveryChange)
{
    NodeRunner runner;
    const auto descriptor = [&runner](const QCborValue &limit, bool enabled) {
        const QCborMap outputs = runner.run(QStringLiteral("risk.kill_switch"), {{QStringLiteral("limit"), limit}},
                                            {{QStringLiteral("enabled"), enabled}}, false);
        return outputs.value(QStringLiteral("intent")).toMap();
    };
    const auto limitOf = [](const QCborMap &map) {
        return map.value(QStringLiteral("inputs")).toMap().value(QStringLiteral("limit"));
    };
    EXPECT_EQ(limitOf(descriptor(3, true)), QCborValue(3));
    EXPECT_EQ(limitOf(descriptor(3, true)), QCborValue(3));
    EXPECT_EQ(limitOf(descriptor(4, true)), QCborValue(4));
    EXPECT_FALSE(std::signbit(limitOf(descriptor(0.0, true)).toDouble()));
    EXPECT_TRUE(std::signbit(limitOf(descriptor(-0.0, true)).toDouble()));
    EXPECT_EQ(descriptor(-0.0, false).value(QStringLiteral("params")).toMap().value(QStringLiteral("enabled")),
              QCborValue(false));
}

TEST(BlueprintRuntimeOrderNodes, OrderNodesBuildOnlyInTheEventFlow)
{
    NodeRunner runner;
    const QCborMap skipped = runner.run(QStringLiteral("order.place_market"), {}, {}, false);
    EXPECT_TRUE(skipped.value(QStringLiteral("intent")).isNull());
    EXPECT_EQ(messageOf(skipped), QStringLiteral("Event not triggered, order node skipped"));
    EXPECT_TRUE(runner.harness.trading->builtIntentInputs.isEmpty());

    const QCborMap built = runner.run(QStringLiteral("order.place_limit"), {}, {}, true);
    EXPECT_EQ(built.value(QStringLiteral("intent")).toMap().value(QStringLiteral("orderType")),
              QCborValue(QStringLiteral("place_limit")));
    EXPECT_EQ(messageOf(built), QStringLiteral("Order intent generated"));

    const QCborMap rejected = runner.run(QStringLiteral("order.place_market"),
                                         {{QStringLiteral("riskInputs"), QCborArray{killSwitchOn}}}, {}, true);
    EXPECT_TRUE(rejected.value(QStringLiteral("intent")).isNull());
    EXPECT_EQ(messageOf(rejected), QStringLiteral("killed"));
}

// Messages follow the language from the next evaluation on, also for a node
// whose inputs stay the same.
TEST(BlueprintRuntimeOrderNodes, MessagesFollowALanguageChange)
{
    NodeRunner runner;
    const auto messages = [&runner] {
        return QStringList{messageOf(runner.run(QStringLiteral("order.place_market"), {}, {}, false)),
                           messageOf(runner.run(QStringLiteral("risk.kill_switch"), {}, {}, false))};
    };
    const QStringList english{QStringLiteral("Event not triggered, order node skipped"),
                              QStringLiteral("Risk node mounted to order node")};
    EXPECT_EQ(messages(), english);
    Translation::setCurrentLocale(QStringLiteral("zh_CN"));
    const QStringList chinese = messages();
    useEnglishTexts();
    EXPECT_EQ(chinese,
              (QStringList{QStringLiteral("事件未触发,下单节点跳过"), QStringLiteral("风控节点已挂载到下单节点")}));
    EXPECT_EQ(messages(), english);
}

// Within a plan a risk node hands out its last descriptor again only while
// its connected inputs and the texts stay the same.
TEST(BlueprintRuntimeOrderNodes, PlannedRiskNodesFollowTheirInputsAndTheLanguage)
{
    RuntimeHarness harness;
    BlueprintRuntimeNodeEvaluator evaluator = BlueprintRuntimeNodeEvaluator::standard();
    // An ATR of 1 on the first two bars, then 2.
    evaluator.add({QStringLiteral("bool.expression")}, [](const BlueprintRuntimeNodeCall &call) {
        return QCborMap{{QStringLiteral("result"), call.nowMs < 120'000 ? 1.0 : 2.0}};
    });
    BlueprintRuntimeService service({.trading = harness.trading, .chart = harness.chart, .evaluator = evaluator});
    const auto node = [](const char *id, const char *type, QCborMap params = {}) {
        return BlueprintNodeInstance(QLatin1String(id), QLatin1String(type), {}, {}, params);
    };
    const auto keyed = [](const char *key) { return QCborMap{{QStringLiteral("key"), QLatin1String(key)}}; };
    const auto data = [](const char *from, const char *fromPort, const char *to) {
        return BlueprintConnection(QLatin1String(from) + u'>' + QLatin1String(to), QLatin1String(from),
                                   QLatin1String(fromPort), QLatin1String(to), QStringLiteral("value"),
                                   BlueprintFlowKind::data);
    };
    const QList<BlueprintNodeInstance> nodes{
        node("n_atr", "bool.expression"),
        node("n_atr_stop", "strategy.atr_stop_block"),
        node("n_validation", "risk.order_validation"),
        node("n_set_atr_stop", "state.var_set", keyed("atrStop")),
        node("n_set_message", "state.var_set", keyed("message")),
    };
    const QList<BlueprintConnection> connections{
        BlueprintConnection(QStringLiteral("n_atr>n_atr_stop"), QStringLiteral("n_atr"), QStringLiteral("result"),
                            QStringLiteral("n_atr_stop"), QStringLiteral("atr"), BlueprintFlowKind::data),
        data("n_atr_stop", "intent", "n_set_atr_stop"),
        data("n_validation", "_message", "n_set_message"),
    };
    const CompiledBlueprintPtr plan = uncompiledPlan(
        BlueprintDocument(QStringLiteral("bp_risk_kept"), QStringLiteral("risk kept"), QStringLiteral("1.0.0"), 1,
                          nodes, connections, {}));
    BlueprintRuntimeState state;
    QList<QCborValue> atrs;
    QStringList messages;
    for (qint64 bar = 0; bar < 4; ++bar) {
        if (bar == 3)
            Translation::setCurrentLocale(QStringLiteral("zh_CN"));
        state = runTask(service.executeOnce(plan, false, QStringLiteral("backtest"), state, {.nowMs = bar * 60'000}))
                    .nextRuntimeState;
        atrs.append(state.value(QStringLiteral("var.atrStop"))
                        .toMap()
                        .value(QStringLiteral("inputs"))
                        .toMap()
                        .value(QStringLiteral("atr")));
        messages.append(state.value(QStringLiteral("var.message")).toString());
    }
    useEnglishTexts();
    EXPECT_EQ(atrs, (QList<QCborValue>{1.0, 1.0, 2.0, 2.0}));
    const QString english = QStringLiteral("Risk node mounted to order node");
    EXPECT_EQ(messages, (QStringList{english, english, english, QStringLiteral("风控节点已挂载到下单节点")}));
}

TEST(BlueprintRuntimeOrderNodes, StrategyEntryAndItsLabels)
{
    NodeRunner runner;
    runner.state.insert(QStringLiteral("context.symbol"), QStringLiteral("ETHUSDT"));
    // An unconnected "when" holds false: the node never fires.
    const QCborMap unconnected = BlueprintRuntimeNodeEvaluator::collectNodeInputs(
        {}, {}, *BlueprintNodeCatalog::instance().schemaById(QStringLiteral("strategy.entry")));
    EXPECT_EQ(messageOf(runner.run(QStringLiteral("strategy.entry"), unconnected, {}, true)),
              QStringLiteral("strategy.entry condition not triggered"));
    EXPECT_EQ(messageOf(runner.run(QStringLiteral("strategy.entry"), connectedWhen,
                                   {{QStringLiteral("enabled"), false}}, true)),
              QStringLiteral("strategy.entry is disabled"));

    const QCborMap params{{QStringLiteral("direction"), QStringLiteral(" SHORT ")},
                          {QStringLiteral("orderType"), QStringLiteral("limit")},
                          {QStringLiteral("comment"), QStringLiteral("  dip ")}};
    QCborMap inputs = unconnected;
    inputs.insert(QStringLiteral("when"), true);
    inputs.insert(QStringLiteral("__connectedPorts"), QCborArray{QStringLiteral("when")});
    const QCborMap sell = runner.run(QStringLiteral("strategy.entry"), inputs, params, true);
    EXPECT_TRUE(sell.value(QStringLiteral("eventOut")).toBool());
    EXPECT_EQ(sell.value(QStringLiteral("label")), QCborValue(QStringLiteral("dip")));
    const QCborMap intent = sell.value(QStringLiteral("intent")).toMap();
    EXPECT_EQ(intent.value(QStringLiteral("orderType")), QCborValue(QStringLiteral("place_limit")));
    EXPECT_EQ(intent.value(QStringLiteral("side")), QCborValue(QStringLiteral("SELL")));
    EXPECT_EQ(extraOf(sell).value(QStringLiteral("trigger")), QCborValue(QStringLiteral("short")));
    EXPECT_EQ(extraOf(sell).value(QStringLiteral("strategyFunction")), QCborValue(QStringLiteral("strategy.entry")));
    // The unconnected symbol port (type default "BTCUSDT") reaches the
    // trading extension as the running symbol.
    EXPECT_EQ(runner.harness.trading->builtIntentInputs.last().value(QStringLiteral("symbol")),
              QCborValue(QStringLiteral("ETHUSDT")));
    EXPECT_EQ(extraOf(sell).value(QStringLiteral("side")), QCborValue(QStringLiteral("sell"))); // substitute's params
    EXPECT_EQ(extraOf(sell).value(QStringLiteral("priceOffsetPct")), QCborValue(0.1));

    const QCborMap market = runner.run(QStringLiteral("strategy.entry"), connectedWhen,
                                       {{QStringLiteral("orderType"), QStringLiteral("Limit")}}, true);
    EXPECT_EQ(market.value(QStringLiteral("intent")).toMap().value(QStringLiteral("orderType")),
              QCborValue(QStringLiteral("place_market")));

    QCborMap withRisk = connectedWhen;
    withRisk.insert(QStringLiteral("riskInputs"), QCborArray{killSwitchOn});
    const QCborMap rejected = runner.run(QStringLiteral("strategy.entry"), withRisk, {}, true);
    EXPECT_FALSE(rejected.value(QStringLiteral("eventOut")).toBool());
    EXPECT_TRUE(rejected.value(QStringLiteral("debugIntent")).isMap());
    EXPECT_EQ(messageOf(rejected), QStringLiteral("killed"));
}

TEST(BlueprintRuntimeOrderNodes, CloseCancelAndExitNodes)
{
    NodeRunner runner;
    const QCborMap close = runner.run(QStringLiteral("strategy.close"), connectedWhen, {}, true);
    EXPECT_EQ(close.value(QStringLiteral("label")), QCborValue(QStringLiteral("Close Entry")));
    EXPECT_EQ(close.value(QStringLiteral("intent")).toMap().value(QStringLiteral("orderType")),
              QCborValue(QStringLiteral("close_position")));
    EXPECT_EQ(extraOf(close).value(QStringLiteral("qtyMode")), QCborValue(QStringLiteral("all")));
    EXPECT_EQ(runner.run(QStringLiteral("strategy.close_all"), connectedWhen, {}, true).value(QStringLiteral("label")),
              QCborValue(QStringLiteral("Close All")));
    EXPECT_EQ(runner.run(QStringLiteral("strategy.cancel"), connectedWhen, {}, true).value(QStringLiteral("label")),
              QCborValue(QStringLiteral("Cancel")));

    runner.state.insert(QStringLiteral("context.symbol"), QStringLiteral("sol-usdt"));
    const QCborMap cancelAll = runner.run(QStringLiteral("strategy.cancel_all"), connectedWhen,
                                          {{QStringLiteral("tag"), 1}}, true);
    const QCborMap allIntent = cancelAll.value(QStringLiteral("intent")).toMap();
    EXPECT_EQ(allIntent.value(QStringLiteral("orderType")), QCborValue(QStringLiteral("cancel_all")));
    EXPECT_EQ(allIntent.value(QStringLiteral("symbol")), QCborValue(QStringLiteral("SOLUSDT")));
    EXPECT_EQ(extraOf(cancelAll).value(QStringLiteral("tag")), QCborValue(1));

    EXPECT_EQ(messageOf(runner.run(QStringLiteral("strategy.exit"), connectedWhen, {}, true)),
              QStringLiteral("strategy.exit has no exit rules configured"));
    const QCborMap exit = runner.run(QStringLiteral("strategy.exit"), connectedWhen, {{QStringLiteral("profit"), 5}},
                                     true);
    EXPECT_EQ(exit.value(QStringLiteral("intent")).toMap().value(QStringLiteral("orderType")),
              QCborValue(QStringLiteral("set_tpsl")));
    EXPECT_EQ(
        BlueprintJson::encode(extraOf(exit)),
        R"({"label":"Exit","exitId":"Exit","fromEntry":"","comment":"","stop":0.0,"limit":0.0,"profit":5,"loss":0.0,"trailPoints":0.0,"trailOffset":0.0,"strategyFunction":"strategy.exit"})");
}

TEST(BlueprintRuntimeOrderNodes, EntryAndExitBlocks)
{
    NodeRunner runner;
    const QCborMap both{{QStringLiteral("longCondition"), true}, {QStringLiteral("shortCondition"), true}};
    const QCborMap entry = runner.run(QStringLiteral("strategy.entry_block"), both,
                                      {{QStringLiteral("preferLongWhenBoth"), false}}, true);
    EXPECT_EQ(entry.value(QStringLiteral("intent")).toMap().value(QStringLiteral("side")),
              QCborValue(QStringLiteral("SELL")));
    EXPECT_EQ(extraOf(entry).value(QStringLiteral("label")), QCborValue(QStringLiteral("Short")));
    EXPECT_EQ(messageOf(entry), QStringLiteral("Strategy entry block intent generated"));
    const QCborMap exit = runner.run(QStringLiteral("strategy.exit_block"), both, {}, true);
    EXPECT_EQ(extraOf(exit).value(QStringLiteral("label")), QCborValue(QStringLiteral("Exit Long")));
    EXPECT_EQ(extraOf(exit).value(QStringLiteral("trigger")), QCborValue(QStringLiteral("exit_long")));
    EXPECT_EQ(messageOf(runner.run(QStringLiteral("strategy.exit_block"), both, {}, false)),
              QStringLiteral("Exit block condition not triggered"));
    EXPECT_EQ(messageOf(
                  runner.run(QStringLiteral("strategy.entry_block"), both, {{QStringLiteral("enabled"), false}}, true)),
              QStringLiteral("Entry block is disabled"));
}

} // namespace

namespace {

// An input view over a node's incoming connections, each delivering what the
// test sets for the bar (none: its source gave no such output); its map is
// the inputs map the node is given without a view.
class ScriptedInputs final : public BlueprintRuntimeInputView {
public:
    ScriptedInputs(QList<BlueprintConnection> incoming, const BlueprintNodeSchema &schema)
        : incoming(std::move(incoming)), delivering(size_t(this->incoming.size())), m_schema(schema)
    {
    }

    const QList<BlueprintConnection> incoming;

    QCborValue value(QLatin1StringView port) const override
    {
        for (qsizetype i = incoming.size() - 1; i >= 0; --i) {
            if (incoming.at(i).toPortKey() == port && delivering[size_t(i)])
                return *delivering[size_t(i)];
        }
        const BlueprintPortSchema *input = m_schema.inputByKey(QString(port));
        return input ? BlueprintRuntimeNodeEvaluator::defaultInputValue(input->valueType) : QCborValue();
    }
    bool connected(QLatin1StringView port) const override
    {
        for (const BlueprintConnection &connection : incoming) {
            if (connection.toPortKey() == port)
                return true;
        }
        return false;
    }
    std::optional<QCborValue> delivered(qsizetype connection) const override { return delivering[size_t(connection)]; }
    QCborMap map() const override
    {
        std::vector<QCborMap> outputs(size_t(incoming.size()));
        BlueprintRuntimeInputSources sources(outputs.size(), nullptr);
        for (size_t i = 0; i < outputs.size(); ++i) {
            if (delivering[i]) {
                outputs[i].insert(incoming.at(qsizetype(i)).fromPortKey(), *delivering[i]);
                sources[i] = &outputs[i];
            }
        }
        return BlueprintRuntimeNodeEvaluator::collectNodeInputsFrom(incoming, sources, m_schema);
    }

    std::vector<std::optional<QCborValue>> delivering;

private:
    const BlueprintNodeSchema &m_schema;
};

} // namespace

// A strategy function of a plan keeps its "enabled" param, its "when" port
// and its not-firing outputs per node, and reads the inputs it fires with by
// port: bar after bar, with "when", the event, the risk inputs and the
// language changing, it gives what the same node gives over its whole
// inputs map without a preparation, and hands the trading extension the same.
TEST(BlueprintRuntimeOrderNodes, PlannedStrategyFunctionsFollowEveryBar)
{
    const auto link = [](const char *from, const char *fromPort, const char *port) {
        return BlueprintConnection(QLatin1String(from) + u'>' + QLatin1String(port), QLatin1String(from),
                                   QLatin1String(fromPort), QStringLiteral("n1"), QLatin1String(port),
                                   BlueprintFlowKind::data);
    };
    const QCborMap killSwitchOff{{QStringLiteral("__riskDescriptor"), true},
                                 {QStringLiteral("riskSchemaId"), QStringLiteral("risk.kill_switch")},
                                 {QStringLiteral("params"), QCborMap{{QStringLiteral("enabled"), false}}}};
    // Connections 0..3: "when", two risk nodes, the symbol.
    const QList<BlueprintConnection> incoming{link("n_when", "result", "when"), link("n_off", "intent", "riskInputs"),
                                              link("n_on", "intent", "riskInputs"),
                                              link("n_symbol", "symbol", "symbol")};
    struct Bar {
        bool event;
        std::optional<QCborValue> when;
        std::optional<QCborValue> killOn;
        const char *locale = "en_US";
    };
    const QList<Bar> bars{
        {true, QCborValue(true), std::nullopt},
        {true, QCborValue(false), std::nullopt},
        {false, QCborValue(true), std::nullopt},
        {true, QCborValue(QCborValue::Null), std::nullopt},
        {true, std::nullopt, std::nullopt},
        {true, QCborValue(2.0), killSwitchOn},
        {true, QCborValue(1.0), killSwitchOff},
        {true, QCborValue(false), std::nullopt, "zh_CN"},
        {true, QCborValue(true), killSwitchOn, "zh_CN"},
        {true, QCborValue(0.0), std::nullopt},
    };
    for (const char *schemaId :
         {"strategy.entry", "strategy.close", "strategy.close_all", "strategy.cancel", "strategy.cancel_all"}) {
        for (const bool enabled : {true, false}) {
            NodeRunner planned;
            NodeRunner whole;
            for (NodeRunner *runner : {&planned, &whole})
                runner->state.insert(QStringLiteral("context.symbol"), QStringLiteral("ETHUSDT"));
            const QCborMap params{{QStringLiteral("enabled"), enabled},
                                  {QStringLiteral("comment"), QStringLiteral(" c ")}};
            NodeRunner::PlanNode node = planned.planNode(QLatin1String(schemaId), params);
            node.prepared = (*node.dispatch.preparer)(node.node, *node.schema, incoming);
            ScriptedInputs inputs(incoming, *node.schema);
            QStringList fired;
            for (qsizetype at = 0; at < bars.size(); ++at) {
                const Bar &bar = bars.at(at);
                Translation::setCurrentLocale(QLatin1String(bar.locale));
                inputs.delivering = {bar.when, QCborValue(killSwitchOff), bar.killOn,
                                     QCborValue(QStringLiteral("solusdt"))};
                const QCborMap none;
                BlueprintRuntimeNodeCall byPort = planned.call(node.node, *node.schema, none);
                byPort.eventActive = bar.event;
                byPort.inputView = &inputs;
                byPort.prepared = node.prepared.get();
                const QCborMap viaPorts = planned.harness.service.evaluator().evaluateNode(byPort, node.dispatch);
                const QCborMap map = inputs.map();
                BlueprintRuntimeNodeCall byMap = whole.call(node.node, *node.schema, map);
                byMap.eventActive = bar.event;
                const QCborMap viaMap = whole.harness.service.evaluator().evaluateNode(byMap, node.dispatch);
                EXPECT_EQ(BlueprintJson::encode(viaPorts), BlueprintJson::encode(viaMap)) << schemaId << enabled << at;
                if (viaPorts.value(QStringLiteral("eventOut")).toBool())
                    fired.append(QString::number(at));
            }
            useEnglishTexts();
            EXPECT_EQ(planned.harness.trading->builtIntentInputs, whole.harness.trading->builtIntentInputs) << schemaId;
            EXPECT_EQ(fired, enabled ? QStringList({QStringLiteral("0"), QStringLiteral("3"), QStringLiteral("6")})
                                     : QStringList())
                << schemaId << enabled;
        }
    }
}

// A strategy function of a plan that fires bar after bar carries the message
// of the language of each bar and hands the trading extension the symbol of
// each bar, also when the language or the symbol changes between two firings.
TEST(BlueprintRuntimeOrderNodes, FiringStrategyFunctionsFollowTheLanguageAndTheSymbol)
{
    const auto link = [](const char *from, const char *fromPort, const char *port) {
        return BlueprintConnection(QLatin1String(from) + u'>' + QLatin1String(port), QLatin1String(from),
                                   QLatin1String(fromPort), QStringLiteral("n1"), QLatin1String(port),
                                   BlueprintFlowKind::data);
    };
    const QList<BlueprintConnection> incoming{link("n_when", "result", "when"), link("n_symbol", "symbol", "symbol")};
    struct Bar {
        const char *locale;
        const char *symbol;
    };
    const QList<Bar> bars{{"en_US", "solusdt"}, {"zh_CN", "solusdt"}, {"zh_CN", "ethusdt"},
                          {"en_US", "ethusdt"}, {"en_US", "SOLUSDT"}, {"zh_CN", "btcusdt"}};
    struct Case {
        const char *schemaId;
        const char *generated;
        bool buildsWithSymbol;
    };
    const QList<Case> cases{
        {"strategy.entry", "blueprint_runtime_strategy_entry_intent_generated", true},
        {"strategy.close", "blueprint_runtime_strategy_close_intent_generated", true},
        {"strategy.close_all", "blueprint_runtime_strategy_close_all_intent_generated", true},
        {"strategy.cancel", "blueprint_runtime_strategy_cancel_intent_generated", false},
        {"strategy.cancel_all", "blueprint_runtime_strategy_cancel_all_intent_generated", false},
    };
    for (const Case &test : cases) {
        NodeRunner runner;
        runner.state.insert(QStringLiteral("context.symbol"), QStringLiteral("ETHUSDT"));
        NodeRunner::PlanNode node = runner.planNode(QLatin1String(test.schemaId));
        node.prepared = (*node.dispatch.preparer)(node.node, *node.schema, incoming);
        ScriptedInputs inputs(incoming, *node.schema);
        QStringList messages, expectedMessages, symbols, expectedSymbols;
        for (const Bar &bar : bars) {
            Translation::setCurrentLocale(QLatin1String(bar.locale));
            expectedMessages.append(i18n(QLatin1String(test.generated)));
            inputs.delivering = {QCborValue(true), QCborValue(QLatin1String(bar.symbol))};
            BlueprintRuntimeNodeCall call = runner.call(node.node, *node.schema, {});
            call.eventActive = true;
            call.inputView = &inputs;
            call.prepared = node.prepared.get();
            const QCborMap outputs = runner.harness.service.evaluator().evaluateNode(call, node.dispatch);
            EXPECT_TRUE(outputs.value(QStringLiteral("eventOut")).toBool()) << test.schemaId;
            messages.append(messageOf(outputs));
            // The substitute order node's side param, in lower case.
            if (test.schemaId == std::string_view("strategy.entry"))
                EXPECT_EQ(extraOf(outputs).value(QStringLiteral("side")), QCborValue(QStringLiteral("buy")));
            if (test.buildsWithSymbol) {
                symbols.append(
                    runner.harness.trading->builtIntentInputs.last().value(QStringLiteral("symbol")).toString());
                expectedSymbols.append(QString::fromLatin1(bar.symbol).toUpper());
            }
        }
        useEnglishTexts();
        EXPECT_NE(expectedMessages.first(), expectedMessages.at(1)) << test.schemaId;
        EXPECT_EQ(messages, expectedMessages) << test.schemaId;
        EXPECT_EQ(symbols, expectedSymbols) << test.schemaId;
    }
}
