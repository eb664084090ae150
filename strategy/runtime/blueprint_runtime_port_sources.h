#pragma once

#include "strategy/model/blueprint_connection.h"
#include "strategy/model/blueprint_node_schema.h"
#include "strategy/runtime/blueprint_runtime_extensions.h"
#include "strategy/runtime/blueprint_runtime_node_evaluator.h"
#include "strategy/runtime/blueprint_runtime_same_bits.h"
#include "strategy/runtime/blueprint_runtime_values.h"

#include <QCborValue>
#include <QList>
#include <QString>

#include <optional>
#include <vector>

// One input port of a node, resolved once per node of a plan: the data
// connections into it (the last first), the source port each reads and the
// port type's default for when none delivers (undefined for a key that is no
// input port). Read through an input view by connection, by the inputs map's
// rule (the last delivering connection, else the default), so the port is
// not looked up by name on every evaluation.
struct BlueprintRuntimePortSources {
    std::vector<qsizetype> connections;
    // Per connection, the source port it reads.
    std::vector<QString> sourcePorts;
    // Per connection, where its source published that port last. Only the
    // runtime service that owns the plan evaluates its nodes, one tick at a time.
    mutable std::vector<BlueprintRuntimeTypedPorts::ScalarPlace> places;
    QCborValue fallback;

    BlueprintRuntimePortSources() = default;
    BlueprintRuntimePortSources(const QString &port, const BlueprintNodeSchema &schema,
                                const QList<BlueprintConnection> &incoming)
    {
        for (qsizetype i = incoming.size() - 1; i >= 0; --i) {
            if (incoming.at(i).toPortKey() == port) {
                connections.push_back(i);
                sourcePorts.push_back(incoming.at(i).fromPortKey());
            }
        }
        places.resize(connections.size());
        for (const BlueprintPortSchema &input : schema.inputs) {
            if (input.key == port) {
                fallback = BlueprintRuntimeNodeEvaluator::defaultInputValue(input.valueType);
                break;
            }
        }
    }

    // The port's value.
    QCborValue value(const BlueprintRuntimeInputView &view) const
    {
        for (const qsizetype connection : connections) {
            if (std::optional<QCborValue> delivered = view.delivered(connection))
                return std::move(*delivered);
        }
        return fallback;
    }
    // The port's value, taken as its source published it where that is a
    // number or boolean (the same value, without reading the source's map).
    Q_ALWAYS_INLINE QCborValue plainOrValue(const BlueprintRuntimeInputView &view) const
    {
        return read(
            view, [](const Reads &reads, QCborValue &out) { return takePlain(reads, out); },
            [](const QCborValue &value) { return value; });
    }
    // The port's value read as BlueprintRuntimeValues::toDouble reads it.
    Q_ALWAYS_INLINE double number(const BlueprintRuntimeInputView &view) const
    {
        return read(
            view,
            [](const Reads &reads, double &out) {
                if (reads.read != Reads::Read::plain && reads.read != Reads::Read::numberUnderValue)
                    return false;
                out = reads.number;
                return true;
            },
            [](const QCborValue &value) { return BlueprintRuntimeValues::toDouble(value); });
    }
    // The port's value read as BlueprintRuntimeValues::toBool reads it.
    Q_ALWAYS_INLINE bool boolean(const BlueprintRuntimeInputView &view) const
    {
        return read(
            view,
            [](const Reads &reads, bool &out) {
                if (reads.read != Reads::Read::plain)
                    return false;
                out = reads.number != 0.0; // NaN is not 0
                return true;
            },
            [](const QCborValue &value) { return BlueprintRuntimeValues::toBool(value); });
    }

private:
    using Reads = BlueprintRuntimeTypedPorts::ScalarReads;

    static bool takePlain(const Reads &reads, QCborValue &out)
    {
        if (reads.read != Reads::Read::plain)
            return false;
        out = reads.isBool ? QCborValue(reads.number != 0.0) : QCborValue(reads.number);
        return true;
    }

