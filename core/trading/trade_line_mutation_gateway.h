#pragma once

#include "core/trading/trade_line_interaction.h"

// The trade-line gestures of the charts carried out by the one OrderService,
// looked up at each call. Holds nothing; every call works on a copy of the
// line's row.
class OrderServiceTradeLineMutationGateway final : public TradeLineMutationGateway {
public:
    // Registers the gateway permanently as the trade-line mutation gateway.
    static void install();

    QCoro::Task<OrderResult> cancelOpenOrder(QString accountKey, bool futures, TradeLineEntity order) override;
    QCoro::Task<OrderResult> clearSpotOpenOrderTpSlLeg(QString accountKey, bool clearTakeProfit, TradeLineEntity order,
                                                       QString symbol) override;
    QCoro::Task<OrderResult> modifyTpSlPrice(bool futures, bool takeProfit, TradeLineResolvedTarget target,
                                             double newPrice) override;
    QCoro::Task<OrderResult> modifyLimitOrderPrice(QString accountKey, bool futures, TradeLineEntity order,
                                                   double newPrice) override;
};
