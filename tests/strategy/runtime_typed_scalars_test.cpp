#include "strategy/runtime/blueprint_runtime_expression_series.h"

#include "tests/strategy/runtime_test_support.h"

#include "strategy/indicators/blueprint_indicator_registry.h"
#include "strategy/runtime/blueprint_runtime_node_evaluator.h"
#include "strategy/runtime/blueprint_runtime_same_bits.h"
#include "strategy/scene/blueprint_runtime_chart_node_builder.h"

#include <QCborArray>
#include <algorithm>

#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using BlueprintRuntimeValues::sameBits;

// What a source publishes beside its map: every number and boolean, a map's
// number under "value" (as the indicators do), every non-empty list of floats
// as a series and the newest element of a list of integers (as the candle
// node does).
BlueprintRuntimeTypedPorts publishedFor(const QCborMap &outputs)
{
    BlueprintRuntimeTypedPorts typed;
    for (auto it = outputs.cbegin(); it != outputs.cend(); ++it) {
        const QString port = it.key().toString();
        const QCborValue value = it.value();
        typed.setPlain(port, value);
        if (const QCborValue number = value.toMap().value(QStringLiteral("value")); value.isMap() && number.isDouble())
            typed.setNumberUnderValue(port, number.toDouble());
        if (value.isArray() && !value.toArray().isEmpty()) {
            const QCborArray list = value.toArray();
            auto series = std::make_shared<QList<double>>();
            for (const QCborValue &element : list) {
                if (!element.isDouble())
                    break;
                series->append(element.toDouble());
            }
            if (series->size() == list.size())
                typed.setSeries(port, std::move(series));
            // A list of integers (such as candle times) publishes its newest element.
            if (std::all_of(list.cbegin(), list.cend(), [](const QCborValue &element) { return element.isInteger(); }))
                typed.setNewestInteger(port, list.last().toInteger());
        }
    }
    return typed;
}

// A node's inputs read where its sources left them, the typed ports
// included, by the rules the runtime's view follows.
class PublishingView final : public BlueprintRuntimeInputView {
public:
    PublishingView(const QList<BlueprintConnection> &incoming, const BlueprintRuntimeNodeOutputs &outputs,
                   const BlueprintNodeSchema &schema)
        : m_incoming(incoming), m_outputs(outputs), m_schema(schema)
    {
        for (auto it = outputs.cbegin(); it != outputs.cend(); ++it)
            m_typed.insert(it.key(), publishedFor(it.value()));
    }
    QCborValue value(QLatin1StringView port) const override
    {
        for (qsizetype i = m_incoming.size() - 1; i >= 0; --i) {
            if (m_incoming.at(i).toPortKey() != port)
                continue;
            if (std::optional<QCborValue> value = delivered(i))
                return *value;
        }
        for (const BlueprintPortSchema &input : m_schema.inputs) {
            if (input.key == port)
                return BlueprintRuntimeNodeEvaluator::defaultInputValue(input.valueType);
        }
        return {};
    }
    bool connected(QLatin1StringView port) const override
    {
        return std::any_of(m_incoming.cbegin(), m_incoming.cend(),
                           [port](const BlueprintConnection &connection) { return connection.toPortKey() == port; });
    }
    std::optional<QCborValue> delivered(qsizetype connection) const override
    {
        return deliveredBy(m_incoming.at(connection), m_outputs);
    }
    // Publishes a text beside the source's map too, as a symbol selector does.
    void publishText(const QString &source, const QString &port, const QCborValue &text)
    {
        m_typed[source].setText(port, text);
    }
    QCborMap map() const override
    {
        return BlueprintRuntimeNodeEvaluator::collectNodeInputs(m_incoming, m_outputs, m_schema);
    }
    const BlueprintRuntimeTypedPorts *published(qsizetype connection) const override
    {
        const auto typed = m_typed.constFind(m_incoming.at(connection).fromNodeId());
        return typed == m_typed.cend() ? nullptr : &*typed;
    }
    std::optional<BlueprintExpressionScalar> plainValue(QLatin1StringView port) const override
    {
        return fromPublished(port,
                             [](const BlueprintRuntimeTypedPorts &typed,
                                const QString &source) -> std::optional<BlueprintExpressionScalar> {
                                 if (const std::optional<double> number = typed.number(source))
                                     return BlueprintExpressionScalar::fromNumber(*number);
                                 if (const std::optional<bool> flag = typed.boolean(source))
                                     return BlueprintExpressionScalar::fromBool(*flag);
                                 return std::nullopt;
                             });
    }
    std::optional<double> publishedNumber(QLatin1StringView port) const override
    {
        return fromPublished(port,
                             [](const BlueprintRuntimeTypedPorts &typed,
                                const QString &source) -> std::optional<double> {
                                 if (const std::optional<double> number = typed.number(source))
                                     return number;
                                 if (const std::optional<bool> flag = typed.boolean(source))
                                     return *flag ? 1.0 : 0.0;
                                 return typed.numberUnderValue(source);
                             });
    }

private:
    // What `take` finds published by the source of the last connection into
    // the port that delivers; none when it finds nothing there.
    template <class Take>
    auto fromPublished(QLatin1StringView port, const Take &take) const
        -> decltype(take(std::declval<const BlueprintRuntimeTypedPorts &>(), QString()))
    {
        for (qsizetype i = m_incoming.size() - 1; i >= 0; --i) {
            const BlueprintConnection &into = m_incoming.at(i);
            if (into.toPortKey() != port || !published(i))
                continue;
            if (auto found = take(*published(i), into.fromPortKey()))
                return found;
            if (delivered(i))
                return std::nullopt;
        }
        return std::nullopt;
    }

    const QList<BlueprintConnection> &m_incoming;
    const BlueprintRuntimeNodeOutputs &m_outputs;
    const BlueprintNodeSchema &m_schema;
    QHash<QString, BlueprintRuntimeTypedPorts> m_typed;
};

// Every kind of value a source may leave under a port; "missing" leaves none.
struct SourceValue {
    const char *name;
    std::optional<QCborValue> value;
};

std::vector<SourceValue> sourceValues()
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    return {
        {"1.5", 1.5},
        {"-0.0", -0.0},
        {"0.0", 0.0},
        {"NaN", nan},
        {"inf", inf},
        {"-inf", -inf},
        {"2^53+1", QCborValue(qint64(9007199254740993))},
        {"int min", QCborValue(std::numeric_limits<qint64>::min())},
        {"int 0", QCborValue(qint64(0))},
        {"int 3", QCborValue(qint64(3))},
        {"true", true},
        {"false", false},
        {"text number", QStringLiteral(" 2.5 ")},
        {"text true", QStringLiteral("TRUE")},
        {"text 1", QStringLiteral("1")},
        {"text word", QStringLiteral("abc")},
        {"text empty", QStringLiteral("")},
        {"floats", QCborArray{1.0, -0.0}},
        {"floats NaN last", QCborArray{2.0, nan}},
        {"integers", QCborArray{3, 7}},
        {"texts", QCborArray{QStringLiteral("4")}},
        {"empty list", QCborArray()},
        {"map value", QCborMap{{QStringLiteral("value"), 2.0}}},
        {"map value -0.0", QCborMap{{QStringLiteral("value"), -0.0}}},
        {"map value NaN", QCborMap{{QStringLiteral("value"), nan}}},
        {"map value and series", QCborMap{{QStringLiteral("series"), QCborArray{7.0}}, {QStringLiteral("value"), 1.0}}},
        {"map value int", QCborMap{{QStringLiteral("value"), 3}}},
        {"map value true", QCborMap{{QStringLiteral("value"), true}}},
        {"map value text", QCborMap{{QStringLiteral("value"), QStringLiteral("2.5")}}},
        {"map value map", QCborMap{{QStringLiteral("value"), QCborMap{{QStringLiteral("value"), 4.0}}}}},
        {"map series", QCborMap{{QStringLiteral("series"), QCborArray{1.0, 5.0}}}},
        {"map none", QCborMap{{QStringLiteral("other"), 1.0}}},
        {"null", QCborValue(QCborValue::Null)},
        {"undefined", QCborValue(QCborValue::Undefined)},
        {"missing", std::nullopt},
    };
}

BlueprintConnection connection(const char *fromNode, const char *fromPort, const char *toPort)
{
    return BlueprintConnection(QLatin1String(fromNode) + QLatin1String(toPort), QLatin1String(fromNode),
                               QLatin1String(fromPort), QStringLiteral("n1"), QLatin1String(toPort),
                               BlueprintFlowKind::data);
}

QCborMap sourceOutputs(const SourceValue &source)
{
    QCborMap outputs{{QStringLiteral("other"), 9.0}};
    if (source.value)
        outputs.insert(QStringLiteral("x"), *source.value);
    return outputs;
}

// The node evaluated once over its inputs map without typed ports and once
// through the view with them (and its preparation): the outputs must match to
// the last bit, made from the typed ports where the node left them unmade,
// and what it publishes must be what its map holds.
struct Lanes {
    NodeRunner byMap;
    NodeRunner byLane;
};

void expectSameThroughBothLanes(Lanes &lanes, const BlueprintNodeInstance &node,
                                const QList<BlueprintConnection> &incoming, const BlueprintRuntimeNodeOutputs &outputs)
{
    const BlueprintNodeSchemaPtr schema = BlueprintNodeCatalog::instance().schemaForNode(node);
    ASSERT_TRUE(schema);
    NodeRunner &byMap = lanes.byMap;
    NodeRunner &byLane = lanes.byLane;
    byMap.state = {};
    byLane.state = {};
    const BlueprintRuntimeNodeEvaluator &evaluator = byMap.harness.service.evaluator();
    const BlueprintRuntimeNodeEvaluator::Dispatch dispatch = evaluator.resolve(schema->id);
    const std::shared_ptr<const BlueprintRuntimeNodePreparation> prepared = dispatch.preparer
                                                                                ? (*dispatch.preparer)(node, *schema,
                                                                                                       incoming)
                                                                                : nullptr;
    const QCborMap inputs = BlueprintRuntimeNodeEvaluator::collectNodeInputs(incoming, outputs, *schema);
    const PublishingView view(incoming, outputs, *schema);
    // Twice, so the nodes that keep the previous tick in the state compare it too.
    for (int tick = 0; tick < 2; ++tick) {
        const BlueprintRuntimeNodeCall mapCall{byMap.harness.service.extensions(),
                                               false,
                                               byMap.gateway,
                                               inputs,
                                               byMap.snapshot,
                                               node,
                                               0,
                                               byMap.mode,
                                               byMap.state,
                                               *schema};
        const QCborMap expected = evaluator.evaluateNode(mapCall, dispatch);
        BlueprintRuntimeTypedPorts lanePublished;
        const BlueprintRuntimeNodeCall laneCall{byLane.harness.service.extensions(),
                                                false,
                                                byLane.gateway,
                                                {},
                                                byLane.snapshot,
                                                node,
                                                0,
                                                byLane.mode,
                                                byLane.state,
                                                *schema,
                                                nullptr,
                                                &lanePublished,
                                                &view,
                                                prepared.get()};
        QCborMap actual = evaluator.evaluateNode(laneCall, dispatch);
        if (lanePublished.outputsUnmade()) {
            EXPECT_TRUE(actual.isEmpty());
            actual = lanePublished.makeOutputs();
            EXPECT_FALSE(lanePublished.outputsUnmade());
        }
        // A port reader takes the published scalars for the map.
        if (lanePublished.outputsAreScalars()) {
            for (const char *port : {"result", "value", "_message"}) {
                const QCborMap::ConstIterator held = actual.constFind(QLatin1String(port));
                const std::optional<QCborValue> read = lanePublished.scalarOutput(QString::fromLatin1(port));
                EXPECT_EQ(read.has_value(), held != actual.constEnd()) << port;
                if (read && held != actual.constEnd())
                    EXPECT_TRUE(sameBits(*read, held.value())) << port;
            }
        }
        EXPECT_TRUE(sameBits(QCborValue(actual), QCborValue(expected)))
            << QCborValue(actual).toDiagnosticNotation().toStdString() << " vs "
            << QCborValue(expected).toDiagnosticNotation().toStdString();
        EXPECT_TRUE(sameBits(QCborValue(byLane.state.toJson()), QCborValue(byMap.state.toJson())));
        for (const char *port : {"result", "value"}) {
            const QCborValue held = actual.value(QLatin1String(port));
            if (const std::optional<double> number = lanePublished.number(QString::fromLatin1(port)))
                EXPECT_TRUE(held.isDouble() && sameBits(held.toDouble(), *number)) << port;
            if (const std::optional<bool> flag = lanePublished.boolean(QString::fromLatin1(port)))
                EXPECT_TRUE(held.isBool() && held.toBool() == *flag) << port;
        }
    }
}

} // namespace

