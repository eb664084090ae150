#include "strategy/runtime/blueprint_runtime_expression_series.h"

#include "tests/strategy/runtime_test_support.h"

#include "strategy/model/blueprint_json.h"
#include "strategy/runtime/blueprint_runtime_node_evaluator.h"
#include "strategy/runtime/blueprint_runtime_same_bits.h"

#include <QCborArray>

#include <cmath>

namespace Expressions = BlueprintRuntimeExpressions;

namespace {

BlueprintNodeInstance expressionNode(const QString &formula, QCborMap params = {},
                                     const QString &schemaId = QStringLiteral("math.expression"))
{
    params.insert(QStringLiteral("expression"), formula);
    return BlueprintNodeInstance(QStringLiteral("n1"), schemaId, {}, {}, params);
}

QCborArray numbers(int count, double start = 1.0)
{
    QCborArray values;
    for (int i = 0; i < count; ++i)
        values.append(start + i);
    return values;
}

// The outputs of one tick as the connections of a node reach them, read by
// connection (the map form only for the formulas that go by the map).
class ConnectionView final : public BlueprintRuntimeInputView {
public:
    ConnectionView(const QList<BlueprintConnection> &incoming, const BlueprintRuntimeNodeOutputs &outputs,
                   QCborMap inputs)
        : m_incoming(incoming), m_outputs(outputs), m_inputs(std::move(inputs))
    {
    }
    QCborValue value(QLatin1StringView port) const override { return m_inputs.value(port); }
    bool connected(QLatin1StringView port) const override
    {
        return BlueprintRuntimeNodeEvaluator::isConnected(m_inputs, port);
    }
    std::optional<QCborValue> delivered(qsizetype connection) const override
    {
        return deliveredBy(m_incoming.at(connection), m_outputs);
    }
    QCborMap map() const override { return m_inputs; }

private:
    const QList<BlueprintConnection> &m_incoming;
    const BlueprintRuntimeNodeOutputs &m_outputs;
    QCborMap m_inputs;
};

// One evaluation of the node reading its inputs through the view.
BlueprintRuntimeNodeCall callByView(NodeRunner &runner, const BlueprintNodeInstance &node,
                                    const BlueprintNodeSchema &schema, const BlueprintRuntimeInputView &view)
{
    static const QCborMap noInputs;
    return {runner.harness.service.extensions(),
            false,
            runner.gateway,
            noInputs,
            runner.snapshot,
            node,
            0,
            runner.mode,
            runner.state,
            schema,
            nullptr,
            nullptr,
            &view};
}

} // namespace

TEST(BlueprintRuntimeExpressionSeries, SeriesAreEvaluatedBarByBarAlignedAtTheEnd)
{
    const auto doubled = Expressions::evaluateBlueprintExpressionNumericSeries({{QStringLiteral("a"),
                                                                                 QCborArray{1, 2, 3}}},
                                                                               expressionNode(QStringLiteral("a * 2")));
    ASSERT_TRUE(doubled);
    EXPECT_EQ(doubled->value(QStringLiteral("value")).toDouble(), 6.0);
    EXPECT_EQ(doubled->value(QStringLiteral("series")).toArray(), (QCborArray{2.0, 4.0, 6.0}));

    const auto paired =
        Expressions::evaluateBlueprintExpressionNumericSeries({{QStringLiteral("a"), numbers(500)},
                                                               {QStringLiteral("b"),
                                                                QCborMap{{QStringLiteral("close"), numbers(3, 0)}}}},
                                                              expressionNode(QStringLiteral("a - b")));
    ASSERT_TRUE(paired);
    EXPECT_EQ(paired->value(QStringLiteral("series")).toArray(), (QCborArray{498.0, 498.0, 498.0}));

    const auto capped = Expressions::evaluateBlueprintExpressionNumericSeries({{QStringLiteral("a"), numbers(7000)}},
                                                                              expressionNode(QStringLiteral("a")));
    ASSERT_TRUE(capped);
    EXPECT_EQ(capped->value(QStringLiteral("series")).toArray().size(), 6000);
    EXPECT_EQ(capped->value(QStringLiteral("value")).toDouble(), 7000.0);

    struct NoSeries {
        const char *name;
        QCborMap inputs;
        const char *formula;
    };
    const NoSeries none[] = {
        {"one value", {{QStringLiteral("a"), QCborArray{5}}}, "a * 2"},
        {"scalars only", {{QStringLiteral("a"), 5}}, "a * 2"},
        {"one finite bar left", {{QStringLiteral("a"), QCborArray{1e308, 1}}}, "a * 10"},
        {"error", {{QStringLiteral("a"), QCborArray{1, 2}}}, "a + missing"},
        {"unreadable elements", {{QStringLiteral("a"), QCborArray{QStringLiteral("x"), QStringLiteral("nan")}}}, "a"},
    };
    for (const NoSeries &c : none) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(
            Expressions::evaluateBlueprintExpressionNumericSeries(c.inputs, expressionNode(QLatin1String(c.formula))));
    }
    EXPECT_EQ(Expressions::extractExpressionNumericSeries(QCborMap{
                  {QStringLiteral("ohlcv"), QCborMap{{QStringLiteral("close"), QCborArray{QStringLiteral("2"), 3}}}}}),
              (QList<double>{2.0, 3.0}));
}

