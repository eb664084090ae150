#include "strategy/runtime/blueprint_runtime_node_families.h"

#include "core/i18n/translation.h"
#include "strategy/runtime/blueprint_runtime_expression_series.h"
#include "strategy/runtime/blueprint_runtime_node_evaluator.h"
#include "strategy/runtime/blueprint_runtime_persistent_store.h"
#include "strategy/runtime/blueprint_runtime_same_bits.h"
#include "strategy/runtime/blueprint_runtime_state_keys.h"
#include "strategy/runtime/blueprint_runtime_values.h"

#include <QCborArray>

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <stdexcept>

using namespace BlueprintRuntimeValues;
using Call = BlueprintRuntimeNodeCall;

namespace {

constexpr double tiny = 0.0000001;

QString nodeKey(const char *prefix, const Call &call)
{
    return QLatin1String(prefix) + call.node.id();
}

// A shared name from param "key" ("var." and "last_signal." entries).
QString variableName(const BlueprintNodeInstance &node)
{
    return textOr(node.params().value(QStringLiteral("key")), QStringLiteral("signal"));
}

// Copied from a map that has the key already: no key is made per call.
QCborMap value(const QCborValue &result)
{
    static const QCborMap keys = keysWithNulls({"value"});
    return keyedMap(keys, {result});
}

QCborValue absentAsNull(const QCborValue &stored)
{
    return stored.isUndefined() ? QCborValue(QCborValue::Null) : stored;
}

// A variable node's "value": a float or boolean is published and the map
// left to be made from it when read; anything else goes in the kept map.
// At namespace scope: no guard is checked on each use.
const QString variableValuePort = QStringLiteral("value");

Q_ALWAYS_INLINE QCborMap variableOutputs(const Call &call, const BlueprintRuntimeStateKeys &keys,
                                         const QCborValue &result)
{
    if (call.typedOutputs && publishScalarOutput(*call.typedOutputs, variableValuePort, result))
        return {};
    return keys.keptOutputs(QLatin1StringView("value"), result);
}

// Notes the value the variable's entry holds now, as the node read or wrote
// it: a number or boolean is kept with where it stands, anything else not.
void noteHeld(const BlueprintRuntimeState &state, const BlueprintRuntimeStateKeys &keys, const QCborValue &value)
{
    if (value.isDouble() || value.isBool()) {
        keys.held.note(state, keys[0]);
        keys.heldScalar = value;
    } else {
        keys.held = {};
        keys.heldScalar = QCborValue();
    }
}

// Writes the value unless the key holds the same one to the bit (one lookup
// either way): a variable set to what it holds every bar costs no write.
Q_ALWAYS_INLINE void writeUnlessSame(BlueprintRuntimeState &state, const BlueprintRuntimeStateKeys &keys,
                                     const QCborValue &value)
{
    // Mostly a number over a number: read and rewritten in place, no value copied.
    if (value.isDouble() && state.exchangeDouble(keys[0], value.toDouble()))
        return;
    state.update(keys[0], [&value](const QCborValue &held) -> std::optional<QCborValue> {
        // Mostly a number written over the same number.
        if (held.isDouble() ? value.isDouble() && sameBits(held.toDouble(), value.toDouble())
                            : !held.isUndefined() && sameBits(held, value))
            return std::nullopt;
        return value;
    });
}

constexpr std::array<const char *, 1> variablePrefix{"var."};
constexpr std::array<const char *, 1> variablePorts{"value"};

// While the entry holds the number or boolean this node read or wrote last,
// a variable node neither looks it up nor reads it: it is compared and
// written by its place.
Q_ALWAYS_INLINE QCborMap variableSet(const Call &call, const BlueprintRuntimeStateKeys &keys)
{
    const QCborValue written = keys.ports.value(call, 0);
    if ((written.isDouble() || written.isBool()) && keys.held.holds(call.state)) {
        // Left unwritten when it holds the same value to the bit, as writeUnlessSame leaves it.
        if (!sameBits(keys.heldScalar, written)) {
            keys.held.write(call.state, written);
            keys.heldScalar = written;
        }
    } else {
        writeUnlessSame(call.state, keys, written);
        // The entry holds what was written now (or the same to the bit).
        noteHeld(call.state, keys, written);
    }
    return variableOutputs(call, keys, written);
}

Q_ALWAYS_INLINE QCborMap variableGet(const Call &call, const BlueprintRuntimeStateKeys &keys)
{
    if (keys.held.holds(call.state))
        return variableOutputs(call, keys, keys.heldScalar);
    const QCborValue read = absentAsNull(call.state.value(keys[0]));
    noteHeld(call.state, keys, read);
    return variableOutputs(call, keys, read);
}

// The variables' typed kernels: while the entry holds what the node read or
// wrote last (else they decline, and the handler notes it), the same as
// their handlers without the call.
bool variableGetKernel(const BlueprintRuntimeKernelCall &kernel)
{
    const auto &keys = static_cast<const BlueprintRuntimeStateKeys &>(kernel.prepared);
    return keys.held.holds(kernel.state) && publishScalarOutput(kernel.outputs, variableValuePort, keys.heldScalar);
}

std::optional<std::vector<BlueprintRuntimeKernelPort>> variableGetPorts(const BlueprintRuntimeNodePreparation &)
{
    return std::vector<BlueprintRuntimeKernelPort>();
}

bool variableSetKernel(const BlueprintRuntimeKernelCall &kernel)
{
    const auto &keys = static_cast<const BlueprintRuntimeStateKeys &>(kernel.prepared);
    if (!keys.held.holds(kernel.state))
        return false;
    BlueprintRuntimeKernelInput input;
    if (!kernel.inputs.readAs<BlueprintRuntimeKernelRead::plain>(0, input))
        return false;
    // Left unwritten when it holds the same value to the bit, as writeUnlessSame
    // leaves it: mostly so, told from the held scalar without making a value.
    const QCborValue &held = keys.heldScalar;
    const bool same = input.isBool ? held.isBool() && held.toBool() == (input.number != 0.0)
                                   : held.isDouble() && sameBits(held.toDouble(), input.number);
    if (!same) {
        const QCborValue written = input.isBool ? QCborValue(input.number != 0.0) : QCborValue(input.number);
        keys.held.write(kernel.state, written);
        keys.heldScalar = written;
    }
    publishScalarOutput(kernel.outputs, variableValuePort, input.isBool, input.number);
    return true;
}

std::optional<std::vector<BlueprintRuntimeKernelPort>> variableSetPorts(const BlueprintRuntimeNodePreparation &)
{
    return std::vector<BlueprintRuntimeKernelPort>{{QStringLiteral("value"), BlueprintRuntimeKernelRead::plain}};
}

QString persistentEntryKey(const Call &call)
{
    const QCborValue blueprintId = call.state.value(QStringLiteral("context.blueprintId"));
    const QString owner = blueprintId.isUndefined() ? QStringLiteral("global") : textOr(blueprintId);
    return owner + QStringLiteral("::") + textOr(call.param("key"), QStringLiteral("last_signal"));
}

QCborMap counter(const Call &call)
{
    const qint64 initial = toInt(call.param("initialValue"), 0);
    const qint64 step = toInt(call.param("step"), 1);
    const QString key = nodeKey("counter.", call);
    const qint64 current = toInt(call.state.value(key), initial);
    const qint64 next = call.eventActive ? current + step : current;
    call.state.insert(key, next);
    return {{QStringLiteral("value"), next}, {QStringLiteral("eventOut"), call.eventActive}};
}

QCborMap rollingWindow(const Call &call)
{
    const qint64 size = std::clamp<qint64>(toInt(call.param("size"), 20), 1, 5000);
    const QString key = nodeKey("rolling.", call);
    QList<double> window = stateSeries(call.state, key);
    if (call.eventActive) {
        window.append(toDouble(call.input("value")));
        if (window.size() > size)
            window.remove(0, window.size() - size);
        call.state.insert(key, toCborArray(window));
    }
    return {{QStringLiteral("values"), toCborArray(window)},
            {QStringLiteral("latest"), window.isEmpty() ? 0.0 : window.last()},
            {QStringLiteral("count"), window.size()},
            {QStringLiteral("eventOut"), call.eventActive}};
}

QCborMap lastSignal(const Call &call)
{
    const QString key = QStringLiteral("last_signal.") + variableName(call.node);
    const QCborValue signal = call.input("signal");
    const bool changed = !BlueprintRuntimePersistentStore::deepEquals(call.state.value(key), signal);
    if (call.eventActive)
        call.state.insert(key, BlueprintRuntimePersistentStore::jsonSafeValue(signal));
    return {{QStringLiteral("signal"), signal},
            {QStringLiteral("changed"), changed},
            {QStringLiteral("eventOut"), call.eventActive && changed}};
}

// A failed write is reported: the node passes no event on and says so.
QCborMap persistentSet(const Call &call)
{
    const QCborValue written = call.input("value");
    if (!call.eventActive) {
        return {{QStringLiteral("value"), written},
                {QStringLiteral("eventOut"), false},
                {QStringLiteral("_message"),
                 i18n(QStringLiteral("blueprint_runtime_persistent_write_skipped_no_event"))}};
    }
    QCborMap store = BlueprintRuntimePersistentStore::load();
    store.insert(persistentEntryKey(call), BlueprintRuntimePersistentStore::jsonSafeValue(written));
    const bool saved = BlueprintRuntimePersistentStore::save(store);
    return {{QStringLiteral("value"), written},
            {QStringLiteral("eventOut"), saved},
            {QStringLiteral("_message"), i18n(QLatin1String(saved ? "blueprint_runtime_persistent_write_success"
                                                                  : "blueprint_runtime_persistent_write_failed"))}};
}

QCborMap persistentGet(const Call &call)
{
    const QCborMap store = BlueprintRuntimePersistentStore::load();
    const QString key = persistentEntryKey(call);
    return value(store.contains(key) ? store.value(key) : absentAsNull(call.param("fallback")));
}

QCborMap threshold(const Call &call, bool atLeast)
{
    const double current = toDouble(call.input("value"));
    const double limit = toDouble(call.input("threshold"), toDouble(call.param("threshold"), 50.0));
    return {{QStringLiteral("result"), atLeast ? current >= limit : current <= limit}};
}

QCborMap trendState(const Call &call)
{
    const bool up = toBool(call.input("changeUp"));
    const bool down = toBool(call.input("changeDown"));
    const QString textKey = nodeKey("strategy.trend_state.text.", call);
    const QString codeKey = nodeKey("strategy.trend_state.code.", call);
    QString text = textOr(call.state.value(textKey));
    qint64 code = toInt(call.state.value(codeKey), 0);
    if (up) {
        code = 1;
        text = textOr(call.param("longCode"), QStringLiteral("B"));
    } else if (down) {
        code = -1;
        text = textOr(call.param("shortCode"), QStringLiteral("S"));
    }
    call.state.insert(textKey, text);
    call.state.insert(codeKey, code);
    return {{QStringLiteral("state"), text},
            {QStringLiteral("stateCode"), code},
            {QStringLiteral("isLong"), code > 0},
            {QStringLiteral("isShort"), code < 0}};
}

QCborMap clampTool(const Call &call)
{
    const double v = toDouble(call.input("value"));
    const double min = toDouble(call.param("min"), 0.0);
    const double max = toDouble(call.param("max"), 100.0);
    if (min > max)
        throw std::invalid_argument("tool.clamp: the minimum is above the maximum");
    if (std::isnan(v))
        return value(max);
    return value(std::clamp(v, min, max));
}

QCborMap normalize(const Call &call)
{
    const double v = toDouble(call.input("value"));
    const double min = toDouble(call.param("min"), 0.0);
    const double range = std::fabs(toDouble(call.param("max"), 100.0) - min);
    if (!(range <= tiny))
        return value(std::clamp((v - min) / range, 0.0, 1.0));
    return value(0.0);
}

QCborMap arithmetic(const Call &call, char op)
{
    const double a = toDouble(call.input("a"));
    const double b = toDouble(call.input("b"));
    switch (op) {
    case '+':
        return value(a + b);
    case '-':
        return value(a - b);
    case '*':
        return value(a * b);
    default:
        return value(!(std::fabs(b) <= tiny) ? a / b : 0.0);
    }
}

// "math.expression" and "tool.number_expr": outside backtests a per-bar
// series when the inputs carry series, else the number.
const QString &numberExpressionKey()
{
    static const QString key = QStringLiteral("value");
    return key;
}

Q_NEVER_INLINE QCborMap numericExpressionOverValues(const Call &call, bool backtest);

QCborMap numericExpression(const Call &call)
{
    const bool backtest = BlueprintRuntimeExpressions::isBacktestCall(call);
    // A backtest's number worked out from plain values is the whole outputs map.
    if (backtest && call.typedOutputs) {
        if (const std::optional<double> number = BlueprintRuntimeExpressions::evaluateNodeExpressionNumber(call)) {
            call.typedOutputs->setNumber(numberExpressionKey(), *number);
            call.typedOutputs->setOutputsAreScalars();
            return {};
        }
    }
    return numericExpressionOverValues(call, backtest);
}

// The number (and outside backtests the series) over the formula's values as
// they are, apart from a backtest's plain path.
QCborMap numericExpressionOverValues(const Call &call, bool backtest)
{
    BlueprintRuntimeTradingExtension &trading = *call.extensions.trading;
    const QString &valueKey = numberExpressionKey();
    // The number is the scalar of the result (the series, where made, is worked out apart).
    const BlueprintExpressionResult evaluated = BlueprintRuntimeExpressions::evaluateNodeExpression(call, true);
    const bool failed = evaluated.error && !evaluated.error->isEmpty();
    std::optional<QCborMap> series;
    if (!backtest && !failed)
        series = trading.evaluateExpressionNumericSeries(call.inputsMap(), call.node);
    const double number = BlueprintExpressionEvaluator::toDouble(evaluated.value);
    if (!series && call.typedOutputs) {
        // The number alone is the map, made when read.
        if (!failed && call.typedOutputs->setScalarOutput(valueKey, number))
            return {};
        call.typedOutputs->setNumber(valueKey, number);
    }
    QCborMap outputs = value(series ? QCborValue(*series) : QCborValue(number));
    if (failed)
        outputs.insert(QStringLiteral("_message"), *evaluated.error);
    return outputs;
}

// A backtest's number worked out from plain values, as numericExpression publishes it.
bool numericExpressionKernel(const BlueprintRuntimeKernelCall &kernel)
{
    const auto &expression = static_cast<const BlueprintRuntimeExpressions::NodeExpression &>(kernel.prepared);
    if (!expression.isBacktestMode(kernel.mode))
        return false;
    const std::optional<double> number = expression.evaluateNumberOver(kernel.inputs);
    if (!number)
        return false;
    kernel.outputs.setNumber(numberExpressionKey(), *number);
    kernel.outputs.setOutputsAreScalars();
    return true;
}

QCborMap roundTool(const Call &call)
{
    const qint64 digits = std::clamp<qint64>(toInt(call.param("precision"), 2), 0, 12);
    const double factor = std::pow(10.0, double(digits));
    const double scaled = toDouble(call.input("value")) * factor;
    if (!std::isfinite(scaled))
        throw std::invalid_argument("tool.round: the value is not finite");
    return value(std::round(scaled) / factor);
}

} // namespace

