#pragma once

#include "exchanges/bitget/orders/bitget_futures_adapter.h"
#include "exchanges/bitget/orders/bitget_spot_adapter.h"

// The Bitget connector's modification requests as the order paths use them:
// by default the order service's registered Bitget adapters; registered in
// the service locator to replace them (tests register recording ones).
class BitgetModifyConnector {
public:
    using OrderRef = BitgetFuturesAdapter::OrderRef;
    using PlanChange = BitgetFuturesAdapter::PlanChange;
    using Replacement = BitgetSpotAdapter::Replacement;

    virtual ~BitgetModifyConnector() = default;

    // Whether the order service's Bitget adapter of the market is Bitget's own
    // (the amends below are only offered by it).
    virtual bool hasFuturesAdapter() const;
    virtual bool hasSpotAdapter() const;

    virtual QCoro::Task<OrderResult> modifyFuturesLimitOrder(OrderAccount account, OrderRef order, double newPrice,
                                                             double newSize, std::optional<double> takeProfit,
                                                             std::optional<double> stopLoss);
    virtual QCoro::Task<OrderResult> modifyFuturesOpenOrderPresetTpSl(OrderAccount account, OrderRef order,
                                                                      double takeProfit, double stopLoss);
    virtual QCoro::Task<OrderResult> modifyFuturesPlanOrder(OrderAccount account, OrderRef order, PlanChange change);
    virtual QCoro::Task<OrderResult> modifyFuturesTpslOrder(OrderAccount account, OrderRef order, double triggerPrice,
                                                            double executePrice, QString size,
                                                            QString triggerPriceType);
    virtual QCoro::Task<OrderResult> cancelReplaceSpotOpenOrderPresetTpSl(OrderAccount account,
                                                                          Replacement replacement);

    // The registered connector, else the one over the order service's adapters.
    static BitgetModifyConnector &registered();
};
