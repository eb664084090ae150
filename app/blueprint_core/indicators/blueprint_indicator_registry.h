#pragma once

#include "blueprint_core/indicators/blueprint_indicator_context.h"

#include <QCborMap>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

using BlueprintIndicatorEvaluator = std::function<QCborMap(const BlueprintIndicatorContext &)>;

// The indicator node types, by schema id. The node evaluator asks here
// first; a schema id that is not an indicator gives none and touches nothing.
class BlueprintIndicatorRegistry {
public:
    static std::optional<QCborMap> evaluateNode(const QString &schemaId, const QString &nodeId, const QCborMap &params,
                                                const QCborMap &inputs, BlueprintRuntimeState &state);
    // The registered schema ids in table order.
    static QStringList schemaIds();
};

// The evaluator families, each in its own source file.
namespace BlueprintIndicators {

QCborMap evaluateSmaIndicator(const BlueprintIndicatorContext &context);
QCborMap evaluateEmaIndicator(const BlueprintIndicatorContext &context);
QCborMap evaluateKamaIndicator(const BlueprintIndicatorContext &context);
QCborMap evaluateVwapIndicator(const BlueprintIndicatorContext &context);
QCborMap evaluateBbIndicator(const BlueprintIndicatorContext &context);
QCborMap evaluateKeltnerIndicator(const BlueprintIndicatorContext &context);

QCborMap evaluateHighestIndicator(const BlueprintIndicatorContext &context);
QCborMap evaluateLowestIndicator(const BlueprintIndicatorContext &context);
QCborMap evaluateDonchianIndicator(const BlueprintIndicatorContext &context);
QCborMap evaluateFibonacciIndicator(const BlueprintIndicatorContext &context);
QCborMap evaluatePivotPointsIndicator(const BlueprintIndicatorContext &context);
QCborMap evaluateIchimokuIndicator(const BlueprintIndicatorContext &context);

} // namespace BlueprintIndicators