TEST(BlueprintRuntimeExpressionSeries, AliasesNameInputsUnlessReserved)
{
    useEnglishTexts();
    const QCborMap inputs{{QStringLiteral("a"), 4}, {QStringLiteral("b"), 3}};
    const QCborMap aliases{{QStringLiteral("aliasA"), QStringLiteral(" Price ")},
                           {QStringLiteral("aliasB"), QStringLiteral("AND")}};
    EXPECT_EQ(Expressions::evaluateBlueprintExpression(inputs, expressionNode(QStringLiteral("PRICE + a"), aliases))
                  .value.toDouble(),
              8.0);
    const QCborMap variables = Expressions::buildExpressionVariables(inputs, expressionNode(QString(), aliases));
    EXPECT_FALSE(variables.contains(QStringLiteral("AND")));
    EXPECT_EQ(variables.value(QStringLiteral("Price")).toInteger(), 4);
    EXPECT_FALSE(Expressions::buildExpressionVariables(inputs, expressionNode(QString(), {{QStringLiteral("aliasA"),
                                                                                           QStringLiteral("e")}}))
                     .contains(QStringLiteral("e")));
    // Keys beyond the first eight only exist on the dynamic nodes with that many variables.
    const QCborMap late{{QStringLiteral("i"), 9}};
    EXPECT_FALSE(
        Expressions::buildExpressionVariables(late, expressionNode(QString(),
                                                                   {{QStringLiteral("aliasI"), QStringLiteral("nine")}},
                                                                   QStringLiteral("logic.ternary")))
            .contains(QStringLiteral("nine")));

    const BlueprintExpressionResult empty = Expressions::evaluateBlueprintExpression({}, expressionNode(QString()));
    EXPECT_EQ(empty.error.value_or(QString()), QStringLiteral("Expression is empty"));
    const BlueprintExpressionResult unknown = Expressions::evaluateBlueprintExpression({}, expressionNode(
                                                                                               QStringLiteral("zz")));
    EXPECT_EQ(unknown.error.value_or(QString()), QStringLiteral("Unknown variable: zz"));
    for (const char *word : {"TRUE", " pi ", "Not"})
        EXPECT_TRUE(Expressions::isReservedExpressionIdentifier(QLatin1String(word)));
    EXPECT_FALSE(Expressions::isReservedExpressionIdentifier(QStringLiteral("price")));
}

