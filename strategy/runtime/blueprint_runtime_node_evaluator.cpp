#include "strategy/runtime/blueprint_runtime_node_evaluator.h"

#include "core/i18n/translation.h"
#include "strategy/indicators/blueprint_indicator_registry.h"
#include "strategy/model/blueprint_runtime_state_names.h"
#include "strategy/runtime/blueprint_runtime_node_families.h"
#include "strategy/runtime/blueprint_runtime_same_bits.h"
#include "strategy/runtime/blueprint_runtime_values.h"
#include "strategy/scene/blueprint_runtime_chart_node_builder.h"

#include <QCborArray>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <typeinfo>

namespace {

const QString connectedPortsKey = QStringLiteral("__connectedPorts");

QCborMap chartNode(const BlueprintRuntimeNodeCall &call)
{
    return call.extensions.chart->evaluateChartNode(call);
}

} // namespace

const QStringList &BlueprintRuntimeNodeEvaluator::chartSchemaIds()
{
    static const QStringList ids{
        QStringLiteral("chart.color"),
        QStringLiteral("chart.background"),
        QStringLiteral("chart.bar_color"),
        QStringLiteral("chart.plots"),
        QStringLiteral("strategy.plot_trend_line"),
        QStringLiteral("chart.fill"),
        QStringLiteral("chart.hline"),
        QStringLiteral("chart.levels"),
        QStringLiteral("chart.line"),
        QStringLiteral("chart.box"),
        QStringLiteral("chart.tables"),
        QStringLiteral("chart.text"),
        QStringLiteral("chart.shapes"),
        QStringLiteral("chart.plotchar"),
        QStringLiteral("chart.entry_plot"),
        QStringLiteral("chart.exit_plot"),
    };
    return ids;
}

void BlueprintRuntimeNodeEvaluator::publishPlainOutputs(const QCborMap &outputs, const BlueprintNodeSchema &schema,
                                                        BlueprintRuntimeTypedPorts &typed)
{
    static const QString valueKey = QStringLiteral("value");
    for (const BlueprintPortSchema &port : schema.outputs) {
        const QCborValue value = outputs.value(port.key);
        if (!value.isMap()) {
            typed.setPlain(port.key, value);
            continue;
        }
        const QCborValue number = value.toMap().value(valueKey);
        if (number.isDouble())
            typed.setNumberUnderValue(port.key, number.toDouble());
    }
}