    // What `take` makes of the published scalars of the connection giving
    // the port's value, else what `convert` makes of that value.
    template <class Take, class Convert>
    Q_ALWAYS_INLINE auto read(const BlueprintRuntimeInputView &view, const Take &take, const Convert &convert) const
        -> decltype(convert(fallback))
    {
        for (size_t i = 0; i < connections.size(); ++i) {
            const qsizetype connection = connections[i];
            if (const BlueprintRuntimeTypedPorts *typed = view.published(connection)) {
                decltype(convert(fallback)) out{};
                if (take(typed->scalarReads(sourcePorts[i], places[i]), out))
                    return out;
            }
            if (std::optional<QCborValue> delivered = view.delivered(connection))
                return convert(*delivered);
        }
        return convert(fallback);
    }
};

// A node's input ports by position (the names its family reads), resolved
// once per node of a plan. A call with an input view reads them by their
// sources; any other call (outside a plan, under the debug trace) reads them
// by name, the same values. Made with the names alone it reads every call by name.
class BlueprintRuntimePortInputs : public BlueprintRuntimeNodePreparation {
public:
    explicit BlueprintRuntimePortInputs(std::vector<const char *> names) : m_names(std::move(names)) {}
    BlueprintRuntimePortInputs(std::vector<const char *> names, const BlueprintNodeSchema &schema,
                               const QList<BlueprintConnection> &incoming)
        : m_names(std::move(names))
    {
        m_ports.reserve(m_names.size());
        for (const char *name : m_names)
            m_ports.emplace_back(QString::fromLatin1(name), schema, incoming);
    }

    Q_ALWAYS_INLINE double number(const BlueprintRuntimeNodeCall &call, size_t port) const
    {
        if (const BlueprintRuntimePortSources *sources = resolved(call, port))
            return sources->number(*call.inputView);
        if (const std::optional<double> number = call.publishedNumberInput(m_names[port]))
            return *number;
        return BlueprintRuntimeValues::toDouble(call.input(m_names[port]));
    }
    Q_ALWAYS_INLINE bool boolean(const BlueprintRuntimeNodeCall &call, size_t port) const
    {
        if (const BlueprintRuntimePortSources *sources = resolved(call, port))
            return sources->boolean(*call.inputView);
        if (const std::optional<BlueprintExpressionScalar> plain = call.plainInput(m_names[port]))
            return plain->toBool();
        return BlueprintRuntimeValues::toBool(call.input(m_names[port]));
    }
    // The value, taken as its source published it where that is a number or boolean.
    Q_ALWAYS_INLINE QCborValue value(const BlueprintRuntimeNodeCall &call, size_t port) const
    {
        if (const BlueprintRuntimePortSources *sources = resolved(call, port))
            return sources->plainOrValue(*call.inputView);
        if (const std::optional<BlueprintExpressionScalar> plain = call.plainInput(m_names[port]))
            return plain->toCbor();
        return call.input(m_names[port]);
    }

    // The node's outputs with the one port set to the value: the map of the
    // node's last evaluation, given as it is while it holds that very value
    // (a container is not compared, it is written), else written over in
    // place when nobody holds it any more (a held map is copied first, so
    // earlier outputs keep their value). Only for one node's own preparation:
    // only the runtime service that owns the plan evaluates its nodes, one
    // tick at a time.
    QCborMap keptOutputs(QLatin1StringView port, const QCborValue &value) const
    {
        if (m_outputs.isEmpty()) {
            m_outputs.insert(port, value);
        } else if (m_keptPort.data() != port.data() || m_keptPort.size() != port.size() || value.isContainer()
                   || !BlueprintRuntimeValues::sameBits(m_keptValue, value)) {
            m_outputs[port] = value;
        } else {
            return m_outputs;
        }
        m_keptPort = port;
        m_keptValue = value;
        return m_outputs;
    }

private:
    const BlueprintRuntimePortSources *resolved(const BlueprintRuntimeNodeCall &call, size_t port) const
    {
        return call.inputView && !m_ports.empty() ? &m_ports[port] : nullptr;
    }

    std::vector<const char *> m_names;
    std::vector<BlueprintRuntimePortSources> m_ports;
    mutable QCborMap m_outputs;
    // The port and value written last into m_outputs.
    mutable QLatin1StringView m_keptPort;
    mutable QCborValue m_keptValue;
};