// A node's prepared formula gives what its inputs map gives: aliases (a later
// pair winning where its key is a port, one shadowing a port), ports by name
// and by case, pi and e,
// unknown names failing where they are reached, and the names and texts it
// leaves to the map (ambiguous case, keys beside the ports, no parse).
TEST(BlueprintRuntimeExpressionSeries, PreparedFormulasGiveWhatTheInputsMapGives)
{
    useEnglishTexts();
    const QCborMap aliases{{QStringLiteral("aliasA"), QStringLiteral("Fast")},
                           {QStringLiteral("aliasB"), QStringLiteral("a")},
                           {QStringLiteral("aliasC"), QStringLiteral("SLOW")},
                           {QStringLiteral("aliasD"), QStringLiteral("Slow")},
                           {QStringLiteral("aliasE"), QStringLiteral("Fast")},
                           {QStringLiteral("aliasF"), QStringLiteral("__connectedPorts")}};
    const BlueprintRuntimeNodeOutputs outputs{
        {QStringLiteral("src"), QCborMap{{QStringLiteral("x"), 3.5},
                                         {QStringLiteral("y"), true},
                                         {QStringLiteral("t"), QStringLiteral(" 2.5 ")},
                                         {QStringLiteral("list"), QCborArray{1.0, 4.0}}}}};
    const auto connection = [](const char *fromPort, const char *toPort) {
        return BlueprintConnection(QLatin1String(toPort), QStringLiteral("src"), QLatin1String(fromPort),
                                   QStringLiteral("n1"), QLatin1String(toPort), BlueprintFlowKind::data);
    };
    const QList<BlueprintConnection> incoming{connection("x", "a"), connection("t", "b"), connection("missing", "b"),
                                              connection("list", "c"), connection("y", "d")};
    // Whether the formula binds ahead with the aliases: the rest goes by the map.
    const std::pair<const char *, bool> formulas[] = {
        {"a + b * c", true},    {"A - B", true},
        {"fast", true},         {"FAST + b", true},
        {"d ? a : zz", true},   {"zz + yy", true},
        {"PI * e + h", true},   {"a % 2 == 1.5", true},
        {"-d / 0 || !a", true}, {"a > 1 and not d", true},
        {"slow", false},        {"__CONNECTEDPORTS", false},
        {"EVENTIN", false},     {"a +", false},
        {"   ", false},         {"(a", false},
    };
    for (const char *schemaId : {"math.expression", "bool.expression", "logic.bool_expr", "logic.ternary"}) {
        for (const QCborMap &params : {QCborMap(), aliases}) {
            for (const auto &[formula, bindsAhead] : formulas) {
                SCOPED_TRACE(std::string(schemaId) + " " + formula + (params.isEmpty() ? "" : " with aliases"));
                const BlueprintNodeInstance node = expressionNode(QLatin1String(formula), params,
                                                                  QLatin1String(schemaId));
                const BlueprintNodeSchemaPtr schema = BlueprintNodeCatalog::instance().schemaForNode(node);
                ASSERT_TRUE(schema);
                const QCborMap inputs = BlueprintRuntimeNodeEvaluator::collectNodeInputs(incoming, outputs, *schema);
                const BlueprintExpressionResult expected = Expressions::evaluateBlueprintExpression(inputs, node);
                const Expressions::NodeExpression prepared(node, *schema, incoming);
                if (!params.isEmpty())
                    EXPECT_EQ(prepared.bindsAhead(), bindsAhead);
                NodeRunner runner;
                const BlueprintRuntimeNodeCall call{runner.harness.service.extensions(),
                                                    false,
                                                    runner.gateway,
                                                    inputs,
                                                    runner.snapshot,
                                                    node,
                                                    0,
                                                    runner.mode,
                                                    runner.state,
                                                    *schema};
                const BlueprintExpressionResult result = prepared.evaluate(call);
                EXPECT_EQ(result.value, expected.value);
                EXPECT_EQ(result.error, expected.error);
                // Read through a view, by connection: "b" takes the earlier
                // connection, as the later one's source lacks its port.
                const ConnectionView view(incoming, outputs, inputs);
                const BlueprintRuntimeNodeCall viewCall = callByView(runner, node, *schema, view);
                const BlueprintExpressionResult byView = prepared.evaluate(viewCall);
                EXPECT_EQ(byView.value, expected.value);
                EXPECT_EQ(byView.error, expected.error);
                // A plain result is the value, never a failure.
                for (const BlueprintRuntimeNodeCall *scalarCall : {&call, &viewCall}) {
                    if (const std::optional<BlueprintExpressionScalar> plain = prepared.evaluateScalar(*scalarCall)) {
                        EXPECT_FALSE(expected.error && !expected.error->isEmpty());
                        EXPECT_EQ(plain->toCbor(), expected.value);
                    }
                }
            }
        }
    }
}

