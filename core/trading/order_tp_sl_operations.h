#pragma once

#include "core/orders/contract/order_result.h"
#include "core/trading/trade_line_interaction.h"

#include <QCoroTask>
#include <QString>
#include <QVariantMap>

#include <optional>

// The order service's take-profit/stop-loss changes of futures open orders,
// per exchange (spot orders, their legs cleared from the chart and positions
// go through TpSlEditor). Prices: 0 removes a leg; an absent price (where optional)
// keeps it. Every call answers an OrderResult and never throws for exchange
// failures. The order modification layer registers the
// implementation in the service locator.
class OrderTpSlOperations {
public:
    virtual ~OrderTpSlOperations() = default;

    virtual QCoro::Task<OrderResult> updateOkxOpenOrderTpSlByAccountKey(QString accountKey, QVariantMap row,
                                                                        std::optional<double> stopLoss, QString symbol,
                                                                        std::optional<double> takeProfit) = 0;
    virtual QCoro::Task<OrderResult> updateBitgetOpenOrderTpSlByAccountKey(QString accountKey, QVariantMap row,
                                                                           QString symbol, double stopLoss,
                                                                           double takeProfit) = 0;

    // The registered operations, else the stand-in that refuses every change.
    static OrderTpSlOperations &registered();
};

// Stands in for the order modification layer until it is part of the build:
// every trade-line gesture and take-profit/stop-loss change is answered with
// the failure "order-modification-unavailable" and its translated message,
// so nothing reaches an exchange and the user is told why.
class UnavailableOrderModification final : public TradeLineMutationGateway, public OrderTpSlOperations {
public:
    static OrderResult unavailable(const QString &platform = {});
    // Registers the stand-in as the trade-line mutation gateway and the
    // take-profit/stop-loss operations (permanently).
    static void install();

    QCoro::Task<OrderResult> cancelOpenOrder(QString, bool, TradeLineEntity order) override;
    QCoro::Task<OrderResult> clearSpotOpenOrderTpSlLeg(QString, bool, TradeLineEntity order, QString) override;
    QCoro::Task<OrderResult> modifyTpSlPrice(bool, bool, TradeLineResolvedTarget target, double) override;
    QCoro::Task<OrderResult> modifyLimitOrderPrice(QString, bool, TradeLineEntity order, double) override;

    QCoro::Task<OrderResult> updateOkxOpenOrderTpSlByAccountKey(QString, QVariantMap, std::optional<double>, QString,
                                                                std::optional<double>) override;
    QCoro::Task<OrderResult> updateBitgetOpenOrderTpSlByAccountKey(QString, QVariantMap, QString, double,
                                                                   double) override;
};