BlueprintRuntimeNodeEvaluator BlueprintRuntimeNodeEvaluator::standard()
{
    BlueprintRuntimeNodeEvaluator evaluator;
    // Each chart node's evaluator and the ports it reads every bar are found once per plan.
    const BlueprintRuntimeNodePreparer chartPreparer = BlueprintRuntimeChartNodeBuilder::prepare;
    evaluator.add(chartSchemaIds(), chartNode, InputUse::map, chartPreparer);
    // An order-plot template follows from its type and parameters alone and draws nothing: one into which
    // nothing leads keeps its outputs from bar to bar.
    evaluator.setInputsAlone({QStringLiteral("chart.entry_plot"), QStringLiteral("chart.exit_plot")});
    // Its condition decides most bars alone (see evaluatePlotChar).
    evaluator.add({QStringLiteral("chart.plotchar")}, chartNode, InputUse::byPortThenMap, chartPreparer);
    // Plots and fills read their few ports where the sources left them; a table reads its inputs on events alone.
    evaluator.add({QStringLiteral("chart.plots"), QStringLiteral("chart.fill"), QStringLiteral("chart.tables")},
                  chartNode, InputUse::byPortThenMap, chartPreparer);
    // Levels, lines, boxes, texts and shapes read their ports one by one every bar, a connected colour from the
    // whole map.
    evaluator.add({QStringLiteral("chart.levels"), QStringLiteral("chart.hline"), QStringLiteral("chart.line"),
                   QStringLiteral("chart.box"), QStringLiteral("chart.text"), QStringLiteral("chart.shapes")},
                  chartNode, InputUse::byPortThenMap, chartPreparer);
    BlueprintRuntimeNodeFamilies::addEventAndMarketNodes(evaluator);
    BlueprintRuntimeNodeFamilies::addLogicAndSignalNodes(evaluator);
    BlueprintRuntimeNodeFamilies::addStateAndToolNodes(evaluator);
    BlueprintRuntimeNodeFamilies::addOrderAndRiskNodes(evaluator);
    evaluator.setIndicatorRegistry(
        [](const BlueprintRuntimeNodeCall &call) -> std::optional<QCborMap> {
            // A node of a plan the registry prepared (see the preparer below).
            if (call.prepared && typeid(*call.prepared) == typeid(BlueprintIndicatorPreparation)) {
                bool numbersPublished = false;
                QCborMap outputs = BlueprintIndicatorRegistry::evaluatePrepared(
                    static_cast<const BlueprintIndicatorPreparation &>(*call.prepared), call.inputs, call.state,
                    call.nowMs, call.typedInputs, call.outputListsRead, call.typedOutputs, &numbersPublished);
                if (!numbersPublished && call.typedOutputs && !outputs.isEmpty())
                    publishPlainOutputs(outputs, call.schema, *call.typedOutputs);
                return outputs;
            }
            std::optional<QCborMap> outputs = BlueprintIndicatorRegistry::evaluateNode(call.schema.id, call.node.id(),
                                                                                       call.node.params(), call.inputs,
                                                                                       call.state, call.nowMs,
                                                                                       call.typedInputs,
                                                                                       call.outputListsRead,
                                                                                       call.typedOutputs);
            // The newest values go beside the map, so crosses and formulas read them without looking into it
            // (an indicator that handed its outputs over unmade has published them).
            if (outputs && call.typedOutputs && !outputs->isEmpty())
                publishPlainOutputs(*outputs, call.schema, *call.typedOutputs);
            return outputs;
        },
        BlueprintIndicatorRegistry::handles,
        [](const BlueprintNodeInstance &node, const BlueprintNodeSchema &schema,
           const QList<BlueprintConnection> &incoming) -> std::shared_ptr<const BlueprintRuntimeNodePreparation> {
            return BlueprintIndicatorRegistry::prepare(schema.id, node, incoming);
        });
    return evaluator;
}

void BlueprintRuntimeNodeEvaluator::add(const QStringList &schemaIds, const BlueprintRuntimeNodeHandler &handler,
                                        InputUse use, const BlueprintRuntimeNodePreparer &preparer)
{
    for (const QString &id : schemaIds) {
        m_handlers.insert(id, handler);
        m_inputsAlone.remove(id);
        m_outputsAloneWithoutEvent.remove(id);
        m_kernels.remove(id);
        if (preparer)
            m_preparers.insert(id, preparer);
        else
            m_preparers.remove(id);
        if (use == InputUse::map)
            m_readByPort.remove(id);
        else
            m_readByPort.insert(id, use);
    }
}

void BlueprintRuntimeNodeEvaluator::setKernel(const QStringList &schemaIds, BlueprintRuntimeNodeKernel kernel,
                                              BlueprintRuntimeKernelPortsOf ports)
{
    for (const QString &id : schemaIds)
        m_kernels.insert(id, {kernel, ports});
}

void BlueprintRuntimeNodeEvaluator::setInputsAlone(const QStringList &schemaIds, bool inputsAlone)
{
    for (const QString &id : schemaIds) {
        if (inputsAlone)
            m_inputsAlone.insert(id);
        else
            m_inputsAlone.remove(id);
    }
}

void BlueprintRuntimeNodeEvaluator::setOutputsAloneWithoutEvent(const QStringList &schemaIds)
{
    for (const QString &id : schemaIds)
        m_outputsAloneWithoutEvent.insert(id);
}