// A formula that is one name hands its port's value over as the map's
// evaluation gives it, whole or taken as a scalar, over every kind of value.
TEST(BlueprintRuntimeExpressionSeries, ALoneNameGivesWhatTheInputsMapGives)
{
    useEnglishTexts();
    const QCborValue values[] = {2.5,
                                 -0.0,
                                 std::nan(""),
                                 qint64(7),
                                 true,
                                 false,
                                 QCborValue(QCborValue::Null),
                                 QStringLiteral(" 2.5 "),
                                 QCborArray{1, 4.5},
                                 QCborArray{},
                                 QCborMap{{QStringLiteral("value"), 3}}};
    const QList<BlueprintConnection> incoming{BlueprintConnection(QStringLiteral("c1"), QStringLiteral("src"),
                                                                  QStringLiteral("x"), QStringLiteral("n1"),
                                                                  QStringLiteral("a"), BlueprintFlowKind::data)};
    const auto same = [](const BlueprintExpressionResult &left, const BlueprintExpressionResult &right) {
        return BlueprintRuntimeValues::sameBits(left.value, right.value) && left.error == right.error;
    };
    for (const char *schemaId : {"math.expression", "bool.expression", "logic.ternary"}) {
        for (const char *formula : {"a", "A", "fast"}) {
            const BlueprintNodeInstance node = expressionNode(QLatin1String(formula),
                                                              {{QStringLiteral("aliasA"), QStringLiteral("fast")}},
                                                              QLatin1String(schemaId));
            const BlueprintNodeSchemaPtr schema = BlueprintNodeCatalog::instance().schemaForNode(node);
            ASSERT_TRUE(schema);
            const Expressions::NodeExpression prepared(node, *schema, incoming);
            ASSERT_TRUE(prepared.bindsAhead());
            // The last case: the source lacks the port, so its type default stands.
            std::vector<BlueprintRuntimeNodeOutputs> cases;
            for (const QCborValue &value : values)
                cases.push_back({{QStringLiteral("src"), QCborMap{{QStringLiteral("x"), value}}}});
            cases.push_back({{QStringLiteral("src"), QCborMap{{QStringLiteral("y"), 1.0}}}});
            for (const BlueprintRuntimeNodeOutputs &outputs : cases) {
                SCOPED_TRACE(std::string(schemaId) + " " + formula + " "
                             + BlueprintJson::encode(outputs.value(QStringLiteral("src"))).constData());
                const QCborMap inputs = BlueprintRuntimeNodeEvaluator::collectNodeInputs(incoming, outputs, *schema);
                const BlueprintExpressionResult expected = Expressions::evaluateBlueprintExpression(inputs, node);
                const ConnectionView view(incoming, outputs, inputs);
                NodeRunner runner;
                const BlueprintRuntimeNodeCall call = callByView(runner, node, *schema, view);
                EXPECT_TRUE(same(prepared.evaluate(call), expected));
                const BlueprintExpressionResult scalar = prepared.evaluate(call, true);
                EXPECT_TRUE(BlueprintRuntimeValues::sameBits(BlueprintExpressionEvaluator::toDouble(scalar.value),
                                                             BlueprintExpressionEvaluator::toDouble(expected.value)));
                EXPECT_EQ(BlueprintExpressionEvaluator::toBool(scalar.value),
                          BlueprintExpressionEvaluator::toBool(expected.value));
                EXPECT_EQ(scalar.error, expected.error);
            }
        }
    }
}

namespace {

// ConnectionView's outputs with each source's typed ports beside them, as a plan's sources publish them.
class PublishingView final : public BlueprintRuntimeInputView {
public:
    PublishingView(const QList<BlueprintConnection> &incoming, const BlueprintRuntimeNodeOutputs &outputs,
                   const QHash<QString, BlueprintRuntimeTypedPorts> &typed, QCborMap inputs)
        : m_incoming(incoming), m_outputs(outputs), m_typed(typed), m_inputs(std::move(inputs))
    {
    }
    QCborValue value(QLatin1StringView port) const override { return m_inputs.value(port); }
    bool connected(QLatin1StringView port) const override
    {
        return BlueprintRuntimeNodeEvaluator::isConnected(m_inputs, port);
    }
    std::optional<QCborValue> delivered(qsizetype connection) const override
    {
        return deliveredBy(m_incoming.at(connection), m_outputs);
    }
    const BlueprintRuntimeTypedPorts *published(qsizetype connection) const override
    {
        const auto found = m_typed.constFind(m_incoming.at(connection).fromNodeId());
        return found == m_typed.cend() ? nullptr : &*found;
    }
    QCborMap map() const override { return m_inputs; }

private:
    const QList<BlueprintConnection> &m_incoming;
    const BlueprintRuntimeNodeOutputs &m_outputs;
    const QHash<QString, BlueprintRuntimeTypedPorts> &m_typed;
    QCborMap m_inputs;
};

} // namespace

