#include "strategy/live/blueprint_runtime_live_trading.h"

#include "strategy/live/blueprint_runtime_live_matching.h"

BlueprintRuntimeLiveTrading::BlueprintRuntimeLiveTrading(std::shared_ptr<BlueprintRuntimeLiveGateway> gateway,
                                                         std::shared_ptr<BlueprintRuntimeMarketSource> marketSource)
    : m_gateway(std::move(gateway)), m_marketSource(std::move(marketSource))
{
}

BlueprintRuntimeGatewayContext BlueprintRuntimeLiveTrading::resolveContext(const QCborMap &metadata,
                                                                           const QString &mode,
                                                                           BlueprintRuntimeState &state)
{
    return BlueprintRuntimeGatewaySnapshots::resolveContext(metadata, mode, state);
}

QCoro::Task<BlueprintRuntimeMarketSnapshot> BlueprintRuntimeLiveTrading::buildMarketSnapshot(
    BlueprintRuntimeGatewayContext context, BlueprintRuntimeOhlcvRequests requests, QStringList symbols)
{
    const std::shared_ptr<BlueprintRuntimeMarketSource> source = m_marketSource;
    co_return co_await BlueprintRuntimeGatewaySnapshots::buildMarketSnapshot(*source, std::move(context),
                                                                             std::move(requests), std::move(symbols));
}

QCoro::Task<BlueprintRuntimeMatchResult> BlueprintRuntimeLiveTrading::matchOrderIntentsLive(
    BlueprintRuntimeGatewayContext context, QList<BlueprintRuntimeOrderIntent> intents,
    BlueprintRuntimeMarketSnapshot snapshot, qint64 nowMs, BlueprintRuntimeState &state)
{
    // The gateway outlives the tick even if the extension is replaced meanwhile.
    const std::shared_ptr<BlueprintRuntimeLiveGateway> gateway = m_gateway;
    co_return co_await BlueprintRuntimeLiveMatching::matchOrderIntentsLive(*gateway, std::move(context),
                                                                           std::move(intents), std::move(snapshot),
                                                                           nowMs, state);
}
