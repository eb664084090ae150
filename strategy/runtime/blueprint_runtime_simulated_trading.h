#pragma once

#include "strategy/runtime/blueprint_runtime_extensions.h"

// The trading extension of backtest replays and paper runs without an
// exchange gateway: intents, risk rules, expressions and the simulated
// matcher. It resolves no exchange context and builds an empty market
// snapshot, so paper ticks price from synthetic data; live matching refuses
// (the live order gateway provides its own extension).
class BlueprintRuntimeSimulatedTrading : public BlueprintRuntimeTradingExtension {
public:
    BlueprintRuntimeGatewayContext resolveContext(const QCborMap &metadata, const QString &mode,
                                                  BlueprintRuntimeState &state) override;
    QCoro::Task<BlueprintRuntimeMarketSnapshot> buildMarketSnapshot(BlueprintRuntimeGatewayContext context,
                                                                    BlueprintRuntimeOhlcvRequests requests,
                                                                    QStringList symbols) override;
    void ensureBacktestSpotCashState(BlueprintRuntimeState &state) override;
    QList<BlueprintRuntimeOrderIntent> collectOrderIntents(const BlueprintRuntimeNodeOutputs &outputs,
                                                           const BlueprintRuntimeSchemaMap &schemas) override;
    QCborMap resolveExecutionConfig(const QCborMap &metadata, const QString &mode) override;
    BlueprintRuntimeMatchResult matchOrderIntents(const QCborMap &executionConfig,
                                                  const QList<BlueprintRuntimeOrderIntent> &intents,
                                                  const BlueprintRuntimeMarketSnapshot &snapshot, qint64 nowMs,
                                                  const QString &mode, BlueprintRuntimeState &state) override;
    QCborMap buildOrderIntent(const QCborMap &inputs, const BlueprintRuntimeMarketSnapshot &snapshot,
                              const BlueprintNodeInstance &node, qint64 nowMs, const QString &mode,
                              BlueprintRuntimeState &state, const BlueprintNodeSchema &orderSchema) override;
    QCborMap buildOrderIntentWithExtra(const QCborMap &inputs, const BlueprintRuntimeMarketSnapshot &snapshot,
                                       const BlueprintNodeInstance &node, qint64 nowMs, const QString &mode,
                                       BlueprintRuntimeState &state, const BlueprintNodeSchema &orderSchema,
                                       const ExtraEntries &entries) override;
    // Order-marker references belong to the chart scene builder; until it
    // lands the intent is returned unchanged.
    QCborMap attachOrderPlotRefsToIntent(const QCborMap &inputs, const QCborMap &intent) override;
    QCborMap applyAttachedRiskRules(const QCborMap &inputs, const QCborMap &intent, qint64 nowMs,
                                    BlueprintRuntimeState &state) override;
    BlueprintExpressionResult evaluateExpression(const QCborMap &inputs, const BlueprintNodeInstance &node) override;
    std::optional<QCborMap> evaluateExpressionNumericSeries(const QCborMap &inputs,
                                                            const BlueprintNodeInstance &node) override;
    // Throws: a simulated extension never sends real orders.
    QCoro::Task<BlueprintRuntimeMatchResult> matchOrderIntentsLive(BlueprintRuntimeGatewayContext context,
                                                                   QList<BlueprintRuntimeOrderIntent> intents,
                                                                   BlueprintRuntimeMarketSnapshot snapshot,
                                                                   qint64 nowMs, BlueprintRuntimeState &state) override;
};