// One prepared node evaluated bar after bar over doubles, its sources
// publishing numbers, booleans, series, newest integers and numbers under
// "value" in changing orders and kinds (or nothing, or a text): each bar gives
// the scalar the inputs map's evaluation gives, where the plain path gives one.
TEST(BlueprintRuntimeExpressionSeries, FormulasOverDoublesFollowTheirSourcesBarByBar)
{
    useEnglishTexts();
    const auto connection = [](const char *fromNode, const char *fromPort, const char *toPort) {
        return BlueprintConnection(QLatin1String(toPort), QLatin1String(fromNode), QLatin1String(fromPort),
                                   QStringLiteral("n1"), QLatin1String(toPort), BlueprintFlowKind::data);
    };
    const QList<BlueprintConnection> incoming{connection("s1", "x", "a"), connection("s2", "list", "b"),
                                              connection("s2", "v", "c"), connection("s2", "t", "d"),
                                              connection("s1", "y", "e")};
    const QString x = QStringLiteral("x"), y = QStringLiteral("y"), list = QStringLiteral("list"),
                  v = QStringLiteral("v"), t = QStringLiteral("t");
    struct Bar {
        QCborValue x;
        bool y;
        double newest;
        double underValue;
        qint64 time;
        // 0: s1 publishes x then y; 1: y then x; 2: nothing; 3: x as a boolean.
        int s1Publishes;
        bool plain;
    };
    const Bar bars[] = {
        {2.5, true, 3.0, 1.0, 10, 0, true},
        {0.5, false, 1.0, 2.0, 7, 1, true},
        {std::nan(""), true, -0.0, 0.0, -3, 0, true},
        {4.0, true, 5.0, 4.5, 9007199254740993, 2, true},
        {QStringLiteral(" 2.5 "), false, 2.0, 1.0, 4, 2, false},
        {true, false, 2.0, 1.0, 1, 3, true},
        {1.5, true, 8.0, 1.0, 2, 1, true},
    };
    for (const char *schemaId : {"math.expression", "bool.expression"}) {
        // Whether it reaches "a" with "e" false.
        const std::pair<const char *, bool> formulas[] = {{"a and b > c and d - a >= 2 or e == b", true},
                                                          {"a + b * c - d", true},
                                                          {"d", false},
                                                          {"b > c ? a : d", true},
                                                          {"e or a / c > b", true}};
        for (const auto &[formula, readsA] : formulas) {
            SCOPED_TRACE(std::string(schemaId) + " " + formula);
            const BlueprintNodeInstance node = expressionNode(QLatin1String(formula), {}, QLatin1String(schemaId));
            const BlueprintNodeSchemaPtr schema = BlueprintNodeCatalog::instance().schemaForNode(node);
            ASSERT_TRUE(schema);
            const Expressions::NodeExpression prepared(node, *schema, incoming);
            ASSERT_TRUE(prepared.bindsAhead());
            QHash<QString, BlueprintRuntimeTypedPorts> typed;
            NodeRunner runner;
            for (size_t at = 0; at < std::size(bars); ++at) {
                const Bar &bar = bars[at];
                SCOPED_TRACE(at);
                const QCborArray times{qint64(0), bar.time};
                const BlueprintRuntimeNodeOutputs outputs{{QStringLiteral("s1"), QCborMap{{x, bar.x}, {y, bar.y}}},
                                                          {QStringLiteral("s2"),
                                                           QCborMap{{list, QCborArray{9.0, bar.newest}},
                                                                    {v, QCborMap{{QStringLiteral("value"),
                                                                                  bar.underValue}}},
                                                                    {t, times}}}};
                BlueprintRuntimeTypedPorts &first = typed[QStringLiteral("s1")];
                first.clear();
                if (bar.s1Publishes == 0) {
                    first.setNumber(x, bar.x.toDouble());
                    first.setBool(y, bar.y);
                } else if (bar.s1Publishes == 1) {
                    first.setBool(y, bar.y);
                    first.setNumber(x, bar.x.toDouble());
                } else if (bar.s1Publishes == 3) {
                    first.setBool(x, bar.x.toBool());
                    first.setBool(y, bar.y);
                }
                BlueprintRuntimeTypedPorts &second = typed[QStringLiteral("s2")];
                second.clear();
                second.setSeries(list, std::make_shared<const QList<double>>(QList<double>{9.0, bar.newest}));
                second.setNumberUnderValue(v, bar.underValue);
                second.setNewestInteger(t, bar.time);
                const QCborMap inputs = BlueprintRuntimeNodeEvaluator::collectNodeInputs(incoming, outputs, *schema);
                const BlueprintExpressionResult expected = Expressions::evaluateBlueprintExpression(inputs, node);
                const PublishingView view(incoming, outputs, typed, inputs);
                const BlueprintRuntimeNodeCall call = callByView(runner, node, *schema, view);
                const std::optional<double> number = prepared.evaluateNumber(call);
                EXPECT_EQ(number.has_value(), prepared.evaluateScalar(call, true).has_value());
                EXPECT_EQ(number.has_value(), bar.plain || !readsA);
                if (!number)
                    continue;
                EXPECT_FALSE(expected.error && !expected.error->isEmpty());
                EXPECT_TRUE(
                    BlueprintRuntimeValues::sameBits(*number, BlueprintExpressionEvaluator::toDouble(expected.value)));
                EXPECT_EQ(*number != 0.0, BlueprintExpressionEvaluator::toBool(expected.value));
            }
        }
    }
}