namespace BlueprintRuntimeNodeFamilies {

QString mapSymbol(const QString &symbol, const QString &exchange)
{
    // The choices are stored in blueprint files by these names: "okx" writes
    // a USDT symbol as its perpetual swap ("BTC-USDT-SWAP" for "BTCUSDT") and
    // leaves any other as it is; every other choice writes the upper-case
    // symbol without "-".
    if (exchange.toLower() == u"okx")
        return symbol.endsWith(u"USDT") ? symbol.chopped(4) + QStringLiteral("-USDT-SWAP") : symbol;
    QString mapped = symbol;
    mapped.remove(u'-');
    return mapped.toUpper();
}

void addStateAndToolNodes(BlueprintRuntimeNodeEvaluator &evaluator)
{
    // A variable's entry ("var." and its name) is made once per node of a plan.
    constexpr auto byPort = BlueprintRuntimeNodeEvaluator::InputUse::byPort;
    using Keys = BlueprintRuntimeStateKeys;
    Keys::add<variableSet, variablePrefix, variableName, variablePorts>(evaluator, {QStringLiteral("state.var_set")},
                                                                        byPort);
    Keys::add<variableGet, variablePrefix, variableName>(evaluator, {QStringLiteral("state.var_get")}, byPort);
    evaluator.setKernel({QStringLiteral("state.var_set")}, variableSetKernel, variableSetPorts);
    evaluator.setKernel({QStringLiteral("state.var_get")}, variableGetKernel, variableGetPorts);
    evaluator.add({QStringLiteral("state.counter")}, counter);
    evaluator.add({QStringLiteral("state.rolling_window")}, rollingWindow);
    evaluator.add({QStringLiteral("state.last_signal")}, lastSignal);
    evaluator.add({QStringLiteral("state.persistent_set")}, persistentSet);
    evaluator.add({QStringLiteral("state.persistent_get")}, persistentGet);
    evaluator.add({QStringLiteral("state.overbought"), QStringLiteral("state.midline")},
                  [](const Call &call) { return threshold(call, true); });
    evaluator.add({QStringLiteral("state.oversold")}, [](const Call &call) { return threshold(call, false); });
    evaluator.add({QStringLiteral("strategy.trend_state")}, trendState);
    evaluator.add({QStringLiteral("tool.cast_number")},
                  [](const Call &call) { return value(toDouble(call.input("value"))); });
    evaluator.add({QStringLiteral("tool.cast_integer")},
                  [](const Call &call) { return value(toInt(call.input("value"))); });
    evaluator.add({QStringLiteral("tool.cast_bool")},
                  [](const Call &call) { return value(toBool(call.input("value"))); });
    evaluator.add({QStringLiteral("tool.clamp")}, clampTool);
    evaluator.add({QStringLiteral("tool.normalize")}, normalize);
    evaluator.add({QStringLiteral("tool.add")}, [](const Call &call) { return arithmetic(call, '+'); });
    evaluator.add({QStringLiteral("tool.sub")}, [](const Call &call) { return arithmetic(call, '-'); });
    evaluator.add({QStringLiteral("tool.mul")}, [](const Call &call) { return arithmetic(call, '*'); });
    evaluator.add({QStringLiteral("tool.div")}, [](const Call &call) { return arithmetic(call, '/'); });
    evaluator.add({QStringLiteral("tool.round")}, roundTool);
    evaluator.add({QStringLiteral("math.expression"), QStringLiteral("tool.number_expr")}, numericExpression,
                  BlueprintRuntimeNodeEvaluator::InputUse::byPort, BlueprintRuntimeExpressions::prepareNodeExpression);
    evaluator.setKernel({QStringLiteral("math.expression"), QStringLiteral("tool.number_expr")},
                        numericExpressionKernel, BlueprintRuntimeExpressions::NodeExpression::kernelPorts);
    evaluator.add({QStringLiteral("tool.map_symbol")}, [](const Call &call) {
        return QCborMap{
            {QStringLiteral("symbol"), mapSymbol(textOr(call.input("symbol"), QStringLiteral("BTCUSDT")),
                                                 textOr(call.param("exchange"), QStringLiteral("binance")))}};
    });
    evaluator.add({QStringLiteral("tool.tag")}, [](const Call &call) {
        return QCborMap{{QStringLiteral("value"), call.input("value")},
                        {QStringLiteral("tag"), textOr(call.param("tag"))}};
    });
}

} // namespace BlueprintRuntimeNodeFamilies
