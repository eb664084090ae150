#include "exchanges/bybit/orders/bybit_order_policy.h"

OrderEntryTerms BybitOrderPolicy::entryTerms(OrderMarketType market) const
{
    OrderEntryTerms terms = OrderPolicy::entryTerms(market);
    if (market == OrderMarketType::spot)
        terms.triggerTpSl = EntryTpSl::refused;
    else
        terms.warmsOrderContext = true;
    return terms;
}

OrderEntryPlan BybitOrderPolicy::planSpotEntry(const OrderEntry &entry) const
{
    OrderEntryPlan plan = OrderEntryPlans::asTyped(entry);
    if (entry.isTrigger()) {
        plan.order.extra.insert(QStringLiteral("bybitSpotOrderFilter"), QStringLiteral("StopOrder"));
        return plan;
    }
    if (!entry.hasTpSl())
        return plan;
    OrderEntryPlans::putLevelsOnEntry(plan, entry);
    plan.order.extra.insert(QStringLiteral("tp_order_type"), QStringLiteral("Market"));
    plan.order.extra.insert(QStringLiteral("sl_order_type"), QStringLiteral("Market"));
    return plan;
}

OrderEntryPlan BybitOrderPolicy::planFuturesEntry(const OrderEntry &entry) const
{
    return OrderEntryPlans::withLevelsOnEntry(entry);
}
