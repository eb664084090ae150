#pragma once

#include "strategy/live/blueprint_runtime_gateway_snapshots.h"

// The terminal's own market data for live ticks. The in-memory prices (the
// market list and the last streamed candle close) belong to the market-data
// source exchange and market mode only, so they count only when those are the
// mount's own; candles always come from the mount's own exchange service.
class BlueprintRuntimeStreamMarketSource final : public BlueprintRuntimeMarketSource {
public:
    std::optional<double> cachedPrice(const BlueprintRuntimeGatewayContext &context, const QString &symbol) override;
    QCoro::Task<QList<KLineEntity>> fetchCandles(BlueprintRuntimeGatewayContext context, QString symbol,
                                                 QString interval, int count) override;
};
