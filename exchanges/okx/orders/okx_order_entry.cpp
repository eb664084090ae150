#include "exchanges/okx/orders/okx_order_policy.h"

OrderEntryTerms OkxOrderPolicy::entryTerms(OrderMarketType market) const
{
    OrderEntryTerms terms;
    if (market == OrderMarketType::spot) {
        terms.triggerTpSl = EntryTpSl::offeredUnchecked;
        terms.asksTradableSize = true;
    } else {
        terms.warmsOrderContext = true;
    }
    return terms;
}

OrderEntryPlan OkxOrderPolicy::planSpotEntry(const OrderEntry &entry) const
{
    OrderEntryPlan plan = OrderEntryPlans::asTyped(entry);
    if (entry.isTrigger())
        plan.order.extra.insert(QStringLiteral("okxOrderKind"), QStringLiteral("TRIGGER"));
    OrderEntryPlans::putLevelsOnEntry(plan, entry);
    return plan;
}

OrderEntryPlan OkxOrderPolicy::planFuturesEntry(const OrderEntry &entry) const
{
    OrderEntryPlan plan = OrderEntryPlans::withLevelsOnEntry(entry);
    if (entry.hasTpSl() && entry.isTrigger())
        plan.order.extra.insert(QStringLiteral("okxOrderKind"), QStringLiteral("TRIGGER"));
    return plan;
}
