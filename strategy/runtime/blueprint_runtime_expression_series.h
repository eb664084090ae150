#pragma once

#include "strategy/compiler/blueprint_expression_evaluator.h"
#include "strategy/model/blueprint_connection.h"
#include "strategy/model/blueprint_node_instance.h"
#include "strategy/runtime/blueprint_runtime_extensions.h"
#include "strategy/runtime/blueprint_runtime_node_evaluator.h"
#include "strategy/runtime/blueprint_runtime_port_sources.h"
#include "strategy/runtime/blueprint_runtime_same_bits.h"

#include <QCborMap>
#include <QList>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

// The expression nodes' formulas over their inputs: the variable map (inputs
// plus alias names), one evaluation, and the bar-by-bar evaluation over the
// numeric series among the inputs.
namespace BlueprintRuntimeExpressions {

// "true", "false", "pi", "e", "and", "or", "not" (trimmed, any case).
bool isReservedExpressionIdentifier(const QString &name);
// The inputs, plus each variable key's value under its non-reserved alias.
QCborMap buildExpressionVariables(const QCborMap &inputs, const BlueprintNodeInstance &node);
// The node's "expression" param over its variables.
BlueprintExpressionResult evaluateBlueprintExpression(const QCborMap &inputs, const BlueprintNodeInstance &node);
// The finite numbers of a list, or of a map's first non-empty "series",
// "close", "items", "open", "high", "low", "value" list (or "ohlcv" "close");
// none when empty or not series-like.
std::optional<QList<double>> extractExpressionNumericSeries(const QCborValue &value);
// {"value": last, "series": values} over the series inputs aligned at their
// last element (at most 6000 bars); none with fewer than 2 bars or values,
// or after an evaluation error.
std::optional<QCborMap> evaluateBlueprintExpressionNumericSeries(const QCborMap &inputs,
                                                                 const BlueprintNodeInstance &node);

// An expression node's formula worked out once per node of a plan. Where
// every name can be bound ahead (to the input port it reads through an
// alias, its own name, or the one key equal to it but for case; to pi or e;
// or to no variable) it is compiled with those bindings and reads each bound
// port once by port. Otherwise (a blank text or one that does not parse, a
// connection into a key that is no input port, a name that could match more
// than one key or one outside the ports) it is evaluated over the inputs map
// with the node's aliases. Either way it gives what
// evaluateBlueprintExpression gives over the node's inputs map.
class NodeExpression final : public BlueprintRuntimeNodePreparation {
public:
    NodeExpression(const BlueprintNodeInstance &node, const BlueprintNodeSchema &schema,
                   const QList<BlueprintConnection> &incoming);
    // With `scalarResult` the caller takes only the scalar of the result
    // (BlueprintExpressionEvaluator::toDouble or toBool), so a port whose
    // value the formula passes on may stand as its plain scalar too.
    BlueprintExpressionResult evaluate(const BlueprintRuntimeNodeCall &call, bool scalarResult = false) const;
    // The value evaluate() gives, where it is a plain value worked out from
    // plain values alone; none otherwise (and on an error).
    std::optional<BlueprintExpressionScalar> evaluateScalar(const BlueprintRuntimeNodeCall &call,
                                                            bool scalarResult = false) const;
    // The scalar of the value evaluateScalar(call, true) gives, as
    // BlueprintExpressionEvaluator::toDouble reads it (its truth, as toBool
    // reads it, is that number's != 0), worked out over doubles; none where
    // evaluateScalar gives none.
    std::optional<double> evaluateNumber(const BlueprintRuntimeNodeCall &call) const;
    // Whether its names were bound ahead (else it evaluates over the inputs map).
    bool bindsAhead() const { return m_compiled.has_value(); }
    // The number evaluateNumber() gives where each bound port's value, as
    // toDouble reads it, is a kernel's input at its position; none where a
    // port it reaches cannot be read so.
    // Made in each kernel: a formula of one name (most numeric ones) is then
    // a read and no call; any other is worked out out of line.
    Q_ALWAYS_INLINE std::optional<double> evaluateNumberOver(const BlueprintRuntimeKernelInputs &inputs) const
    {
        if (const int lone = m_compiled->lonePosition(); lone >= 0) {
            double value;
            if (!KernelNumberRead{inputs}(lone, value))
                return std::nullopt;
            return value;
        }
        return formulaNumberOver(inputs);
    }
    // The same for a formula that is mostly a chain of comparisons (a
    // condition's): the chain is called as it stands and any other formula
    // worked out out of line, so the kernel around the call keeps no
    // registers of its own to save.
    Q_ALWAYS_INLINE std::optional<double> evaluateConditionOver(const BlueprintRuntimeKernelInputs &inputs) const
    {
        if (m_compiled->lonePosition() < 0 && m_compiled->isComparisonChain())
            return m_compiled->evaluateNumber(KernelNumberRead{inputs});
        return evaluateNumberOutOfLine(inputs);
    }
    // The bound ports by position, each read as a number, for a kernel over
    // evaluateNumberOver(); none where the formula takes no plain values.
    static std::optional<std::vector<BlueprintRuntimeKernelPort>> kernelPorts(
        const BlueprintRuntimeNodePreparation &prepared);
    // Whether the mode is "backtest". The text last found to be so is held
    // (its buffer then stays and is never written in place), so a tick that
    // names its mode with that very text is told without a comparison.
    bool isBacktestMode(const QString &mode) const
    {
        if (!m_backtestMode.isNull() && BlueprintRuntimeValues::sameData(mode, m_backtestMode))
            return true;
        if (mode != u"backtest")
            return false;
        m_backtestMode = mode;
        return true;
    }

private:
    // Each port read when the formula reaches it (as evaluateNumber reads them).
    struct KernelNumberRead {
        const BlueprintRuntimeKernelInputs &inputs;
        Q_ALWAYS_INLINE bool operator()(int position, double &out) const
        {
            BlueprintRuntimeKernelInput input;
            if (!inputs.readAs<BlueprintRuntimeKernelRead::newestNumber>(size_t(position), input))
                return false;
            out = input.number;
            return true;
        }
    };
    Q_NEVER_INLINE std::optional<double> evaluateNumberOutOfLine(const BlueprintRuntimeKernelInputs &inputs) const
    {
        return evaluateNumberOver(inputs);
    }
    Q_NEVER_INLINE std::optional<double> formulaNumberOver(const BlueprintRuntimeKernelInputs &inputs) const
    {
        return m_compiled->evaluateNumber(KernelNumberRead{inputs});
    }