BlueprintRuntimeNodeEvaluator::Dispatch BlueprintRuntimeNodeEvaluator::resolve(const QString &schemaId) const
{
    Dispatch dispatch;
    dispatch.asksIndicators = m_indicators && (!m_indicatorKnows || m_indicatorKnows(schemaId));
    const auto handler = m_handlers.constFind(schemaId);
    if (handler != m_handlers.cend())
        dispatch.handler = &*handler;
    const auto preparer = m_preparers.constFind(schemaId);
    if (preparer != m_preparers.cend())
        dispatch.preparer = &*preparer;
    else if (dispatch.asksIndicators && !dispatch.handler && m_indicatorPreparer)
        dispatch.preparer = &m_indicatorPreparer;
    const InputUse use = m_readByPort.value(schemaId, InputUse::map);
    dispatch.readsByPort = dispatch.handler && !dispatch.asksIndicators && use != InputUse::map;
    dispatch.viewWithMultiPorts = dispatch.readsByPort && use == InputUse::byPortThenMap;
    dispatch.inputsAlone = dispatch.handler && !dispatch.asksIndicators && m_inputsAlone.contains(schemaId);
    dispatch.outputsAloneWithoutEvent = dispatch.handler && !dispatch.asksIndicators
                                        && m_outputsAloneWithoutEvent.contains(schemaId);
    if (const auto kernel = m_kernels.constFind(schemaId);
        kernel != m_kernels.cend() && dispatch.handler && !dispatch.asksIndicators) {
        dispatch.kernel = kernel->first;
        dispatch.kernelPorts = kernel->second;
    }
    if (dispatch.handler) {
        if (auto *const function = dispatch.handler->target<QCborMap (*)(const BlueprintRuntimeNodeCall &)>())
            dispatch.function = *function;
    }
    return dispatch;
}

QCborMap BlueprintRuntimeNodeEvaluator::evaluateNode(const BlueprintRuntimeNodeCall &call) const
{
    return evaluateNode(call, resolve(call.schema.id));
}

QCborMap BlueprintRuntimeNodeEvaluator::passthroughOutputs()
{
    return {{QStringLiteral("_message"), i18n(QStringLiteral("blueprint_runtime_node_passthrough_not_implemented"))}};
}

namespace {

BlueprintRuntimeInputSources sourcesIn(const QList<BlueprintConnection> &incoming,
                                       const BlueprintRuntimeNodeOutputs &outputs)
{
    BlueprintRuntimeInputSources sources;
    sources.reserve(size_t(incoming.size()));
    for (const BlueprintConnection &connection : incoming) {
        const auto source = outputs.constFind(connection.fromNodeId());
        sources.push_back(source == outputs.cend() ? nullptr : &*source);
    }
    return sources;
}

} // namespace

QCborMap BlueprintRuntimeNodeEvaluator::collectNodeInputs(const QList<BlueprintConnection> &incoming,
                                                          const BlueprintRuntimeNodeOutputs &outputs,
                                                          const BlueprintNodeSchema &schema)
{
    return collectNodeInputsFrom(incoming, sourcesIn(incoming, outputs), schema);
}

QCborMap BlueprintRuntimeNodeEvaluator::collectNodeInputs(const QList<BlueprintConnection> &incoming,
                                                          const BlueprintRuntimeNodeOutputs &outputs,
                                                          const BlueprintNodeSchema &schema,
                                                          BlueprintRuntimeInputLayout &layout)
{
    return collectNodeInputsFrom(incoming, sourcesIn(incoming, outputs), schema, layout);
}

QCborMap BlueprintRuntimeNodeEvaluator::collectNodeInputsFrom(const QList<BlueprintConnection> &incoming,
                                                              const BlueprintRuntimeInputSources &sources,
                                                              const BlueprintNodeSchema &schema)
{
    // Runs for every node of every bar: one lookup per connection, and the
    // multi-port lists only for schemas that have such a port.
    QCborMap inputs;
    QCborArray connected;
    QHash<QString, QCborArray> multiValues;
    QStringList multiOrder;
    for (qsizetype i = 0; i < incoming.size(); ++i) {
        const BlueprintConnection &connection = incoming.at(i);
        const QString &port = connection.toPortKey();
        if (!connected.contains(QCborValue(port)))
            connected.append(port);
        const QCborMap *source = sources[size_t(i)];
        if (!source)
            continue;
        const auto found = source->constFind(connection.fromPortKey());
        if (found == source->constEnd())
            continue;
        const QCborValue value = found.value();
        const BlueprintPortSchema *portSchema = schema.inputByKey(port);
        if (portSchema && portSchema->multi) {
            if (!multiValues.contains(port))
                multiOrder.append(port);
            multiValues[port].append(value);
        } else {
            inputs.insert(port, value);
        }
    }
    for (const QString &port : multiOrder)
        inputs.insert(port, multiValues.value(port));
    for (const BlueprintPortSchema &port : schema.inputs) {
        if (!inputs.contains(port.key))
            inputs.insert(port.key, defaultInputValue(port.valueType));
    }
    if (!connected.isEmpty())
        inputs.insert(connectedPortsKey, connected);
    return inputs;
}

