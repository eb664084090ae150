#pragma once

#include "strategy/model/blueprint_runtime_state.h"
#include "strategy/runtime/blueprint_runtime_node_evaluator.h"
#include "strategy/runtime/blueprint_runtime_port_sources.h"

#include <QCborMap>
#include <QString>
#include <QStringList>
#include <QVarLengthArray>

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

// Where a node's own state entry stood when the node last read or wrote it:
// the state's layout stamp, the entry's place and the stamp of its value
// then. While the state keeps that layout (the same keys at the same places,
// in any copy too) and the entry that stamp (no one wrote it since), the
// entry holds what the node saw then: the node takes it from its own record
// and writes the entry by its place, without a lookup. Only the runtime
// service that owns the plan evaluates its nodes, one tick at a time.
struct BlueprintRuntimeHeldEntry {
    quint64 layout = 0;
    qint32 place = -1;
    qint64 revision = 0;

    // Whether the entry holds what the node saw when it noted it.
    Q_ALWAYS_INLINE bool holds(const BlueprintRuntimeState &state) const
    {
        return layout != 0 && layout == state.layoutStamp() && place >= 0 && state.valueRevisionAt(place) == revision;
    }
    // Notes the key's entry as it stands now (an absent key holds nothing).
    void note(const BlueprintRuntimeState &state, const BlueprintRuntimeStateKey &key)
    {
        layout = state.layoutStamp();
        place = state.placeOf(key);
        revision = state.valueRevisionAt(place);
    }
    // Writes the entry by its place, where holds(), and notes the write.
    Q_ALWAYS_INLINE void write(BlueprintRuntimeState &state, QCborValue value)
    {
        revision = state.insertAt(place, std::move(value));
    }
    // The same for a number, written inline with no value made to move in.
    Q_ALWAYS_INLINE void writeNumber(BlueprintRuntimeState &state, double number)
    {
        revision = state.insertNumberAt(place, number);
    }
};

// Publishes a float or boolean as the node's whole outputs map, left unmade
// (BlueprintRuntimeTypedPorts::setScalarOutput), made inline: the logic and
// variable nodes publish one every bar. False for any other value.
Q_ALWAYS_INLINE void publishScalarOutput(BlueprintRuntimeTypedPorts &typed, const QString &port, bool isBool,
                                         double number)
{
    if (isBool)
        typed.setBool(port, number != 0.0);
    else
        typed.setNumber(port, number);
    typed.setOutputsAreScalars();
}

Q_ALWAYS_INLINE bool publishScalarOutput(BlueprintRuntimeTypedPorts &typed, const QString &port,
                                         const QCborValue &value)
{
    if (!value.isDouble() && !value.isBool())
        return false;
    publishScalarOutput(typed, port, value.isBool(), value.isBool() ? double(value.toBool()) : value.toDouble());
    return true;
}

// A node's state keys, each a prefix followed by the same text (the node's
// id, or a name from its params), and the input ports its family reads:
// made and hashed once per node of a plan (or per call outside one), not per
// evaluation.
class BlueprintRuntimeStateKeys final : public BlueprintRuntimeNodePreparation {
public:
    BlueprintRuntimeStateKeys(const std::vector<const char *> &prefixes, const QString &suffix,
                              BlueprintRuntimePortInputs ports = BlueprintRuntimePortInputs({}))
        : ports(std::move(ports))
    {
        for (const char *prefix : prefixes)
            m_keys.append(QLatin1String(prefix) + suffix);
    }
    const BlueprintRuntimeStateKey &operator[](qsizetype index) const { return m_keys[index]; }

    // The ports named when the handler was added, by position.
    const BlueprintRuntimePortInputs ports;
    // The number or boolean a node read or wrote last under its first key,
    // with where it stands (see BlueprintRuntimeHeldEntry); a node that keeps
    // none leaves `held` holding nothing.
    mutable BlueprintRuntimeHeldEntry held;
    mutable QCborValue heldScalar;

    // The node's outputs with the one port set to the value (see
    // BlueprintRuntimePortInputs::keptOutputs).
    QCborMap keptOutputs(QLatin1StringView port, const QCborValue &value) const
    {
        return ports.keptOutputs(port, value);
    }

    // The text after the prefixes: the node's id.
    static QString nodeId(const BlueprintNodeInstance &node) { return node.id(); }

    using Suffix = QString (*)(const BlueprintNodeInstance &);
    using Handler = QCborMap (*)(const BlueprintRuntimeNodeCall &, const BlueprintRuntimeStateKeys &);
    // The ports of a handler that reads none.
    static constexpr std::array<const char *, 0> noPorts{};

    // Adds `handler`, called with the call and the node's keys, that keeps
    // its state under the prefixes' keys followed by `suffix` and reads the
    // input ports `ports` names through the keys' `ports`. The evaluator is
    // handed a plain function, which it calls without a std::function's hop.
    template <Handler handler, const auto &prefixes, Suffix suffix, const auto &ports = noPorts>
    static void add(BlueprintRuntimeNodeEvaluator &evaluator, const QStringList &schemaIds,
                    BlueprintRuntimeNodeEvaluator::InputUse use)
    {
        evaluator.add(schemaIds, &evaluate<handler, prefixes, suffix, ports>, use,
                      [](const BlueprintNodeInstance &node, const BlueprintNodeSchema &schema,
                         const QList<BlueprintConnection> &incoming) {
                          return std::make_shared<const BlueprintRuntimeStateKeys>(
                              names(prefixes), suffix(node),
                              BlueprintRuntimePortInputs(names(ports), schema, incoming));
                      });
    }

private:
    template <class Names>
    static std::vector<const char *> names(const Names &list)
    {
        return std::vector<const char *>(list.begin(), list.end());
    }

    template <Handler handler, const auto &prefixes, Suffix suffix, const auto &ports>
    static QCborMap evaluate(const BlueprintRuntimeNodeCall &call)
    {
        // Only this handler's preparer makes the preparation of these nodes.
        if (call.prepared)
            return handler(call, static_cast<const BlueprintRuntimeStateKeys &>(*call.prepared));
        return evaluateUnplanned<handler, prefixes, suffix, ports>(call);
    }
    // A call outside a plan makes its keys anew, apart from the planned path (which stays small).
    template <Handler handler, const auto &prefixes, Suffix suffix, const auto &ports>
    Q_NEVER_INLINE static QCborMap evaluateUnplanned(const BlueprintRuntimeNodeCall &call)
    {
        return handler(call, BlueprintRuntimeStateKeys(names(prefixes), suffix(call.node),
                                                       BlueprintRuntimePortInputs(names(ports))));
    }

    QVarLengthArray<BlueprintRuntimeStateKey, 3> m_keys;
};
