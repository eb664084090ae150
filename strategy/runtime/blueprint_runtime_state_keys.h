#pragma once

#include "strategy/model/blueprint_runtime_state.h"
#include "strategy/runtime/blueprint_runtime_node_evaluator.h"

#include <QCborMap>
#include <QString>
#include <QStringList>
#include <QVarLengthArray>

#include <functional>
#include <memory>
#include <vector>

// A node's state keys, each a prefix followed by the same text (the node's
// id, or a name from its params): made and hashed once per node of a plan
// (or per call outside one), not per evaluation.
class BlueprintRuntimeStateKeys final : public BlueprintRuntimeNodePreparation {
public:
    BlueprintRuntimeStateKeys(const std::vector<const char *> &prefixes, const QString &suffix)
    {
        for (const char *prefix : prefixes)
            m_keys.append(QLatin1String(prefix) + suffix);
    }
    const BlueprintRuntimeStateKey &operator[](qsizetype index) const { return m_keys[index]; }

    // The node's outputs with the one port set to the value: the map of the
    // node's last evaluation, written over in place when nobody holds it any
    // more (a held map is copied first, so earlier outputs keep their value).
    // Only the runtime service that owns the plan evaluates its nodes, one
    // tick at a time.
    QCborMap keptOutputs(QLatin1StringView port, const QCborValue &value) const
    {
        if (m_outputs.isEmpty())
            m_outputs.insert(port, value);
        else
            m_outputs[port] = value;
        return m_outputs;
    }

    // The text after the prefixes: the node's id.
    static QString nodeId(const BlueprintNodeInstance &node) { return node.id(); }

    using Handler = std::function<QCborMap(const BlueprintRuntimeNodeCall &, const BlueprintRuntimeStateKeys &)>;
    using Suffix = QString (*)(const BlueprintNodeInstance &);

    // Adds a handler that keeps its state under the prefixes' keys.
    static void add(BlueprintRuntimeNodeEvaluator &evaluator, const QStringList &schemaIds,
                    const std::vector<const char *> &prefixes, Suffix suffix, const Handler &handler,
                    BlueprintRuntimeNodeEvaluator::InputUse use)
    {
        evaluator.add(
            schemaIds,
            [prefixes, suffix, handler](const BlueprintRuntimeNodeCall &call) {
                // Only this handler's preparer makes the preparation of these nodes.
                if (call.prepared)
                    return handler(call, static_cast<const BlueprintRuntimeStateKeys &>(*call.prepared));
                return handler(call, BlueprintRuntimeStateKeys(prefixes, suffix(call.node)));
            },
            use,
            [prefixes, suffix](const BlueprintNodeInstance &node, const BlueprintNodeSchema &,
                               const QList<BlueprintConnection> &) {
                return std::make_shared<const BlueprintRuntimeStateKeys>(prefixes, suffix(node));
            });
    }

private:
    QVarLengthArray<BlueprintRuntimeStateKey, 3> m_keys;
    mutable QCborMap m_outputs;
};
