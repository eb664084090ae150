#include "tests/strategy/runtime_test_support.h"

#include "strategy/model/blueprint_json.h"
#include "strategy/runtime/blueprint_runtime_same_bits.h"

#include <QCborArray>

#include <cmath>

namespace {

// A change made to the state between bars, named for the failure message.
struct StateChange {
    const char *name;
    void (*change)(BlueprintRuntimeState &);
};

bool resultOf(const QCborMap &outputs)
{
    return outputs.value(QStringLiteral("result")).toBool();
}

QCborMap ab(const QCborValue &a, const QCborValue &b)
{
    return {{QStringLiteral("a"), a}, {QStringLiteral("b"), b}};
}

TEST(BlueprintRuntimeLogicNodes, CompareAndBooleans)
{
    NodeRunner runner;
    struct Case {
        const char *op;
        double left;
        double right;
        bool expected;
    };
    const Case cases[] = {{">", 2, 1, true},  {"!=", 2, 1, true},  {"!=", 1, 2, false},           {"<", 1, 2, true},
                          {">=", 2, 2, true}, {"<=", 3, 2, false}, {"==", 0.1 + 0.2, 0.3, false}, {"==", 2, 2, true}};
    for (const Case &c : cases) {
        const QCborMap inputs{{QStringLiteral("left"), c.left}, {QStringLiteral("right"), c.right}};
        EXPECT_EQ(resultOf(runner.run(QStringLiteral("logic.compare"), inputs,
                                      {{QStringLiteral("operator"), QLatin1String(c.op)}})),
                  c.expected)
            << c.op << " " << c.left << " " << c.right;
    }
    // Usable inline text wins over the port; numbers and blanks do not.
    const QCborMap inputs{{QStringLiteral("left"), 12.5}, {QStringLiteral("right"), 13}};
    const auto withConst = [&](const QCborValue &constant) {
        return resultOf(
            runner.run(QStringLiteral("logic.compare"), inputs, {{QStringLiteral("rightConst"), constant}}));
    };
    EXPECT_TRUE(withConst(QStringLiteral(" 12 ")));
    EXPECT_FALSE(withConst(10));
    EXPECT_FALSE(withConst(QStringLiteral("  ")));
    EXPECT_TRUE(resultOf(runner.run(QStringLiteral("logic.boolean_and"), ab(true, QStringLiteral("1")))));
    EXPECT_FALSE(resultOf(runner.run(QStringLiteral("logic.boolean_or"), ab(false, 0))));
    EXPECT_TRUE(resultOf(runner.run(QStringLiteral("logic.boolean_not"), {{QStringLiteral("value"), false}})));
    EXPECT_EQ(runner
                  .run(QStringLiteral("logic.select_value"), {{QStringLiteral("condition"), true},
                                                              {QStringLiteral("trueValue"), QStringLiteral("x")},
                                                              {QStringLiteral("falseValue"), 2}})
                  .value(QStringLiteral("result")),
              QCborValue(QStringLiteral("x")));
}

TEST(BlueprintRuntimeLogicNodes, CrossesNeedThePreviousTick)
{
    struct Step {
        double a;
        double b;
        bool over;
    };
    const QList<QList<Step>> sequences{
        {{1, 2, false}, {3, 2, true}, {4, 2, false}},
        {{2, 2, false}, {3, 2, true}},
    };
    for (const QList<Step> &steps : sequences) {
        NodeRunner runner;
        for (const Step &step : steps)
            EXPECT_EQ(resultOf(runner.run(QStringLiteral("logic.cross_over"), ab(step.a, step.b))), step.over);
    }
    NodeRunner under;
    EXPECT_FALSE(resultOf(under.run(QStringLiteral("signal.cross_under"), ab(3, 2))));
    EXPECT_TRUE(resultOf(under.run(QStringLiteral("signal.cross_under"), ab(1, 2))));
    EXPECT_EQ(under.state.value(QStringLiteral("prevA.n1")), QCborValue(1.0));
}

// A cross's inline constant, when it holds usable text, stands for b; a node
// of a plan reads it from its own params, as one evaluated alone does.
TEST(BlueprintRuntimeLogicNodes, CrossesTakeTheirInlineConstant)
{
    struct Case {
        const char *name;
        QCborValue constValue;
        double b;
        double heldB;
    };
    const Case cases[] = {
        {"text constant", QStringLiteral("2"), 100, 2},     {"another text constant", QStringLiteral(" 4 "), -100, 4},
        {"blank text takes b", QStringLiteral("  "), 3, 3}, {"a number takes b", 50, 5, 5},
        {"no constant takes b", QCborValue(), 7, 7},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QCborMap params;
        if (!c.constValue.isUndefined())
            params.insert(QStringLiteral("constValue"), c.constValue);
        for (const bool planned : {true, false}) {
            NodeRunner runner;
            const NodeRunner::PlanNode node = runner.planNode(QStringLiteral("logic.cross_over"), params);
            const auto run = [&](double a) {
                return resultOf(planned ? runner.run(node, ab(a, c.b))
                                        : runner.run(QStringLiteral("logic.cross_over"), ab(a, c.b), params));
            };
            EXPECT_FALSE(run(c.heldB - 1)) << planned;
            EXPECT_TRUE(run(c.heldB + 1)) << planned;
            EXPECT_FALSE(run(c.heldB + 2)) << planned;
            EXPECT_EQ(runner.state.value(QStringLiteral("prevB.n1")), QCborValue(c.heldB)) << planned;
        }
    }
}

// What a cross remembers is each input read as a number, to the last bit,
// whatever kind of value arrives and whether or not it equals the one held.
TEST(BlueprintRuntimeLogicNodes, CrossesRememberEachInputToTheLastBit)
{
    struct Step {
        QCborValue a;
        double remembered;
        bool over;
    };
    const double nan = std::nan("");
    const Step steps[] = {
        {1.0, 1.0, false},
        {1.0, 1.0, false},
        {3, 3.0, true},
        {nan, nan, false},
        {nan, nan, false},
        {QStringLiteral("2.5"), 2.5, false},
        {0.0, 0.0, false},
        {-0.0, -0.0, false},
        {true, 1.0, false},
        {QCborValue(QCborValue::Null), 0.0, false},
        {QCborArray{1, 3}, 3.0, true},
        {QCborMap{{QStringLiteral("value"), 2.0}}, 2.0, false},
    };
    NodeRunner runner;
    for (const Step &step : steps) {
        SCOPED_TRACE(BlueprintJson::encode(step.a).constData());
        EXPECT_EQ(resultOf(runner.run(QStringLiteral("logic.cross_over"), ab(step.a, 2))), step.over);
        const QCborValue held = runner.state.value(QStringLiteral("prevA.n1"));
        ASSERT_TRUE(held.isDouble());
        EXPECT_TRUE(BlueprintRuntimeValues::sameBits(held.toDouble(), step.remembered));
        EXPECT_EQ(runner.state.value(QStringLiteral("prevB.n1")), QCborValue(2.0));
    }
    // A range remembers whether the value was inside, as a boolean.
    NodeRunner range;
    for (const auto &[value, inside] : {std::pair{5.0, true}, {5.0, true}, {20.0, false}, {20.0, false}, {7.0, true}}) {
        range.run(QStringLiteral("signal.enter_range"),
                  {{QStringLiteral("value"), value}, {QStringLiteral("lower"), 1}, {QStringLiteral("upper"), 10}});
        EXPECT_EQ(range.state.value(QStringLiteral("signal.range.in.n1")), QCborValue(inside)) << value;
    }
}

TEST(BlueprintRuntimeLogicNodes, RangesAndLevels)
{
    NodeRunner runner;
    const auto enter = [&runner](double value) {
        return resultOf(runner.run(QStringLiteral("signal.enter_range"), {{QStringLiteral("value"), value},
                                                                          {QStringLiteral("lower"), 10},
                                                                          {QStringLiteral("upper"), 5}}));
    };
    EXPECT_FALSE(enter(5)); // inside on the first evaluation: no entry
    EXPECT_FALSE(enter(11));
    EXPECT_TRUE(enter(10));
    NodeRunner leave;
    const QCborMap params{{QStringLiteral("lowerConst"), QStringLiteral("0")},
                          {QStringLiteral("upperConst"), QStringLiteral("1")}};
    EXPECT_FALSE(resultOf(leave.run(QStringLiteral("signal.leave_range"), {{QStringLiteral("value"), 0.5}}, params)));
    EXPECT_TRUE(resultOf(leave.run(QStringLiteral("signal.leave_range"), {{QStringLiteral("value"), 2}}, params)));

    NodeRunner level;
    const auto breakout = [&level](double value, double line) {
        return resultOf(level.run(QStringLiteral("signal.breakout"),
                                  {{QStringLiteral("value"), value}, {QStringLiteral("level"), line}}));
    };
    EXPECT_FALSE(breakout(100, 101));
    EXPECT_FALSE(breakout(100, 99)); // the level is not remembered
    EXPECT_FALSE(breakout(98, 200));
    EXPECT_TRUE(breakout(100, 99));
    NodeRunner down;
    EXPECT_FALSE(resultOf(
        down.run(QStringLiteral("signal.breakdown"), {{QStringLiteral("value"), 10}, {QStringLiteral("level"), 9}})));
    EXPECT_TRUE(resultOf(
        down.run(QStringLiteral("signal.breakdown"), {{QStringLiteral("value"), 8}, {QStringLiteral("level"), 9}})));
}

TEST(BlueprintRuntimeLogicNodes, DateRangeFilter)
{
    const qint64 t = 1'700'000'000'000;
    NodeRunner runner;
    const QCborMap ended{{QStringLiteral("endTime"), (t - 1000) / 1000}}; // seconds
    const QCborMap first = runner.run(QStringLiteral("strategy.date_range_filter"), {}, ended, true, t);
    EXPECT_EQ(BlueprintJson::encode(first), R"({"inRange":false,"expired":true,"eventOut":false,"closeOut":true})");
    EXPECT_FALSE(runner.run(QStringLiteral("strategy.date_range_filter"), {}, ended, true, t)
                     .value(QStringLiteral("closeOut"))
                     .toBool());
    // A range that has not ended re-arms the pulse.
    const QCborMap open{{QStringLiteral("endTime"), QStringLiteral("2099-01-01 00:00:00")}};
    EXPECT_TRUE(runner.run(QStringLiteral("strategy.date_range_filter"), {}, open, true, t)
                    .value(QStringLiteral("eventOut"))
                    .toBool());
    EXPECT_TRUE(runner.run(QStringLiteral("strategy.date_range_filter"), {}, ended, true, t)
                    .value(QStringLiteral("closeOut"))
                    .toBool());

    NodeRunner disabled;
    const QCborMap off{{QStringLiteral("enabled"), false}, {QStringLiteral("endTime"), 1}};
    EXPECT_EQ(BlueprintJson::encode(disabled.run(QStringLiteral("strategy.date_range_filter"), {}, off, true, t)),
              R"({"inRange":true,"expired":false,"eventOut":true,"closeOut":false})");
    // Start bound inclusive, from a connected time in milliseconds.
    NodeRunner bounded;
    const QCborMap start{{QStringLiteral("startTime"), t}};
    EXPECT_TRUE(
        bounded.run(QStringLiteral("strategy.date_range_filter"), {{QStringLiteral("time"), t}}, start, false, 5)
            .value(QStringLiteral("inRange"))
            .toBool());
    EXPECT_FALSE(
        bounded.run(QStringLiteral("strategy.date_range_filter"), {{QStringLiteral("time"), t - 1}}, start, false, 5)
            .value(QStringLiteral("inRange"))
            .toBool());
}

TEST(BlueprintRuntimeLogicNodes, CrossSignalStickyAndTypes)
{
    for (const bool sticky : {true, false}) {
        NodeRunner runner;
        const QCborMap params{{QStringLiteral("sticky"), sticky}};
        QList<bool> ups;
        for (const double source : {100.0, 106.0, 107.0, 108.0, 109.0, 110.0}) {
            const QCborMap inputs{{QStringLiteral("source"), source},
                                  {QStringLiteral("basis"), 100},
                                  {QStringLiteral("epsilon"), 5}};
            ups.append(runner.run(QStringLiteral("strategy.cross_signal"), inputs, params)
                           .value(QStringLiteral("changeUp"))
                           .toBool());
        }
        EXPECT_EQ(ups, sticky ? (QList<bool>{false, true, true, true, true, true})
                              : (QList<bool>{false, true, false, false, false, false}));
    }
    NodeRunner typeB;
    const QCborMap params{{QStringLiteral("sticky"), false}, {QStringLiteral("mode"), QStringLiteral("TypeB")}};
    const auto step = [&](double source) {
        return typeB.run(QStringLiteral("strategy.cross_signal"),
                         {{QStringLiteral("source"), source},
                          {QStringLiteral("basis"), 100},
                          {QStringLiteral("epsilon"), 5}},
                         params);
    };
    step(106);
    EXPECT_TRUE(step(104).value(QStringLiteral("changeUp")).toBool()); // back under the upper band counts in type B
}

TEST(BlueprintRuntimeLogicNodes, EventFlowNodes)
{
    const qint64 t = 1'700'000'000'000;
    NodeRunner gate;
    const QCborMap cooldown{{QStringLiteral("cooldownSec"), 10}};
    const auto passes = [&](qint64 time, bool event) {
        return gate.run(QStringLiteral("logic.gate"), {}, cooldown, event, time)
            .value(QStringLiteral("eventOut"))
            .toBool();
    };
    EXPECT_FALSE(passes(t, false));
    EXPECT_FALSE(gate.state.contains(QStringLiteral("gate.last.n1")));
    EXPECT_TRUE(passes(t, true));
    EXPECT_FALSE(passes(t + 9999, true));
    EXPECT_TRUE(passes(t + 10000, true));
    EXPECT_EQ(gate.run(QStringLiteral("logic.gate"), {}, cooldown, true, t + 10001).value(QStringLiteral("_message")),
              QCborValue(QStringLiteral("Gate cooling down")));

    // Once per bar of the run's timeframe: two ticks inside one 15m bar pass once.
    NodeRunner once;
    once.state.insert(QStringLiteral("context.interval"), QStringLiteral("15m"));
    const qint64 bar = t / 900'000 * 900'000;
    const auto pass = [&](qint64 time) {
        return once.run(QStringLiteral("logic.once_per_bar"), {}, {}, true, time)
            .value(QStringLiteral("eventOut"))
            .toBool();
    };
    EXPECT_TRUE(pass(bar + 1000));
    EXPECT_FALSE(pass(bar + 120'000));
    EXPECT_TRUE(pass(bar + 900'000));
    NodeRunner minutes; // without an interval a bar is one minute
    EXPECT_TRUE(minutes.run(QStringLiteral("logic.once_per_bar"), {}, {}, true, 59'999)
                    .value(QStringLiteral("eventOut"))
                    .toBool());
    EXPECT_TRUE(minutes.run(QStringLiteral("logic.once_per_bar"), {}, {}, true, 60'000)
                    .value(QStringLiteral("eventOut"))
                    .toBool());

    NodeRunner edge;
    const QCborMap high{{QStringLiteral("condition"), true}};
    EXPECT_FALSE(
        edge.run(QStringLiteral("logic.edge_trigger"), high, {}, false).value(QStringLiteral("eventOut")).toBool());
    EXPECT_FALSE(edge.state.contains(QStringLiteral("edge.n1")));
    EXPECT_TRUE(
        edge.run(QStringLiteral("logic.edge_trigger"), high, {}, true).value(QStringLiteral("eventOut")).toBool());
    EXPECT_FALSE(
        edge.run(QStringLiteral("logic.edge_trigger"), high, {}, true).value(QStringLiteral("eventOut")).toBool());

    NodeRunner branch;
    EXPECT_EQ(BlueprintJson::encode(branch.run(QStringLiteral("logic.if_else"), high, {}, true)),
              R"({"trueOut":true,"falseOut":false})");
    EXPECT_EQ(BlueprintJson::encode(branch.run(QStringLiteral("logic.if_else"), high, {}, false)),
              R"({"trueOut":false,"falseOut":false})");
    EXPECT_EQ(BlueprintJson::encode(
                  branch.run(QStringLiteral("logic.if_else"), {{QStringLiteral("condition"), 0}}, {}, true)),
              R"({"trueOut":false,"falseOut":true})");
}

// The gates' outputs, passed or refused, carry their message in the language
// of the evaluation, also after the language changed between bars.
TEST(BlueprintRuntimeLogicNodes, GateMessagesFollowALanguageChange)
{
    const qint64 t = 1'700'000'000'000;
    const auto outputs = [t](const char *locale) {
        NodeRunner gate; // a runner starts in English
        NodeRunner once;
        Translation::setCurrentLocale(QLatin1String(locale));
        const auto run = [](NodeRunner &runner, const char *type, bool event, qint64 time) {
            return QString::fromUtf8(BlueprintJson::encode(runner.run(QLatin1String(type), {}, {}, event, time)));
        };
        return QStringList{run(gate, "logic.gate", false, t),        run(gate, "logic.gate", true, t),
                           run(gate, "logic.gate", true, t + 1),     run(once, "logic.once_per_bar", false, t),
                           run(once, "logic.once_per_bar", true, t), run(once, "logic.once_per_bar", true, t + 1)};
    };
    const QStringList english{
        R"({"eventOut":false,"_message":"Gate cooling down"})",
        R"({"eventOut":true,"_message":"Gate passed"})",
        R"({"eventOut":false,"_message":"Gate cooling down"})",
        R"({"eventOut":false,"_message":"Already triggered, ignored"})",
        R"({"eventOut":true,"_message":"First trigger on this bar"})",
        R"({"eventOut":false,"_message":"Already triggered, ignored"})",
    };
    EXPECT_EQ(outputs("en_US"), english);
    const QStringList chinese = outputs("zh_CN");
    useEnglishTexts();
    EXPECT_EQ(chinese, (QStringList{
                           R"({"eventOut":false,"_message":"Gate 冷却中"})",
                           R"({"eventOut":true,"_message":"Gate 已放行"})",
                           R"({"eventOut":false,"_message":"Gate 冷却中"})",
                           R"({"eventOut":false,"_message":"已触发,忽略"})",
                           R"({"eventOut":true,"_message":"本根K线首次触发"})",
                           R"({"eventOut":false,"_message":"已触发,忽略"})",
                       }));
    EXPECT_EQ(outputs("en_US"), english);
}

TEST(BlueprintRuntimeLogicNodes, ExpressionConditions)
{
    NodeRunner runner;
    const QCborMap inputs{{QStringLiteral("a"), 3}, {QStringLiteral("b"), 2}};
    EXPECT_TRUE(resultOf(runner.run(QStringLiteral("bool.expression"), inputs,
                                    {{QStringLiteral("expression"), QStringLiteral("a > b")}})));
    EXPECT_EQ(runner
                  .run(QStringLiteral("logic.ternary"), inputs,
                       {{QStringLiteral("expression"), QStringLiteral("a > b ? a : b")}})
                  .value(QStringLiteral("result")),
              QCborValue(3));
    const QCborMap failed = runner.run(QStringLiteral("logic.bool_expr"), inputs,
                                       {{QStringLiteral("expression"), QStringLiteral("zz")}});
    EXPECT_FALSE(resultOf(failed));
    EXPECT_EQ(failed.value(QStringLiteral("_message")), QCborValue(QStringLiteral("Unknown variable: zz")));
}

} // namespace

// A chosen value or a variable's value that is no number or boolean goes
// into the map a node of a plan keeps from bar to bar: each bar's outputs
// equal those of the node evaluated alone, to the last bit, and the outputs
// given out earlier keep what they held.
TEST(BlueprintRuntimeLogicNodes, KeptOutputsFollowEveryBarsValue)
{
    const double nan = std::nan("");
    const QList<QCborValue> values{QCborValue(QCborValue::Null),
                                   QCborValue(QCborValue::Null),
                                   5,
                                   5,
                                   6,
                                   QStringLiteral("x"),
                                   QStringLiteral("x"),
                                   QStringLiteral("y"),
                                   QCborArray{1, 2},
                                   QCborArray{1, 3},
                                   QCborValue(QCborValue::Undefined),
                                   0.0,
                                   -0.0,
                                   nan,
                                   nan,
                                   true,
                                   false,
                                   QCborValue(QCborValue::Null)};
    const auto same = [](const QCborMap &a, const QCborMap &b, const char *port) {
        return a.keys() == b.keys()
               && BlueprintRuntimeValues::sameBits(a.value(QLatin1String(port)), b.value(QLatin1String(port)));
    };
    for (const bool condition : {true, false}) {
        SCOPED_TRACE(condition);
        NodeRunner runner;
        const NodeRunner::PlanNode select = runner.planNode(QStringLiteral("logic.select_value"));
        QList<std::pair<QCborMap, QCborMap>> given;
        for (const QCborValue &value : values) {
            SCOPED_TRACE(BlueprintJson::encode(value).constData());
            const QString chosen = condition ? QStringLiteral("trueValue") : QStringLiteral("falseValue");
            const QString other = condition ? QStringLiteral("falseValue") : QStringLiteral("trueValue");
            const QCborMap inputs{{QStringLiteral("condition"), condition}, {chosen, value}, {other, 7}};
            const QCborMap planned = runner.run(select, inputs);
            const QCborMap alone = runner.run(QStringLiteral("logic.select_value"), inputs);
            EXPECT_TRUE(same(planned, alone, "result")) << BlueprintJson::encode(planned).constData();
            given.append({planned, alone});
        }
        for (const auto &[planned, alone] : given)
            EXPECT_TRUE(same(planned, alone, "result")) << BlueprintJson::encode(planned).constData();
    }

    // A variable read every bar, the state changed between bars.
    NodeRunner runner;
    const QCborMap params{{QStringLiteral("key"), QStringLiteral("k")}};
    const NodeRunner::PlanNode get = runner.planNode(QStringLiteral("state.var_get"), params);
    QList<std::pair<QCborMap, QCborMap>> given;
    for (const QCborValue &value : values) {
        SCOPED_TRACE(BlueprintJson::encode(value).constData());
        if (value.isUndefined())
            runner.state.remove(QStringLiteral("var.k"));
        else
            runner.state.insert(QStringLiteral("var.k"), value);
        const QCborMap planned = runner.run(get, {});
        const QCborMap alone = runner.run(QStringLiteral("state.var_get"), {}, params);
        EXPECT_TRUE(same(planned, alone, "value")) << BlueprintJson::encode(planned).constData();
        given.append({planned, alone});
    }
    for (const auto &[planned, alone] : given)
        EXPECT_TRUE(same(planned, alone, "value")) << BlueprintJson::encode(planned).constData();
}

// Values equal to the last bit: a simple type by its kind, an integer by its value.
TEST(BlueprintRuntimeLogicNodes, SameBitsOfSimpleValues)
{
    struct Case {
        QCborValue a;
        QCborValue b;
        bool same;
    };
    const Case cases[] = {
        {QCborValue(QCborValue::Null), QCborValue(QCborValue::Null), true},
        {QCborValue(QCborValue::Null), QCborValue(QCborValue::Undefined), false},
        {QCborValue(QCborValue::Undefined), QCborValue(QCborValue::Undefined), true},
        {true, true, true},
        {true, false, false},
        {false, QCborValue(QCborValue::Null), false},
        {QCborValue(QCborSimpleType(32)), QCborValue(QCborSimpleType(32)), true},
        {QCborValue(QCborSimpleType(32)), QCborValue(QCborSimpleType(33)), false},
        {5, 5, true},
        {5, 6, false},
        {-1, QCborValue(qint64(-1)), true},
        {qint64(1) << 62, (qint64(1) << 62) + 1, false},
        {1, 1.0, false},
        {QStringLiteral("a"), QStringLiteral("a"), true},
        {QStringLiteral("a"), QStringLiteral("b"), false},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(BlueprintRuntimeValues::sameBits(c.a, c.b), c.same)
            << BlueprintJson::encode(c.a).constData() << " " << BlueprintJson::encode(c.b).constData();
        EXPECT_EQ(BlueprintRuntimeValues::sameBits(c.b, c.a), c.same);
    }
}

// A variable written by one node of a plan is what another node reading
// that name gets on the same bar and after; another name is another entry.
TEST(BlueprintRuntimeLogicNodes, VariablesAreSharedByName)
{
    NodeRunner runner;
    const auto keyed = [](const char *name) { return QCborMap{{QStringLiteral("key"), QLatin1String(name)}}; };
    const NodeRunner::PlanNode set = runner.planNode(QStringLiteral("state.var_set"), keyed("shared"));
    const NodeRunner::PlanNode get = runner.planNode(QStringLiteral("state.var_get"), keyed("shared"));
    const NodeRunner::PlanNode other = runner.planNode(QStringLiteral("state.var_get"), keyed("other"));
    EXPECT_TRUE(runner.run(get, {}).value(QStringLiteral("value")).isNull());
    for (const QCborValue &value : {QCborValue(1.5), QCborValue(QStringLiteral("x")), QCborValue(2), QCborValue(1.5)}) {
        SCOPED_TRACE(BlueprintJson::encode(value).constData());
        runner.run(set, {{QStringLiteral("value"), value}});
        EXPECT_EQ(runner.run(get, {}).value(QStringLiteral("value")), value);
        EXPECT_EQ(runner.run(QStringLiteral("state.var_get"), {}, keyed("shared")).value(QStringLiteral("value")),
                  value);
        EXPECT_EQ(runner.state.value(QStringLiteral("var.shared")), value);
        EXPECT_TRUE(runner.run(other, {}).value(QStringLiteral("value")).isNull());
    }
}

// A plan's comparison reads its operator and inline constant once; every bar
// still gives what the node gives alone, the inputs changing between bars.
TEST(BlueprintRuntimeLogicNodes, PlannedCompareFollowsEveryBarsInputs)
{
    struct Case {
        const char *op;
        QCborValue rightConst;
    };
    const Case cases[] = {{">", {}},
                          {"<", {}},
                          {">=", {}},
                          {"<=", {}},
                          {"==", {}},
                          {"", {}},
                          {"!=", {}},
                          {"<", QStringLiteral(" 2 ")},
                          {">=", QStringLiteral("  ")},
                          {"==", 2}};
    const std::pair<double, double> bars[] = {{1, 2}, {2, 2}, {3, 2}, {2, 3}, {-1, -1}, {std::nan(""), 1}, {2, 1}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.op);
        NodeRunner runner;
        QCborMap params{{QStringLiteral("operator"), QLatin1String(c.op)}};
        if (!c.rightConst.isUndefined())
            params.insert(QStringLiteral("rightConst"), c.rightConst);
        const NodeRunner::PlanNode planned = runner.planNode(QStringLiteral("logic.compare"), params);
        for (const auto &[left, right] : bars) {
            SCOPED_TRACE(left);
            SCOPED_TRACE(right);
            const QCborMap inputs{{QStringLiteral("left"), left}, {QStringLiteral("right"), right}};
            const bool alone = resultOf(runner.run(QStringLiteral("logic.compare"), inputs, params));
            EXPECT_EQ(resultOf(runner.run(planned, inputs)), alone);
            BlueprintRuntimeTypedPorts typed;
            runner.run(planned, inputs, &typed);
            EXPECT_EQ(resultOf(typed.makeOutputs()), alone);
        }
    }
    // The operator and constant each decide: a bar where they change the answer.
    NodeRunner runner;
    const QCborMap inputs{{QStringLiteral("left"), 2}, {QStringLiteral("right"), 3}};
    EXPECT_TRUE(resultOf(runner.run(runner.planNode(QStringLiteral("logic.compare"),
                                                    {{QStringLiteral("operator"), QStringLiteral("<")}}),
                                    inputs)));
    EXPECT_FALSE(resultOf(runner.run(runner.planNode(QStringLiteral("logic.compare"),
                                                     {{QStringLiteral("operator"), QStringLiteral("<")},
                                                      {QStringLiteral("rightConst"), QStringLiteral("1")}}),
                                     inputs)));
}

// A planned cross takes the numbers it wrote last from its own record while
// the state holds its entries as it left them. Whatever changes the state
// between bars (an entry written over or removed, a key added, the state
// read back from JSON), every bar gives what the node evaluated alone
// gives, with the same state, and a copy of the state taken before a bar
// keeps what it held.
TEST(BlueprintRuntimeLogicNodes, PlannedCrossesFollowTheirStateChangedBetweenBars)
{
    const StateChange cases[] = {
        {"nothing", [](BlueprintRuntimeState &) {}},
        {"prevA written over", [](BlueprintRuntimeState &state) { state.insert(QStringLiteral("prevA.n1"), 10.0); }},
        {"prevB written as text",
         [](BlueprintRuntimeState &state) { state.insert(QStringLiteral("prevB.n1"), QStringLiteral("-5")); }},
        {"prevB written as it stands",
         [](BlueprintRuntimeState &state) {
             state.insert(QStringLiteral("prevB.n1"), state.value(QStringLiteral("prevB.n1")));
         }},
        {"prevA removed", [](BlueprintRuntimeState &state) { state.remove(QStringLiteral("prevA.n1")); }},
        {"a key added before", [](BlueprintRuntimeState &state) { state.insert(QStringLiteral("other"), 1); }},
        {"read back from JSON",
         [](BlueprintRuntimeState &state) { state = BlueprintRuntimeState::fromJson(state.toJson()); }},
    };
    const std::pair<double, double> bars[] = {{1, 2}, {3, 2}, {3, 2},    {1, 2}, {-1, 0}, {5, 0},
                                              {5, 0}, {0, 0}, {-0.0, 0}, {2, 1}, {0, 1},  {4, 1}};
    for (const char *schemaId : {"logic.cross_over", "logic.cross_under"}) {
        for (const StateChange &c : cases) {
            SCOPED_TRACE(schemaId);
            SCOPED_TRACE(c.name);
            NodeRunner planned;
            NodeRunner alone;
            const NodeRunner::PlanNode node = planned.planNode(QLatin1String(schemaId));
            for (size_t bar = 0; bar < std::size(bars); ++bar) {
                SCOPED_TRACE(bar);
                // Every other bar changes the state (from the third on, when both entries stand).
                if (bar >= 2 && bar % 2 == 0) {
                    c.change(planned.state);
                    c.change(alone.state);
                }
                const BlueprintRuntimeState before = planned.state;
                const QCborMap beforeJson = before.toJson();
                const QCborMap inputs = ab(bars[bar].first, bars[bar].second);
                EXPECT_EQ(resultOf(planned.run(node, inputs)), resultOf(alone.run(QLatin1String(schemaId), inputs)));
                EXPECT_TRUE(BlueprintRuntimeValues::sameBits(QCborValue(planned.state.toJson()),
                                                             QCborValue(alone.state.toJson())));
                EXPECT_TRUE(BlueprintRuntimeValues::sameBits(QCborValue(before.toJson()), QCborValue(beforeJson)));
            }
        }
    }
}

// Planned variable nodes keep the number or boolean they read or wrote
// last while the state holds their entry as they left it. Whatever changes
// the entry between bars (written over, removed, written as it stands, the
// state read back from JSON), each bar's outputs and state are what nodes
// evaluated alone give.
TEST(BlueprintRuntimeLogicNodes, PlannedVariablesFollowTheirEntryChangedBetweenBars)
{
    const StateChange cases[] = {
        {"nothing", [](BlueprintRuntimeState &) {}},
        {"written over", [](BlueprintRuntimeState &state) { state.insert(QStringLiteral("var.k"), 9.0); }},
        {"written as a boolean", [](BlueprintRuntimeState &state) { state.insert(QStringLiteral("var.k"), false); }},
        {"written as text", [](BlueprintRuntimeState &state) { state.insert(QStringLiteral("var.k"), u"t"_qs); }},
        {"written as it stands",
         [](BlueprintRuntimeState &state) {
             state.insert(QStringLiteral("var.k"), state.value(QStringLiteral("var.k")));
         }},
        {"removed", [](BlueprintRuntimeState &state) { state.remove(QStringLiteral("var.k")); }},
        {"a key added", [](BlueprintRuntimeState &state) { state.insert(QStringLiteral("other"), 1); }},
        {"read back from JSON",
         [](BlueprintRuntimeState &state) { state = BlueprintRuntimeState::fromJson(state.toJson()); }},
    };
    const QList<QCborValue> written{1.5,     1.5, 2.0,  true, true, false,        QCborValue(QCborValue::Null),
                                    1.5,     1.5, -0.0, 0.0,  0.0,  std::nan(""), std::nan(""),
                                    u"x"_qs, 3.0, 3.0,  true};
    const QCborMap params{{QStringLiteral("key"), QStringLiteral("k")}};
    for (const StateChange &c : cases) {
        SCOPED_TRACE(c.name);
        NodeRunner planned;
        NodeRunner alone;
        const NodeRunner::PlanNode set = planned.planNode(QStringLiteral("state.var_set"), params);
        const NodeRunner::PlanNode get = planned.planNode(QStringLiteral("state.var_get"), params);
        BlueprintRuntimeTypedPorts typed;
        // The "value" a planned node gives, its outputs made from its typed ports where it published them.
        const auto plannedValue = [&](const NodeRunner::PlanNode &node, const QCborMap &inputs) {
            typed.clear();
            const QCborMap outputs = planned.run(node, inputs, &typed);
            return (typed.outputsUnmade() ? typed.makeOutputs() : outputs).value(QStringLiteral("value"));
        };
        for (qsizetype bar = 0; bar < written.size(); ++bar) {
            SCOPED_TRACE(bar);
            const QCborMap inputs{{QStringLiteral("value"), written.at(bar)}};
            for (const bool beforeGet : {true, false}) {
                if (bar % 3 == 1 && beforeGet) {
                    c.change(planned.state);
                    c.change(alone.state);
                }
                EXPECT_TRUE(BlueprintRuntimeValues::sameBits(
                    plannedValue(get, {}), alone.run(QStringLiteral("state.var_get"), {}, params).value(u"value"_qs)));
                if (bar % 3 == 2 && !beforeGet) {
                    c.change(planned.state);
                    c.change(alone.state);
                }
                if (beforeGet) {
                    EXPECT_TRUE(BlueprintRuntimeValues::sameBits(
                        plannedValue(set, inputs),
                        alone.run(QStringLiteral("state.var_set"), inputs, params).value(u"value"_qs)));
                }
                EXPECT_TRUE(BlueprintRuntimeValues::sameBits(QCborValue(planned.state.toJson()),
                                                             QCborValue(alone.state.toJson())));
            }
        }
    }
}

// A planned edge trigger keeps the condition it wrote last while the state
// holds its entry as it left it. Whatever changes the entry between events
// (written over, written as text, removed, the state read back from JSON),
// each event fires as a trigger evaluated alone does, with the same state.
TEST(BlueprintRuntimeLogicNodes, PlannedEdgeTriggersFollowTheirEntryChangedBetweenEvents)
{
    const StateChange cases[] = {
        {"nothing", [](BlueprintRuntimeState &) {}},
        {"written true", [](BlueprintRuntimeState &state) { state.insert(QStringLiteral("edge.n1"), true); }},
        {"written false", [](BlueprintRuntimeState &state) { state.insert(QStringLiteral("edge.n1"), false); }},
        {"written as text", [](BlueprintRuntimeState &state) { state.insert(QStringLiteral("edge.n1"), u"1"_qs); }},
        {"removed", [](BlueprintRuntimeState &state) { state.remove(QStringLiteral("edge.n1")); }},
        {"a key added", [](BlueprintRuntimeState &state) { state.insert(QStringLiteral("other"), 1); }},
        {"read back from JSON",
         [](BlueprintRuntimeState &state) { state = BlueprintRuntimeState::fromJson(state.toJson()); }},
    };
    const bool conditions[] = {false, true, true, false, true, false, false, true, true, true, false, true};
    for (const StateChange &c : cases) {
        SCOPED_TRACE(c.name);
        NodeRunner planned;
        NodeRunner alone;
        NodeRunner::PlanNode node = planned.planNode(QStringLiteral("logic.edge_trigger"));
        for (size_t bar = 0; bar < std::size(conditions); ++bar) {
            SCOPED_TRACE(bar);
            if (bar % 3 == 2) {
                c.change(planned.state);
                c.change(alone.state);
            }
            const QCborMap inputs{{QStringLiteral("condition"), conditions[bar]}};
            BlueprintRuntimeNodeCall call = planned.call(node.node, *node.schema, inputs);
            call.eventActive = true;
            call.prepared = node.prepared.get();
            const QCborMap fired = planned.harness.service.evaluator().evaluateNode(call, node.dispatch);
            EXPECT_EQ(fired, alone.run(QStringLiteral("logic.edge_trigger"), inputs, {}, true));
            EXPECT_TRUE(
                BlueprintRuntimeValues::sameBits(QCborValue(planned.state.toJson()), QCborValue(alone.state.toJson())));
        }
    }
}
