#pragma once

#include "strategy/compiler/blueprint_expression_evaluator.h"
#include "strategy/model/blueprint_node_instance.h"

#include <QCborMap>
#include <QList>
#include <QString>

#include <optional>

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

} // namespace BlueprintRuntimeExpressions