// Each kind of source value read through the typed lane gives what the
// inputs map gives, bit for bit: numbers (-0.0, NaN, infinities), integers
// beyond 2^53, booleans, texts, lists (their last element), maps, null,
// undefined and a missing port (the port's default), for the formulas and
// the logic nodes, whether a formula passes a value on or converts it.
TEST(BlueprintRuntimeTypedScalars, TheTypedLaneGivesWhatTheInputsMapGives)
{
    useEnglishTexts();
    const std::vector<SourceValue> values = sourceValues();
    const std::vector<SourceValue> others{{"2.5", 2.5},
                                          {"true", true},
                                          {"int 3", QCborValue(qint64(3))},
                                          {"floats", QCborArray{1.0, 4.0}},
                                          {"text", QStringLiteral("2.5")}};
    const char *const formulas[] = {"a",      "a + 0",      "-a",        "!a",        "a == 2.5",      "a != b",
                                    "a > b",  "a <= 1",     "a ? a : b", "b ? 1 : a", "a * b - a / b", "a % 2",
                                    "a && b", "not a or b", "pi * a",    "zz + a"};
    const QList<BlueprintConnection> incoming{connection("srcA", "x", "a"), connection("srcB", "x", "b")};
    Lanes lanes;
    for (const SourceValue &a : values) {
        for (const SourceValue &b : others) {
            const BlueprintRuntimeNodeOutputs outputs{{QStringLiteral("srcA"), sourceOutputs(a)},
                                                      {QStringLiteral("srcB"), sourceOutputs(b)}};
            for (const char *schemaId : {"bool.expression", "logic.ternary", "math.expression"}) {
                for (const char *formula : formulas) {
                    SCOPED_TRACE(std::string(schemaId) + " " + formula + " a=" + a.name + " b=" + b.name);
                    const BlueprintNodeInstance node(QStringLiteral("n1"), QLatin1String(schemaId), {}, {},
                                                     {{QStringLiteral("expression"), QLatin1String(formula)}});
                    expectSameThroughBothLanes(lanes, node, incoming, outputs);
                }
            }
        }
    }
    const QList<BlueprintConnection>
        logicInputs{connection("srcA", "x", "a"),         connection("srcB", "x", "b"),
                    connection("srcA", "x", "left"),      connection("srcB", "x", "right"),
                    connection("srcA", "x", "value"),     connection("srcA", "x", "condition"),
                    connection("srcB", "x", "trueValue"), connection("srcA", "x", "falseValue"),
                    connection("srcB", "x", "lower"),     connection("srcA", "x", "upper"),
                    connection("srcB", "x", "level"),     connection("srcA", "x", "source"),
                    connection("srcB", "x", "basis"),     connection("srcB", "x", "epsilon")};
    const std::pair<const char *, QCborMap> logicNodes[] = {
        {"logic.compare", {{QStringLiteral("operator"), QStringLiteral(">=")}}},
        {"logic.compare", {{QStringLiteral("operator"), QStringLiteral("==")}}},
        {"logic.boolean_and", {}},
        {"logic.boolean_or", {}},
        {"logic.boolean_not", {}},
        {"logic.select_value", {}},
        {"logic.cross_over", {}},
        {"logic.cross_under", {}},
        {"signal.enter_range", {}},
        {"signal.leave_range", {}},
        {"signal.breakout", {}},
        {"signal.breakdown", {}},
        {"strategy.cross_signal", {}},
        {"logic.edge_trigger", {}},
        {"logic.if_else", {}},
        {"state.var_set", {{QStringLiteral("key"), QStringLiteral("v")}}},
    };
    for (const SourceValue &a : values) {
        for (const SourceValue &b : others) {
            const BlueprintRuntimeNodeOutputs outputs{{QStringLiteral("srcA"), sourceOutputs(a)},
                                                      {QStringLiteral("srcB"), sourceOutputs(b)}};
            for (const auto &[schemaId, params] : logicNodes) {
                SCOPED_TRACE(std::string(schemaId) + " a=" + a.name + " b=" + b.name);
                const BlueprintNodeInstance node(QStringLiteral("n1"), QLatin1String(schemaId), {}, {}, params);
                const BlueprintNodeSchemaPtr schema = BlueprintNodeCatalog::instance().schemaForNode(node);
                ASSERT_TRUE(schema);
                QList<BlueprintConnection> incoming;
                for (const BlueprintConnection &input : logicInputs) {
                    if (schema->inputByKey(input.toPortKey()))
                        incoming.append(input);
                }
                expectSameThroughBothLanes(lanes, node, incoming, outputs);
            }
        }
    }
}

// A plot char whose condition its source published reads it as its value
// would read (a non-zero number, NaN and infinities too, is true; texts,
// lists and maps are read from the value): whether it draws, what it says
// and what it leaves in the scene are the same through both lanes, with and
// without a shape to draw.
TEST(BlueprintRuntimeTypedScalars, APlotCharReadsItsPublishedConditionAsItsValue)
{
    useEnglishTexts();
    const BlueprintNodeInstance node(QStringLiteral("n1"), QStringLiteral("chart.plotchar"), {}, {},
                                     {{QStringLiteral("char"), QStringLiteral("B")}});
    const BlueprintNodeSchemaPtr schema = BlueprintNodeCatalog::instance().schemaForNode(node);
    ASSERT_TRUE(schema);
    BlueprintRuntimeChartNodeBuilder builder;
    NodeRunner byMap;
    NodeRunner byLane;
    for (const SourceValue &condition : sourceValues()) {
        const BlueprintRuntimeNodeOutputs outputs{{QStringLiteral("srcA"), sourceOutputs(condition)},
                                                  {QStringLiteral("srcB"),
                                                   sourceOutputs({"circle", QStringLiteral("circle")})}};
        for (const bool withShape : {false, true}) {
            SCOPED_TRACE(std::string("series=") + condition.name + (withShape ? " with a shape" : ""));
            QList<BlueprintConnection> incoming{connection("srcA", "x", "series")};
            if (withShape)
                incoming.append(connection("srcB", "x", "shape"));
            byMap.state = {};
            byLane.state = {};
            for (NodeRunner *runner : {&byMap, &byLane}) {
                runner->state.insert(QStringLiteral("backtest.primarySymbol"), QStringLiteral("ETHUSDT"));
                runner->state.insert(QStringLiteral("backtest.time.ETHUSDT"), QCborArray{1000, 2000});
                runner->state.insert(QStringLiteral("backtest.close.ETHUSDT"), QCborArray{10.0, 11.0});
                runner->state.insert(QStringLiteral("backtest.index"), 1);
            }
            const QCborMap inputs = BlueprintRuntimeNodeEvaluator::collectNodeInputs(incoming, outputs, *schema);
            const PublishingView view(incoming, outputs, *schema);
            const QCborMap expected = builder.evaluateChartNode(byMap.call(node, *schema, inputs));
            BlueprintRuntimeNodeCall laneCall = byLane.call(node, *schema, {});
            laneCall.inputView = &view;
            const QCborMap actual = builder.evaluateChartNode(laneCall);
            EXPECT_TRUE(sameBits(QCborValue(actual), QCborValue(expected)))
                << QCborValue(actual).toDiagnosticNotation().toStdString() << " vs "
                << QCborValue(expected).toDiagnosticNotation().toStdString();
            EXPECT_TRUE(sameBits(QCborValue(byLane.state.toJson()), QCborValue(byMap.state.toJson())));
        }
    }
}

// Published scalars are found by port beyond the inline ones, replaced in
// place, kept apart from the series, make the outputs map in the order first
// published, and are dropped by clear().
TEST(BlueprintRuntimeTypedScalars, PublishedScalarsAreFoundByPort)
{
    BlueprintRuntimeTypedPorts typed;
    typed.setNumber(QStringLiteral("a"), -0.0);
    typed.setBool(QStringLiteral("b"), true);
    typed.setNumber(QStringLiteral("c"), 3.0);
    typed.setBool(QStringLiteral("d"), false);
    typed.setNumber(QStringLiteral("c"), 4.0);
    typed.setBool(QStringLiteral("a"), false);
    EXPECT_FALSE(typed.number(u"a"));
    EXPECT_EQ(typed.boolean(u"a"), std::optional(false));
    EXPECT_EQ(typed.boolean(u"b"), std::optional(true));
    EXPECT_FALSE(typed.number(u"b"));
    EXPECT_EQ(typed.number(u"c"), std::optional(4.0));
    EXPECT_EQ(typed.boolean(u"d"), std::optional(false));
    EXPECT_FALSE(typed.number(u"e"));
    EXPECT_TRUE(typed.isEmpty());
    // As the outputs map: each port where first published, with its last value.
    EXPECT_FALSE(typed.outputsUnmade());
    typed.setOutputsAreScalars();
    EXPECT_TRUE(typed.outputsUnmade());
    const QCborMap made = typed.makeOutputs();
    EXPECT_FALSE(typed.outputsUnmade());
    EXPECT_TRUE(typed.outputsAreScalars());
    EXPECT_TRUE(sameBits(QCborValue(made), QCborValue(QCborMap{{QStringLiteral("a"), false},
                                                               {QStringLiteral("b"), true},
                                                               {QStringLiteral("c"), 4.0},
                                                               {QStringLiteral("d"), false}})))
        << QCborValue(made).toDiagnosticNotation().toStdString();
    EXPECT_EQ(typed.scalarOutput(u"c"), std::optional(QCborValue(4.0)));
    EXPECT_FALSE(typed.scalarOutput(u"e"));
    typed.clear();
    EXPECT_FALSE(typed.outputsAreScalars());
    for (const char16_t *port : {u"a", u"b", u"c", u"d"}) {
        EXPECT_FALSE(typed.number(port));
        EXPECT_FALSE(typed.boolean(port));
    }
    typed.setNumber(QStringLiteral("e"), -0.0);
    ASSERT_TRUE(typed.number(u"e"));
    EXPECT_TRUE(sameBits(*typed.number(u"e"), -0.0));
}

