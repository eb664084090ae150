#include "exchanges/htx/orders/htx_order_policy.h"

OrderEntryTerms HtxOrderPolicy::entryTerms(OrderMarketType market) const
{
    OrderEntryTerms terms;
    terms.triggerTpSl = EntryTpSl::unoffered;
    if (market == OrderMarketType::spot) {
        terms.limitTpSl = EntryTpSl::unoffered;
        terms.marketTpSl = EntryTpSl::unoffered;
        terms.triggerIgnoresTpSlReason = true;
    }
    terms.warmsOrderContext = true;
    return terms;
}

OrderEntryPlan HtxOrderPolicy::planFuturesEntry(const OrderEntry &entry) const
{
    // HTX's futures client ids are whole numbers the adapter makes: the entry
    // goes without the group's name.
    OrderEntryPlan plan = OrderEntryPlans::asTyped(entry);
    if (!entry.isTrigger()) {
        OrderEntryPlans::putLevelsOnEntry(plan, entry);
        return plan;
    }
    plan.order.extra.insert(QStringLiteral("htxOrderKind"), QStringLiteral("TRIGGER"));
    plan.legs = OrderEntryPlans::protectiveLegs(entry);
    return plan;
}
