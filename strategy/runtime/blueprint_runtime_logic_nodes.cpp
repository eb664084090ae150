#include "strategy/runtime/blueprint_runtime_node_families.h"

#include "core/i18n/translation.h"
#include "strategy/model/blueprint_json.h"
#include "strategy/runtime/blueprint_runtime_events.h"
#include "strategy/runtime/blueprint_runtime_expression_series.h"
#include "strategy/runtime/blueprint_runtime_node_evaluator.h"
#include "strategy/runtime/blueprint_runtime_port_sources.h"
#include "strategy/runtime/blueprint_runtime_same_bits.h"
#include "strategy/runtime/blueprint_runtime_state_keys.h"
#include "strategy/runtime/blueprint_runtime_timeframe.h"
#include "strategy/runtime/blueprint_runtime_values.h"

#include <QDateTime>

#include <algorithm>
#include <array>
#include <optional>
#include <type_traits>
#include <vector>

using namespace BlueprintRuntimeValues;
using Call = BlueprintRuntimeNodeCall;

namespace {

using StateKeys = BlueprintRuntimeStateKeys;
using Ports = BlueprintRuntimePortInputs;
constexpr auto byPort = BlueprintRuntimeNodeEvaluator::InputUse::byPort;

template <class Names>
std::vector<const char *> portNames(const Names &names)
{
    return std::vector<const char *>(names.begin(), names.end());
}

using PortedHandler = QCborMap (*)(const Call &, const Ports &);

// A call outside a plan reads its ports by name, apart from the planned path (which stays small).
template <PortedHandler handler, const auto &ports>
Q_NEVER_INLINE QCborMap portedUnplanned(const Call &call)
{
    static const Ports byName(portNames(ports));
    return handler(call, byName);
}

// A handler that reads its input ports by position (`ports` names them),
// resolved once per node of a plan; outside a plan they are read by name.
template <PortedHandler handler, const auto &ports>
QCborMap ported(const Call &call)
{
    // Only this handler's preparer makes the preparation of these nodes.
    if (call.prepared)
        return handler(call, static_cast<const Ports &>(*call.prepared));
    return portedUnplanned<handler, ports>(call);
}

// Adds it as a plain function, which the evaluator calls without a std::function's hop.
template <PortedHandler handler, const auto &ports>
void addPorted(BlueprintRuntimeNodeEvaluator &evaluator, const QStringList &schemaIds)
{
    evaluator.add(schemaIds, &ported<handler, ports>, byPort,
                  [](const BlueprintNodeInstance &, const BlueprintNodeSchema &schema,
                     const QList<BlueprintConnection> &incoming) {
                      return std::make_shared<const Ports>(portNames(ports), schema, incoming);
                  });
}

// Adds a handler that keeps its state under the prefixes followed by the
// node's id and reads the input ports `ports` names (through its keys' ports).
template <StateKeys::Handler handler, const auto &prefixes, const auto &ports = StateKeys::noPorts>
void addKeyed(BlueprintRuntimeNodeEvaluator &evaluator, const QStringList &schemaIds)
{
    StateKeys::add<handler, prefixes, StateKeys::nodeId, ports>(evaluator, schemaIds, byPort);
}

// The inline constant param as a number when it holds usable text.
std::optional<double> usableConst(const QCborValue &constant)
{
    if (BlueprintRuntimeNodeEvaluator::hasUsableConstValue(constant))
        return toDouble(constant);
    return std::nullopt;
}

// The inline constant param when it holds usable text, else the input port.
double constOrInput(const Call &call, const Ports &ports, const char *constKey, size_t port)
{
    if (const std::optional<double> constant = usableConst(call.param(constKey)))
        return *constant;
    return ports.number(call, port);
}

// At namespace scope: no guard is checked on each use.
const QString resultPort = QStringLiteral("result");
const QString eventOutPort = QStringLiteral("eventOut");

const QString &resultKey()
{
    return resultPort;
}

// The boolean under "result": published, and the outputs map left to be made
// from it when read; for a caller that takes no typed ports, one shared map
// per value.
Q_ALWAYS_INLINE QCborMap result(const Call &call, bool value)
{
    if (!call.typedOutputs) {
        static const QCborMap yes{{resultKey(), true}};
        static const QCborMap no{{resultKey(), false}};
        return value ? yes : no;
    }
    call.typedOutputs->setBool(resultKey(), value);
    call.typedOutputs->setOutputsAreScalars();
    return {};
}

// Any value under "result", in a map copied from one that has the key
// already; a number or boolean is published beside it.
QCborMap resultMap(const Call &call, const QCborValue &value)
{
    static const QCborMap keys = keysWithNulls({"result"});
    if (call.typedOutputs)
        call.typedOutputs->setPlain(resultKey(), value);
    return keyedMap(keys, {value});
}

// Any value under "result": a number or boolean handed over as result()
// hands a boolean over, anything else in its map.
QCborMap resultValue(const Call &call, const QCborValue &value)
{
    if (call.typedOutputs && call.typedOutputs->setScalarOutput(resultKey(), value))
        return {};
    return resultMap(call, value);
}

// A comparison's operator, as its "operator" param names it (anything
// unknown is ">").
enum class CompareOp : unsigned char { greater, less, greaterEqual, lessEqual, equal };

CompareOp compareOpOf(const QCborValue &param)
{
    const QString op = textOr(param, QStringLiteral(">"));
    if (op == u"<")
        return CompareOp::less;
    if (op == u">=")
        return CompareOp::greaterEqual;
    if (op == u"<=")
        return CompareOp::lessEqual;
    if (op == u"==")
        return CompareOp::equal;
    return CompareOp::greater;
}

// A comparison's operator and inline constant, read once per node of a plan
// (a plan's params never change), and its ports "left" and "right".
class ComparePreparation final : public BlueprintRuntimeNodePreparation {
public:
    // Its ports read by name (a call outside a plan).
    explicit ComparePreparation(const BlueprintNodeInstance &node) : ComparePreparation(node, Ports(portNames())) {}
    ComparePreparation(const BlueprintNodeInstance &node, const BlueprintNodeSchema &schema,
                       const QList<BlueprintConnection> &incoming)
        : ComparePreparation(node, Ports(portNames(), schema, incoming))
    {
    }