QCborMap BlueprintRuntimeNodeEvaluator::collectNodeInputsFrom(const QList<BlueprintConnection> &incoming,
                                                              const BlueprintRuntimeInputSources &sources,
                                                              const BlueprintNodeSchema &schema,
                                                              BlueprintRuntimeInputLayout &layout)
{
    const qsizetype count = incoming.size();
    BlueprintRuntimeInputLayout::Flags &delivered = layout.scratchDelivered;
    std::vector<QCborValue> &values = layout.scratchValues;
    delivered.assign(static_cast<size_t>(count), 0);
    // No place holds anything here (see scratchValues).
    values.resize(static_cast<size_t>(count));
    for (qsizetype i = 0; i < count; ++i) {
        const BlueprintConnection &connection = incoming.at(i);
        const QCborMap *source = sources[size_t(i)];
        if (!source)
            continue;
        const auto found = source->constFind(connection.fromPortKey());
        if (found == source->constEnd())
            continue;
        delivered[size_t(i)] = 1;
        values[size_t(i)] = found.value();
    }
    const auto known = std::find_if(layout.shapes.begin(), layout.shapes.end(),
                                    [&delivered](const auto &shape) { return shape.delivered == delivered; });
    if (known != layout.shapes.end()) {
        std::rotate(layout.shapes.begin(), known, known + 1);
        BlueprintRuntimeInputLayout::Shape &shape = layout.shapes.front();
        // Written in place: the map of the last collection has its values
        // dropped again, and nobody holds it but the layout.
        if (!shape.holdsValues && shape.filled.isEmpty())
            shape.filled = shape.skeleton;
        QCborMap &inputs = shape.filled;
        shape.holdsValues = true;
        // In connection order, so a later connection into a single port wins
        // and a multi port lists its values in connection order.
        std::vector<std::pair<qsizetype, QCborArray>> lists;
        for (qsizetype i = 0; i < count; ++i) {
            if (!delivered[size_t(i)])
                continue;
            const qsizetype position = shape.positions[size_t(i)];
            if (!shape.multi[size_t(i)]) {
                (inputs.begin() + position).value() = std::move(values[size_t(i)]);
                continue;
            }
            auto list = std::find_if(lists.begin(), lists.end(),
                                     [position](const auto &entry) { return entry.first == position; });
            if (list == lists.end())
                list = lists.insert(lists.end(), {position, QCborArray()});
            list->second.append(std::move(values[size_t(i)]));
        }
        // Each delivered value was moved out, which leaves its place holding nothing.
        for (const auto &[position, list] : lists)
            (inputs.begin() + position).value() = list;
        return inputs;
    }

    for (QCborValue &value : values)
        value = QCborValue(QCborValue::Undefined);
    QCborMap inputs = collectNodeInputsFrom(incoming, sources, schema);
    BlueprintRuntimeInputLayout::Shape shape;
    shape.delivered = delivered;
    shape.positions.assign(size_t(count), -1);
    shape.multi.assign(size_t(count), 0);
    for (qsizetype i = 0; i < count; ++i) {
        const BlueprintPortSchema *port = schema.inputByKey(incoming.at(i).toPortKey());
        shape.multi[size_t(i)] = port && port->multi ? 1 : 0;
    }
    shape.skeleton = inputs;
    qsizetype position = 0;
    for (auto it = shape.skeleton.begin(); it != shape.skeleton.end(); ++it, ++position) {
        const QString key = it.key().toString();
        bool filled = false;
        for (qsizetype i = 0; i < count; ++i) {
            if (delivered[size_t(i)] && incoming.at(i).toPortKey() == key) {
                shape.positions[size_t(i)] = position;
                filled = true;
            }
        }
        if (filled)
            it.value() = QCborValue(QCborValue::Null);
    }
    if (layout.shapes.size() >= BlueprintRuntimeInputLayout::kMaxShapes)
        layout.shapes.pop_back();
    layout.shapes.insert(layout.shapes.begin(), std::move(shape));
    return inputs;
}

void BlueprintRuntimeInputLayout::dropValues()
{
    if (shapes.empty() || !shapes.front().holdsValues)
        return;
    Shape &shape = shapes.front();
    shape.holdsValues = false;
    for (size_t i = 0; i < shape.delivered.size(); ++i) {
        if (shape.delivered[i])
            (shape.filled.begin() + shape.positions[i]).value() = QCborValue(QCborValue::Null);
    }
}

