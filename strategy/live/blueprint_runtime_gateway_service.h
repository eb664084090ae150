#pragma once

#include "strategy/live/blueprint_runtime_live_gateway.h"

// The live gateway over the terminal's own order service: strategy orders go
// out exactly as the order-entry window's orders do (the order service's own
// checks included), marked with the mount's client order id and remembered in
// "blueprint_live_orders" ("LIVE_PENDING" before sending, then the outcome).
// Every operation refuses while automatic trading is off, and also when the
// configuration service is missing.
class BlueprintRuntimeGatewayService final : public BlueprintRuntimeLiveGateway {
public:
    QCoro::Task<BlueprintRuntimeLiveOrderResult> submitLiveOrder(BlueprintRuntimeGatewayContext context,
                                                                 BlueprintRuntimeLiveOrderSubmission order) override;
    QCoro::Task<BlueprintRuntimeLiveOrderResult> closeLivePosition(BlueprintRuntimeGatewayContext context,
                                                                   QString intentId, QString symbol,
                                                                   double price) override;
    QCoro::Task<BlueprintRuntimeLiveOrderResult> cancelLiveOrder(BlueprintRuntimeGatewayContext context,
                                                                 BlueprintRuntimeLiveCancelTarget target,
                                                                 QString intentId, QString symbol) override;
    QCoro::Task<BlueprintRuntimeLiveOrderResult> cancelAllLiveOrders(BlueprintRuntimeGatewayContext context,
                                                                     QString intentId, QString symbol) override;
    QCoro::Task<BlueprintRuntimeLiveOrderResult> updateLivePositionTpSl(BlueprintRuntimeGatewayContext context,
                                                                        QString positionSide,
                                                                        std::optional<double> stopLossPrice,
                                                                        QString symbol,
                                                                        std::optional<double> takeProfitPrice) override;
};