    const CompareOp op;
    const std::optional<double> constant;
    const Ports ports;

private:
    ComparePreparation(const BlueprintNodeInstance &node, Ports ports)
        : op(compareOpOf(node.params().value(QLatin1StringView("operator")))),
          constant(usableConst(node.params().value(QLatin1StringView("rightConst")))),
          ports(std::move(ports))
    {
    }
    static std::vector<const char *> portNames() { return {"left", "right"}; }
};

QCborMap compareWith(const Call &call, const ComparePreparation &prepared)
{
    const double left = prepared.ports.number(call, 0);
    const double right = prepared.constant ? *prepared.constant : prepared.ports.number(call, 1);
    switch (prepared.op) {
    case CompareOp::less:
        return result(call, left < right);
    case CompareOp::greaterEqual:
        return result(call, left >= right);
    case CompareOp::lessEqual:
        return result(call, left <= right);
    case CompareOp::equal:
        return result(call, left == right);
    case CompareOp::greater:
        break;
    }
    return result(call, left > right);
}

QCborMap compare(const Call &call)
{
    // Only this handler's preparer makes the preparation of these nodes.
    if (call.prepared)
        return compareWith(call, static_cast<const ComparePreparation &>(*call.prepared));
    return compareWith(call, ComparePreparation(call.node));
}

std::shared_ptr<const BlueprintRuntimeNodePreparation> prepareCompare(const BlueprintNodeInstance &node,
                                                                      const BlueprintNodeSchema &schema,
                                                                      const QList<BlueprintConnection> &incoming)
{
    return std::make_shared<const ComparePreparation>(node, schema, incoming);
}

// Keeps `now` under the node's key and gives the number held there before
// (`now` when none was), in one lookup; a number held to the last bit is left unwritten.
template <class Value>
Q_ALWAYS_INLINE Value remembered(BlueprintRuntimeState &state, const StateKeys &keys, qsizetype key, Value now)
{
    if constexpr (std::is_same_v<Value, double>) {
        // Mostly a double it wrote: read and rewritten in place, no value copied.
        if (const std::optional<double> previous = state.exchangeDouble(keys[key], now))
            return *previous;
    }
    Value previous = now;
    state.update(keys[key], [&previous, now](const QCborValue &held) -> std::optional<QCborValue> {
        // Mostly the kind it wrote: read without the general conversion.
        if constexpr (std::is_same_v<Value, bool>) {
            if (!held.isBool()) {
                previous = toBool(held, now);
            } else if (previous = held.toBool(); previous == now) {
                return std::nullopt;
            }
        } else {
            if (!held.isDouble()) {
                previous = toDouble(held, now);
            } else if (previous = held.toDouble(); sameBits(previous, now)) {
                return std::nullopt;
            }
        }
        return QCborValue(now);
    });
    return previous;
}

// A cross's state keys and its inline constant, read once per node of a
// plan (a plan's params never change).
class CrossPreparation final : public BlueprintRuntimeNodePreparation {
public:
    // Its ports read by name (a call outside a plan).
    explicit CrossPreparation(const BlueprintNodeInstance &node) : CrossPreparation(node, Ports(portNames())) {}
    CrossPreparation(const BlueprintNodeInstance &node, const BlueprintNodeSchema &schema,
                     const QList<BlueprintConnection> &incoming)
        : CrossPreparation(node, Ports(portNames(), schema, incoming))
    {
    }