QCborValue BlueprintRuntimeNodeEvaluator::defaultInputValue(BlueprintValueType type)
{
    switch (type) {
    case BlueprintValueType::number:
    case BlueprintValueType::integer:
    case BlueprintValueType::doubleType:
    case BlueprintValueType::timestamp:
    case BlueprintValueType::price:
        return 0;
    case BlueprintValueType::boolType:
        return false;
    case BlueprintValueType::symbol:
        return QStringLiteral("BTCUSDT");
    case BlueprintValueType::seriesNumber:
    case BlueprintValueType::ohlcvSeries: {
        static const QCborArray placeholder{100.0, 101.0, 102.0};
        return placeholder;
    }
    default:
        return QCborValue(QCborValue::Null);
    }
}

bool BlueprintRuntimeNodeEvaluator::hasUsableConstValue(const QCborValue &value)
{
    return value.isString() && !value.toString().trimmed().isEmpty();
}

bool BlueprintRuntimeNodeEvaluator::isConnected(const QCborMap &inputs, const QString &portKey)
{
    return inputs.value(connectedPortsKey).toArray().contains(QCborValue(portKey));
}

namespace {

using BlueprintRuntimeValues::sameCborValue;

QString nodeSymbol(const QCborValue &input, bool connected, const BlueprintRuntimeState &state,
                   BlueprintRuntimeNodeEvaluator::SymbolFallback fallback)
{
    using BlueprintRuntimeStateNames::backtestPrimarySymbol;
    using BlueprintRuntimeStateNames::contextSymbol;
    const bool fromInput = connected && !input.isNull() && !input.isUndefined();
    const bool primaryFallback = fallback == BlueprintRuntimeNodeEvaluator::SymbolFallback::backtestPrimary;
    // Asked by the market nodes every bar with the same values: the last
    // answer of this thread (per fallback) is kept while the input is the
    // same and the state's symbols it read keep their last writes (stamp -1:
    // not read).
    struct Last {
        bool fromInput = false;
        QCborValue input;
        qint64 context = -1, primary = -1;
        QString symbol;
    };
    thread_local std::array<std::optional<Last>, 2> kept;
    std::optional<Last> &last = kept[primaryFallback ? 1 : 0];
    if (last && last->fromInput == fromInput
        && (!fromInput || sameCborValue(last->input, input) || BlueprintRuntimeValues::sameBits(last->input, input))
        && (last->context < 0 || last->context == state.valueRevision(contextSymbol))
        && (last->primary < 0 || last->primary == state.valueRevision(backtestPrimarySymbol)))
        return last->symbol;
    Last answer{fromInput, fromInput ? input : QCborValue(), -1, -1, {}};
    QString symbol;
    if (fromInput)
        symbol = BlueprintRuntimeValues::normalizeSymbol(input);
    if (symbol.isEmpty()) {
        answer.context = state.valueRevision(contextSymbol);
        symbol = BlueprintRuntimeValues::normalizeSymbol(state.value(contextSymbol));
    }
    if (symbol.isEmpty() && primaryFallback) {
        answer.primary = state.valueRevision(backtestPrimarySymbol);
        symbol = BlueprintRuntimeValues::normalizeSymbol(state.value(backtestPrimarySymbol));
    }
    answer.symbol = symbol.isEmpty() ? QStringLiteral("BTCUSDT") : symbol;
    last = std::move(answer);
    return last->symbol;
}

} // namespace

QString BlueprintRuntimeNodeEvaluator::resolveNodeSymbol(const QCborMap &inputs, const BlueprintRuntimeState &state,
                                                         SymbolFallback fallback)
{
    static const QString symbolKey = QStringLiteral("symbol");
    static const QCborValue symbolPort(symbolKey);
    const QCborValue input = inputs.value(symbolKey);
    const bool connected = !input.isNull() && !input.isUndefined()
                           && inputs.value(connectedPortsKey).toArray().contains(symbolPort);
    return nodeSymbol(input, connected, state, fallback);
}

QString BlueprintRuntimeNodeEvaluator::resolveNodeSymbol(const BlueprintRuntimeNodeCall &call, SymbolFallback fallback)
{
    return resolveNodeSymbol(call, call.inputView && call.inputView->connected(QLatin1StringView("symbol")), fallback);
}

