#include "strategy/model/blueprint_runtime_state_revision.h"
#include "strategy/runtime/blueprint_runtime_node_families.h"
#include "strategy/runtime/blueprint_runtime_persistent_store.h"
#include "tests/strategy/runtime_test_support.h"

#include <QCborArray>
#include <QDir>
#include <QTemporaryDir>

#include <cmath>
#include <limits>
#include <optional>

namespace {

QCborValue valueOf(const QCborMap &outputs)
{
    return outputs.value(QStringLiteral("value"));
}

TEST(BlueprintRuntimeStateNodes, VariablesCountersAndWindows)
{
    NodeRunner runner;
    const QCborMap key{{QStringLiteral("key"), QStringLiteral("x")}};
    runner.run(QStringLiteral("state.var_set"), {{QStringLiteral("value"), QCborArray{1, 2}}}, key);
    EXPECT_EQ(valueOf(runner.run(QStringLiteral("state.var_get"), {}, key)), QCborValue(QCborArray{1, 2}));
    EXPECT_TRUE(valueOf(runner.run(QStringLiteral("state.var_get"), {})).isNull());

    const QCborMap counter{{QStringLiteral("initialValue"), 5}, {QStringLiteral("step"), 2}};
    EXPECT_EQ(valueOf(runner.run(QStringLiteral("state.counter"), {}, counter, false)), QCborValue(5));
    EXPECT_EQ(valueOf(runner.run(QStringLiteral("state.counter"), {}, counter, true)), QCborValue(7));

    const QCborMap size{{QStringLiteral("size"), 3}};
    QCborMap window = runner.run(QStringLiteral("state.rolling_window"), {{QStringLiteral("value"), 9}}, size, false, 1,
                                 QStringLiteral("w"));
    EXPECT_EQ(BlueprintJson::encode(window), R"({"values":[],"latest":0.0,"count":0,"eventOut":false})");
    for (int v = 1; v <= 4; ++v)
        window = runner.run(QStringLiteral("state.rolling_window"), {{QStringLiteral("value"), v}}, size, true, 1,
                            QStringLiteral("w"));
    EXPECT_EQ(BlueprintJson::encode(window), R"({"values":[2.0,3.0,4.0],"latest":4.0,"count":3,"eventOut":true})");
}

// The variable nodes of a plan (prepared once per node) hand each
// evaluation its own outputs: a map kept from an earlier evaluation keeps its
// value, and a float or boolean is published with the map left unmade.
TEST(BlueprintRuntimeStateNodes, PreparedVariablesKeepEarlierOutputs)
{
    NodeRunner runner;
    const QCborMap params{{QStringLiteral("key"), QStringLiteral("x")}};
    const NodeRunner::PlanNode set = runner.planNode(QStringLiteral("state.var_set"), params);
    const NodeRunner::PlanNode get = runner.planNode(QStringLiteral("state.var_get"), params);
    struct Case {
        QCborValue written;
        std::optional<double> number;
        std::optional<bool> flag;
    };
    const Case cases[] = {
        {1.5, 1.5, std::nullopt},
        {true, std::nullopt, true},
        {QCborArray{1, 2}, std::nullopt, std::nullopt},
        {7, std::nullopt, std::nullopt},
    };
    QList<QCborMap> earlier;
    for (const Case &c : cases) {
        BlueprintRuntimeTypedPorts typed;
        for (const bool written : {true, false}) {
            typed.clear();
            QCborMap outputs = written ? runner.run(set, {{QStringLiteral("value"), c.written}}, &typed)
                                       : runner.run(get, {}, &typed);
            const bool plain = c.number || c.flag;
            EXPECT_EQ(typed.outputsUnmade(), plain);
            if (plain) {
                EXPECT_TRUE(outputs.isEmpty());
                outputs = typed.makeOutputs();
            }
            EXPECT_EQ(outputs, (QCborMap{{QStringLiteral("value"), c.written}}))
                << c.written.toDiagnosticNotation().toStdString();
            EXPECT_EQ(typed.number(u"value"), c.number);
            EXPECT_EQ(typed.boolean(u"value"), c.flag);
            earlier.append(outputs);
        }
    }
    for (qsizetype i = 0; i < earlier.size(); ++i)
        EXPECT_EQ(valueOf(earlier.at(i)), cases[i / 2].written) << i;

    // The same planned nodes over other states read each state's own entry:
    // a copy changed afterwards, a JSON round trip, a state grown by many
    // keys, one without the entry and a fresh one.
    runner.run(set, {{QStringLiteral("value"), 1.0}});
    const BlueprintRuntimeState first = runner.state;
    runner.run(set, {{QStringLiteral("value"), 2.0}});
    BlueprintRuntimeState grown = runner.state;
    for (int i = 0; i < 500; ++i)
        grown.insert(QStringLiteral("k%1").arg(i), i);
    grown.insert(QStringLiteral("var.x"), 3.0);
    BlueprintRuntimeState removed = grown;
    removed.remove(QStringLiteral("var.x"));
    const std::pair<BlueprintRuntimeState, QCborValue> states[] = {
        {first, 1.0},
        {BlueprintRuntimeState::fromJson(first.toJson()), 1.0},
        {grown, 3.0},
        {removed, QCborValue(QCborValue::Null)},
        {BlueprintRuntimeState(), QCborValue(QCborValue::Null)},
        {first, 1.0},
    };
    for (const auto &[state, expected] : states) {
        runner.state = state;
        EXPECT_EQ(valueOf(runner.run(get, {})), expected);
    }
}

// A variable set to the value it holds (to the bit, of the same type) is
// left unwritten; any other value is written in its place, also over a state
// read back from JSON.
TEST(BlueprintRuntimeStateNodes, VariableSetToItsOwnValueIsLeftUnwritten)
{
    NodeRunner runner;
    const QCborMap params{{QStringLiteral("key"), QStringLiteral("x")}};
    const NodeRunner::PlanNode set = runner.planNode(QStringLiteral("state.var_set"), params);
    const QString key = QStringLiteral("var.x");
    runner.state.insert(QStringLiteral("before"), 0);
    struct Case {
        QCborValue written;
        bool rewrites;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const Case cases[] = {
        {1.5, true},
        {1.5, false},
        {2, true},
        {2.0, true},
        {0.0, true},
        {-0.0, true},
        {-0.0, false},
        {nan, true},
        {nan, false},
        {QCborArray{1, 2}, true},
        {QCborArray{1, 2}, false},
        {QCborArray{1, 2.0}, true},
        {QStringLiteral("a"), true},
        {QStringLiteral("a"), false},
        {QCborValue(QCborValue::Null), true},
        {QCborValue(QCborValue::Null), false},
    };
    for (const Case &c : cases) {
        const qint64 before = runtimeStateRevision(runner.state, key);
        runner.run(set, {{QStringLiteral("value"), c.written}});
        const std::string label = c.written.toDiagnosticNotation().toStdString();
        EXPECT_EQ(runner.state.value(key).toCbor(), c.written.toCbor()) << label;
        EXPECT_EQ(runtimeStateRevision(runner.state, key) != before, c.rewrites) << label;
        EXPECT_EQ(runner.state.keys(), (QStringList{QStringLiteral("before"), key})) << label;
    }
    // Read back from JSON, the entry is compared by its value as well.
    runner.state = BlueprintRuntimeState::fromJson(runner.state.toJson());
    for (const Case &c : {Case{QCborValue(QCborValue::Null), false}, Case{3.0, true}}) {
        const qint64 before = runtimeStateRevision(runner.state, key);
        runner.run(set, {{QStringLiteral("value"), c.written}});
        EXPECT_EQ(runner.state.value(key).toCbor(), c.written.toCbor());
        EXPECT_EQ(runtimeStateRevision(runner.state, key) != before, c.rewrites);
    }
}

TEST(BlueprintRuntimeStateNodes, LastSignalTrendAndThresholds)
{
    NodeRunner runner;
    const auto changed = [&runner](const QCborValue &signal, bool event) {
        return runner.run(QStringLiteral("state.last_signal"), {{QStringLiteral("signal"), signal}}, {}, event)
            .value(QStringLiteral("changed"))
            .toBool();
    };
    EXPECT_TRUE(changed(QStringLiteral("BUY"), false));
    EXPECT_TRUE(changed(QStringLiteral("BUY"), true)); // not stored without the event
    EXPECT_FALSE(changed(QStringLiteral("BUY"), true));
    EXPECT_TRUE(changed(1, true));
    EXPECT_TRUE(changed(1.0, true)); // 1 and 1.0 differ
    changed(BlueprintJson::decode(R"({"a":1,"b":2})"), true);
    EXPECT_TRUE(changed(BlueprintJson::decode(R"({"b":2,"a":1})"), true));

    EXPECT_EQ(BlueprintJson::encode(runner.run(QStringLiteral("strategy.trend_state"), {})),
              R"({"state":"","stateCode":0,"isLong":false,"isShort":false})");
    const QCborMap both{{QStringLiteral("changeUp"), true}, {QStringLiteral("changeDown"), true}};
    EXPECT_EQ(BlueprintJson::encode(runner.run(QStringLiteral("strategy.trend_state"), both)),
              R"({"state":"B","stateCode":1,"isLong":true,"isShort":false})");
    EXPECT_EQ(runner.run(QStringLiteral("strategy.trend_state"), {}).value(QStringLiteral("stateCode")), QCborValue(1));

    EXPECT_TRUE(runner.run(QStringLiteral("state.overbought"), {{QStringLiteral("value"), 50}})
                    .value(QStringLiteral("result"))
                    .toBool());
    EXPECT_FALSE(runner.run(QStringLiteral("state.oversold"), {{QStringLiteral("value"), 51}})
                     .value(QStringLiteral("result"))
                     .toBool());
    EXPECT_TRUE(runner
                    .run(QStringLiteral("state.midline"),
                         {{QStringLiteral("value"), 51}, {QStringLiteral("threshold"), QStringLiteral("x")}},
                         {{QStringLiteral("threshold"), 51}})
                    .value(QStringLiteral("result"))
                    .toBool());
}

TEST(BlueprintRuntimeStateNodes, PersistentValuesReportFailedWrites)
{
    QTemporaryDir home;
    const QByteArray previousHome = qgetenv("HOME");
    qputenv("HOME", home.path().toUtf8());
    BlueprintRuntimePersistentStore::clearCache();
    NodeRunner runner;
    EXPECT_EQ(valueOf(runner.run(QStringLiteral("state.persistent_get"), {}, {{QStringLiteral("fallback"), 7}})),
              QCborValue(7));
    const QCborMap skipped = runner.run(QStringLiteral("state.persistent_set"), {{QStringLiteral("value"), 3}}, {},
                                        false);
    EXPECT_EQ(skipped.value(QStringLiteral("_message")),
              QCborValue(QStringLiteral("Event not triggered, persistent write skipped")));
    const QCborMap written = runner.run(QStringLiteral("state.persistent_set"), {{QStringLiteral("value"), 3}}, {},
                                        true);
    EXPECT_TRUE(written.value(QStringLiteral("eventOut")).toBool());
    EXPECT_EQ(BlueprintRuntimePersistentStore::load(), (QCborMap{{QStringLiteral("global::last_signal"), 3}}));
    runner.state.insert(QStringLiteral("context.blueprintId"), QStringLiteral("bp_1"));
    EXPECT_EQ(valueOf(runner.run(QStringLiteral("state.persistent_get"), {})), QCborValue(QCborValue::Null));

    // The folder cannot be created: the write fails and says so.
    QDir(home.path()).rmdir(QStringLiteral(".lumtra/blueprint"));
    QDir(home.path()).rmpath(QStringLiteral(".lumtra/blueprint"));
    QFile blocker(home.path() + QStringLiteral("/.lumtra"));
    QDir(home.path() + QStringLiteral("/.lumtra")).removeRecursively();
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const QCborMap failed = runner.run(QStringLiteral("state.persistent_set"), {{QStringLiteral("value"), 4}}, {},
                                       true);
    EXPECT_FALSE(failed.value(QStringLiteral("eventOut")).toBool());
    EXPECT_EQ(failed.value(QStringLiteral("_message")), QCborValue(QStringLiteral("Persistent write failed")));
    qputenv("HOME", previousHome);
    BlueprintRuntimePersistentStore::clearCache();
}

TEST(BlueprintRuntimeToolNodes, ArithmeticRoundingAndSymbols)
{
    NodeRunner runner;
    const auto tool = [&runner](const char *schemaId, const QCborMap &inputs, const QCborMap &params = {}) {
        return valueOf(runner.run(QLatin1String(schemaId), inputs, params));
    };
    const QCborMap range{{QStringLiteral("min"), 100}, {QStringLiteral("max"), 0}};
    EXPECT_EQ(tool("tool.normalize", {{QStringLiteral("value"), 50}}, range), QCborValue(0.0));
    EXPECT_EQ(tool("tool.normalize", {{QStringLiteral("value"), 150}}, range), QCborValue(0.5));
    EXPECT_EQ(tool("tool.normalize", {{QStringLiteral("value"), 5}},
                   {{QStringLiteral("min"), 0}, {QStringLiteral("max"), 0}}),
              QCborValue(0.0));
    EXPECT_EQ(tool("tool.div", {{QStringLiteral("a"), 1}, {QStringLiteral("b"), 0.00000001}}), QCborValue(0.0));
    EXPECT_DOUBLE_EQ(tool("tool.div", {{QStringLiteral("a"), 1}, {QStringLiteral("b"), 0.0000002}}).toDouble(),
                     5'000'000.0);
    EXPECT_EQ(tool("tool.sub", {{QStringLiteral("a"), 1}, {QStringLiteral("b"), 3}}), QCborValue(-2.0));
    EXPECT_EQ(tool("tool.clamp", {{QStringLiteral("value"), std::nan("")}}), QCborValue(100.0));
    EXPECT_EQ(tool("tool.clamp", {{QStringLiteral("value"), -5}}), QCborValue(0.0));
    EXPECT_THROW(tool("tool.clamp", {{QStringLiteral("value"), 1}},
                      {{QStringLiteral("min"), 2}, {QStringLiteral("max"), 1}}),
                 std::invalid_argument);
    EXPECT_EQ(tool("tool.cast_integer", {{QStringLiteral("value"), QStringLiteral("12")}}), QCborValue(12));
    EXPECT_EQ(tool("tool.cast_bool", {{QStringLiteral("value"), QStringLiteral("1")}}), QCborValue(true));

    const std::tuple<double, int, double> rounding[] = {{2.5, 0, 3.0},
                                                        {-2.5, 0, -3.0},
                                                        {1.005, 2, 1.0},
                                                        {1.23456789, 20, 1.23456789},
                                                        {2.6, -3, 3.0}};
    for (const auto &[value, precision, expected] : rounding)
        EXPECT_DOUBLE_EQ(tool("tool.round", {{QStringLiteral("value"), value}},
                              {{QStringLiteral("precision"), precision}})
                             .toDouble(),
                         expected);
    EXPECT_THROW(tool("tool.round", {{QStringLiteral("value"), std::numeric_limits<double>::infinity()}}),
                 std::invalid_argument);

    EXPECT_EQ(BlueprintRuntimeNodeFamilies::mapSymbol(QStringLiteral("eth-usdt"), QStringLiteral("binance")),
              QStringLiteral("ETHUSDT"));
    EXPECT_EQ(BlueprintRuntimeNodeFamilies::mapSymbol(QStringLiteral("ETHUSDT"), QStringLiteral("OKX")),
              QStringLiteral("ETH-USDT-SWAP"));
    EXPECT_EQ(BlueprintRuntimeNodeFamilies::mapSymbol(QStringLiteral("ethusdt"), QStringLiteral("okx")),
              QStringLiteral("ethusdt"));
    EXPECT_EQ(runner.run(QStringLiteral("tool.tag"), {{QStringLiteral("value"), 1}}).value(QStringLiteral("tag")),
              QCborValue(QString()));
}

TEST(BlueprintRuntimeToolNodes, NumericExpressionsGiveSeriesOutsideBacktests)
{
    const QCborMap seriesInputs{{QStringLiteral("a"), QCborArray{1, 2}}, {QStringLiteral("b"), 1}};
    const QCborMap params{{QStringLiteral("expression"), QStringLiteral("a + b")}};
    NodeRunner backtest;
    EXPECT_EQ(valueOf(backtest.run(QStringLiteral("math.expression"), seriesInputs, params)), QCborValue(3.0));
    NodeRunner paper;
    paper.mode = QStringLiteral("paper");
    EXPECT_TRUE(valueOf(paper.run(QStringLiteral("tool.number_expr"), seriesInputs, params)).isMap());
    const QCborMap failed = paper.run(QStringLiteral("math.expression"), seriesInputs,
                                      {{QStringLiteral("expression"), QStringLiteral("(")}});
    EXPECT_EQ(valueOf(failed), QCborValue(0.0));
    EXPECT_TRUE(failed.contains(QStringLiteral("_message")));
}

} // namespace