    const StateKeys keys;
    const std::optional<double> constant;
    // "a" and "b".
    const Ports ports;
    // The doubles the node wrote last under its two keys, and where they stand.
    struct Held {
        BlueprintRuntimeHeldEntry entries[2];
        double values[2] = {0.0, 0.0};
    };
    mutable Held held;

private:
    CrossPreparation(const BlueprintNodeInstance &node, Ports ports)
        : keys({"prevA.", "prevB."}, node.id()),
          constant(usableConst(node.params().value(QLatin1StringView("constValue")))),
          ports(std::move(ports))
    {
    }
    static std::vector<const char *> portNames() { return {"a", "b"}; }
};

// Keeps a and b under the cross's two keys and gives the numbers held there
// before, as remembered() does for each in turn. While both entries hold
// what the node wrote last, those are taken from its record and the entries
// written by their places.
Q_ALWAYS_INLINE std::pair<double, double> rememberedPair(BlueprintRuntimeState &state, const CrossPreparation &prepared,
                                                         double a, double b)
{
    CrossPreparation::Held &held = prepared.held;
    const double now[2] = {a, b};
    double previous[2];
    if (held.entries[0].holds(state) && held.entries[1].holds(state)) {
        for (size_t at = 0; at < 2; ++at) {
            previous[at] = held.values[at];
            // A number held to the last bit is left unwritten.
            if (!sameBits(previous[at], now[at]))
                held.entries[at].writeNumber(state, now[at]);
        }
    } else {
        previous[0] = remembered(state, prepared.keys, 0, a);
        previous[1] = remembered(state, prepared.keys, 1, b);
        // Both entries hold their doubles now; noted once both stand (the second may have added a key).
        held.entries[0].note(state, prepared.keys[0]);
        held.entries[1].note(state, prepared.keys[1]);
    }
    held.values[0] = a;
    held.values[1] = b;
    return {previous[0], previous[1]};
}

// Remembers a and b on every evaluation; a cross needs the previous tick.
Q_ALWAYS_INLINE QCborMap cross(const Call &call, const CrossPreparation &prepared, bool over)
{
    const double a = prepared.ports.number(call, 0);
    const double b = prepared.constant ? *prepared.constant : prepared.ports.number(call, 1);
    const auto [prevA, prevB] = rememberedPair(call.state, prepared, a, b);
    return result(call, over ? prevA <= prevB && a > b : prevA >= prevB && a < b);
}

// A cross outside a plan prepares itself anew, apart from the planned path (which stays small).
template <bool over>
Q_NEVER_INLINE QCborMap unplannedCross(const Call &call)
{
    return cross(call, CrossPreparation(call.node), over);
}

template <bool over>
QCborMap crossNode(const Call &call)
{
    // Only this handler's preparer makes the preparation of these nodes.
    if (call.prepared)
        return cross(call, static_cast<const CrossPreparation &>(*call.prepared), over);
    return unplannedCross<over>(call);
}

std::shared_ptr<const BlueprintRuntimeNodePreparation> prepareCross(const BlueprintNodeInstance &node,
                                                                    const BlueprintNodeSchema &schema,
                                                                    const QList<BlueprintConnection> &incoming)
{
    return std::make_shared<const CrossPreparation>(node, schema, incoming);
}

// Ports "value", "lower" and "upper".
QCborMap range(const Call &call, const StateKeys &keys, bool enter)
{
    const double value = keys.ports.number(call, 0);
    double lower = constOrInput(call, keys.ports, "lowerConst", 1);
    double upper = constOrInput(call, keys.ports, "upperConst", 2);
    if (upper < lower)
        std::swap(lower, upper);
    const bool inside = lower <= value && value <= upper;
    const bool wasInside = remembered(call.state, keys, 0, inside);
    return result(call, enter ? inside && !wasInside : wasInside && !inside);
}

// Ports "value" and "level".
QCborMap level(const Call &call, const StateKeys &keys, bool up)
{
    const double value = keys.ports.number(call, 0);
    const double levelValue = constOrInput(call, keys.ports, "levelConst", 1);
    const double previous = remembered(call.state, keys, 0, value);
    return result(call,
                  up ? previous <= levelValue && value > levelValue : previous >= levelValue && value < levelValue);
}

// Seconds or milliseconds since the epoch, or an ISO date and time (a blank
// may stand for the "T"); none for anything else or a time not after the epoch.
std::optional<qint64> rangeTimestamp(const QCborValue &value)
{
    const auto fromNumber = [](qint64 number) -> std::optional<qint64> {
        if (number <= 0)
            return std::nullopt;
        return number > 99'999'999'999 ? number : number * 1000;
    };
    if (value.isInteger() || value.isDouble()) {
        const qint64 number = toInt(value, 0);
        return fromNumber(number);
    }
    if (!value.isString())
        return std::nullopt;
    QString text = value.toString().trimmed();
    if (text.isEmpty())
        return std::nullopt;
    const qint64 integer = toInt(text, -1);
    if (integer != -1 || text == u"-1")
        return fromNumber(integer);
    const qsizetype blank = text.indexOf(u' ');
    if (blank >= 0)
        text[blank] = u'T';
    const QDateTime parsed = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!parsed.isValid())
        return std::nullopt;
    return parsed.toMSecsSinceEpoch();
}