    QString m_text;
    mutable QString m_backtestMode;
    BlueprintExpressionEvaluator::AliasPairs m_aliases;
    std::optional<BlueprintCompiledExpression> m_compiled;
    // The bound ports' keys, by position.
    std::vector<QByteArray> m_ports;
    // Per bound port, by position: its sources, read through an input view
    // by connection, without looking the port up by name.
    struct PortSources {
        BlueprintRuntimePortSources sources;
        // Whether the formula may give the port's value as it stands (so
        // only a plain value stands for it, never a list's last element).
        bool passedOn = true;
        // Per connection, where its source published the port's series last,
        // and whether the last read found a series there (then it is looked
        // for first: a port's series and any scalar of it give the same number).
        mutable std::vector<BlueprintRuntimeTypedPorts::PortPlace> seriesPlaces;
        mutable std::vector<char> readSeries;
        // For a port with one connection (most are): that connection, its
        // source port and places, held here to be read without the lists.
        qsizetype single = -1;
        const QString *singleSource = nullptr;
        mutable BlueprintRuntimeTypedPorts::ScalarPlace singlePlace;
        mutable BlueprintRuntimeTypedPorts::PortPlace singleSeriesPlace;
        mutable bool singleReadSeries = false;
    };
    std::vector<PortSources> m_portSources;
    // Whether every bound port has its sources (a call through a view reads them so).
    bool m_portsBySources = false;

    // The bound port's value at the position as a plain value where it is
    // one (a published number or boolean, a plain value in the map, or, for
    // a port the formula only converts, a list's or map's plain scalar);
    // false when it is not.
    bool plainValue(const BlueprintRuntimeNodeCall &call, int position, bool scalarResult,
                    BlueprintExpressionScalar &out) const;
    // The port's value as toDouble reads it, read through the view; false when it is not plain.
    static bool deliveredNumber(const BlueprintRuntimeInputView &view, const PortSources &port, double &out);
    class PortReader;
};

// The expression node's formula over its inputs: by the node's NodeExpression
// when its plan prepared one, else by evaluateExpression of the trading
// extension over the inputs map.
BlueprintExpressionResult evaluateNodeExpression(const BlueprintRuntimeNodeCall &call, bool scalarResult = false);
// Whether the call's mode is "backtest" (told by the node's NodeExpression where its plan prepared one).
inline bool isBacktestCall(const BlueprintRuntimeNodeCall &call)
{
    if (call.prepared)
        return static_cast<const NodeExpression &>(*call.prepared).isBacktestMode(call.mode);
    return call.mode == u"backtest";
}
// The plain value evaluateNodeExpression gives, where the node's NodeExpression
// works it out from plain values; none otherwise.
std::optional<BlueprintExpressionScalar> evaluateNodeExpressionScalar(const BlueprintRuntimeNodeCall &call,
                                                                      bool scalarResult = false);
// The number evaluateNodeExpression(call, true) gives read as toDouble (its
// truth that number's != 0), where the node's NodeExpression works it out from
// plain values; none otherwise.
inline std::optional<double> evaluateNodeExpressionNumber(const BlueprintRuntimeNodeCall &call)
{
    // Prepared by the expression families only (see their registration).
    if (call.prepared)
        return static_cast<const NodeExpression &>(*call.prepared).evaluateNumber(call);
    return std::nullopt;
}
// The preparer of the expression families: a NodeExpression per node.
std::shared_ptr<const BlueprintRuntimeNodePreparation> prepareNodeExpression(
    const BlueprintNodeInstance &node, const BlueprintNodeSchema &schema, const QList<BlueprintConnection> &incoming);

} // namespace BlueprintRuntimeExpressions