QString BlueprintRuntimeNodeEvaluator::resolveNodeSymbol(const BlueprintRuntimeNodeCall &call, bool symbolFed,
                                                         SymbolFallback fallback)
{
    if (!call.inputView)
        return resolveNodeSymbol(call.inputs, call.state, fallback);
    // The value of a port that is not connected is not used.
    return nodeSymbol(symbolFed ? call.inputView->value(QLatin1StringView("symbol")) : QCborValue(), symbolFed,
                      call.state, fallback);
}

QString BlueprintRuntimeNodeEvaluator::resolveFedNodeSymbol(const BlueprintRuntimeNodeCall &call,
                                                            const BlueprintRuntimeFedSymbol &fed,
                                                            SymbolFallback fallback)
{
    const qsizetype symbolConnection = fed.connection;
    if (!call.inputView || symbolConnection < -1)
        return resolveNodeSymbol(call, symbolConnection != -1, fallback);
    if (symbolConnection < 0)
        return nodeSymbol(QCborValue(), false, call.state, fallback);
    // A source that published the port's text hands it over without its map
    // being searched; the very text of the last read names the same symbol.
    if (const BlueprintRuntimeTypedPorts *typed = call.inputView->published(symbolConnection)) {
        if (const QCborValue *text = typed->text(fed.sourcePort)) {
            if (fed.sameText(*text))
                return fed.lastSymbol;
            QString symbol = BlueprintRuntimeValues::normalizeSymbol(*text);
            // A text naming no symbol leaves the running one, which is not kept here.
            if (symbol.isEmpty())
                return nodeSymbol(*text, true, call.state, fallback);
            fed.lastText = *text;
            fed.lastSymbol = std::move(symbol);
            return fed.lastSymbol;
        }
    }
    // A connection whose source delivers nothing gives the port's default, as a read by port does.
    std::optional<QCborValue> delivered = call.inputView->delivered(symbolConnection);
    return nodeSymbol(delivered ? *delivered : call.inputView->value(QLatin1StringView("symbol")), true, call.state,
                      fallback);
}

bool BlueprintRuntimeFedSymbol::sameText(const QCborValue &text) const
{
    return !lastSymbol.isNull() && sameCborValue(lastText, text);
}

const QString *BlueprintRuntimeFedSymbol::keptSymbol(const BlueprintRuntimeNodeCall &call) const
{
    if (!call.inputView || connection < 0 || lastSymbol.isNull())
        return nullptr;
    return keptSymbol(call.inputView->published(connection));
}

BlueprintRuntimeFedSymbol::BlueprintRuntimeFedSymbol(const QList<BlueprintConnection> &incoming)
    : connection(BlueprintRuntimeNodeEvaluator::symbolConnectionOf(incoming)),
      sourcePort(connection >= 0 ? incoming.at(connection).fromPortKey() : QString())
{
}

qsizetype BlueprintRuntimeNodeEvaluator::symbolConnectionOf(const QList<BlueprintConnection> &incoming)
{
    qsizetype found = -1;
    for (qsizetype i = 0; i < incoming.size(); ++i) {
        if (incoming.at(i).toPortKey() == u"symbol")
            found = found == -1 ? i : -2;
    }
    return found;
}

qint64 BlueprintRuntimeNodeEvaluator::resolveChartCurrentBarIndex(const BlueprintRuntimeState &state)
{
    return BlueprintRuntimeValues::toInt(state.value(BlueprintRuntimeStateNames::backtestIndex), 0);
}

bool BlueprintRuntimeNodeEvaluator::resolveChartBooleanInput(const QCborValue &value,
                                                             const BlueprintRuntimeState &state)
{
    return resolveChartBooleanInputAtIndex(value, resolveChartCurrentBarIndex(state));
}