Q_ALWAYS_INLINE QCborMap dateRangeFilter(const Call &call, const StateKeys &keys)
{
    const bool enabled = toBool(call.param("enabled"), true);
    const qint64 t = rangeTimestamp(call.input("time")).value_or(call.nowMs);
    const std::optional<qint64> start = rangeTimestamp(call.param("startTime"));
    const std::optional<qint64> end = rangeTimestamp(call.param("endTime"));
    const bool inRange = !enabled || (!(start && t < *start) && !(end && t > *end));
    const bool expired = enabled && end && t >= *end;
    const bool closeAfterEnd = toBool(call.param("closeAfterEnd"), true);
    const BlueprintRuntimeStateKey &key = keys[0];
    const bool fired = toBool(call.state.value(key), false);
    const bool closeOut = call.eventActive && closeAfterEnd && expired && !fired;
    if (closeOut)
        call.state.insert(key, true);
    if (!expired)
        call.state.insert(key, false);
    static const QCborMap outputKeys = keysWithNulls({"inRange", "expired", "eventOut", "closeOut"});
    return keyedMap(outputKeys, {inRange, expired, call.eventActive && inRange, closeOut});
}

// Ports "source", "basis" and "epsilon".
Q_ALWAYS_INLINE QCborMap crossSignal(const Call &call, const StateKeys &keys)
{
    const double source = keys.ports.number(call, 0);
    const double basis = keys.ports.number(call, 1);
    const double epsilon = keys.ports.number(call, 2);
    const bool typeB = textOr(call.param("mode"), QStringLiteral("typeA")).trimmed().toLower() == u"typeb";
    const bool sticky = toBool(call.param("sticky"), true);
    const double upper = basis + epsilon;
    const double lower = basis - epsilon;
    const double prevSource = remembered(call.state, keys, 0, source);
    const double prevUpper = remembered(call.state, keys, 1, upper);
    const double prevLower = remembered(call.state, keys, 2, lower);
    bool changeUp = prevSource <= prevUpper && source > upper;
    bool changeDown = prevSource >= prevLower && source < lower;
    if (typeB) {
        changeUp = changeUp || (prevSource >= prevUpper && source < upper);
        changeDown = changeDown || (prevSource <= prevLower && source > lower);
    }
    if (sticky) {
        changeUp = changeUp || source > upper;
        changeDown = changeDown || source < lower;
    }
    static const QCborMap outputKeys = keysWithNulls({"upper", "lower", "changeUp", "changeDown"});
    return keyedMap(outputKeys, {upper, lower, changeUp, changeDown});
}

// "bool.expression", "logic.bool_expr" (converted to a boolean) and
// "logic.ternary" (the value as it is); an error text goes to "_message".
// The condition worked out over the formula's values as they are (not all
// plain, or a formula that cannot go by plain values), apart from the plain path.
Q_NEVER_INLINE QCborMap expressionConditionOverValues(const Call &call, bool asBool);

