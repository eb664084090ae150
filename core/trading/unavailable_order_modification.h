#pragma once

#include "core/orders/contract/order_result.h"
#include "core/trading/trade_line_interaction.h"

#include <QCoroTask>
#include <QString>

// Stands in for the order modification layer until it is part of the build:
// every trade-line gesture is answered with the failure
// "order-modification-unavailable" and its translated message, so nothing
// reaches an exchange and the user is told why. The take-profit/stop-loss
// editors' defaults answer with the same failure (unavailable).
class UnavailableOrderModification final : public TradeLineMutationGateway {
public:
    static OrderResult unavailable(const QString &platform = {});
    // Registers the stand-in as the trade-line mutation gateway (permanently).
    static void install();

    QCoro::Task<OrderResult> cancelOpenOrder(QString, bool, TradeLineEntity order) override;
    QCoro::Task<OrderResult> clearSpotOpenOrderTpSlLeg(QString, bool, TradeLineEntity order, QString) override;
    QCoro::Task<OrderResult> modifyTpSlPrice(bool, bool, TradeLineResolvedTarget target, double) override;
    QCoro::Task<OrderResult> modifyLimitOrderPrice(QString, bool, TradeLineEntity order, double) override;
};