// A port read as its source's series is looked for again where it was found
// last: bar after bar the source publishes its series in changing orders,
// with fresh texts of the port names, as a number instead, or not at all, and
// each bar gives what the inputs map's evaluation gives.
TEST(BlueprintRuntimeExpressionSeries, SeriesReadsFollowTheirPlaceBarByBar)
{
    useEnglishTexts();
    const QList<BlueprintConnection> incoming{BlueprintConnection(QStringLiteral("c1"), QStringLiteral("s1"),
                                                                  QStringLiteral("close"), QStringLiteral("n1"),
                                                                  QStringLiteral("a"), BlueprintFlowKind::data),
                                              BlueprintConnection(QStringLiteral("c2"), QStringLiteral("s1"),
                                                                  QStringLiteral("open"), QStringLiteral("n1"),
                                                                  QStringLiteral("b"), BlueprintFlowKind::data)};
    enum class Publishes { closeThenOpen, openThenClose, closeAsNumber, nothing, onlyOpen };
    struct Bar {
        double close;
        double open;
        Publishes publishes;
        // Whether the port names are texts of their own this bar.
        bool freshNames;
    };
    const Bar bars[] = {
        {3.0, 1.0, Publishes::closeThenOpen, false}, {4.0, 2.0, Publishes::closeThenOpen, false},
        {5.0, 7.0, Publishes::openThenClose, false}, {6.0, 8.0, Publishes::openThenClose, true},
        {2.0, 9.0, Publishes::closeThenOpen, true},  {1.5, 0.5, Publishes::closeAsNumber, false},
        {8.0, 3.0, Publishes::closeThenOpen, false}, {9.0, 4.0, Publishes::nothing, false},
        {7.0, 6.0, Publishes::onlyOpen, false},      {2.5, 1.0, Publishes::closeThenOpen, true},
    };
    for (const char *formula : {"a", "a - b", "b > a or a > 4"}) {
        SCOPED_TRACE(formula);
        const BlueprintNodeInstance node = expressionNode(QLatin1String(formula), {},
                                                          QStringLiteral("math.expression"));
        const BlueprintNodeSchemaPtr schema = BlueprintNodeCatalog::instance().schemaForNode(node);
        ASSERT_TRUE(schema);
        const Expressions::NodeExpression prepared(node, *schema, incoming);
        ASSERT_TRUE(prepared.bindsAhead());
        QHash<QString, BlueprintRuntimeTypedPorts> typed;
        QString close = QStringLiteral("close");
        QString open = QStringLiteral("open");
        NodeRunner runner;
        for (size_t at = 0; at < std::size(bars); ++at) {
            const Bar &bar = bars[at];
            SCOPED_TRACE(at);
            if (bar.freshNames) {
                close = QString::fromLatin1("close");
                open = QString::fromLatin1("open");
            }
            const QCborArray closes{0.5, bar.close};
            const QCborArray opens{0.25, bar.open};
            const QCborValue closeValue = bar.publishes == Publishes::closeAsNumber ? QCborValue(bar.close)
                                                                                    : QCborValue(closes);
            const BlueprintRuntimeNodeOutputs outputs{
                {QStringLiteral("s1"), QCborMap{{close, closeValue}, {open, opens}}}};
            BlueprintRuntimeTypedPorts &ports = typed[QStringLiteral("s1")];
            ports.clear();
            ports.dropSeries();
            const auto series = [](const QCborArray &list) {
                QList<double> values;
                for (const QCborValue &value : list)
                    values.append(value.toDouble());
                return std::make_shared<const QList<double>>(values);
            };
            switch (bar.publishes) {
            case Publishes::closeThenOpen:
                ports.setSeries(close, series(closes));
                ports.setSeries(open, series(opens));
                break;
            case Publishes::openThenClose:
                ports.setSeries(open, series(opens));
                ports.setSeries(close, series(closes));
                break;
            case Publishes::closeAsNumber:
                ports.setNumber(close, bar.close);
                ports.setSeries(open, series(opens));
                break;
            case Publishes::onlyOpen:
                ports.setSeries(open, series(opens));
                break;
            case Publishes::nothing:
                break;
            }
            const QCborMap inputs = BlueprintRuntimeNodeEvaluator::collectNodeInputs(incoming, outputs, *schema);
            const BlueprintExpressionResult expected = Expressions::evaluateBlueprintExpression(inputs, node);
            ASSERT_FALSE(expected.error && !expected.error->isEmpty());
            const PublishingView view(incoming, outputs, typed, inputs);
            const BlueprintRuntimeNodeCall call = callByView(runner, node, *schema, view);
            const std::optional<double> number = prepared.evaluateNumber(call);
            ASSERT_TRUE(number.has_value());
            EXPECT_TRUE(
                BlueprintRuntimeValues::sameBits(*number, BlueprintExpressionEvaluator::toDouble(expected.value)))
                << *number << " " << BlueprintExpressionEvaluator::toDouble(expected.value);
        }
    }
}