QCborMap expressionCondition(const Call &call, bool asBool)
{
    // A condition takes only the result's truth: worked out over doubles, it is the number's != 0 (NaN is true).
    if (asBool) {
        if (const std::optional<double> number = BlueprintRuntimeExpressions::evaluateNodeExpressionNumber(call))
            return result(call, *number != 0.0);
    } else if (const std::optional<BlueprintExpressionScalar> plain =
                   BlueprintRuntimeExpressions::evaluateNodeExpressionScalar(call, false)) {
        return resultValue(call, plain->toCbor());
    }
    return expressionConditionOverValues(call, asBool);
}

QCborMap expressionConditionOverValues(const Call &call, bool asBool)
{
    const BlueprintExpressionResult evaluated = BlueprintRuntimeExpressions::evaluateNodeExpression(call, asBool);
    if (!evaluated.error || evaluated.error->isEmpty())
        return asBool ? result(call, BlueprintExpressionEvaluator::toBool(evaluated.value))
                      : resultValue(call, evaluated.value);
    // The message makes the map more than its scalars: it is made here.
    QCborMap outputs = resultMap(call, asBool ? QCborValue(BlueprintExpressionEvaluator::toBool(evaluated.value))
                                              : evaluated.value);
    outputs.insert(QStringLiteral("_message"), *evaluated.error);
    return outputs;
}

// Port "condition".
Q_ALWAYS_INLINE QCborMap edgeTrigger(const Call &call, const StateKeys &keys)
{
    const bool condition = keys.ports.boolean(call, 0);
    const BlueprintRuntimeStateKey &key = keys[0];
    bool previous = false;
    if (call.eventActive) {
        // Written every event, the same value too: while the entry holds the
        // condition this node wrote last, that is taken from its record and
        // the entry written by its place; else read and written in one lookup.
        if (keys.held.holds(call.state)) {
            previous = keys.heldScalar.toBool();
            keys.held.write(call.state, QCborValue(condition));
        } else {
            call.state.update(key, [&previous, condition](const QCborValue &held) -> std::optional<QCborValue> {
                previous = toBool(held, false);
                return QCborValue(condition);
            });
            keys.held.note(call.state, key);
        }
        keys.heldScalar = QCborValue(condition);
    } else {
        previous = toBool(call.state.value(key), false);
    }
    const bool fired = call.eventActive && !previous && condition;
    // Published as its whole outputs, unmade: the flows read the truth as it is.
    if (call.typedOutputs) {
        call.typedOutputs->setBool(eventOutPort, fired);
        call.typedOutputs->setOutputsAreScalars();
        return {};
    }
    static const QCborMap fires{{eventOutPort, true}};
    static const QCborMap holds{{eventOutPort, false}};
    return fired ? fires : holds;
}

// Without an event neither branch fires, whatever the condition.
// Port "condition".
Q_ALWAYS_INLINE QCborMap ifElse(const Call &call, const Ports &ports)
{
    static const QCborMap outputKeys = keysWithNulls({"trueOut", "falseOut"});
    static const QCborMap trueTaken = keyedMap(outputKeys, {true, false});
    static const QCborMap falseTaken = keyedMap(outputKeys, {false, true});
    static const QCborMap neither = keyedMap(outputKeys, {false, false});
    if (!call.eventActive)
        return neither;
    return ports.boolean(call, 0) ? trueTaken : falseTaken;
}

// The two outputs of a gate, passed or refused, each with its message: most
// bars refuse, so both maps are made once and kept until the texts change.
class GateOutputs {
public:
    GateOutputs(const char *passedKey, const char *refusedKey) : m_passedKey(passedKey), m_refusedKey(refusedKey) {}

    const QCborMap &of(bool pass)
    {
        const quint64 revision = Translation::revision();
        if (m_revision != revision) {
            m_passed = made(true, m_passedKey);
            m_refused = made(false, m_refusedKey);
            m_revision = revision;
        }
        return pass ? m_passed : m_refused;
    }

private:
    static QCborMap made(bool pass, const char *key)
    {
        return {{QStringLiteral("eventOut"), pass}, {QStringLiteral("_message"), i18n(QLatin1String(key))}};
    }

    const char *m_passedKey;
    const char *m_refusedKey;
    std::optional<quint64> m_revision;
    QCborMap m_passed;
    QCborMap m_refused;
};

