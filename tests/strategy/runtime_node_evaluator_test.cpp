#include "strategy/catalog/blueprint_node_catalog.h"
#include "strategy/runtime/blueprint_runtime_node_evaluator.h"
#include "tests/strategy/runtime_test_support.h"

#include <QCborArray>

namespace {

BlueprintConnection dataEdge(const QString &from, const QString &fromPort, const QString &to, const QString &toPort)
{
    return BlueprintConnection(from + u'>' + to, from, fromPort, to, toPort, BlueprintFlowKind::data);
}

TEST(BlueprintRuntimeNodeInputs, UnconnectedPortsGetTheirTypeDefaults)
{
    const BlueprintNodeSchema schema{
        .id = QStringLiteral("test.node"),
        .inputs = {{.key = QStringLiteral("n"), .valueType = BlueprintValueType::price},
                   {.key = QStringLiteral("b"), .valueType = BlueprintValueType::boolType},
                   {.key = QStringLiteral("s"), .valueType = BlueprintValueType::symbol},
                   {.key = QStringLiteral("series"), .valueType = BlueprintValueType::ohlcvSeries},
                   {.key = QStringLiteral("t"), .valueType = BlueprintValueType::timeframe},
                   {.key = QStringLiteral("m"), .valueType = BlueprintValueType::number, .multi = true}},
    };
    const QCborMap inputs = BlueprintRuntimeNodeEvaluator::collectNodeInputs({}, {}, schema);
    EXPECT_EQ(BlueprintJson::encode(inputs),
              R"({"n":0,"b":false,"s":"BTCUSDT","series":[100.0,101.0,102.0],"t":null,"m":0})");
}

TEST(BlueprintRuntimeNodeInputs, ConnectionsFillPortsInOrder)
{
    const BlueprintNodeSchema schema{
        .id = QStringLiteral("test.node"),
        .inputs = {{.key = QStringLiteral("single"), .valueType = BlueprintValueType::number},
                   {.key = QStringLiteral("multi"), .valueType = BlueprintValueType::any, .multi = true},
                   {.key = QStringLiteral("late"), .valueType = BlueprintValueType::number}},
    };
    const BlueprintRuntimeNodeOutputs outputs{
        {QStringLiteral("a"),
         {{QStringLiteral("value"), 1}, {QStringLiteral("nothing"), QCborValue(QCborValue::Null)}}},
        {QStringLiteral("b"), {{QStringLiteral("value"), 2}}},
        {QStringLiteral("c"), {{QStringLiteral("value"), 3}}},
    };
    const QList<BlueprintConnection> incoming{
        dataEdge(QStringLiteral("a"), QStringLiteral("value"), QStringLiteral("x"), QStringLiteral("single")),
        dataEdge(QStringLiteral("b"), QStringLiteral("value"), QStringLiteral("x"), QStringLiteral("single")),
        dataEdge(QStringLiteral("a"), QStringLiteral("value"), QStringLiteral("x"), QStringLiteral("multi")),
        dataEdge(QStringLiteral("a"), QStringLiteral("nothing"), QStringLiteral("x"), QStringLiteral("multi")),
        dataEdge(QStringLiteral("c"), QStringLiteral("value"), QStringLiteral("x"), QStringLiteral("multi")),
        // Not evaluated yet: the port keeps its default but is named.
        dataEdge(QStringLiteral("later"), QStringLiteral("value"), QStringLiteral("x"), QStringLiteral("late")),
    };
    const QCborMap inputs = BlueprintRuntimeNodeEvaluator::collectNodeInputs(incoming, outputs, schema);
    EXPECT_EQ(BlueprintJson::encode(inputs),
              R"({"single":2,"multi":[1,null,3],"late":0,"__connectedPorts":["single","multi","late"]})");
    EXPECT_TRUE(BlueprintRuntimeNodeEvaluator::isConnected(inputs, QStringLiteral("late")));
    EXPECT_FALSE(BlueprintRuntimeNodeEvaluator::isConnected(inputs, QStringLiteral("other")));
}

// The layout kept between bars gives the map the plain collection gives, bar
// after bar, while sources come and go and ports are written twice.
TEST(BlueprintRuntimeNodeInputs, LaidOutInputsEqualTheBuiltOnesBarAfterBar)
{
    const BlueprintNodeSchema schema{
        .id = QStringLiteral("test.node"),
        .inputs = {{.key = QStringLiteral("single"), .valueType = BlueprintValueType::number},
                   {.key = QStringLiteral("series"), .valueType = BlueprintValueType::seriesNumber},
                   {.key = QStringLiteral("flag"), .valueType = BlueprintValueType::boolType},
                   {.key = QStringLiteral("symbol"), .valueType = BlueprintValueType::symbol}},
    };
    const QList<BlueprintConnection> incoming{
        dataEdge(QStringLiteral("a"), QStringLiteral("value"), QStringLiteral("x"), QStringLiteral("single")),
        dataEdge(QStringLiteral("b"), QStringLiteral("list"), QStringLiteral("x"), QStringLiteral("series")),
        dataEdge(QStringLiteral("c"), QStringLiteral("value"), QStringLiteral("x"), QStringLiteral("single")),
        dataEdge(QStringLiteral("d"), QStringLiteral("on"), QStringLiteral("x"), QStringLiteral("flag")),
    };
    // Per bar: which sources have evaluated (and so deliver).
    const QStringList bars[] = {
        {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("d")},
        {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("d")},
        {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("d")},
        {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("d")},
        {QStringLiteral("b")},
        {},
        {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("d")},
        {QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("d")},
        {QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("d")},
        // Sets seen before come back, alternating, and more than are kept.
        {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("d")},
        {QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("d")},
        {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("d")},
        {QStringLiteral("b")},
        {QStringLiteral("a")},
        {QStringLiteral("c")},
        {},
        {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("d")},
        {QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("d")},
        // Kept sets again: their maps are written over in place.
        {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("d")},
        {QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("d")},
    };
    BlueprintRuntimeInputLayout layout;
    QCborArray list{1.5, 2.5};
    // Maps a reader still holds when the next bar's are made (and their bar's built ones).
    QList<std::pair<QCborMap, QCborMap>> held;
    for (qsizetype bar = 0; bar < qsizetype(std::size(bars)); ++bar) {
        list.append(double(bar));
        BlueprintRuntimeNodeOutputs outputs;
        for (const QString &source : bars[bar]) {
            outputs.insert(source, {{QStringLiteral("value"), bar * 10 + source.at(0).unicode()},
                                    {QStringLiteral("list"), list},
                                    {QStringLiteral("on"), bar % 2 == 0}});
        }
        const QCborMap built = BlueprintRuntimeNodeEvaluator::collectNodeInputs(incoming, outputs, schema);
        const QCborMap laidOut = BlueprintRuntimeNodeEvaluator::collectNodeInputs(incoming, outputs, schema, layout);
        EXPECT_EQ(BlueprintJson::encode(laidOut), BlueprintJson::encode(built)) << "bar " << bar;
        EXPECT_EQ(laidOut, built) << "bar " << bar;
        if (bar % 3 == 0)
            held.append({laidOut, built});
        layout.dropValues();
    }
    // A held map keeps its bar's values while the layout writes the next ones.
    for (const auto &[laidOut, built] : held)
        EXPECT_EQ(BlueprintJson::encode(laidOut), BlueprintJson::encode(built));
    // Once its reader is done, the layout holds no source's list, so the source may change it in place.
    EXPECT_FALSE(layout.shapes.empty());
    for (const BlueprintRuntimeInputLayout::Shape &shape : layout.shapes) {
        for (const QCborMap *map : {&shape.skeleton, &shape.filled}) {
            for (auto it = map->cbegin(); it != map->cend(); ++it)
                EXPECT_FALSE(it.value().isArray() && it.value().toArray().first() == QCborValue(1.5))
                    << it.key().toString().toStdString();
        }
    }

    // Multi ports list their values in connection order, beside single ports.
    const BlueprintNodeSchema multi{
        .id = QStringLiteral("test.multi"),
        .inputs = {{.key = QStringLiteral("m"), .valueType = BlueprintValueType::any, .multi = true},
                   {.key = QStringLiteral("one"), .valueType = BlueprintValueType::number},
                   {.key = QStringLiteral("n"), .valueType = BlueprintValueType::any, .multi = true}},
    };
    const QList<BlueprintConnection> intoMulti{
        dataEdge(QStringLiteral("a"), QStringLiteral("value"), QStringLiteral("x"), QStringLiteral("m")),
        dataEdge(QStringLiteral("b"), QStringLiteral("value"), QStringLiteral("x"), QStringLiteral("n")),
        dataEdge(QStringLiteral("c"), QStringLiteral("value"), QStringLiteral("x"), QStringLiteral("one")),
        dataEdge(QStringLiteral("b"), QStringLiteral("value"), QStringLiteral("x"), QStringLiteral("m")),
        dataEdge(QStringLiteral("c"), QStringLiteral("value"), QStringLiteral("x"), QStringLiteral("m")),
    };
    BlueprintRuntimeInputLayout multiLayout;
    for (int bar = 0; bar < 6; ++bar) {
        BlueprintRuntimeNodeOutputs outputs{{QStringLiteral("a"), {{QStringLiteral("value"), bar}}},
                                            {QStringLiteral("b"), {{QStringLiteral("value"), -bar}}}};
        if (bar >= 3)
            outputs.insert(QStringLiteral("c"), {{QStringLiteral("value"), bar * 100}});
        const QCborMap built = BlueprintRuntimeNodeEvaluator::collectNodeInputs(intoMulti, outputs, multi);
        const QCborMap laidOut = BlueprintRuntimeNodeEvaluator::collectNodeInputs(intoMulti, outputs, multi,
                                                                                  multiLayout);
        EXPECT_EQ(BlueprintJson::encode(laidOut), BlueprintJson::encode(built)) << "bar " << bar;
    }
}

TEST(BlueprintRuntimeNodeInputs, InlineConstantsAndChartBooleans)
{
    EXPECT_TRUE(BlueprintRuntimeNodeEvaluator::hasUsableConstValue(QStringLiteral(" 12 ")));
    EXPECT_FALSE(BlueprintRuntimeNodeEvaluator::hasUsableConstValue(QStringLiteral("  ")));
    EXPECT_FALSE(BlueprintRuntimeNodeEvaluator::hasUsableConstValue(12));

    const QCborArray series{false, true, false};
    const std::tuple<QCborValue, qint64, bool> cases[] = {
        {series, 7, false},
        {series, 1, true},
        {QStringLiteral("2.5"), 0, true},
        {QStringLiteral("abc"), 0, false},
        {QCborMap{{QStringLiteral("value"), QStringLiteral("1")}}, 0, true},
        {QCborMap{{QStringLiteral("series"), series}}, 1, true},
        {QCborMap{{QStringLiteral("other"), true}}, 0, false},
        {QCborArray{}, 0, false},
        {QCborValue(QCborValue::Null), 0, false},
    };
    for (const auto &[value, index, expected] : cases) {
        EXPECT_EQ(BlueprintRuntimeNodeEvaluator::resolveChartBooleanInputAtIndex(value, index), expected)
            << value.toDiagnosticNotation().toStdString() << " @" << index;
    }
    BlueprintRuntimeState state;
    state.insert(QStringLiteral("backtest.index"), 1);
    EXPECT_TRUE(BlueprintRuntimeNodeEvaluator::resolveChartBooleanInput(series, state));
    EXPECT_FALSE(BlueprintRuntimeNodeEvaluator::resolveChartBooleanInput(series, BlueprintRuntimeState{}));
}

TEST(BlueprintRuntimeNodeInputs, UnconnectedSymbolReadsTheRunningSymbol)
{
    using Fallback = BlueprintRuntimeNodeEvaluator::SymbolFallback;
    BlueprintRuntimeState eth;
    eth.insert(QStringLiteral("context.symbol"), QStringLiteral("eth-usdt-swap"));
    BlueprintRuntimeState primary;
    primary.insert(QStringLiteral("backtest.primarySymbol"), QStringLiteral("solusdt"));
    const QCborMap unconnected{{QStringLiteral("symbol"), QStringLiteral("BTCUSDT")}};
    const QCborMap connected{{QStringLiteral("symbol"), QStringLiteral("xrp-usdt")},
                             {QStringLiteral("__connectedPorts"), QCborArray{QStringLiteral("symbol")}}};
    const QCborMap connectedNull{{QStringLiteral("symbol"), QCborValue(QCborValue::Null)},
                                 {QStringLiteral("__connectedPorts"), QCborArray{QStringLiteral("symbol")}}};
    EXPECT_EQ(BlueprintRuntimeNodeEvaluator::resolveNodeSymbol(unconnected, eth), QStringLiteral("ETHUSDT"));
    EXPECT_EQ(BlueprintRuntimeNodeEvaluator::resolveNodeSymbol(connected, eth), QStringLiteral("XRPUSDT"));
    EXPECT_EQ(BlueprintRuntimeNodeEvaluator::resolveNodeSymbol(connectedNull, eth), QStringLiteral("ETHUSDT"));
    EXPECT_EQ(BlueprintRuntimeNodeEvaluator::resolveNodeSymbol(unconnected, {}), QStringLiteral("BTCUSDT"));
    EXPECT_EQ(BlueprintRuntimeNodeEvaluator::resolveNodeSymbol(unconnected, primary), QStringLiteral("BTCUSDT"));
    EXPECT_EQ(BlueprintRuntimeNodeEvaluator::resolveNodeSymbol(unconnected, primary, Fallback::backtestPrimary),
              QStringLiteral("SOLUSDT"));
}

TEST(BlueprintRuntimeNodeDispatch, FamiliesChartNodesAndPassthrough)
{
    RuntimeHarness harness;
    BlueprintRuntimeNodeEvaluator evaluator = BlueprintRuntimeNodeEvaluator::standard();
    evaluator.add({QStringLiteral("tool.add")}, [](const BlueprintRuntimeNodeCall &) {
        return QCborMap{{QStringLiteral("value"), 3}};
    });
    evaluator.setIndicatorRegistry([](const BlueprintRuntimeNodeCall &call) -> std::optional<QCborMap> {
        if (call.schema.id == u"indicator.sma")
            return QCborMap{{QStringLiteral("value"), 9}};
        return std::nullopt;
    });
    BlueprintRuntimeState state;
    const BlueprintRuntimeGatewayContext gateway;
    const BlueprintRuntimeMarketSnapshot snapshot;
    const QString mode = QStringLiteral("paper");
    const auto evaluate = [&](const QString &schemaId) {
        const BlueprintNodeSchema schema{.id = schemaId};
        const BlueprintNodeInstance node(QStringLiteral("n"), schemaId, {});
        const QCborMap inputs;
        const BlueprintRuntimeNodeCall
            call{harness.service.extensions(), false, gateway, inputs, snapshot, node, 1, mode, state, schema};
        return evaluator.evaluateNode(call);
    };
    EXPECT_EQ(evaluate(QStringLiteral("tool.add")).value(QStringLiteral("value")), QCborValue(3));
    EXPECT_EQ(evaluate(QStringLiteral("indicator.sma")).value(QStringLiteral("value")), QCborValue(9));
    EXPECT_EQ(evaluate(QStringLiteral("chart.hline")).value(QStringLiteral("_visualUpdated")), QCborValue(true));
    EXPECT_EQ(harness.chart->calls.size(), 1);
    const QCborMap passthrough = evaluate(QStringLiteral("indicator.foo"));
    EXPECT_EQ(BlueprintJson::encode(passthrough),
              R"({"_message":"Node runtime logic is not implemented, passthrough applied"})");
    EXPECT_EQ(BlueprintRuntimeNodeEvaluator::chartSchemaIds().size(), 16);
}

} // namespace
