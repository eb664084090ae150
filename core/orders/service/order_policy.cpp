#include "core/orders/service/order_policy.h"

#include <algorithm>

QCoro::Task<std::optional<OrderResult>> OrderPolicy::cancelSpotGroup(OrderService &, QVariantMap, QString, QVariantMap,
                                                                     bool)
{
    co_return std::nullopt;
}

QCoro::Task<> OrderPolicy::restore(OrderService &, DatabaseService &)
{
    co_return;
}

namespace {

struct Installed {
    QString key;
    std::shared_ptr<OrderPolicy> policy;
};

std::vector<Installed> &table()
{
    static std::vector<Installed> policies;
    return policies;
}

QString keyOf(const QString &platform)
{
    return platform.trimmed().toUpper();
}

} // namespace

std::shared_ptr<OrderPolicy> OrderPolicies::install(const QString &platform, std::shared_ptr<OrderPolicy> policy)
{
    const QString key = keyOf(platform);
    std::vector<Installed> &policies = table();
    const auto same = std::find_if(policies.begin(), policies.end(), [&](const Installed &i) { return i.key == key; });
    std::shared_ptr<OrderPolicy> previous;
    if (same != policies.end()) {
        previous = same->policy;
        if (policy)
            same->policy = std::move(policy);
        else
            policies.erase(same);
    } else if (policy) {
        policies.push_back({key, std::move(policy)});
    }
    return previous;
}

std::shared_ptr<OrderPolicy> OrderPolicies::of(const QString &platform)
{
    const QString key = keyOf(platform);
    for (const Installed &installed : table())
        if (installed.key == key)
            return installed.policy;
    static const std::shared_ptr<OrderPolicy> none = std::make_shared<OrderPolicy>();
    return none;
}

std::vector<std::shared_ptr<OrderPolicy>> OrderPolicies::all()
{
    std::vector<std::shared_ptr<OrderPolicy>> policies;
    for (const Installed &installed : table())
        policies.push_back(installed.policy);
    return policies;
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