// Without an event a gate refuses before reading its params or the state.
Q_ALWAYS_INLINE QCborMap gate(const Call &call, const StateKeys &keys)
{
    thread_local GateOutputs outputs("blueprint_runtime_gate_passed", "blueprint_runtime_gate_cooling");
    if (!call.eventActive)
        return outputs.of(false);
    const qint64 cooldownSec = std::clamp<qint64>(toInt(call.param("cooldownSec"), 10), 1, 3600);
    const BlueprintRuntimeStateKey &key = keys[0];
    const qint64 last = toInt(call.state.value(key), 0);
    const bool pass = call.nowMs - last >= cooldownSec * 1000;
    if (pass)
        call.state.insert(key, call.nowMs);
    return outputs.of(pass);
}

// Passes once per bar of the run's timeframe (a bar of one minute when the
// run has none), keyed by the bar's number since the epoch.
Q_ALWAYS_INLINE QCborMap oncePerBar(const Call &call, const StateKeys &keys)
{
    thread_local GateOutputs outputs("blueprint_runtime_first_trigger_this_bar",
                                     "blueprint_runtime_already_triggered_ignored");
    if (!call.eventActive)
        return outputs.of(false);
    const QString timeframe = BlueprintRuntimeEvents::resolveEventTimeframe({}, BlueprintNodeInstance(), call.state);
    qint64 interval = BlueprintRuntimeTimeframe::intervalToMilliseconds(timeframe);
    if (interval < 1)
        interval = 60'000;
    const qint64 bar = call.nowMs / interval;
    const BlueprintRuntimeStateKey &key = keys[0];
    const bool pass = bar != toInt(call.state.value(key), -1);
    if (pass)
        call.state.insert(key, bar);
    return outputs.of(pass);
}

Q_ALWAYS_INLINE QCborMap booleanAnd(const Call &call, const Ports &ports)
{
    return result(call, ports.boolean(call, 0) && ports.boolean(call, 1));
}

Q_ALWAYS_INLINE QCborMap booleanOr(const Call &call, const Ports &ports)
{
    return result(call, ports.boolean(call, 0) || ports.boolean(call, 1));
}

Q_ALWAYS_INLINE QCborMap booleanNot(const Call &call, const Ports &ports)
{
    return result(call, !ports.boolean(call, 0));
}

// Ports "condition", "trueValue" and "falseValue".
Q_ALWAYS_INLINE QCborMap selectValue(const Call &call, const Ports &ports)
{
    const QCborValue chosen = ports.boolean(call, 0) ? ports.value(call, 1) : ports.value(call, 2);
    if (call.typedOutputs && publishScalarOutput(*call.typedOutputs, resultKey(), chosen))
        return QCborMap();
    // A node of a plan keeps its map from bar to bar (the ports are its own).
    if (call.prepared)
        return ports.keptOutputs(QLatin1StringView("result"), chosen);
    return resultMap(call, chosen);
}

template <bool enter>
Q_ALWAYS_INLINE QCborMap rangeNode(const Call &call, const StateKeys &keys)
{
    return range(call, keys, enter);
}

template <bool up>
Q_ALWAYS_INLINE QCborMap levelNode(const Call &call, const StateKeys &keys)
{
    return level(call, keys, up);
}

// The typed kernels of the families above: the same values published as
// their handlers publish them, over the ports' values as doubles.
using Kernel = BlueprintRuntimeKernelCall;
using KernelPorts = std::optional<std::vector<BlueprintRuntimeKernelPort>>;
using KernelRead = BlueprintRuntimeKernelRead;

Q_ALWAYS_INLINE bool kernelResult(const Kernel &kernel, bool value)
{
    kernel.outputs.setBool(resultKey(), value);
    kernel.outputs.setOutputsAreScalars();
    return true;
}

// A port's truth as BlueprintRuntimePortInputs::boolean reads a published
// scalar (NaN is not 0); false where the port cannot be read.
Q_ALWAYS_INLINE bool readTruth(const Kernel &kernel, size_t port, bool &out)
{
    BlueprintRuntimeKernelInput input;
    if (!kernel.inputs.readAs<KernelRead::boolean>(port, input))
        return false;
    out = input.number != 0.0;
    return true;
}

// "b" is read only where "a" does not decide, as the handlers read it.
bool booleanAndKernel(const Kernel &kernel)
{
    bool a = false, b = false;
    if (!readTruth(kernel, 0, a))
        return false;
    if (a && !readTruth(kernel, 1, b))
        return false;
    return kernelResult(kernel, a && b);
}