bool BlueprintRuntimeNodeEvaluator::resolveChartBooleanInputAtIndex(const QCborValue &value, qint64 index)
{
    QCborValue current = value;
    // Iterative over nested maps and lists, so crafted nesting cannot exhaust the stack.
    for (;;) {
        if (current.isBool())
            return current.toBool();
        if (current.isInteger())
            return current.toInteger() != 0;
        if (current.isDouble())
            return current.toDouble() != 0.0;
        if (current.isString()) {
            const QString text = current.toString().trimmed().toLower();
            if (text == u"true" || text == u"1")
                return true;
            if (text == u"false" || text == u"0")
                return false;
            bool ok = false;
            const double number = text.toDouble(&ok);
            return ok && number != 0.0;
        }
        if (current.isMap()) {
            const QCborMap map = current.toMap();
            if (map.contains(QStringLiteral("value"))) {
                current = map.value(QStringLiteral("value"));
                continue;
            }
            const QCborValue series = map.value(QStringLiteral("series"));
            if (!series.isArray())
                return false;
            current = series;
            continue;
        }
        if (current.isArray()) {
            const QCborArray list = current.toArray();
            if (list.isEmpty())
                return false;
            current = list.at(std::clamp<qint64>(index, 0, list.size() - 1));
            continue;
        }
        return false;
    }
}

std::optional<BlueprintRuntimeKernelInput> BlueprintRuntimeKernelStep::unfedInput(const BlueprintNodeSchema &schema,
                                                                                  const QString &port,
                                                                                  BlueprintRuntimeKernelRead read)
{
    // What the inputs map holds for the port (undefined for a key that is no input port).
    QCborValue fallback;
    if (const BlueprintPortSchema *input = schema.inputByKey(port))
        fallback = BlueprintRuntimeNodeEvaluator::defaultInputValue(input->valueType);
    switch (read) {
    case BlueprintRuntimeKernelRead::plain:
        if (fallback.isDouble())
            return BlueprintRuntimeKernelInput{fallback.toDouble(), false};
        if (fallback.isBool())
            return BlueprintRuntimeKernelInput{fallback.toBool() ? 1.0 : 0.0, true};
        return std::nullopt;
    case BlueprintRuntimeKernelRead::boolean:
        return BlueprintRuntimeKernelInput{BlueprintRuntimeValues::toBool(fallback) ? 1.0 : 0.0, true};
    case BlueprintRuntimeKernelRead::number:
        return BlueprintRuntimeKernelInput{BlueprintRuntimeValues::toDouble(fallback), false};
    case BlueprintRuntimeKernelRead::newestNumber:
        break;
    }
    if (!fallback.isDouble() && !fallback.isBool() && !fallback.isInteger())
        return std::nullopt;
    const std::optional<BlueprintExpressionScalar> plain = BlueprintExpressionScalar::plain(fallback);
    if (!plain)
        return std::nullopt;
    return BlueprintRuntimeKernelInput{plain->toDouble(), false};
}

BlueprintRuntimeKernelStep BlueprintRuntimeKernelStep::resolve(const BlueprintRuntimeNodeEvaluator::Dispatch &dispatch,
                                                               const BlueprintRuntimeNodePreparation *prepared,
                                                               const BlueprintNodeSchema &schema,
                                                               const QList<BlueprintConnection> &incoming,
                                                               const std::vector<qsizetype> &sourceSlots)
{
    if (!dispatch.kernel || !dispatch.kernelPorts || !prepared)
        return {};
    const std::optional<std::vector<BlueprintRuntimeKernelPort>> ports = dispatch.kernelPorts(*prepared);
    if (!ports || ports->size() > maxInputs)
        return {};
    BlueprintRuntimeKernelStep step;
    for (const BlueprintRuntimeKernelPort &port : *ports) {
        Source source;
        source.read = port.read;
        qsizetype fed = -1;
        for (qsizetype i = 0; i < incoming.size(); ++i) {
            if (incoming.at(i).toPortKey() != port.name)
                continue;
            if (fed >= 0)
                return {}; // several connections: the inputs map's rule is the handler's
            fed = i;
        }
        if (fed >= 0) {
            source.slot = qint32(size_t(fed) < sourceSlots.size() ? sourceSlots[size_t(fed)] : -1);
            if (source.slot < 0)
                return {};
            source.port = incoming.at(fed).fromPortKey();
            if (std::find(step.sourceSlots.cbegin(), step.sourceSlots.cend(), source.slot) == step.sourceSlots.cend())
                step.sourceSlots.push_back(source.slot);
        } else if (const std::optional<BlueprintRuntimeKernelInput> constant = unfedInput(schema, port.name,
                                                                                          port.read)) {
            source.constant = *constant;
        } else {
            return {};
        }
        step.sources.push_back(std::move(source));
    }
    step.kernel = dispatch.kernel;
    return step;
}
