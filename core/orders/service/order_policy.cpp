#include "core/orders/service/order_policy.h"

#include "core/exchange_kit/venue_keyed_table.h"

QCoro::Task<std::optional<OrderResult>> OrderPolicy::cancelSpotGroup(OrderService &, QVariantMap, QString, QVariantMap,
                                                                     bool)
{
    co_return std::nullopt;
}

OrderEntryTerms OrderPolicy::entryTerms(OrderMarketType market) const
{
    OrderEntryTerms terms;
    if (market == OrderMarketType::spot)
        terms.marketTpSl = EntryTpSl::unoffered;
    return terms;
}

OrderEntryPlan OrderPolicy::planFuturesEntry(const OrderEntry &entry) const
{
    OrderEntryPlan plan = OrderEntryPlans::asTyped(entry);
    OrderEntryPlans::nameByGroup(plan, entry);
    plan.legs = OrderEntryPlans::protectiveLegs(entry);
    return plan;
}

QCoro::Task<> OrderPolicy::restore(OrderService &, DatabaseService &)
{
    co_return;
}

namespace {

VenueKeyedTable<OrderPolicy> &table()
{
    static VenueKeyedTable<OrderPolicy> policies;
    return policies;
}

} // namespace

std::shared_ptr<OrderPolicy> OrderPolicies::install(const QString &platform, std::shared_ptr<OrderPolicy> policy)
{
    return table().install(platform, std::move(policy));
}

std::shared_ptr<OrderPolicy> OrderPolicies::of(const QString &platform)
{
    if (std::shared_ptr<OrderPolicy> policy = table().find(platform))
        return policy;
    static const std::shared_ptr<OrderPolicy> none = std::make_shared<OrderPolicy>();
    return none;
}

std::vector<std::shared_ptr<OrderPolicy>> OrderPolicies::all()
{
    return table().all();
}

QList<QVariantMap> OrderPolicies::foldSpotOpenOrders(QList<QVariantMap> rows)
{
    for (const std::shared_ptr<OrderPolicy> &policy : all())
        rows = policy->foldSpotOpenOrders(rows);
    return rows;
}

QList<QVariantMap> OrderPolicies::decorateFuturesOpenOrders(const OrderService &service, const QString &accountKey,
                                                            QList<QVariantMap> rows)
{
    for (const std::shared_ptr<OrderPolicy> &policy : all())
        rows = policy->decorateFuturesOpenOrders(service, accountKey, rows);
    return rows;
}

bool OrderPolicies::keepsSpotRowOnTransientEmpty(const QVariantMap &row, qint64 nowMs)
{
    for (const std::shared_ptr<OrderPolicy> &policy : all())
        if (policy->keepsSpotRowOnTransientEmpty(row, nowMs))
            return true;
    return false;
}