bool booleanOrKernel(const Kernel &kernel)
{
    bool a = false, b = false;
    if (!readTruth(kernel, 0, a))
        return false;
    if (!a && !readTruth(kernel, 1, b))
        return false;
    return kernelResult(kernel, a || b);
}

bool booleanNotKernel(const Kernel &kernel)
{
    bool value = false;
    if (!readTruth(kernel, 0, value))
        return false;
    return kernelResult(kernel, !value);
}

KernelPorts booleanPairPorts(const BlueprintRuntimeNodePreparation &)
{
    return std::vector<BlueprintRuntimeKernelPort>{{QStringLiteral("a"), KernelRead::boolean},
                                                   {QStringLiteral("b"), KernelRead::boolean}};
}

KernelPorts booleanNotPorts(const BlueprintRuntimeNodePreparation &)
{
    return std::vector<BlueprintRuntimeKernelPort>{{QStringLiteral("value"), KernelRead::boolean}};
}

// The chosen value is published as it stands, a number or a boolean; the
// other one is not read.
bool selectValueKernel(const Kernel &kernel)
{
    bool condition = false;
    BlueprintRuntimeKernelInput chosen;
    if (!readTruth(kernel, 0, condition) || !kernel.inputs.readAs<KernelRead::plain>(condition ? 1 : 2, chosen))
        return false;
    if (chosen.isBool)
        kernel.outputs.setBool(resultKey(), chosen.number != 0.0);
    else
        kernel.outputs.setNumber(resultKey(), chosen.number);
    kernel.outputs.setOutputsAreScalars();
    return true;
}

KernelPorts selectValuePorts(const BlueprintRuntimeNodePreparation &)
{
    return std::vector<BlueprintRuntimeKernelPort>{{QStringLiteral("condition"), KernelRead::boolean},
                                                   {QStringLiteral("trueValue"), KernelRead::plain},
                                                   {QStringLiteral("falseValue"), KernelRead::plain}};
}

// A cross with its inline constant reads "a" alone.
template <bool over>
bool crossKernel(const Kernel &kernel)
{
    const auto &prepared = static_cast<const CrossPreparation &>(kernel.prepared);
    BlueprintRuntimeKernelInput a;
    BlueprintRuntimeKernelInput b{prepared.constant.value_or(0.0), false};
    if (!kernel.inputs.readAs<KernelRead::number>(0, a)
        || (!prepared.constant && !kernel.inputs.readAs<KernelRead::number>(1, b)))
        return false;
    const auto [prevA, prevB] = rememberedPair(kernel.state, prepared, a.number, b.number);
    return kernelResult(kernel, over ? prevA <= prevB && a.number > b.number : prevA >= prevB && a.number < b.number);
}

KernelPorts crossPorts(const BlueprintRuntimeNodePreparation &prepared)
{
    std::vector<BlueprintRuntimeKernelPort> ports{{QStringLiteral("a"), KernelRead::number}};
    if (!static_cast<const CrossPreparation &>(prepared).constant)
        ports.push_back({QStringLiteral("b"), KernelRead::number});
    return ports;
}

// A condition takes its formula's truth, worked out over doubles.
bool expressionConditionKernel(const Kernel &kernel)
{
    const auto &expression = static_cast<const BlueprintRuntimeExpressions::NodeExpression &>(kernel.prepared);
    const std::optional<double> number = expression.evaluateConditionOver(kernel.inputs);
    if (!number)
        return false;
    return kernelResult(kernel, *number != 0.0);
}

// The ports and state key prefixes of the families above.
constexpr std::array<const char *, 2> abPorts{"a", "b"};
constexpr std::array<const char *, 1> valuePort{"value"};
constexpr std::array<const char *, 3> selectPorts{"condition", "trueValue", "falseValue"};
constexpr std::array<const char *, 1> conditionPort{"condition"};
constexpr std::array<const char *, 3> rangePorts{"value", "lower", "upper"};
constexpr std::array<const char *, 2> levelPorts{"value", "level"};
constexpr std::array<const char *, 3> crossSignalPorts{"source", "basis", "epsilon"};
constexpr std::array<const char *, 1> rangePrefix{"signal.range.in."};
constexpr std::array<const char *, 1> levelPrefix{"signal.level.prev."};
constexpr std::array<const char *, 1> dateRangePrefix{"strategy.date_range.close_fired."};
constexpr std::array<const char *, 3> crossSignalPrefixes{"strategy.cross_signal.prev_source.",
                                                          "strategy.cross_signal.prev_upper.",
                                                          "strategy.cross_signal.prev_lower."};
