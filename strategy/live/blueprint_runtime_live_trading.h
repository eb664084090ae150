#pragma once

#include "strategy/live/blueprint_runtime_gateway_snapshots.h"
#include "strategy/live/blueprint_runtime_live_gateway.h"
#include "strategy/runtime/blueprint_runtime_simulated_trading.h"

#include <memory>

// The trading extension of live mounts: intents, risk rules and expressions
// as in simulated runs, but the context comes from the mount and its account,
// snapshots hold real market data of the mount's exchange and market, and
// live ticks send their intents through the live order gateway after the
// live guards.
class BlueprintRuntimeLiveTrading final : public BlueprintRuntimeSimulatedTrading {
public:
    BlueprintRuntimeLiveTrading(std::shared_ptr<BlueprintRuntimeLiveGateway> gateway,
                                std::shared_ptr<BlueprintRuntimeMarketSource> marketSource);

    BlueprintRuntimeGatewayContext resolveContext(const QCborMap &metadata, const QString &mode,
                                                  BlueprintRuntimeState &state) override;
    QCoro::Task<BlueprintRuntimeMarketSnapshot> buildMarketSnapshot(BlueprintRuntimeGatewayContext context,
                                                                    BlueprintRuntimeOhlcvRequests requests,
                                                                    QStringList symbols) override;

    QCoro::Task<BlueprintRuntimeMatchResult> matchOrderIntentsLive(BlueprintRuntimeGatewayContext context,
                                                                   QList<BlueprintRuntimeOrderIntent> intents,
                                                                   BlueprintRuntimeMarketSnapshot snapshot,
                                                                   qint64 nowMs, BlueprintRuntimeState &state) override;

private:
    std::shared_ptr<BlueprintRuntimeLiveGateway> m_gateway;
    std::shared_ptr<BlueprintRuntimeMarketSource> m_marketSource;
};
