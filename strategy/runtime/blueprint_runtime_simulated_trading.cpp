#include "strategy/runtime/blueprint_runtime_simulated_trading.h"

#include "strategy/runtime/blueprint_runtime_accounting.h"
#include "strategy/runtime/blueprint_runtime_expression_series.h"
#include "strategy/runtime/blueprint_runtime_matching.h"
#include "strategy/runtime/blueprint_runtime_order_intents.h"
#include "strategy/runtime/blueprint_runtime_risk_rules.h"
#include "strategy/scene/blueprint_runtime_chart_markers.h"

#include <stdexcept>

BlueprintRuntimeGatewayContext BlueprintRuntimeSimulatedTrading::resolveContext(const QCborMap &, const QString &mode,
                                                                                BlueprintRuntimeState &state)
{
    BlueprintRuntimeGatewayContext context;
    context.runtimeMode = mode;
    // The run names its market in the state; one that names none trades futures.
    if (BlueprintRuntimeAccounting::isSpotRuntimeMarket(state))
        context.marketType = OrderMarketType::spot;
    return context;
}

QCoro::Task<BlueprintRuntimeMarketSnapshot> BlueprintRuntimeSimulatedTrading::buildMarketSnapshot(
    BlueprintRuntimeGatewayContext, BlueprintRuntimeOhlcvRequests, QStringList)
{
    co_return BlueprintRuntimeMarketSnapshot{};
}

void BlueprintRuntimeSimulatedTrading::ensureBacktestSpotCashState(BlueprintRuntimeState &state)
{
    BlueprintRuntimeAccounting::ensureBacktestSpotCashState(state);
}

QList<BlueprintRuntimeOrderIntent> BlueprintRuntimeSimulatedTrading::collectOrderIntents(
    const BlueprintRuntimeNodeOutputs &outputs, const BlueprintRuntimeSchemaMap &schemas)
{
    return BlueprintRuntimeOrderIntents::collectOrderIntents(outputs, schemas);
}

QCborMap BlueprintRuntimeSimulatedTrading::resolveExecutionConfig(const QCborMap &metadata, const QString &mode)
{
    return BlueprintRuntimeMatching::resolveExecutionConfig(metadata, mode);
}

BlueprintRuntimeMatchResult BlueprintRuntimeSimulatedTrading::matchOrderIntents(
    const QCborMap &executionConfig, const QList<BlueprintRuntimeOrderIntent> &intents,
    const BlueprintRuntimeMarketSnapshot &snapshot, qint64 nowMs, const QString &mode, BlueprintRuntimeState &state)
{
    return BlueprintRuntimeMatching::matchOrderIntents(executionConfig, intents, snapshot, nowMs, mode, state);
}

QCborMap BlueprintRuntimeSimulatedTrading::buildOrderIntent(const QCborMap &inputs,
                                                            const BlueprintRuntimeMarketSnapshot &snapshot,
                                                            const BlueprintNodeInstance &node, qint64 nowMs,
                                                            const QString &mode, BlueprintRuntimeState &state,
                                                            const BlueprintNodeSchema &orderSchema)
{
    return attachOrderPlotRefsToIntent(inputs,
                                       BlueprintRuntimeOrderIntents::buildOrderIntent(inputs, snapshot, node, nowMs,
                                                                                      mode, state, orderSchema));
}

QCborMap BlueprintRuntimeSimulatedTrading::buildOrderIntentWithExtra(const QCborMap &inputs,
                                                                     const BlueprintRuntimeMarketSnapshot &snapshot,
                                                                     const BlueprintNodeInstance &node, qint64 nowMs,
                                                                     const QString &mode, BlueprintRuntimeState &state,
                                                                     const BlueprintNodeSchema &orderSchema,
                                                                     const ExtraEntries &entries)
{
    // Without a "plot" input no order-marker reference comes before the
    // entries: they are made part of the extra's key shape, so no key of it
    // is searched for.
    if (!inputs.contains(QLatin1StringView("plot")))
        return BlueprintRuntimeOrderIntents::buildOrderIntent(inputs, snapshot, node, nowMs, mode, state, orderSchema,
                                                              entries);
    return BlueprintRuntimeTradingExtension::buildOrderIntentWithExtra(inputs, snapshot, node, nowMs, mode, state,
                                                                       orderSchema, entries);
}

QCborMap BlueprintRuntimeSimulatedTrading::attachOrderPlotRefsToIntent(const QCborMap &inputs, const QCborMap &intent)
{
    return BlueprintRuntimeChartMarkers::attachOrderPlotRefs(inputs, intent);
}

QCborMap BlueprintRuntimeSimulatedTrading::applyAttachedRiskRules(const QCborMap &inputs, const QCborMap &intent,
                                                                  qint64 nowMs, BlueprintRuntimeState &state)
{
    return BlueprintRuntimeRiskRules::applyAttachedRiskRules(inputs, intent, nowMs, state);
}

BlueprintExpressionResult BlueprintRuntimeSimulatedTrading::evaluateExpression(const QCborMap &inputs,
                                                                               const BlueprintNodeInstance &node)
{
    return BlueprintRuntimeExpressions::evaluateBlueprintExpression(inputs, node);
}

std::optional<QCborMap> BlueprintRuntimeSimulatedTrading::evaluateExpressionNumericSeries(
    const QCborMap &inputs, const BlueprintNodeInstance &node)
{
    return BlueprintRuntimeExpressions::evaluateBlueprintExpressionNumericSeries(inputs, node);
}

QCoro::Task<BlueprintRuntimeMatchResult> BlueprintRuntimeSimulatedTrading::matchOrderIntentsLive(
    BlueprintRuntimeGatewayContext, QList<BlueprintRuntimeOrderIntent>, BlueprintRuntimeMarketSnapshot, qint64,
    BlueprintRuntimeState &)
{
    throw std::logic_error("live orders need the live order gateway's trading extension");
    co_return BlueprintRuntimeMatchResult{};
}