constexpr std::array<const char *, 1> edgePrefix{"edge."};
constexpr std::array<const char *, 1> gatePrefix{"gate.last."};
constexpr std::array<const char *, 1> oncePerBarPrefix{"bar.once."};

} // namespace

namespace BlueprintRuntimeNodeFamilies {

void addLogicAndSignalNodes(BlueprintRuntimeNodeEvaluator &evaluator)
{
    // These read their inputs only port by port (input()).
    evaluator.add({QStringLiteral("logic.compare")}, compare, byPort, prepareCompare);
    addPorted<booleanAnd, abPorts>(evaluator, {QStringLiteral("logic.boolean_and")});
    addPorted<booleanOr, abPorts>(evaluator, {QStringLiteral("logic.boolean_or")});
    addPorted<booleanNot, valuePort>(evaluator, {QStringLiteral("logic.boolean_not")});
    addPorted<selectValue, selectPorts>(evaluator, {QStringLiteral("logic.select_value")});
    evaluator.add({QStringLiteral("logic.cross_over"), QStringLiteral("signal.cross_over")}, crossNode<true>, byPort,
                  prepareCross);
    evaluator.add({QStringLiteral("logic.cross_under"), QStringLiteral("signal.cross_under")}, crossNode<false>, byPort,
                  prepareCross);
    addKeyed<rangeNode<true>, rangePrefix, rangePorts>(evaluator, {QStringLiteral("signal.enter_range")});
    addKeyed<rangeNode<false>, rangePrefix, rangePorts>(evaluator, {QStringLiteral("signal.leave_range")});
    addKeyed<levelNode<true>, levelPrefix, levelPorts>(evaluator, {QStringLiteral("signal.breakout")});
    addKeyed<levelNode<false>, levelPrefix, levelPorts>(evaluator, {QStringLiteral("signal.breakdown")});
    addKeyed<dateRangeFilter, dateRangePrefix>(evaluator, {QStringLiteral("strategy.date_range_filter")});
    addKeyed<crossSignal, crossSignalPrefixes, crossSignalPorts>(evaluator, {QStringLiteral("strategy.cross_signal")});
    evaluator.add(
        {QStringLiteral("bool.expression"), QStringLiteral("logic.bool_expr")},
        [](const Call &call) { return expressionCondition(call, true); }, byPort,
        BlueprintRuntimeExpressions::prepareNodeExpression);
    evaluator.add(
        {QStringLiteral("logic.ternary")}, [](const Call &call) { return expressionCondition(call, false); }, byPort,
        BlueprintRuntimeExpressions::prepareNodeExpression);
    evaluator.setKernel({QStringLiteral("logic.boolean_and")}, booleanAndKernel, booleanPairPorts);
    evaluator.setKernel({QStringLiteral("logic.boolean_or")}, booleanOrKernel, booleanPairPorts);
    evaluator.setKernel({QStringLiteral("logic.boolean_not")}, booleanNotKernel, booleanNotPorts);
    evaluator.setKernel({QStringLiteral("logic.select_value")}, selectValueKernel, selectValuePorts);
    evaluator.setKernel({QStringLiteral("logic.cross_over"), QStringLiteral("signal.cross_over")}, crossKernel<true>,
                        crossPorts);
    evaluator.setKernel({QStringLiteral("logic.cross_under"), QStringLiteral("signal.cross_under")}, crossKernel<false>,
                        crossPorts);
    evaluator.setKernel({QStringLiteral("bool.expression"), QStringLiteral("logic.bool_expr")},
                        expressionConditionKernel, BlueprintRuntimeExpressions::NodeExpression::kernelPorts);
    addKeyed<edgeTrigger, edgePrefix, conditionPort>(evaluator, {QStringLiteral("logic.edge_trigger")});
    addPorted<ifElse, conditionPort>(evaluator, {QStringLiteral("logic.if_else")});
    addKeyed<gate, gatePrefix>(evaluator, {QStringLiteral("logic.gate")});
    addKeyed<oncePerBar, oncePerBarPrefix>(evaluator, {QStringLiteral("logic.once_per_bar")});
}

} // namespace BlueprintRuntimeNodeFamilies
