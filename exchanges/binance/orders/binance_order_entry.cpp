#include "exchanges/binance/orders/binance_order_policy.h"

OrderEntryTerms BinanceOrderPolicy::entryTerms(OrderMarketType market) const
{
    OrderEntryTerms terms = OrderPolicy::entryTerms(market);
    if (market == OrderMarketType::spot)
        terms.triggerTpSl = EntryTpSl::refused;
    return terms;
}

OrderEntryPlan BinanceOrderPolicy::planSpotEntry(const OrderEntry &entry) const
{
    OrderEntryPlan plan = OrderEntryPlans::asTyped(entry);
    if (!entry.hasTpSl())
        return plan;
    OrderEntryPlans::nameByGroup(plan, entry);
    plan.legs = OrderEntryPlans::protectiveLegs(entry);
    if (entry.order.type == OrderTypeKind::limit) {
        plan.order.extra.insert(QStringLiteral("binanceSpotOrderListType"),
                                entry.takeProfit && entry.stopLoss ? QStringLiteral("OTOCO") : QStringLiteral("OTO"));
        plan.order.extra.insert(QStringLiteral("binanceSpotOrderListGroupId"), entry.groupId);
        OrderEntryPlans::putLevelsOnEntry(plan, entry);
        for (OrderEntryLeg &leg : plan.legs)
            leg.withEntry = true;
        return plan;
    }
    // A leg of its own carries its group id as its client id too.
    for (OrderEntryLeg &leg : plan.legs)
        leg.order.clientOrderId = leg.order.extra.value(QStringLiteral("clientAlgoId")).toString();
    return plan;
}

OrderEntryPlan BinanceOrderPolicy::planFuturesEntry(const OrderEntry &entry) const
{
    OrderEntryPlan plan = OrderEntryPlans::asTyped(entry);
    OrderEntryPlans::nameByGroup(plan, entry);
    if (entry.hasTpSl())
        plan.deferral = entry.order.type == OrderTypeKind::market ? OrderEntryPlan::Deferral::beforeEntry
                                                                  : OrderEntryPlan::Deferral::afterEntry;
    return plan;
}