// Scalars of one evaluation never reach the next, whichever ports the next
// one publishes (the same texts again in the same order, fewer, in another
// order, one twice, more than fit inline): the outputs map holds each port
// published now, where first published, with its last value.
TEST(BlueprintRuntimeTypedScalars, ScalarsOfOneEvaluationNeverReachTheNext)
{
    // The same texts every evaluation, as a node names its ports.
    const QStringList ports{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("d")};
    using Evaluation = std::vector<std::pair<int, double>>;
    const std::vector<std::pair<const char *, std::vector<Evaluation>>> cases{
        {"same order", {{{0, 1}, {1, 2}}, {{0, 3}, {1, 4}}}},
        {"reversed", {{{0, 1}, {1, 2}}, {{1, 3}, {0, 4}}}},
        {"fewer", {{{0, 1}, {1, 2}, {2, 3}}, {{0, 4}}, {{0, 5}, {1, 6}, {2, 7}}}},
        {"one skipped", {{{0, 1}, {1, 2}, {2, 3}}, {{0, 4}, {2, 5}}, {{0, 6}, {2, 7}, {2, 8}}}},
        {"one skipped past inline",
         {{{0, 1}, {1, 2}, {2, 3}, {3, 4}}, {{0, 5}, {1, 6}, {3, 7}}, {{0, 8}, {1, 9}, {3, 10}, {3, 11}}}},
        {"one twice", {{{0, 1}, {1, 2}}, {{0, 3}, {0, 4}, {1, 5}}, {{1, 6}, {1, 7}}}},
        {"others", {{{0, 1}, {1, 2}, {2, 3}, {3, 4}}, {{3, 5}, {2, 6}, {1, 7}}, {{2, 8}, {3, 9}, {2, 10}, {0, 11}}}},
    };
    for (const auto &[name, evaluations] : cases) {
        SCOPED_TRACE(name);
        BlueprintRuntimeTypedPorts typed;
        for (const Evaluation &evaluation : evaluations) {
            typed.clear();
            QCborMap expected;
            for (const auto &[port, value] : evaluation) {
                typed.setNumber(ports[port], value);
                expected.insert(ports[port], value);
            }
            for (qsizetype port = 0; port < ports.size(); ++port) {
                const QCborValue value = expected.value(ports[port]);
                EXPECT_EQ(typed.number(ports[port]), value.isDouble() ? std::optional(value.toDouble()) : std::nullopt)
                    << ports[port].toStdString();
            }
            typed.setOutputsAreScalars();
            const QCborMap made = typed.makeOutputs();
            EXPECT_TRUE(sameBits(QCborValue(made), QCborValue(expected)))
                << QCborValue(made).toDiagnosticNotation().toStdString();
        }
    }
}

// A published text is the value of its own evaluation, whether the next one
// publishes that very value again, an equal one made anew, another element of
// the same list, the same place of another list or another kind of value.
TEST(BlueprintRuntimeTypedScalars, TextsOfOneEvaluationNeverReachTheNext)
{
    const QString port = QStringLiteral("symbol");
    const QCborArray symbols{QStringLiteral("BTCUSDT"), QStringLiteral("ETHUSDT")};
    const QCborArray others{QStringLiteral("SOLUSDT"), QStringLiteral("ETHUSDT")};
    const QCborValue held(QStringLiteral("BTCUSDT"));
    const std::vector<std::pair<const char *, QCborValue>> evaluations{
        {"first", held},
        {"the very value", held},
        {"an equal one made anew", QCborValue(QStringLiteral("BTCUSDT"))},
        {"a list's first", symbols.at(0)},
        {"its second", symbols.at(1)},
        {"another list's second", others.at(1)},
        {"another list's first", others.at(0)},
        {"a number", QCborValue(1.5)},
        {"another number", QCborValue(2.5)},
        {"a text again", held},
    };
    BlueprintRuntimeTypedPorts typed;
    for (const auto &[name, value] : evaluations) {
        SCOPED_TRACE(name);
        typed.clear();
        typed.setText(port, value);
        const QCborValue *published = typed.text(port);
        ASSERT_NE(published, nullptr);
        EXPECT_TRUE(sameBits(*published, value)) << published->toDiagnosticNotation().toStdString();
    }
}

