#include "core/orders/service/order_entry_plan.h"

EntryTpSl OrderEntryTerms::tpSl(OrderTypeKind kind) const
{
    switch (kind) {
    case OrderTypeKind::limit:
        return limitTpSl;
    case OrderTypeKind::market:
        return marketTpSl;
    case OrderTypeKind::marketStopLoss:
    case OrderTypeKind::limitStopLoss:
        return triggerTpSl;
    }
    return limitTpSl;
}

namespace OrderEntryPlans {

OrderEntryPlan asTyped(const OrderEntry &entry)
{
    OrderEntryPlan plan;
    plan.order = entry.order;
    return plan;
}

void nameByGroup(OrderEntryPlan &plan, const OrderEntry &entry)
{
    if (!entry.groupId.isEmpty())
        plan.order.clientOrderId = entry.groupId + QStringLiteral("_main");
}

void putLevelsOnEntry(OrderEntryPlan &plan, const OrderEntry &entry)
{
    if (entry.takeProfit)
        plan.order.extra.insert(QStringLiteral("tp_trigger_price"), *entry.takeProfit);
    if (entry.stopLoss)
        plan.order.extra.insert(QStringLiteral("sl_trigger_price"), *entry.stopLoss);
}

OrderEntryPlan withLevelsOnEntry(const OrderEntry &entry)
{
    OrderEntryPlan plan = asTyped(entry);
    nameByGroup(plan, entry);
    putLevelsOnEntry(plan, entry);
    return plan;
}

QList<OrderEntryLeg> protectiveLegs(const OrderEntry &entry)
{
    QList<OrderEntryLeg> legs;
    for (const bool takeProfit : {true, false}) {
        const std::optional<double> price = takeProfit ? entry.takeProfit : entry.stopLoss;
        if (!price)
            continue;
        OrderRequest::Fields leg;
        leg.platform = entry.order.platform;
        leg.symbol = entry.order.symbol;
        leg.marketType = entry.order.marketType;
        leg.side = entry.order.side == OrderSide::sell ? OrderSide::buy : OrderSide::sell;
        leg.type = OrderTypeKind::marketStopLoss;
        leg.quantity = entry.legQuantity;
        leg.quantityUnit = entry.legUnit;
        leg.referencePrice = entry.legReferencePrice;
        leg.triggerPrice = price;
        if (entry.order.marketType == OrderMarketType::futures)
            leg.reduceOnly = true;
        leg.extra = {{QStringLiteral("dataSource"), entry.order.extra.value(QStringLiteral("dataSource"))},
                     {QStringLiteral("triggerPriceType"), entry.order.extra.value(QStringLiteral("triggerPriceType"))},
                     {QStringLiteral("algoOrderType"),
                      takeProfit ? QStringLiteral("TAKE_PROFIT_MARKET") : QStringLiteral("STOP_MARKET")},
                     {QStringLiteral("clientAlgoId"),
                      entry.groupId + (takeProfit ? QStringLiteral("_tp") : QStringLiteral("_sl"))}};
        legs.append({takeProfit, std::move(leg), false});
    }
    return legs;
}

} // namespace OrderEntryPlans