// The same for a port two connections feed: the later one gives the value
// while its source has outputs, the earlier one otherwise, each read where it
// was found last.
TEST(BlueprintRuntimeExpressionSeries, SeriesReadsOfTwoConnectionsFollowTheirPlaceBarByBar)
{
    useEnglishTexts();
    const auto connection = [](const char *id, const char *fromNode, const char *fromPort) {
        return BlueprintConnection(QLatin1String(id), QLatin1String(fromNode), QLatin1String(fromPort),
                                   QStringLiteral("n1"), QStringLiteral("a"), BlueprintFlowKind::data);
    };
    const QList<BlueprintConnection> incoming{connection("c1", "s1", "close"), connection("c2", "s2", "close")};
    struct Bar {
        double first;
        // 0: s2 has no outputs; 1: s2 publishes close then open; 2: open then close; 3: close as a number.
        int second;
        double secondClose;
    };
    const Bar bars[] = {{1.0, 1, 5.0}, {2.0, 1, 6.0}, {3.0, 2, 7.0}, {4.0, 0, 0.0},
                        {5.0, 3, 8.0}, {6.0, 1, 9.0}, {7.0, 0, 0.0}, {8.0, 2, 4.0}};
    const BlueprintNodeInstance node = expressionNode(QStringLiteral("a * 2"), {}, QStringLiteral("math.expression"));
    const BlueprintNodeSchemaPtr schema = BlueprintNodeCatalog::instance().schemaForNode(node);
    ASSERT_TRUE(schema);
    const Expressions::NodeExpression prepared(node, *schema, incoming);
    ASSERT_TRUE(prepared.bindsAhead());
    const QString close = QStringLiteral("close");
    const QString open = QStringLiteral("open");
    const auto series = [](double last) { return std::make_shared<const QList<double>>(QList<double>{0.5, last}); };
    QHash<QString, BlueprintRuntimeTypedPorts> typed;
    NodeRunner runner;
    for (size_t at = 0; at < std::size(bars); ++at) {
        const Bar &bar = bars[at];
        SCOPED_TRACE(at);
        BlueprintRuntimeNodeOutputs outputs{{QStringLiteral("s1"), QCborMap{{close, QCborArray{0.5, bar.first}}}}};
        BlueprintRuntimeTypedPorts &first = typed[QStringLiteral("s1")];
        first.clear();
        first.dropSeries();
        first.setSeries(close, series(bar.first));
        typed.remove(QStringLiteral("s2"));
        if (bar.second != 0) {
            BlueprintRuntimeTypedPorts &second = typed[QStringLiteral("s2")];
            const QCborValue closeValue = bar.second == 3 ? QCborValue(bar.secondClose)
                                                          : QCborValue(QCborArray{0.5, bar.secondClose});
            outputs.insert(QStringLiteral("s2"), QCborMap{{open, QCborArray{0.5, 1.0}}, {close, closeValue}});
            if (bar.second == 1) {
                second.setSeries(close, series(bar.secondClose));
                second.setSeries(open, series(1.0));
            } else if (bar.second == 2) {
                second.setSeries(open, series(1.0));
                second.setSeries(close, series(bar.secondClose));
            } else {
                second.setSeries(open, series(1.0));
                second.setNumber(close, bar.secondClose);
            }
        }
        const QCborMap inputs = BlueprintRuntimeNodeEvaluator::collectNodeInputs(incoming, outputs, *schema);
        const BlueprintExpressionResult expected = Expressions::evaluateBlueprintExpression(inputs, node);
        ASSERT_FALSE(expected.error && !expected.error->isEmpty());
        const PublishingView view(incoming, outputs, typed, inputs);
        const BlueprintRuntimeNodeCall call = callByView(runner, node, *schema, view);
        const std::optional<double> number = prepared.evaluateNumber(call);
        ASSERT_TRUE(number.has_value());
        EXPECT_TRUE(BlueprintRuntimeValues::sameBits(*number, BlueprintExpressionEvaluator::toDouble(expected.value)))
            << *number << " " << BlueprintExpressionEvaluator::toDouble(expected.value);
        EXPECT_EQ(*number, 2.0 * (bar.second != 0 ? bar.secondClose : bar.first));
    }
}