// Two strings hold one buffer only when they are copies of one text (or
// both null): an equal text made anew, a shorter text over the same
// characters and an empty one beside a null one are told apart, so their
// callers compare them.
TEST(BlueprintRuntimeTypedScalars, StringsHoldOneBufferOnlyAsCopiesOfOneText)
{
    const QString text = QStringLiteral("BTCUSDT");
    const QString copy = text;
    static const char16_t characters[] = u"BTCUSDT";
    const QChar *raw = reinterpret_cast<const QChar *>(characters);
    const struct {
        const char *name;
        QString left, right;
        bool same;
    } cases[] = {
        {"a copy", text, copy, true},
        {"both null", QString(), QString(), true},
        {"equal, made anew", text, QString::fromLatin1("BTCUSDT"), false},
        {"the same characters, shorter", QString::fromRawData(raw, 7), QString::fromRawData(raw, 3), false},
        {"empty beside null", QString::fromRawData(raw, 0), QString(), false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(BlueprintRuntimeValues::sameData(c.left, c.right), c.same);
        EXPECT_EQ(BlueprintRuntimeValues::sameContents(c.left, c.right), c.left == c.right);
    }
}

// A reader that keeps where it found a text reads that port's text, not
// whatever the publisher's next evaluation put there: texts published in
// another order, another port in its place, fewer, or none (each name a
// text made anew, as a node may).
TEST(BlueprintRuntimeTypedScalars, AKeptPlaceReadsItsOwnText)
{
    struct Case {
        const char *name;
        std::vector<std::pair<const char *, const char *>> next;
        // What "symbol" reads afterwards; none when it is not published.
        std::optional<QString> expected;
    };
    const std::vector<Case> cases{
        {"the same again", {{"symbol", "ETHUSDT"}, {"exchange", "binance"}}, QStringLiteral("ETHUSDT")},
        {"another order", {{"exchange", "okx"}, {"symbol", "SOLUSDT"}}, QStringLiteral("SOLUSDT")},
        {"another port in its place", {{"venue", "bybit"}, {"exchange", "htx"}}, std::nullopt},
        {"fewer", {{"exchange", "bitget"}}, std::nullopt},
        {"none", {}, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        BlueprintRuntimeTypedPorts typed;
        typed.setText(QStringLiteral("symbol"), QStringLiteral("BTCUSDT"));
        typed.setText(QStringLiteral("exchange"), QStringLiteral("binance"));
        BlueprintRuntimeTypedPorts::PortPlace place;
        const QCborValue *first = typed.text(u"symbol", place);
        ASSERT_NE(first, nullptr);
        ASSERT_EQ(first->toString(), QStringLiteral("BTCUSDT"));
        typed.clear();
        for (const auto &[port, text] : c.next)
            typed.setText(QString::fromLatin1(port), QString::fromLatin1(text));
        for (int read = 0; read < 2; ++read) {
            const QCborValue *kept = typed.text(u"symbol", place);
            const QCborValue *searched = typed.text(u"symbol");
            EXPECT_EQ(kept, searched);
            EXPECT_EQ(kept != nullptr, c.expected.has_value());
            if (kept && c.expected)
                EXPECT_EQ(kept->toString(), *c.expected);
        }
    }
    // The very texts of the names again, in the same order: the new value is read at the kept place.
    const QString symbol = QStringLiteral("symbol"), exchange = QStringLiteral("exchange");
    BlueprintRuntimeTypedPorts typed;
    typed.setText(symbol, QStringLiteral("BTCUSDT"));
    typed.setText(exchange, QStringLiteral("binance"));
    BlueprintRuntimeTypedPorts::PortPlace place;
    ASSERT_NE(typed.text(u"exchange", place), nullptr);
    typed.clear();
    typed.setText(symbol, QStringLiteral("ETHUSDT"));
    typed.setText(exchange, QStringLiteral("okx"));
    const QCborValue *kept = typed.text(u"exchange", place);
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(kept->toString(), QStringLiteral("okx"));
    EXPECT_EQ(place.at, 1u);
}

// A reader that keeps where it found a port reads that port's scalar, not
// whatever the publisher's next evaluation put there: ports published in
// another order, fewer, more (past the inline ones), another kind, or not at
// all (each name a text made anew, as a node may).
TEST(BlueprintRuntimeTypedScalars, AKeptPlaceReadsItsOwnPort)
{
    using Read = BlueprintRuntimeTypedPorts::ScalarReads::Read;
    struct Published {
        const char *port;
        double number;
    };
    struct Case {
        const char *name;
        std::vector<Published> next;
        // What "b" reads afterwards; none when it is not published.
        std::optional<double> expected;
    };
    const std::vector<Case> cases{
        {"the same again", {{"a", 3.0}, {"b", 4.0}}, 4.0},
        {"another order", {{"b", 5.0}, {"a", 6.0}}, 5.0},
        {"another port in its place", {{"a", 7.0}, {"c", 8.0}}, std::nullopt},
        {"fewer", {{"a", 9.0}}, std::nullopt},
        {"past the inline ones", {{"c", 1.0}, {"a", 2.0}, {"b", 3.0}}, 3.0},
        {"none", {}, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        BlueprintRuntimeTypedPorts typed;
        typed.setNumber(QStringLiteral("a"), 1.0);
        typed.setNumber(QStringLiteral("b"), 2.0);
        BlueprintRuntimeTypedPorts::ScalarPlace place;
        ASSERT_EQ(typed.scalarReads(u"b", place).number, 2.0);
        typed.clear();
        for (const Published &published : c.next)
            typed.setNumber(QString::fromLatin1(published.port), published.number);
        for (int read = 0; read < 2; ++read) {
            const BlueprintRuntimeTypedPorts::ScalarReads reads = typed.scalarReads(u"b", place);
            EXPECT_EQ(reads.read == Read::plain, c.expected.has_value());
            if (c.expected)
                EXPECT_EQ(reads.number, *c.expected);
            const BlueprintRuntimeTypedPorts::ScalarReads searched = typed.scalarReads(u"b");
            EXPECT_EQ(searched.read, reads.read);
            EXPECT_EQ(searched.number, reads.number);
        }
        // A boolean published there reads as one.
        typed.clear();
        typed.setBool(QStringLiteral("b"), true);
        const BlueprintRuntimeTypedPorts::ScalarReads flag = typed.scalarReads(u"b", place);
        EXPECT_EQ(flag.read, Read::plain);
        EXPECT_TRUE(flag.isBool);
    }
    // A port found past the inline ones and not published again: its held
    // entry is no longer among the published scalars.
    BlueprintRuntimeTypedPorts typed;
    for (const char *port : {"c", "a", "b"})
        typed.setNumber(QString::fromLatin1(port), 1.0);
    BlueprintRuntimeTypedPorts::ScalarPlace place;
    ASSERT_EQ(typed.scalarReads(u"b", place).read, Read::plain);
    typed.clear();
    typed.setNumber(QStringLiteral("c"), 2.0);
    typed.setNumber(QStringLiteral("a"), 3.0);
    EXPECT_EQ(typed.scalarReads(u"b", place).read, Read::none);
}

// A place found on one publisher is told by that publisher's names as they
// stood: read on another publisher, on a copy or a moved one, or after its
// place was given another name, it reads what a search reads, never the
// scalar that sits at its old place.
TEST(BlueprintRuntimeTypedScalars, AKeptPlaceReadsOnlyThePublisherAndNamesItWasFoundUnder)
{
    using Read = BlueprintRuntimeTypedPorts::ScalarReads::Read;
    const auto publish = [](BlueprintRuntimeTypedPorts &typed, const char *first, const char *second) {
        typed.clear();
        typed.setNumber(QString::fromLatin1(first), 1.0);
        typed.setBool(QString::fromLatin1(second), true);
    };
    struct Case {
        const char *name;
        // What the place is read on, made from the publisher it was found on.
        std::function<BlueprintRuntimeTypedPorts(BlueprintRuntimeTypedPorts &)> readOn;
    };
    const std::vector<Case> cases{
        {"another publisher with another port there",
         [&](BlueprintRuntimeTypedPorts &) {
             BlueprintRuntimeTypedPorts other;
             publish(other, "a", "c");
             return other;
         }},
        {"its copy, which then renames the place",
         [&](BlueprintRuntimeTypedPorts &found) {
             BlueprintRuntimeTypedPorts copy = found;
             publish(copy, "a", "c");
             return copy;
         }},
        {"the same publisher renaming the place",
         [&](BlueprintRuntimeTypedPorts &found) {
             publish(found, "a", "c");
             return std::move(found);
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        BlueprintRuntimeTypedPorts found;
        publish(found, "a", "b");
        BlueprintRuntimeTypedPorts::ScalarPlace place;
        ASSERT_EQ(found.scalarReads(u"b", place).read, Read::plain);
        const BlueprintRuntimeTypedPorts readOn = c.readOn(found);
        EXPECT_EQ(readOn.scalarReads(u"b", place).read, Read::none);
    }
    // A place found on a copy reads the copy's port while the copy publishes
    // it at that place, whatever the kind.
    BlueprintRuntimeTypedPorts original;
    publish(original, "a", "b");
    BlueprintRuntimeTypedPorts copy = original;
    BlueprintRuntimeTypedPorts::ScalarPlace place;
    ASSERT_TRUE(copy.scalarReads(u"b", place).isBool);
    copy.clear();
    copy.setNumber(QStringLiteral("a"), 2.0);
    copy.setNumberUnderValue(QStringLiteral("b"), 3.0);
    const BlueprintRuntimeTypedPorts::ScalarReads under = copy.scalarReads(u"b", place);
    EXPECT_EQ(under.read, Read::numberUnderValue);
    EXPECT_EQ(under.number, 3.0);
    EXPECT_EQ(original.scalarReads(u"b", place).read, Read::plain);
}

// Series of one evaluation never reach the next: after clear() a port
// published before and not again reads as absent, whatever the next
// evaluation publishes (the same ports, fewer, others, in another order,
// replaced or removed), and one published again reads as its new list.
TEST(BlueprintRuntimeTypedScalars, SeriesOfOneEvaluationNeverReachTheNext)
{
    struct Owner {
        QList<double> a{1.0}, b{2.0}, c{3.0};
    };
    const auto owner = std::make_shared<Owner>();
    const auto other = std::make_shared<Owner>();
    enum class Publish { owned, otherOwner, plain, set, setEmpty, remove };
    struct Step {
        const char16_t *port;
        Publish how;
    };
    struct Case {
        const char *name;
        std::vector<Step> next;
    };
    const std::vector<Case> cases{
        {"the same again", {{u"a", Publish::owned}, {u"b", Publish::owned}, {u"c", Publish::owned}}},
        {"fewer", {{u"a", Publish::owned}}},
        {"none", {}},
        {"the first one skipped", {{u"b", Publish::owned}, {u"c", Publish::owned}}},
        {"another order", {{u"c", Publish::owned}, {u"a", Publish::owned}}},
        {"another owner", {{u"a", Publish::otherOwner}, {u"b", Publish::owned}}},
        {"as a plain series", {{u"a", Publish::plain}, {u"b", Publish::owned}}},
        {"replaced", {{u"a", Publish::owned}, {u"b", Publish::set}}},
        {"replaced first", {{u"b", Publish::set}, {u"c", Publish::owned}}},
        {"removed", {{u"a", Publish::owned}, {u"a", Publish::remove}, {u"c", Publish::owned}}},
        {"removed before any", {{u"b", Publish::remove}, {u"b", Publish::owned}}},
        {"set in its earlier place", {{u"a", Publish::set}, {u"b", Publish::owned}}},
        {"set over a published one", {{u"a", Publish::owned}, {u"a", Publish::set}, {u"b", Publish::owned}}},
        {"set twice", {{u"c", Publish::set}, {u"c", Publish::set}}},
        {"set empty over a published one", {{u"a", Publish::owned}, {u"a", Publish::setEmpty}}},
        {"set empty before any", {{u"a", Publish::setEmpty}, {u"b", Publish::owned}}},
    };
    const auto listOf = [](const std::shared_ptr<Owner> &from, QStringView port) -> const QList<double> & {
        return port == u"a" ? from->a : port == u"b" ? from->b : from->c;
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        BlueprintRuntimeTypedPorts typed;
        for (const char16_t *port : {u"a", u"b", u"c"})
            typed.addSeries(QString::fromUtf16(port), owner, listOf(owner, port));
        ASSERT_EQ(typed.series(u"b").get(), &owner->b);
        typed.clear();
        EXPECT_TRUE(typed.isEmpty());
        std::map<std::u16string, const QList<double> *> expected;
        for (const Step &step : c.next) {
            const QString port = QString::fromUtf16(step.port);
            switch (step.how) {
            case Publish::owned:
                typed.addSeries(port, owner, listOf(owner, port));
                expected[step.port] = &listOf(owner, port);
                break;
            case Publish::otherOwner:
                typed.addSeries(port, other, listOf(other, port));
                expected[step.port] = &listOf(other, port);
                break;
            case Publish::plain: {
                auto fresh = std::make_shared<const QList<double>>(QList<double>{9.0});
                expected[step.port] = fresh.get();
                typed.addSeries(port, std::move(fresh));
                break;
            }
            case Publish::set: {
                auto fresh = std::make_shared<const QList<double>>(QList<double>{8.0});
                expected[step.port] = fresh.get();
                typed.setSeries(port, std::move(fresh));
                break;
            }
            case Publish::setEmpty:
                typed.setSeries(port, std::make_shared<const QList<double>>());
                expected.erase(step.port);
                break;
            case Publish::remove:
                typed.remove(port);
                expected.erase(step.port);
                break;
            }
        }
        EXPECT_EQ(typed.isEmpty(), expected.empty());
        for (const char16_t *port : {u"a", u"b", u"c"}) {
            SCOPED_TRACE(QString::fromUtf16(port).toStdString());
            const auto it = expected.find(port);
            const BlueprintRuntimeTypedPorts::Series series = typed.series(port);
            EXPECT_EQ(series.get(), it == expected.end() ? nullptr : it->second);
            // A series published again keeps its owner alive.
            if (series && it->second == &listOf(owner, port))
                EXPECT_FALSE(series.owner_before(owner) || owner.owner_before(series));
        }
    }
}

// An indicator publishes exactly the floats and booleans its outputs map
// holds under its ports and the floats its ports' maps hold under "value"
// (its newest values), nothing for a list or a missing port, for a short
// series, a long one and one ending in NaN.
TEST(BlueprintRuntimeTypedScalars, IndicatorsPublishTheNewestValuesTheirMapsHold)
{
    useEnglishTexts();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const QCborArray shortSeries{1.0, 2.0, 3.0};
    QCborArray longSeries;
    for (int i = 0; i < 60; ++i)
        longSeries.append(100.0 + (i % 7) * 1.5 - (i % 3));
    QCborArray endingInNan = longSeries;
    endingInNan.append(nan);
    NodeRunner runner;
    const BlueprintRuntimeNodeEvaluator &evaluator = runner.harness.service.evaluator();
    int published = 0;
    int nodes = 0;
    const char *schemaIds[] = {"indicator.ema", "indicator.sma", "indicator.rsi",     "indicator.bb",
                               "indicator.atr", "indicator.adx", "indicator.donchian"};
    for (const char *schemaId : schemaIds) {
        for (const auto &[series, listsRead] :
             {std::pair{shortSeries, true}, std::pair{longSeries, true}, std::pair{endingInNan, true},
              std::pair{shortSeries, false}, std::pair{longSeries, false}, std::pair{endingInNan, false}}) {
            SCOPED_TRACE(std::string(schemaId) + " of " + std::to_string(series.size())
                         + (listsRead ? "" : ", lists unread"));
            const BlueprintNodeSchemaPtr schema = BlueprintNodeCatalog::instance().schemaById(QLatin1String(schemaId));
            ASSERT_TRUE(schema);
            const BlueprintNodeInstance node(QStringLiteral("n%1").arg(++nodes), QLatin1String(schemaId), {}, {}, {});
            const QCborMap inputs{{QStringLiteral("series"), series},
                                  {QStringLiteral("close"), series},
                                  {QStringLiteral("high"), series},
                                  {QStringLiteral("low"), series}};
            // A map handed over unmade and made, then the next evaluation's (made at once while maps are read).
            for (int evaluation = 0; evaluation < 2; ++evaluation) {
                runner.state = {};
                BlueprintRuntimeTypedPorts typed;
                BlueprintRuntimeNodeCall call = runner.call(node, *schema, inputs, &typed);
                call.outputListsRead = listsRead;
                QCborMap outputs = evaluator.evaluateNode(call, evaluator.resolve(schema->id));
                // Outputs handed over unmade are what the readers of maps get made.
                if (typed.outputsUnmade()) {
                    EXPECT_TRUE(outputs.isEmpty());
                    outputs = typed.makeOutputs();
                }
                EXPECT_EQ(outputs,
                          BlueprintIndicatorRegistry::evaluateNode(schema->id, node.id(), node.params(), inputs,
                                                                   runner.state, call.nowMs, nullptr, listsRead))
                    << "the map made without typed ports";
                for (const BlueprintPortSchema &port : schema->outputs) {
                    const QCborValue held = outputs.value(port.key);
                    const std::optional<double> number = typed.number(port.key);
                    const std::optional<bool> flag = typed.boolean(port.key);
                    const std::optional<double> underValue = typed.numberUnderValue(port.key);
                    const QCborValue heldUnderValue = held.toMap().value(QStringLiteral("value"));
                    EXPECT_EQ(underValue.has_value(), held.isMap() && heldUnderValue.isDouble())
                        << port.key.toStdString();
                    if (underValue) {
                        EXPECT_TRUE(sameBits(*underValue, heldUnderValue.toDouble())) << port.key.toStdString();
                        ++published;
                    }
                    EXPECT_EQ(number.has_value(), held.isDouble()) << port.key.toStdString();
                    EXPECT_EQ(flag.has_value(), held.isBool()) << port.key.toStdString();
                    if (number) {
                        EXPECT_TRUE(sameBits(*number, held.toDouble())) << port.key.toStdString();
                        ++published;
                    }
                    if (flag)
                        EXPECT_EQ(*flag, held.toBool()) << port.key.toStdString();
                }
            }
        }
    }
    EXPECT_GT(published, 0);
}

namespace {

// The node types that hand their number or boolean over as a published
// scalar, their map left to be made when read.
const QStringList &scalarNodeTypes()
{
    static const QStringList types{
        QStringLiteral("logic.compare"),     QStringLiteral("logic.boolean_and"),  QStringLiteral("logic.boolean_or"),
        QStringLiteral("logic.boolean_not"), QStringLiteral("logic.select_value"), QStringLiteral("logic.cross_over"),
        QStringLiteral("logic.cross_under"), QStringLiteral("bool.expression"),    QStringLiteral("logic.ternary"),
        QStringLiteral("math.expression"),   QStringLiteral("tool.number_expr"),   QStringLiteral("state.var_set"),
        QStringLiteral("state.var_get"),
    };
    return types;
}

// The standard families, but the scalar node types are given no typed
// ports and the indicators publish no newest values: they make their maps
// and publish nothing, so every reader reads the maps.
BlueprintRuntimeNodeEvaluator evaluatorWithoutTypedLane()
{
    const BlueprintRuntimeNodeEvaluator standard = BlueprintRuntimeNodeEvaluator::standard();
    BlueprintRuntimeNodeEvaluator evaluator = BlueprintRuntimeNodeEvaluator::standard();
    evaluator.setIndicatorRegistry(
        [](const BlueprintRuntimeNodeCall &call) {
            return BlueprintIndicatorRegistry::evaluateNode(call.schema.id, call.node.id(), call.node.params(),
                                                            call.inputs, call.state, call.nowMs, call.typedInputs,
                                                            call.outputListsRead);
        },
        BlueprintIndicatorRegistry::handles);
    for (const QString &type : scalarNodeTypes()) {
        const BlueprintRuntimeNodeEvaluator::Dispatch dispatch = standard.resolve(type);
        const BlueprintRuntimeNodeHandler handler = *dispatch.handler;
        evaluator.add(
            {type},
            [handler](const BlueprintRuntimeNodeCall &call) {
                BlueprintRuntimeNodeCall mapped = call;
                mapped.typedOutputs = nullptr;
                return handler(mapped);
            },
            BlueprintRuntimeNodeEvaluator::InputUse::byPort,
            dispatch.preparer ? *dispatch.preparer : BlueprintRuntimeNodePreparer());
    }
    return evaluator;
}

// Keeps every outputs map intent collection was handed.
class OutputsRecordingTrading final : public FakeTradingExtension {
public:
    QList<BlueprintRuntimeNodeOutputs> collected;

    QList<BlueprintRuntimeOrderIntent> collectOrderIntents(const BlueprintRuntimeNodeOutputs &outputs,
                                                           const BlueprintRuntimeSchemaMap &schemas) override
    {
        collected.append(outputs);
        return FakeTradingExtension::collectOrderIntents(outputs, schemas);
    }
};

// One runtime and what its fakes saw.
struct Lane {
    std::shared_ptr<OutputsRecordingTrading> trading = std::make_shared<OutputsRecordingTrading>();
    std::shared_ptr<FakeChartSceneBuilder> chart = std::make_shared<FakeChartSceneBuilder>();
    BlueprintRuntimeService service;

    explicit Lane(BlueprintRuntimeNodeEvaluator evaluator)
        : service({.trading = trading, .chart = chart, .evaluator = std::move(evaluator)})
    {
    }
};

// Two variables "a" and "b" (and an EMA of "a" in place of "a") read into
// each scalar node type; every node's
// result is read by port (a variable write), in an inputs map (a tag and a
// chart), by intent collection (an order fires on every tick), and along an
// event flow: a comparison in the flow lets an edge trigger write its state
// only when its result is true.
CompiledBlueprintPtr everyReaderPlan()
{
    QList<BlueprintNodeInstance> nodes;
    QList<BlueprintConnection> connections;
    const auto node = [&nodes](const QString &id, const QString &type, QCborMap params = {}) {
        nodes.append(BlueprintNodeInstance(id, type, {}, {}, params));
    };
    const auto connect = [&connections](const QString &from, const char *fromPort, const QString &to,
                                        const char *toPort, BlueprintFlowKind kind = BlueprintFlowKind::data) {
        connections.append(
            BlueprintConnection(from + u'.' + QLatin1String(fromPort) + u'>' + to + u'.' + QLatin1String(toPort), from,
                                QLatin1String(fromPort), to, QLatin1String(toPort), kind));
    };
    const auto keyed = [](const QString &key) { return QCborMap{{QStringLiteral("key"), key}}; };
    const auto formula = [](const char *text) { return QCborMap{{QStringLiteral("expression"), QLatin1String(text)}}; };
    node(QStringLiteral("n_a"), QStringLiteral("state.var_get"), keyed(QStringLiteral("a")));
    node(QStringLiteral("n_b"), QStringLiteral("state.var_get"), keyed(QStringLiteral("b")));
    node(QStringLiteral("n_ema"), QStringLiteral("indicator.ema"), {{QStringLiteral("period"), 2}});
    connect(QStringLiteral("n_a"), "value", QStringLiteral("n_ema"), "series");
    // A variable written this tick is a source as one read back.
    node(QStringLiteral("n_a_copy"), QStringLiteral("state.var_set"), keyed(QStringLiteral("a_copy")));
    connect(QStringLiteral("n_a"), "value", QStringLiteral("n_a_copy"), "value");
    const std::pair<const char *, QCborMap> readers[] = {
        {"logic.compare", {{QStringLiteral("operator"), QStringLiteral(">=")}}},
        {"logic.boolean_and", {}},
        {"logic.boolean_or", {}},
        {"logic.boolean_not", {}},
        {"logic.select_value", {}},
        {"logic.cross_over", {}},
        {"logic.cross_under", {}},
        {"bool.expression", formula("a > b")},
        {"logic.ternary", formula("a ? a : b")},
        {"logic.ternary", formula("a - b")},
        {"math.expression", formula("a * b - a")},
        {"tool.number_expr", formula("a")},
    };
    int index = 0;
    for (const QString &a : {QStringLiteral("n_a"), QStringLiteral("n_a_copy"), QStringLiteral("n_ema")}) {
        for (const auto &[type, params] : readers) {
            const QString id = QStringLiteral("n_%1").arg(index++);
            node(id, QLatin1String(type), params);
            const BlueprintNodeSchemaPtr schema = BlueprintNodeCatalog::instance().schemaById(QLatin1String(type));
            // "b", "right" and "trueValue" read "b", every other input port "a".
            for (const char *port : {"a", "left", "value", "condition", "falseValue"}) {
                if (schema->inputByKey(QString::fromLatin1(port)))
                    connect(a, "value", id, port);
            }
            for (const char *port : {"b", "right", "trueValue"}) {
                if (schema->inputByKey(QString::fromLatin1(port)))
                    connect(QStringLiteral("n_b"), "value", id, port);
            }
            const char *out = schema->outputs.first().key == u"value" ? "value" : "result";
            const QString set = id + QStringLiteral("_set"), tag = id + QStringLiteral("_tag");
            node(set, QStringLiteral("state.var_set"), keyed(id));
            connect(id, out, set, "value");
            node(tag, QStringLiteral("tool.tag"));
            connect(id, out, tag, "value");
            node(tag + QStringLiteral("_set"), QStringLiteral("state.var_set"), keyed(tag));
            connect(tag, "value", tag + QStringLiteral("_set"), "value");
            node(id + QStringLiteral("_plot"), QStringLiteral("chart.plots"));
            connect(id, out, id + QStringLiteral("_plot"), "value");
        }
    }
    node(QStringLiteral("n_tick"), QStringLiteral("event.on_tick"));
    node(QStringLiteral("n_flow"), QStringLiteral("logic.compare"),
         {{QStringLiteral("operator"), QStringLiteral(">")}});
    connect(QStringLiteral("n_a"), "value", QStringLiteral("n_flow"), "left");
    connect(QStringLiteral("n_b"), "value", QStringLiteral("n_flow"), "right");
    node(QStringLiteral("n_edge"), QStringLiteral("logic.edge_trigger"));
    connect(QStringLiteral("n_a"), "value", QStringLiteral("n_edge"), "condition");
    connect(QStringLiteral("n_tick"), "out", QStringLiteral("n_flow"), "eventIn", BlueprintFlowKind::event);
    connect(QStringLiteral("n_flow"), "result", QStringLiteral("n_edge"), "eventIn", BlueprintFlowKind::event);
    node(QStringLiteral("n_order"), QStringLiteral("order.place_market"));
    connect(QStringLiteral("n_tick"), "out", QStringLiteral("n_order"), "eventIn", BlueprintFlowKind::event);
    connect(QStringLiteral("n_0"), "result", QStringLiteral("n_order"), "sideInput");
    return uncompiledPlan(QStringLiteral("readers"), nodes, connections);
}

// Everything a tick's map readers left behind: the state, the traces (but
// their times), the chart nodes' and the order's inputs and the outputs intent
// collection was handed.
QCborValue whatReadersSaw(const BlueprintRuntimeExecuteResult &result, const Lane &lane)
{
    QCborArray traces;
    for (BlueprintRuntimeNodeTrace trace : result.nodeTraces) {
        trace.elapsedUs = 0;
        traces.append(trace.toJson());
    }
    QCborArray charts;
    for (const FakeChartSceneBuilder::Call &call : lane.chart->calls)
        charts.append(QCborArray{call.nodeId, call.eventActive, call.inputs});
    QCborArray collected;
    for (const BlueprintRuntimeNodeOutputs &outputs : lane.trading->collected) {
        QCborMap byId;
        for (auto it = outputs.cbegin(); it != outputs.cend(); ++it)
            byId.insert(it.key(), it.value());
        collected.append(byId);
    }
    QCborArray orders;
    for (const QCborMap &inputs : lane.trading->builtIntentInputs)
        orders.append(inputs);
    return QCborMap{{QStringLiteral("state"), result.nextRuntimeState.toJson()},
                    {QStringLiteral("traces"), traces},
                    {QStringLiteral("charts"), charts},
                    {QStringLiteral("collected"), collected},
                    {QStringLiteral("orders"), orders}};
}

} // namespace

// Over every kind of value, a tick gives each reader of the scalar nodes'
// outputs (a port read, an inputs map, a chart, intent collection, an event
// flow, the debug trace, the state) the same maps to the last bit whether the
// nodes hand their results over as published scalars or as maps.
TEST(BlueprintRuntimeTypedScalars, EveryMapReaderOfATickSeesTheSameMapsWithTheTypedLaneOnAndOff)
{
    useEnglishTexts();
    const CompiledBlueprintPtr plan = everyReaderPlan();
    const std::vector<SourceValue> values = sourceValues();
    const std::vector<SourceValue> others{{"2.5", 2.5}, {"true", true}, {"floats", QCborArray{1.0, 4.0}}};
    int edgeWrites = 0;
    for (const SourceValue &a : values) {
        for (const SourceValue &b : others) {
            for (const bool trace : {false, true}) {
                SCOPED_TRACE(std::string("a=") + a.name + " b=" + b.name + (trace ? " traced" : ""));
                Lane typed(BlueprintRuntimeNodeEvaluator::standard());
                Lane mapped(evaluatorWithoutTypedLane());
                BlueprintRuntimeState start;
                if (a.value)
                    start.insert(QStringLiteral("var.a"), *a.value);
                start.insert(QStringLiteral("var.b"), *b.value);
                BlueprintRuntimeState typedState = start, mappedState = start;
                // Twice, so the crosses also compare the tick before.
                for (int bar = 0; bar < 2; ++bar) {
                    const BlueprintRuntimeTickOptions options{.nowMs = 1'700'000'040'000 + bar * 60'000};
                    const BlueprintRuntimeExecuteResult byTyped = testing_support::runTask(
                        typed.service.executeOnce(plan, trace, QStringLiteral("backtest"), typedState, options));
                    const BlueprintRuntimeExecuteResult byMaps = testing_support::runTask(
                        mapped.service.executeOnce(plan, trace, QStringLiteral("backtest"), mappedState, options));
                    const QCborValue seen = whatReadersSaw(byTyped, typed);
                    const QCborValue expected = whatReadersSaw(byMaps, mapped);
                    EXPECT_TRUE(sameBits(seen, expected)) << seen.toDiagnosticNotation().toStdString() << "\nvs\n"
                                                          << expected.toDiagnosticNotation().toStdString();
                    // Every reader read.
                    EXPECT_FALSE(typed.chart->calls.isEmpty());
                    EXPECT_FALSE(typed.trading->collected.isEmpty());
                    EXPECT_FALSE(typed.trading->builtIntentInputs.isEmpty());
                    EXPECT_EQ(byTyped.nodeTraces.isEmpty(), !trace);
                    typedState = byTyped.nextRuntimeState;
                    mappedState = byMaps.nextRuntimeState;
                }
                edgeWrites += typedState.contains(QStringLiteral("edge.n_edge"));
            }
        }
    }
    // The flow's comparison held on some values and not on others.
    EXPECT_GT(edgeWrites, 0);
    EXPECT_LT(edgeWrites, int(values.size() * others.size() * 2));
}

// A kept place read across evaluations that publish with the very same port
// texts (as nodes do), so the place is matched by identity: whatever each
// evaluation changes (the port at another place, past the inline ones, not
// published, published again as another kind), every read of every port
// equals the read that searches.
TEST(BlueprintRuntimeTypedScalars, AKeptPlaceFollowsItsPortAcrossEvaluations)
{
    enum class As { number, boolean, underValue, integer };
    struct Published {
        int port; // index into the held texts
        As as;
        double value;
    };
    const std::vector<QString> texts{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"),
                                     QStringLiteral("d")};
    const std::vector<std::vector<Published>> evaluations{
        {{0, As::number, 1.0}, {1, As::boolean, 1.0}},
        {{0, As::number, 2.0}, {1, As::boolean, 0.0}},
        {{1, As::number, 3.0}, {0, As::integer, 4.0}},
        {{0, As::underValue, 5.0}},
        {{1, As::integer, 6.0}, {0, As::boolean, 1.0}},
        {{2, As::number, 7.0}, {3, As::number, 8.0}, {1, As::underValue, 9.0}, {0, As::number, -0.0}},
        {{2, As::number, 7.5}, {3, As::boolean, 1.0}, {1, As::number, 10.0}, {0, As::integer, 11.0}},
        {},
        {{3, As::number, 12.0}, {2, As::integer, 13.0}},
        {{1, As::boolean, 1.0}, {0, As::number, 14.0}},
        {{1, As::boolean, 0.0}, {0, As::number, 15.0}, {2, As::number, 16.0}},
    };
    BlueprintRuntimeTypedPorts typed;
    std::vector<BlueprintRuntimeTypedPorts::ScalarPlace> places(texts.size());
    for (size_t e = 0; e < evaluations.size(); ++e) {
        SCOPED_TRACE(e);
        typed.clear();
        for (const Published &published : evaluations[e]) {
            const QString &port = texts[size_t(published.port)];
            switch (published.as) {
            case As::number:
                typed.setNumber(port, published.value);
                break;
            case As::boolean:
                typed.setBool(port, published.value != 0.0);
                break;
            case As::underValue:
                typed.setNumberUnderValue(port, published.value);
                break;
            case As::integer:
                typed.setNewestInteger(port, qint64(published.value));
                break;
            }
        }
        // Twice: once where the place may be stale, once where it was just found.
        for (int read = 0; read < 2; ++read) {
            for (size_t p = 0; p < texts.size(); ++p) {
                SCOPED_TRACE(texts[p].toStdString());
                const BlueprintRuntimeTypedPorts::ScalarReads kept = typed.scalarReads(texts[p], places[p]);
                const BlueprintRuntimeTypedPorts::ScalarReads searched = typed.scalarReads(texts[p]);
                EXPECT_EQ(kept.read, searched.read);
                EXPECT_EQ(kept.isBool, searched.isBool);
                EXPECT_TRUE(sameBits(kept.number, searched.number));
                EXPECT_EQ(kept.integer, searched.integer);
            }
        }
    }
}

namespace {

// Whether each of a step's ports reads from its source's typed ports (by
// slot) a value the kernel takes, as the kernel reads it; the values read.
std::optional<std::vector<BlueprintRuntimeKernelInput>> kernelInputs(
    const BlueprintRuntimeKernelStep &step, const std::vector<BlueprintRuntimeTypedPorts> &sources)
{
    const BlueprintRuntimeKernelInputs inputs(step.sources.data(), sources.data());
    std::vector<BlueprintRuntimeKernelInput> read(step.sources.size());
    for (size_t i = 0; i < read.size(); ++i) {
        if (!inputs.read(i, read[i]))
            return std::nullopt;
    }
    return read;
}

// One planned node run as a prepass step runs it: by its kernel where the
// step has one, gathers its inputs and the kernel takes them, else by its
// handler through the view. The outputs map as a reader gets it, and
// whether the kernel gave it.
struct StepRun {
    QCborMap outputs;
    bool byKernel = false;
    // What the step published beside the map.
    BlueprintRuntimeTypedPorts published;
};

StepRun runAsStep(NodeRunner &runner, const BlueprintNodeInstance &node, const BlueprintNodeSchema &schema,
                  const BlueprintRuntimeNodeEvaluator::Dispatch &dispatch,
                  const BlueprintRuntimeNodePreparation *prepared, const BlueprintRuntimeKernelStep &step,
                  const std::vector<BlueprintRuntimeTypedPorts> &sources, const BlueprintRuntimeInputView &view)
{
    BlueprintRuntimeTypedPorts published;
    if (step.kernel) {
        const BlueprintRuntimeKernelInputs inputs(step.sources.data(), sources.data());
        if (step.kernel({*prepared, runner.state, runner.mode, inputs, published, runner.snapshot, runner.gateway})) {
            EXPECT_TRUE(published.outputsUnmade());
            QCborMap outputs = published.makeOutputs();
            return {std::move(outputs), true, std::move(published)};
        }
        // A kernel that declines publishes nothing.
        EXPECT_FALSE(published.outputsUnmade());
    }
    published.clear();
    BlueprintRuntimeNodeCall call = runner.call(node, schema, {}, &published);
    call.inputView = &view;
    call.prepared = prepared;
    QCborMap outputs = runner.harness.service.evaluator().evaluateNode(call, dispatch);
    if (published.outputsUnmade())
        outputs = published.makeOutputs();
    return {outputs, false, std::move(published)};
}

// One node run bar by bar by its handler and, beside it, as a kernel step
// (a step without a kernel where the plan gives it none), each with its own
// runner and preparation.
struct HandlerBesideKernel {
    HandlerBesideKernel(const BlueprintNodeInstance &node, const BlueprintNodeSchema &schema,
                        const QList<BlueprintConnection> &incoming, const std::vector<qsizetype> &sourceSlots)
        : node(node), schema(schema), dispatch(byKernel.harness.service.evaluator().resolve(schema.id))
    {
        if (!dispatch.preparer) {
            ADD_FAILURE() << "no preparer for " << schema.id.toStdString();
            return;
        }
        handlerPrepared = (*dispatch.preparer)(node, schema, incoming);
        kernelPrepared = (*dispatch.preparer)(node, schema, incoming);
        step = BlueprintRuntimeKernelStep::resolve(dispatch, kernelPrepared.get(), schema, incoming, sourceSlots);
    }

    // Runs a bar both ways and expects the kernel side's outputs to be the
    // handler's, bit for bit; gives the kernel side's run.
    StepRun runBar(const std::vector<BlueprintRuntimeTypedPorts> &published, const BlueprintRuntimeInputView &view)
    {
        const StepRun expected = runAsStep(byHandler, node, schema, dispatch, handlerPrepared.get(),
                                           BlueprintRuntimeKernelStep(), published, view);
        StepRun actual = runAsStep(byKernel, node, schema, dispatch, kernelPrepared.get(), step, published, view);
        EXPECT_TRUE(sameBits(QCborValue(actual.outputs), QCborValue(expected.outputs)))
            << QCborValue(actual.outputs).toDiagnosticNotation().toStdString() << " vs "
            << QCborValue(expected.outputs).toDiagnosticNotation().toStdString();
        return actual;
    }

    const BlueprintNodeInstance &node;
    const BlueprintNodeSchema &schema;
    NodeRunner byHandler;
    NodeRunner byKernel;
    BlueprintRuntimeNodeEvaluator::Dispatch dispatch;
    std::shared_ptr<const BlueprintRuntimeNodePreparation> handlerPrepared;
    std::shared_ptr<const BlueprintRuntimeNodePreparation> kernelPrepared;
    BlueprintRuntimeKernelStep step;
};

struct KernelCase {
    const char *schemaId;
    QCborMap params;
    // The input ports fed by srcA and srcB (every other port is unfed).
    std::vector<const char *> fromA;
    std::vector<const char *> fromB;
    // Whether the node takes its kernel in a backtest ("backtest") or paper run.
    const char *mode = "backtest";
    // Whether the plan gives its step a kernel.
    bool resolves = true;
};

std::vector<KernelCase> kernelCases()
{
    // Three variables: "c" is an input port nothing feeds.
    const auto formula = [](const char *text) {
        return QCborMap{{QStringLiteral("expression"), QLatin1String(text)}, {QStringLiteral("variableCount"), 3}};
    };
    const QCborMap keyed{{QStringLiteral("key"), QStringLiteral("v")}};
    return {
        {"logic.boolean_and", {}, {"a"}, {"b"}},
        {"logic.boolean_or", {}, {"a"}, {"b"}},
        {"logic.boolean_or", {}, {"a"}, {}},
        {"logic.boolean_not", {}, {"value"}, {}},
        {"logic.select_value", {}, {"condition", "falseValue"}, {"trueValue"}},
        {"logic.select_value", {}, {"trueValue"}, {"condition", "falseValue"}},
        // The values' default is an integer, which no scalar holds: the handler's.
        {"logic.select_value", {}, {"condition"}, {}, "backtest", false},
        {"logic.cross_over", {}, {"a"}, {"b"}},
        {"logic.cross_under", {}, {"b"}, {"a"}},
        {"logic.cross_over", {{QStringLiteral("constValue"), QStringLiteral("2")}}, {"a"}, {}},
        {"logic.cross_under", {{QStringLiteral("constValue"), QStringLiteral("-1.5")}}, {"a"}, {"b"}},
        {"bool.expression", formula("a > b"), {"a"}, {"b"}},
        {"bool.expression", formula("a and b > 1 or not a"), {"a"}, {"b"}},
        {"bool.expression", formula("a"), {"a"}, {}},
        // An unfed variable's default is no plain value: the handler's.
        {"bool.expression", formula("a - c >= 0 and b"), {"a"}, {"b"}, "backtest", false},
        {"logic.bool_expr", formula("(a <= 0 or b - a >= 1) and a != b"), {"a"}, {"b"}},
        {"tool.number_expr", formula("a"), {"a"}, {}},
        {"tool.number_expr", formula("a * b - a / b"), {"a"}, {"b"}},
        {"math.expression", formula("a % 2 + pi"), {"a"}, {}},
        {"tool.number_expr", formula("a + b"), {"a"}, {"b"}, "paper"},
        {"state.var_set", keyed, {"value"}, {}},
        {"state.var_get", keyed, {}, {}},
        // Reads no port: its answer holds while the symbols' entries do.
        {"market.symbol_selector", {}, {}, {}},
    };
}

} // namespace

// A planned node's kernel gives, over every kind of source value (numbers,
// -0.0, NaN, infinities, booleans, integers, texts, lists, maps, a missing
// port) and unfed ports, the outputs map and state its handler gives, to the
// last bit, over bars where the state is also written from outside between
// two of them (so what a kernel keeps of its state entry goes stale); where
// a source published what the kernel cannot take, the step runs the handler.
TEST(BlueprintRuntimeNodeKernels, AKernelGivesWhatItsHandlerGives)
{
    useEnglishTexts();
    const std::vector<SourceValue> values = sourceValues();
    const std::vector<SourceValue> others{{"2.5", 2.5},
                                          {"-0.0", -0.0},
                                          {"true", true},
                                          {"false", false},
                                          {"int 3", QCborValue(qint64(3))},
                                          {"floats", QCborArray{1.0, 4.0}},
                                          {"text", QStringLiteral("2.5")}};
    for (const KernelCase &kernelCase : kernelCases()) {
        SCOPED_TRACE(std::string(kernelCase.schemaId) + " "
                     + QCborValue(kernelCase.params).toDiagnosticNotation().toStdString());
        const BlueprintNodeInstance node(QStringLiteral("n1"), QLatin1String(kernelCase.schemaId), {}, {},
                                         kernelCase.params);
        const BlueprintNodeSchemaPtr schema = BlueprintNodeCatalog::instance().schemaForNode(node);
        ASSERT_TRUE(schema);
        QList<BlueprintConnection> incoming;
        std::vector<qsizetype> sourceSlots;
        for (const char *port : kernelCase.fromA) {
            incoming.append(connection("srcA", "x", port));
            sourceSlots.push_back(0);
        }
        for (const char *port : kernelCase.fromB) {
            incoming.append(connection("srcB", "x", port));
            sourceSlots.push_back(1);
        }
        bool taken = false;
        for (const SourceValue &a : values) {
            for (const SourceValue &b : others) {
                SCOPED_TRACE(std::string("a=") + a.name + " b=" + b.name);
                HandlerBesideKernel run(node, *schema, incoming, sourceSlots);
                NodeRunner &byHandler = run.byHandler;
                NodeRunner &byKernel = run.byKernel;
                byHandler.mode = byKernel.mode = QLatin1String(kernelCase.mode);
                ASSERT_TRUE(run.dispatch.preparer);
                ASSERT_EQ(run.step.kernel != nullptr, kernelCase.resolves);
                const BlueprintRuntimeNodeOutputs outputs{{QStringLiteral("srcA"), sourceOutputs(a)},
                                                          {QStringLiteral("srcB"), sourceOutputs(b)}};
                const PublishingView view(incoming, outputs, *schema);
                const std::vector<BlueprintRuntimeTypedPorts> published{publishedFor(
                                                                            outputs.value(QStringLiteral("srcA"))),
                                                                        publishedFor(
                                                                            outputs.value(QStringLiteral("srcB")))};
                for (NodeRunner *runner : {&byHandler, &byKernel})
                    runner->state.insert(QStringLiteral("var.v"), 0.25);
                for (int bar = 0; bar < 4; ++bar) {
                    SCOPED_TRACE(bar);
                    if (bar == 2) {
                        // Written from outside: every entry the node keeps goes stale.
                        for (NodeRunner *runner : {&byHandler, &byKernel}) {
                            const QCborMap held = runner->state.toJson();
                            for (auto it = held.cbegin(); it != held.cend(); ++it)
                                runner->state.insert(it.key().toString(), QCborValue(-7.5));
                        }
                    }
                    taken = run.runBar(published, view).byKernel || taken;
                    EXPECT_TRUE(sameBits(QCborValue(byKernel.state.toJson()), QCborValue(byHandler.state.toJson())));
                }
            }
        }
        // Plain numbers and booleans go through the kernel (in a backtest, for the numeric formulas).
        EXPECT_EQ(taken, kernelCase.resolves && QLatin1String(kernelCase.mode) == u"backtest");
    }
}

// A variable's kernel writes its entry only when the value differs from the
// one it holds to the bit: over bars whose value stays, changes, changes back
// or changes kind (a zero's sign, a NaN, a boolean for its number, an integer
// the kernel cannot take), its outputs and state are its handler's, bar by bar.
TEST(BlueprintRuntimeNodeKernels, AVariableKernelWritesWhatChangedAsItsHandlerDoes)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const std::vector<SourceValue> bars{
        {"1.5", 1.5},
        {"1.5 again", 1.5},
        {"2.5", 2.5},
        {"back to 1.5", 1.5},
        {"-0.0", -0.0},
        {"0.0", 0.0},
        {"0.0 again", 0.0},
        {"NaN", nan},
        {"NaN again", nan},
        {"true", true},
        {"1.0", 1.0},
        {"true again", true},
        {"false", false},
        {"0.0 after false", 0.0},
        {"int 3", QCborValue(qint64(3))},
        {"3.0", 3.0},
        {"3.0 again", 3.0},
    };
    const BlueprintNodeInstance node(QStringLiteral("n1"), QStringLiteral("state.var_set"), {}, {},
                                     {{QStringLiteral("key"), QStringLiteral("v")}});
    const BlueprintNodeSchemaPtr schema = BlueprintNodeCatalog::instance().schemaForNode(node);
    ASSERT_TRUE(schema);
    const QList<BlueprintConnection> incoming{connection("srcA", "x", "value")};
    HandlerBesideKernel run(node, *schema, incoming, {0});
    const NodeRunner &byHandler = run.byHandler;
    const NodeRunner &byKernel = run.byKernel;
    ASSERT_TRUE(run.step.kernel);
    int byKernelBars = 0;
    for (const SourceValue &bar : bars) {
        SCOPED_TRACE(bar.name);
        const BlueprintRuntimeNodeOutputs outputs{{QStringLiteral("srcA"), sourceOutputs(bar)}};
        const PublishingView view(incoming, outputs, *schema);
        const std::vector<BlueprintRuntimeTypedPorts> published{publishedFor(outputs.value(QStringLiteral("srcA")))};
        byKernelBars += run.runBar(published, view).byKernel ? 1 : 0;
        EXPECT_TRUE(sameBits(QCborValue(byKernel.state.toJson()), QCborValue(byHandler.state.toJson())))
            << QCborValue(byKernel.state.toJson()).toDiagnosticNotation().toStdString() << " vs "
            << QCborValue(byHandler.state.toJson()).toDiagnosticNotation().toStdString();
    }
    // The first bar notes the entry by the handler, and so does the integer's; the rest are the kernel's.
    EXPECT_GE(byKernelBars, int(bars.size()) - 3);
}

// A position node's kernel gives the position of the symbol its source
// published last as its handler does, priced in a backtest by its closes at
// the bar (or the snapshot's price), and leaves a symbol read anew, and an
// open position priced otherwise (another mode, a backtest without closes),
// to the handler: over bars whose position opens, moves on, changes side or
// market type, closes, keeps an entry price or a dust quantity, or whose
// symbol changes, its outputs are its handler's, bar by bar.
TEST(BlueprintRuntimeNodeKernels, APositionKernelGivesWhatItsHandlerGivesWherePricedByTheBacktest)
{
    struct Bar {
        const char *name;
        const char *symbol;
        std::optional<double> qty; // none: no entries written for the symbol this bar
        double avg = 0.0;
        bool byKernel = false;
        // Written before the bar where given.
        std::optional<qint64> index = std::nullopt;
        std::optional<double> snapshotPrice = std::nullopt;
        const char *marketType = nullptr;
        const char *mode = "backtest";
    };
    const std::vector<Bar> bars{
        {"no position, first read", "ETHUSDT", std::nullopt, 0.0, false},
        {"no position", "ETHUSDT", std::nullopt, 0.0, true},
        {"opened long, no closes", "ETHUSDT", 0.5, 100.0, false},
        {"long at the bar's close", "ETHUSDT", 0.5, 100.0, true, 1},
        {"long, the next bar", "ETHUSDT", std::nullopt, 0.0, true, 2},
        {"long, an index past the closes", "ETHUSDT", std::nullopt, 0.0, true, 7},
        {"long, priced by the snapshot", "ETHUSDT", std::nullopt, 0.0, true, std::nullopt, 120.0},
        {"long on spot", "ETHUSDT", std::nullopt, 0.0, true, std::nullopt, std::nullopt, "spot"},
        {"short on spot", "ETHUSDT", -2.0, 90.0, true},
        {"short, paper", "ETHUSDT", std::nullopt, 0.0, false, std::nullopt, std::nullopt, "futures", "paper"},
        {"closed, entry kept", "ETHUSDT", 0.0, 100.0, true},
        {"dust", "ETHUSDT", 1e-12, 100.0, true},
        {"another symbol", "BTCUSDT", std::nullopt, 0.0, false},
        {"another symbol again", "BTCUSDT", std::nullopt, 0.0, true},
    };
    const BlueprintNodeInstance node(QStringLiteral("n1"), QStringLiteral("market.position_state"), {}, {}, {});
    const BlueprintNodeSchemaPtr schema = BlueprintNodeCatalog::instance().schemaForNode(node);
    ASSERT_TRUE(schema);
    const QList<BlueprintConnection> incoming{connection("srcA", "x", "symbol")};
    HandlerBesideKernel run(node, *schema, incoming, {0});
    NodeRunner &byHandler = run.byHandler;
    NodeRunner &byKernel = run.byKernel;
    ASSERT_TRUE(run.step.kernel);
    // The source publishes one text value per symbol, bar after bar (as a selector keeps its answer).
    std::map<std::string, QCborValue> texts;
    for (const Bar &bar : bars) {
        SCOPED_TRACE(bar.name);
        const QString symbol = QLatin1String(bar.symbol);
        const QCborValue &text = texts.try_emplace(bar.symbol, symbol).first->second;
        for (NodeRunner *runner : {&byHandler, &byKernel}) {
            runner->mode = QLatin1String(bar.mode);
            if (bar.qty) {
                runner->state.insert(QStringLiteral("position.%1.qty").arg(symbol), *bar.qty);
                runner->state.insert(QStringLiteral("position.%1.avgPrice").arg(symbol), bar.avg);
                runner->state.insert(QStringLiteral("position.%1.openTimeMs").arg(symbol), qint64(60'000));
            }
            if (bar.index) {
                runner->state.insert(QStringLiteral("backtest.series.ETHUSDT"), QCborArray{99.0, 101.5, 103.25});
                runner->state.insert(QStringLiteral("backtest.index"), *bar.index);
            }
            if (bar.snapshotPrice)
                runner->snapshot.lastPrices.insert(QStringLiteral("ETHUSDT"), *bar.snapshotPrice);
            if (bar.marketType)
                runner->state.insert(QStringLiteral("context.marketType"), QLatin1String(bar.marketType));
        }
        const BlueprintRuntimeNodeOutputs outputs{{QStringLiteral("srcA"), QCborMap{{QStringLiteral("x"), text}}}};
        PublishingView view(incoming, outputs, *schema);
        view.publishText(QStringLiteral("srcA"), QStringLiteral("x"), text);
        std::vector<BlueprintRuntimeTypedPorts> published{publishedFor(outputs.value(QStringLiteral("srcA")))};
        published[0].setText(QStringLiteral("x"), text);
        EXPECT_EQ(run.runBar(published, view).byKernel, bar.byKernel);
    }
}

// A candle node's kernel moves the window its handler settled to each bar
// and publishes it as the handler does: over bars that move on, stay, jump
// back, pass the bars' end, read a state read back (its caches gone), have
// the interval written again, the gateway's interval, the mode or the
// symbol changed, or name a symbol without bars, its outputs and state are
// its handler's, bit for bit, each of its price series the map's, and the bars
// where the window's keys no longer stand take the handler.
TEST(BlueprintRuntimeNodeKernels, ACandleKernelMovesTheWindowItsHandlerSettled)
{
    struct Bar {
        const char *name;
        bool byKernel;
        const char *symbol = "ETHUSDT";
        qint64 index = 30;
        const char *mode = "backtest";
        const char *gatewayInterval = "";
        // Written before the bar where given.
        const char *interval = nullptr;
        bool readBack = false;
    };
    const std::vector<Bar> bars{
        {"first read", false, "ETHUSDT", 25},
        {"the next bar", true, "ETHUSDT", 26},
        {"the same bar again", true, "ETHUSDT", 26},
        {"back to an earlier bar", true, "ETHUSDT", 10},
        {"before the limit's first window", true, "ETHUSDT", 3},
        {"past the bars' end", true, "ETHUSDT", 80},
        {"moved on", true, "ETHUSDT", 31},
        {"interval written again", false, "ETHUSDT", 32, "backtest", "", "1m"},
        {"after the interval", true, "ETHUSDT", 33},
        {"another interval", false, "ETHUSDT", 34, "backtest", "", "5m"},
        {"at that interval", true, "ETHUSDT", 35},
        {"the first interval again", false, "ETHUSDT", 34, "backtest", "", "1m"},
        {"state read back", false, "ETHUSDT", 34, "backtest", "", nullptr, true},
        {"after the read back", true, "ETHUSDT", 35},
        {"the gateway's interval changed", false, "ETHUSDT", 36, "backtest", "5m"},
        {"at the gateway's interval", true, "ETHUSDT", 37, "backtest", "5m"},
        {"paper", false, "ETHUSDT", 38, "paper"},
        {"backtest again", false, "ETHUSDT", 39},
        {"a symbol without bars", false, "BTCUSDT", 40},
        {"that symbol again", false, "BTCUSDT", 41},
        {"back to the bars' symbol", false, "ETHUSDT", 42},
        {"and on", true, "ETHUSDT", 43},
    };
    const auto storeBars = [](BlueprintRuntimeState &state) {
        QCborArray open, high, low, close, volume, times;
        for (int i = 0; i < 45; ++i) {
            const double price = 100.0 + 0.7 * i + (i % 3) * 0.1;
            close.append(price);
            open.append(price - 0.3);
            high.append(price + 1.1);
            low.append(price - 1.3);
            volume.append(10.0 + i);
            times.append(qint64(i) * 60'000);
        }
        for (const auto &[field, values] :
             {std::pair{"open", &open}, std::pair{"high", &high}, std::pair{"low", &low}, std::pair{"close", &close},
              std::pair{"volume", &volume}, std::pair{"time", &times}})
            state.insert(QLatin1String("backtest.") + QLatin1String(field) + QLatin1String(".ETHUSDT"), *values);
        state.insert(QStringLiteral("backtest.interval"), QStringLiteral("1m"));
    };
    const BlueprintNodeInstance node(QStringLiteral("n1"), QStringLiteral("market.get_ohlcv"), {}, {},
                                     {{QStringLiteral("limit"), 20}});
    const BlueprintNodeSchemaPtr schema = BlueprintNodeCatalog::instance().schemaForNode(node);
    ASSERT_TRUE(schema);
    const QList<BlueprintConnection> incoming{connection("srcA", "x", "symbol")};
    HandlerBesideKernel run(node, *schema, incoming, {0});
    ASSERT_TRUE(run.step.kernel);
    // A node fed its timeframe takes the handler.
    const QList<BlueprintConnection> timeframeFed{connection("srcA", "x", "symbol"),
                                                  connection("srcB", "x", "timeframe")};
    EXPECT_FALSE(HandlerBesideKernel(node, *schema, timeframeFed, {0, 1}).step.kernel);
    // The source publishes one text value per symbol, bar after bar (as a selector keeps its answer).
    std::map<std::string, QCborValue> texts;
    for (NodeRunner *runner : {&run.byHandler, &run.byKernel})
        storeBars(runner->state);
    for (const Bar &bar : bars) {
        SCOPED_TRACE(bar.name);
        const QCborValue &text = texts.try_emplace(bar.symbol, QLatin1String(bar.symbol)).first->second;
        for (NodeRunner *runner : {&run.byHandler, &run.byKernel}) {
            if (bar.readBack) {
                runner->state = BlueprintRuntimeState::fromJson(runner->state.toJson());
                storeBars(runner->state);
            }
            if (bar.interval)
                runner->state.insert(QStringLiteral("backtest.interval"), QLatin1String(bar.interval));
            runner->state.insert(QStringLiteral("backtest.index"), bar.index);
            runner->mode = QLatin1String(bar.mode);
            runner->gateway.interval = QLatin1String(bar.gatewayInterval);
        }
        const BlueprintRuntimeNodeOutputs outputs{{QStringLiteral("srcA"), QCborMap{{QStringLiteral("x"), text}}}};
        PublishingView view(incoming, outputs, *schema);
        view.publishText(QStringLiteral("srcA"), QStringLiteral("x"), text);
        std::vector<BlueprintRuntimeTypedPorts> published{publishedFor(outputs.value(QStringLiteral("srcA")))};
        published[0].setText(QStringLiteral("x"), text);
        const StepRun step = run.runBar(published, view);
        EXPECT_EQ(step.byKernel, bar.byKernel);
        EXPECT_TRUE(sameBits(QCborValue(run.byKernel.state.toJson()), QCborValue(run.byHandler.state.toJson())));
        if (step.byKernel) {
            // Each price column (written ahead into its buffer) holds the
            // window's bars, bit for bit, as the map's list does.
            const qint64 visible = std::min<qint64>(bar.index, 44), first = std::max<qint64>(0, visible - 19);
            const auto price = [](qint64 i) { return 100.0 + 0.7 * double(i) + double(i % 3) * 0.1; };
            const std::vector<std::pair<const char *, std::function<double(qint64)>>> columns{
                {"series", price},
                {"open", [&](qint64 i) { return price(i) - 0.3; }},
                {"high", [&](qint64 i) { return price(i) + 1.1; }},
                {"low", [&](qint64 i) { return price(i) - 1.3; }},
                {"close", price},
                {"hlc3", [&](qint64 i) { return (price(i) + 1.1 + (price(i) - 1.3) + price(i)) / 3; }},
                {"ohlc4",
                 [&](qint64 i) { return (price(i) - 0.3 + (price(i) + 1.1) + (price(i) - 1.3) + price(i)) / 4; }},
                {"volume", [](qint64 i) { return 10.0 + double(i); }},
            };
            for (const auto &[port, value] : columns) {
                SCOPED_TRACE(port);
                QCborArray expected;
                for (qint64 i = first; i <= visible; ++i)
                    expected.append(value(i));
                const BlueprintRuntimeTypedPorts::Series series = step.published.series(QString::fromLatin1(port));
                ASSERT_TRUE(series);
                EXPECT_TRUE(sameBits(BlueprintRuntimeValues::toCborArray(*series), expected));
                EXPECT_TRUE(sameBits(step.outputs.value(QLatin1String(port)), expected));
            }
        }
    }
}

// A port fed by two connections, or by a source outside the plan, keeps the
// handler (the inputs map's rule of the last delivering connection is
// its); a source that publishes a list or map at a port read as a plain
// value makes the step run the handler on that bar and the kernel again
// once it publishes a number.
TEST(BlueprintRuntimeNodeKernels, AStepFallsBackToItsHandlerWhereTheKernelCannotRead)
{
    NodeRunner runner;
    const QString type = QStringLiteral("logic.select_value");
    const BlueprintNodeSchemaPtr schema = BlueprintNodeCatalog::instance().schemaById(type);
    ASSERT_TRUE(schema);
    const BlueprintRuntimeNodeEvaluator::Dispatch dispatch = runner.harness.service.evaluator().resolve(type);
    const BlueprintNodeInstance node(QStringLiteral("n1"), type, {}, {}, {});
    const auto resolved = [&](const QList<BlueprintConnection> &incoming, const std::vector<qsizetype> &sourceSlots) {
        const auto prepared = (*dispatch.preparer)(node, *schema, incoming);
        return BlueprintRuntimeKernelStep::resolve(dispatch, prepared.get(), *schema, incoming, sourceSlots);
    };
    const QList<BlueprintConnection> single{connection("srcA", "x", "condition"), connection("srcA", "x", "trueValue"),
                                            connection("srcB", "x", "falseValue")};
    EXPECT_TRUE(resolved(single, {0, 0, 1}).kernel);
    EXPECT_FALSE(resolved(single, {0, -1, 1}).kernel);
    QList<BlueprintConnection> twice = single;
    twice.append(connection("srcB", "x", "trueValue"));
    EXPECT_FALSE(resolved(twice, {0, 0, 1, 1}).kernel);

    const BlueprintRuntimeKernelStep step = resolved(single, {0, 0, 1});
    ASSERT_EQ(step.sources.size(), 3u);
    // Each source's outputs are looked for once a bar.
    EXPECT_EQ(step.sourceSlots, (std::vector<qsizetype>{0, 1}));
    const QString port = QStringLiteral("x");
    const auto gathers = [&](const std::function<void(BlueprintRuntimeTypedPorts &)> &publish) {
        std::vector<BlueprintRuntimeTypedPorts> published(2);
        publish(published[0]);
        published[1].setNumber(port, 4.0);
        return kernelInputs(step, published).has_value();
    };
    EXPECT_TRUE(gathers([&](BlueprintRuntimeTypedPorts &typed) { typed.setBool(port, true); }));
    EXPECT_FALSE(gathers([&](BlueprintRuntimeTypedPorts &typed) {
        typed.setSeries(port, std::make_shared<QList<double>>(QList<double>{1.0, 2.0}));
    }));
    EXPECT_FALSE(gathers([&](BlueprintRuntimeTypedPorts &typed) { typed.setNumberUnderValue(port, 2.0); }));
    EXPECT_FALSE(gathers([&](BlueprintRuntimeTypedPorts &typed) { typed.setNewestInteger(port, 3); }));
    EXPECT_FALSE(gathers([](BlueprintRuntimeTypedPorts &) {}));
    EXPECT_TRUE(gathers([&](BlueprintRuntimeTypedPorts &typed) { typed.setNumber(port, -0.0); }));
}

// A formula's port read from one source whose publication changes from bar
// to bar with the same port texts (a series, a number, an integer list's
// newest element, a map's number, nothing): the kernel's kept places read
// what a search reads on every bar.
TEST(BlueprintRuntimeNodeKernels, AKernelSourceFollowsWhatItsSourcePublishes)
{
    const QString port = QStringLiteral("x");
    const QString other = QStringLiteral("y");
    BlueprintRuntimeKernelStep::Source source;
    source.slot = 0;
    source.read = BlueprintRuntimeKernelRead::newestNumber;
    source.port = port;
    enum class As { series, number, integer, underValue, none, otherFirst };
    const std::vector<std::pair<As, double>> bars{
        {As::series, 3.0},      {As::series, 4.0},  {As::number, 7.0},      {As::series, 5.0},
        {As::integer, 8.0},     {As::none, 0.0},    {As::series, 6.0},      {As::underValue, 9.0},
        {As::otherFirst, 10.0}, {As::series, 11.0}, {As::otherFirst, -0.0},
    };
    BlueprintRuntimeTypedPorts typed;
    for (size_t bar = 0; bar < bars.size(); ++bar) {
        SCOPED_TRACE(bar);
        const auto [as, value] = bars[bar];
        typed.clear();
        typed.dropSeries();
        switch (as) {
        case As::series:
            typed.setSeries(port, std::make_shared<QList<double>>(QList<double>{-1.0, value}));
            break;
        case As::number:
            typed.setNumber(port, value);
            break;
        case As::integer:
            typed.setNewestInteger(port, qint64(value));
            break;
        case As::underValue:
            typed.setNumberUnderValue(port, value);
            break;
        case As::none:
            typed.setNumber(other, 1.0);
            break;
        case As::otherFirst:
            typed.setSeries(other, std::make_shared<QList<double>>(QList<double>{2.0}));
            typed.setNumber(other, 1.0);
            typed.setNumber(port, value);
            break;
        }
        BlueprintRuntimeKernelInput input;
        const bool read = source.gather(typed, input);
        EXPECT_EQ(read, as != As::none);
        if (read) {
            EXPECT_TRUE(sameBits(input.number, value));
            EXPECT_FALSE(input.isBool);
        }
    }
}

// Series kept from the last evaluation and handed over again in one pass
// read exactly as the same ports published one by one: the same lists of
// the same owners, for the same ports as before (with another owner, or
// its own lists again), fewer or more of them, another order, an equal
// name of another text and an empty list.
TEST(BlueprintRuntimeTypedScalars, SeriesHandedOverAgainReadAsPublishedOneByOne)
{
    struct Owner {
        QList<double> a{1.0}, b{2.0}, c{3.0}, empty;
    };
    const auto first = std::make_shared<Owner>();
    const auto second = std::make_shared<Owner>();
    const QString a = QStringLiteral("a"), b = QStringLiteral("b"), c = QStringLiteral("c");
    // The same name as a distinct text.
    const QString otherA = QString::fromUtf16(u"a");
    struct Port {
        const QString *name;
        bool empty = false;
    };
    struct Case {
        const char *name;
        std::shared_ptr<Owner> owner;
        std::vector<Port> next;
    };
    const std::vector<Case> cases{
        {"the same lists again", first, {{&a}, {&b}, {&c}}},
        {"a new window", second, {{&a}, {&b}, {&c}}},
        {"fewer", second, {{&a}, {&b}}},
        {"more", second, {{&a}, {&b}, {&c}, {&c}}},
        {"the first one skipped", second, {{&b}, {&c}}},
        {"another order", second, {{&b}, {&a}, {&c}}},
        {"an equal name of another text", second, {{&otherA}, {&b}}},
        {"an empty list", second, {{&a}, {&b, true}, {&c}}},
        {"none", second, {}},
    };
    const auto listOf = [](Owner &owner, const Port &port) -> const QList<double> & {
        if (port.empty)
            return owner.empty;
        return *port.name == u"a" ? owner.a : *port.name == u"b" ? owner.b : owner.c;
    };
    for (const Case &c_ : cases) {
        SCOPED_TRACE(c_.name);
        BlueprintRuntimeTypedPorts oneByOne;
        BlueprintRuntimeTypedPorts inOnePass;
        for (BlueprintRuntimeTypedPorts *typed : {&oneByOne, &inOnePass}) {
            for (const QString *port : {&a, &b, &c})
                typed->addSeries(*port, first, listOf(*first, {port}));
            typed->clear();
        }
        for (const Port &port : c_.next)
            oneByOne.addSeries(*port.name, c_.owner, listOf(*c_.owner, port));
        size_t at = inOnePass.republishKeptSeries(c_.owner, c_.next.size(), [&](size_t i) {
            return std::pair{c_.next[i].name, &listOf(*c_.owner, c_.next[i])};
        });
        for (; at < c_.next.size(); ++at)
            inOnePass.addSeries(*c_.next[at].name, c_.owner, listOf(*c_.owner, c_.next[at]));
        EXPECT_EQ(inOnePass.isEmpty(), oneByOne.isEmpty());
        for (const QString *port : {&a, &b, &c}) {
            SCOPED_TRACE(port->toStdString());
            const BlueprintRuntimeTypedPorts::Series expected = oneByOne.series(*port);
            const BlueprintRuntimeTypedPorts::Series series = inOnePass.series(*port);
            EXPECT_EQ(series.get(), expected.get());
            EXPECT_FALSE(series.owner_before(expected) || expected.owner_before(series));
        }
    }
}
