#include "exchanges/bitget/orders/bitget_order_policy.h"

OrderEntryTerms BitgetOrderPolicy::entryTerms(OrderMarketType market) const
{
    OrderEntryTerms terms = OrderPolicy::entryTerms(market);
    if (market == OrderMarketType::spot)
        terms.triggerTpSl = EntryTpSl::refused;
    terms.warmsOrderContext = true;
    return terms;
}

OrderEntryPlan BitgetOrderPolicy::planSpotEntry(const OrderEntry &entry) const
{
    OrderEntryPlan plan = OrderEntryPlans::asTyped(entry);
    if (!entry.isTrigger())
        OrderEntryPlans::putLevelsOnEntry(plan, entry);
    return plan;
}

OrderEntryPlan BitgetOrderPolicy::planFuturesEntry(const OrderEntry &entry) const
{
    return OrderEntryPlans::withLevelsOnEntry(entry);
}