// The mode text a formula held as "backtest" tells that mode without a
// comparison; a text changed in place since, or another one, is compared anew.
TEST(BlueprintRuntimeExpressionSeries, TheHeldBacktestModeFollowsTheModeText)
{
    const BlueprintNodeInstance node = expressionNode(QStringLiteral("a"), {}, QStringLiteral("tool.number_expr"));
    const BlueprintNodeSchemaPtr schema = BlueprintNodeCatalog::instance().schemaForNode(node);
    ASSERT_TRUE(schema);
    const Expressions::NodeExpression prepared(node, *schema, {});
    QString mode = QString::fromLatin1("backtest");
    EXPECT_TRUE(prepared.isBacktestMode(mode));
    EXPECT_TRUE(prepared.isBacktestMode(mode));
    mode[0] = u'x';
    EXPECT_FALSE(prepared.isBacktestMode(mode));
    EXPECT_FALSE(prepared.isBacktestMode(QStringLiteral("paper")));
    mode = QString::fromLatin1("backtest");
    EXPECT_TRUE(prepared.isBacktestMode(mode));
    mode.resize(4);
    EXPECT_FALSE(prepared.isBacktestMode(mode));
    EXPECT_FALSE(prepared.isBacktestMode(QString()));
    EXPECT_TRUE(prepared.isBacktestMode(QStringLiteral("backtest")));
}
