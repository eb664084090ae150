#include "strategy/runtime/blueprint_runtime_expression_series.h"

#include "strategy/catalog/blueprint_node_catalog.h"
#include "strategy/runtime/blueprint_runtime_node_evaluator.h"
#include "strategy/runtime/blueprint_runtime_values.h"

#include <QCborArray>
#include <QHash>
#include <QVarLengthArray>

#include <algorithm>
#include <cmath>
#include <limits>

namespace BlueprintRuntimeExpressions {

namespace {

constexpr qsizetype kMaxSeriesBars = 6000;

QStringList variableKeys(const BlueprintNodeInstance &node)
{
    if (BlueprintNodeCatalog::isDynamicExpressionNode(node.schemaId()))
        return BlueprintNodeCatalog::resolveDynamicExpressionVariableKeys(node.params(), node.schemaId());
    return BlueprintNodeCatalog::expressionVariableKeysForCount(8);
}

QString expressionOf(const BlueprintNodeInstance &node)
{
    return BlueprintRuntimeValues::textOr(node.params().value(QStringLiteral("expression")));
}

} // namespace

bool isReservedExpressionIdentifier(const QString &name)
{
    static const QStringList reserved{QStringLiteral("true"), QStringLiteral("false"), QStringLiteral("pi"),
                                      QStringLiteral("e"),    QStringLiteral("and"),   QStringLiteral("or"),
                                      QStringLiteral("not")};
    return reserved.contains(name.trimmed().toLower());
}

namespace {

// The usable (input key, alias) pairs of a node, worked out from its params.
QList<std::pair<QString, QString>> aliasPairs(const BlueprintNodeInstance &node)
{
    QList<std::pair<QString, QString>> pairs;
    for (const QString &key : variableKeys(node)) {
        const QString alias = BlueprintRuntimeValues::textOr(
                                  node.params().value(BlueprintNodeCatalog::expressionAliasParamKeyForInputKey(key)))
                                  .trimmed();
        if (!alias.isEmpty() && !isReservedExpressionIdentifier(alias))
            pairs.append({key, alias});
    }
    return pairs;
}

// The pairs of the nodes this thread evaluated last, by node id; an entry
// is used only while the node's schema and params are the same.
const QList<std::pair<QString, QString>> &cachedAliasPairs(const BlueprintNodeInstance &node)
{
    struct Entry {
        QString schemaId;
        QCborMap params;
        QList<std::pair<QString, QString>> pairs;
    };
    constexpr qsizetype kMaxEntries = 256;
    thread_local QHash<QString, Entry> entries;
    auto found = entries.find(node.id());
    if (found != entries.end() && found->schemaId == node.schemaId() && found->params == node.params())
        return found->pairs;
    if (found == entries.end() && entries.size() >= kMaxEntries)
        entries.clear();
    Entry &entry = entries[node.id()];
    entry = {node.schemaId(), node.params(), aliasPairs(node)};
    return entry.pairs;
}

} // namespace

QCborMap buildExpressionVariables(const QCborMap &inputs, const BlueprintNodeInstance &node)
{
    return BlueprintExpressionEvaluator::mergeAliases(inputs, cachedAliasPairs(node));
}

BlueprintExpressionResult evaluateBlueprintExpression(const QCborMap &inputs, const BlueprintNodeInstance &node)
{
    // The aliases are resolved at lookup, so the inputs are not copied into a new map per evaluation.
    return BlueprintExpressionEvaluator(expressionOf(node), inputs, cachedAliasPairs(node)).evaluate();
}

NodeExpression::NodeExpression(const BlueprintNodeInstance &node, const BlueprintNodeSchema &schema,
                               const QList<BlueprintConnection> &incoming)
    : m_text(expressionOf(node)), m_aliases(aliasPairs(node))
{
    // Every input port is in the inputs map (its type default when nothing
    // delivers); the map's other keys come and go with the connections.
    QStringList ports;
    for (const BlueprintPortSchema &port : schema.inputs)
        ports.append(port.key);
    for (const BlueprintConnection &connection : incoming) {
        if (!ports.contains(connection.toPortKey()))
            return;
    }
    // An alias of a key the map never holds stands for nothing.
    QList<std::pair<QString, QString>> pairs;
    for (const auto &pair : m_aliases) {
        if (ports.contains(pair.first))
            pairs.append(pair);
    }
    const QStringList otherKeys{QStringLiteral("__connectedPorts"), QStringLiteral("eventIn")};
    std::vector<QByteArray> bound;
    const auto positionOf = [&bound](const QString &port) -> std::optional<BlueprintCompiledExpression::Binding> {
        const QByteArray key = port.toLatin1();
        if (QString::fromLatin1(key) != port)
            return std::nullopt;
        const auto found = std::find(bound.cbegin(), bound.cend(), key);
        if (found != bound.cend())
            return BlueprintCompiledExpression::Binding::at(int(found - bound.cbegin()));
        bound.push_back(key);
        return BlueprintCompiledExpression::Binding::at(int(bound.size() - 1));
    };
    // The key whose value the merged variables hold under an alias: the last pair's.
    const auto aliasTarget = [&pairs](const QString &name) -> std::optional<QString> {
        for (auto pair = pairs.crbegin(); pair != pairs.crend(); ++pair) {
            if (pair->second == name)
                return pair->first;
        }
        return std::nullopt;
    };
    const auto bind = [&](const QString &identifier) -> std::optional<BlueprintCompiledExpression::Binding> {
        if (const std::optional<QString> key = aliasTarget(identifier))
            return positionOf(*key);
        if (ports.contains(identifier))
            return positionOf(identifier);
        if (otherKeys.contains(identifier))
            return std::nullopt;
        const QString lowered = identifier.toLower();
        QStringList matches;
        const auto consider = [&](const QString &key) {
            if (key.toLower() == lowered && !matches.contains(key))
                matches.append(key);
        };
        for (const QString &port : ports)
            consider(port);
        for (const auto &pair : pairs)
            consider(pair.second);
        for (const QString &key : otherKeys)
            consider(key);
        if (matches.size() > 1 || (matches.size() == 1 && otherKeys.contains(matches.first())))
            return std::nullopt;
        if (matches.size() == 1) {
            const std::optional<QString> key = aliasTarget(matches.first());
            return positionOf(key ? *key : matches.first());
        }
        if (lowered == u"pi")
            return BlueprintCompiledExpression::Binding::of(3.141592653589793);
        if (lowered == u"e")
            return BlueprintCompiledExpression::Binding::of(2.718281828459045);
        return BlueprintCompiledExpression::Binding::unknown();
    };
    m_compiled = BlueprintCompiledExpression::compile(m_text, bind);
    if (!m_compiled)
        return;
    m_ports = std::move(bound);
    for (const QByteArray &key : m_ports) {
        const QString port = QString::fromLatin1(key);
        // A view answers "eventIn" from the flow, not from a connection.
        if (port == u"eventIn") {
            m_portSources.clear();
            break;
        }
        BlueprintRuntimePortSources sources(port, schema, incoming);
        const size_t connections = sources.connections.size();
        m_portSources.push_back({std::move(sources), m_compiled->passesOn(int(m_portSources.size())),
                                 std::vector<BlueprintRuntimeTypedPorts::PortPlace>(connections),
                                 std::vector<char>(connections, 0)});
    }
    m_portsBySources = m_portSources.size() == m_ports.size();
    for (PortSources &port : m_portSources) {
        if (port.sources.connections.size() == 1) {
            port.single = port.sources.connections.front();
            port.singleSource = &port.sources.sourcePorts.front();
        }
    }
}

namespace {

// Writes the plain value standing for a port's value into `out`: the value
// itself when plain; for a port the formula only converts, also the plain
// scalar a list or map resolves to (every operator resolves its operands
// first). False when there is none.
bool plainOf(const QCborValue &value, bool passedOn, BlueprintExpressionScalar &out)
{
    std::optional<BlueprintExpressionScalar> plain = BlueprintExpressionScalar::plain(value);
    if (!plain && !passedOn && (value.isArray() || value.isMap()))
        plain = BlueprintExpressionScalar::plain(BlueprintExpressionEvaluator::resolveScalar(value));
    if (!plain)
        return false;
    out = *plain;
    return true;
}

// Writes a port's value by the inputs map's rule (the last connection that
// delivers, else its type default) into `out`, read as published where its
// source published it plainly: a number or boolean, or, unless `passedOn`
// (the value may reach the result as it stands), a map's number under
// "value" (its scalar), a series' or an integer list's newest element (a
// list's last element). False when the value is not plain.
bool deliveredPlain(const BlueprintRuntimeInputView &view, const BlueprintRuntimePortSources &port, bool passedOn,
                    BlueprintExpressionScalar &out)
{
    for (size_t i = 0; i < port.connections.size(); ++i) {
        const qsizetype connection = port.connections[i];
        if (const BlueprintRuntimeTypedPorts *typed = view.published(connection)) {
            const QString &source = port.sourcePorts[i];
            using Read = BlueprintRuntimeTypedPorts::ScalarReads::Read;
            const BlueprintRuntimeTypedPorts::ScalarReads scalar = typed->scalarReads(source, port.places[i]);
            if (scalar.read == Read::plain) {
                out = scalar.isBool ? BlueprintExpressionScalar::fromBool(scalar.number != 0.0)
                                    : BlueprintExpressionScalar::fromNumber(scalar.number);
                return true;
            }
            if (!passedOn) {
                if (scalar.read == Read::numberUnderValue) {
                    out = BlueprintExpressionScalar::fromNumber(scalar.number);
                    return true;
                }
                if (const BlueprintRuntimeTypedPorts::Series series = typed->series(source)) {
                    out = BlueprintExpressionScalar::fromNumber(series->constLast());
                    return true;
                }
                if (scalar.read == Read::newestInteger) {
                    out = BlueprintExpressionScalar::fromInteger(scalar.integer);
                    return true;
                }
            }
        }
        if (std::optional<QCborValue> value = view.delivered(connection))
            return plainOf(*value, passedOn, out);
    }
    return plainOf(port.fallback, passedOn, out);
}

// What plainOf() takes for a port the formula only converts, as toDouble reads it.
bool numberOf(const QCborValue &value, double &out)
{
    BlueprintExpressionScalar plain;
    if (!plainOf(value, false, plain))
        return false;
    out = plain.toDouble();
    return true;
}

// The number a source publishes for a port: the newest of its series (looked
// for first while the last read found one there) or its scalar; false when it
// publishes neither.
template <class Flag>
Q_ALWAYS_INLINE bool publishedNumber(const BlueprintRuntimeTypedPorts &typed, const QString &source,
                                     BlueprintRuntimeTypedPorts::ScalarPlace &scalarPlace,
                                     BlueprintRuntimeTypedPorts::PortPlace &seriesPlace, Flag &readSeries, double &out)
{
    using Read = BlueprintRuntimeTypedPorts::ScalarReads::Read;
    if (readSeries) {
        if (const QList<double> *series = typed.seriesAt(source, seriesPlace)) {
            out = series->constLast();
            return true;
        }
        readSeries = false;
    }
    const BlueprintRuntimeTypedPorts::ScalarReads scalar = typed.scalarReads(source, scalarPlace);
    if (scalar.read == Read::plain || scalar.read == Read::numberUnderValue) {
        out = scalar.number;
        return true;
    }
    if (scalar.read == Read::newestInteger) {
        out = double(scalar.integer);
        return true;
    }
    if (const QList<double> *series = typed.seriesAt(source, seriesPlace)) {
        readSeries = true;
        out = series->constLast();
        return true;
    }
    return false;
}

} // namespace

// What deliveredPlain() takes for a port the formula only converts, as
// toDouble reads it: a published boolean is its 1 or 0 already, and a newest
// integer is the last of the port's list, the double its series ends with (a
// port holds a series or one scalar, and where a list is published as both
// the two give the same number, so either may be looked for first).
Q_ALWAYS_INLINE bool NodeExpression::deliveredNumber(const BlueprintRuntimeInputView &view, const PortSources &port,
                                                     double &out)
{
    const BlueprintRuntimePortSources &sources = port.sources;
    if (port.single >= 0) {
        if (const BlueprintRuntimeTypedPorts *typed = view.published(port.single);
            typed
            && publishedNumber(*typed, *port.singleSource, port.singlePlace, port.singleSeriesPlace,
                               port.singleReadSeries, out))
            return true;
        if (std::optional<QCborValue> value = view.delivered(port.single))
            return numberOf(*value, out);
        return numberOf(sources.fallback, out);
    }
    for (size_t i = 0; i < sources.connections.size(); ++i) {
        const qsizetype connection = sources.connections[i];
        if (const BlueprintRuntimeTypedPorts *typed = view.published(connection);
            typed
            && publishedNumber(*typed, sources.sourcePorts[i], sources.places[i], port.seriesPlaces[i],
                               port.readSeries[i], out))
            return true;
        if (std::optional<QCborValue> value = view.delivered(connection))
            return numberOf(*value, out);
    }
    return numberOf(sources.fallback, out);
}

bool NodeExpression::plainValue(const BlueprintRuntimeNodeCall &call, int position, bool scalarResult,
                                BlueprintExpressionScalar &out) const
{
    const size_t at = size_t(position);
    if (call.inputView && m_portSources.size() == m_ports.size()) {
        const PortSources &port = m_portSources[at];
        return deliveredPlain(*call.inputView, port.sources, port.passedOn && !scalarResult, out);
    }
    return plainOf(call.input(m_ports[at].constData()), m_compiled->passesOn(position) && !scalarResult, out);
}

// The bound ports' plain values, each read once and only when the formula reaches it.
class NodeExpression::PortReader final : public BlueprintCompiledExpression::PlainReader {
public:
    PortReader(const NodeExpression &expression, const BlueprintRuntimeNodeCall &call, bool scalarResult)
        : m_expression(expression),
          m_call(call),
          m_scalarResult(scalarResult),
          m_values(qsizetype(expression.m_ports.size()))
    {
    }
    bool read(int position, BlueprintExpressionScalar &out) const override
    {
        // Positions past the mask's bits are read every time.
        const quint64 bit = position < 64 ? quint64(1) << position : 0;
        if (m_read & bit) {
            out = m_values[position].value;
            return true;
        }
        if (!m_expression.plainValue(m_call, position, m_scalarResult, out))
            return false;
        m_values[position].value = out;
        m_read |= bit;
        return true;
    }

private:
    const NodeExpression &m_expression;
    const BlueprintRuntimeNodeCall &m_call;
    const bool m_scalarResult;
    // Left unset until read (m_read says which are).
    union Slot {
        Slot() {}
        BlueprintExpressionScalar value;
    };
    mutable QVarLengthArray<Slot, 8> m_values;
    mutable quint64 m_read = 0;
};

std::optional<BlueprintExpressionScalar> NodeExpression::evaluateScalar(const BlueprintRuntimeNodeCall &call,
                                                                        bool scalarResult) const
{
    if (!m_compiled || !m_compiled->takesPlainValues())
        return std::nullopt;
    // A formula that is one name hands its port's value over as it stands.
    if (const int lone = m_compiled->lonePosition(); lone >= 0) {
        BlueprintExpressionScalar value;
        if (!plainValue(call, lone, scalarResult, value))
            return std::nullopt;
        return value;
    }
    return m_compiled->evaluateScalar(PortReader(*this, call, scalarResult));
}

std::optional<double> NodeExpression::evaluateNumber(const BlueprintRuntimeNodeCall &call) const
{
    if (!m_compiled || !m_compiled->takesPlainValues())
        return std::nullopt;
    const bool byView = call.inputView && m_portsBySources;
    // Inlined at both uses: most formulas read a port or two per evaluation.
    const auto readPort = [&](int position, double &out) __attribute__((always_inline))
    {
        if (byView)
            return deliveredNumber(*call.inputView, m_portSources[size_t(position)], out);
        return numberOf(call.input(m_ports[size_t(position)].constData()), out);
    };
    // A formula that is one name hands its port's value over as it stands.
    if (const int lone = m_compiled->lonePosition(); lone >= 0) {
        double value;
        if (!readPort(lone, value))
            return std::nullopt;
        return value;
    }
    // Each port read once, when the formula first reaches it; positions
    // past the mask's bits are read every time. Left unset until read.
    constexpr int kept = 64;
    double values[kept];
    quint64 read = 0;
    // Only a name the formula names twice is kept for its second read.
    const quint64 rereads = m_compiled->numberRereads();
    return m_compiled->evaluateNumber([&](int position, double &out) __attribute__((always_inline)) {
        const quint64 bit = position < kept ? quint64(1) << position : 0;
        if (read & bit) {
            out = values[position];
            return true;
        }
        if (!readPort(position, out))
            return false;
        if (rereads & bit) {
            values[position] = out;
            read |= bit;
        }
        return true;
    });
}

std::optional<std::vector<BlueprintRuntimeKernelPort>> NodeExpression::kernelPorts(
    const BlueprintRuntimeNodePreparation &prepared)
{
    const auto &expression = static_cast<const NodeExpression &>(prepared);
    if (!expression.m_compiled || !expression.m_compiled->takesPlainValues() || !expression.m_portsBySources)
        return std::nullopt;
    std::vector<BlueprintRuntimeKernelPort> ports;
    for (const QByteArray &key : expression.m_ports)
        ports.push_back({QString::fromLatin1(key), BlueprintRuntimeKernelRead::newestNumber});
    return ports;
}

BlueprintExpressionResult NodeExpression::evaluate(const BlueprintRuntimeNodeCall &call, bool scalarResult) const
{
    if (!m_compiled)
        return BlueprintExpressionEvaluator(m_text, call.inputsMap(), m_aliases).evaluate();
    if (const std::optional<BlueprintExpressionScalar> plain = evaluateScalar(call, scalarResult))
        return {plain->toCbor(), std::nullopt};
    // Values that are not all plain, or a failing formula (which fails the same over any values).
    QVarLengthArray<QCborValue, 8> values;
    if (call.inputView && m_portSources.size() == m_ports.size()) {
        for (const PortSources &port : m_portSources)
            values.append(port.sources.value(*call.inputView));
    } else {
        for (const QByteArray &port : m_ports)
            values.append(call.input(port.constData()));
    }
    return m_compiled->evaluate(values.constData());
}

BlueprintExpressionResult evaluateNodeExpression(const BlueprintRuntimeNodeCall &call, bool scalarResult)
{
    // Prepared by the expression families only (see their registration).
    if (call.prepared)
        return static_cast<const NodeExpression &>(*call.prepared).evaluate(call, scalarResult);
    return call.extensions.trading->evaluateExpression(call.inputsMap(), call.node);
}

std::optional<BlueprintExpressionScalar> evaluateNodeExpressionScalar(const BlueprintRuntimeNodeCall &call,
                                                                      bool scalarResult)
{
    if (call.prepared)
        return static_cast<const NodeExpression &>(*call.prepared).evaluateScalar(call, scalarResult);
    return std::nullopt;
}

std::shared_ptr<const BlueprintRuntimeNodePreparation> prepareNodeExpression(const BlueprintNodeInstance &node,
                                                                             const BlueprintNodeSchema &schema,
                                                                             const QList<BlueprintConnection> &incoming)
{
    return std::make_shared<NodeExpression>(node, schema, incoming);
}

std::optional<QList<double>> extractExpressionNumericSeries(const QCborValue &value)
{
    if (value.isMap()) {
        const QCborMap map = value.toMap();
        for (const char *key : {"series", "close", "items", "open", "high", "low", "value"}) {
            const QCborValue list = map.value(QLatin1String(key));
            if (list.isArray() && !list.toArray().isEmpty())
                return extractExpressionNumericSeries(list);
        }
        const QCborValue closes = map.value(QStringLiteral("ohlcv")).toMap().value(QStringLiteral("close"));
        if (closes.isArray() && !closes.toArray().isEmpty())
            return extractExpressionNumericSeries(closes);
        return std::nullopt;
    }
    if (!value.isArray())
        return std::nullopt;
    QList<double> series;
    for (const QCborValue &element : value.toArray()) {
        const double number = BlueprintRuntimeValues::toDouble(element, std::numeric_limits<double>::quiet_NaN());
        if (std::isfinite(number))
            series.append(number);
    }
    if (series.isEmpty())
        return std::nullopt;
    return series;
}

std::optional<QCborMap> evaluateBlueprintExpressionNumericSeries(const QCborMap &inputs,
                                                                 const BlueprintNodeInstance &node)
{
    const QCborMap variables = buildExpressionVariables(inputs, node);
    QList<std::pair<QCborValue, QList<double>>> seriesVariables;
    qsizetype shortest = std::numeric_limits<qsizetype>::max();
    for (auto it = variables.cbegin(); it != variables.cend(); ++it) {
        if (std::optional<QList<double>> series = extractExpressionNumericSeries(it.value())) {
            shortest = std::min(shortest, series->size());
            seriesVariables.append({it.key(), std::move(*series)});
        }
    }
    if (seriesVariables.isEmpty() || shortest < 2)
        return std::nullopt;
    const qsizetype count = std::min(shortest, kMaxSeriesBars);
    const QString expression = expressionOf(node);
    QCborArray values;
    for (qsizetype bar = 0; bar < count; ++bar) {
        QCborMap barVariables = variables;
        for (const auto &[key, series] : seriesVariables)
            barVariables.insert(key, series.at(bar + series.size() - count));
        const BlueprintExpressionResult result = BlueprintExpressionEvaluator(expression, barVariables).evaluate();
        if (result.error && !result.error->isEmpty())
            return std::nullopt;
        const double number = BlueprintExpressionEvaluator::toDouble(result.value);
        if (std::isfinite(number))
            values.append(number);
    }
    if (values.size() < 2)
        return std::nullopt;
    return QCborMap{{QStringLiteral("value"), values.last()}, {QStringLiteral("series"), values}};
}

} // namespace BlueprintRuntimeExpressions
