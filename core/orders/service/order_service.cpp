#include "core/orders/service/order_service.h"

#include "core/accounts/account_key_utils.h"
#include "core/exchange_kit/row_readers.h"
#include "core/orders/service/account_cache.h"

namespace {

const AccountCache *accountCache()
{
    return ServiceLocator::instance().find<AccountCache>();
}

} // namespace

OrderService::OrderService()
    : m_marks([this](const QString &accountKey) {
          const auto account = findAccount(accountKey);
          return account ? RowReaders::text(account->value(QStringLiteral("platform"))) : QString();
      })
{
    m_closedPositionStreams = futuresPositions.listen(
        [this](const QList<QVariantMap> &rows) { m_pricing.releaseClosed(rows); });
}

OrderService::~OrderService()
{
    // Parts listen to the service and reach into it: they go first.
    m_parts.clear();
}

void OrderService::onClose()
{
    m_events.close();
}

RxList<QVariantMap> &OrderService::list(OrderListKind kind)
{
    switch (kind) {
    case OrderListKind::spotOpenOrders:
        return spotOpenOrders;
    case OrderListKind::spotOrderHistory:
        return spotOrderHistory;
    case OrderListKind::spotTradeHistory:
        return spotTradeHistory;
    case OrderListKind::futuresPositions:
        return futuresPositions;
    case OrderListKind::futuresOpenOrders:
        return futuresOpenOrders;
    case OrderListKind::futuresOrderHistory:
        return futuresOrderHistory;
    case OrderListKind::futuresPositionHistory:
        return futuresPositionHistory;
    }
    return futuresPositionHistory;
}

const RxList<QVariantMap> &OrderService::list(OrderListKind kind) const
{
    return const_cast<OrderService *>(this)->list(kind);
}

std::optional<QVariantMap> OrderService::findAccount(const QString &accountKey) const
{
    const AccountCache *cache = accountCache();
    if (!cache)
        return std::nullopt;
    for (const QVariantMap &account : cache->apiAccounts().value()) {
        if (AccountKeyUtils::matchesAccount(account, accountKey))
            return account;
    }
    return std::nullopt;
}

OrderAccount OrderService::toOrderAccount(const QString &accountKey, const QVariantMap &account) const
{
    return OrderAccount::fromAccountMap(account, accountKey);
}

std::optional<QString> OrderService::resolveCurrentLoginAccountKey() const
{
    const AccountCache *cache = accountCache();
    if (!cache)
        return std::nullopt;
    std::optional<QVariantMap> current = cache->currentLoggedInAccount();
    if (!current) {
        for (const QVariantMap &account : cache->apiAccounts().value()) {
            if (RowReaders::text(account.value(QStringLiteral("status"))) == QLatin1String("1")
                || RowReaders::text(account.value(QStringLiteral("isDefault"))) == QLatin1String("1")) {
                current = account;
                break;
            }
        }
    }
    if (!current)
        return std::nullopt;
    const QString key = AccountKeyUtils::legacy(*current).trimmed();
    return key.isEmpty() ? std::nullopt : std::optional<QString>(key);
}

QString OrderService::resolveAccountLabel(const QString &accountKey) const
{
    if (accountKey.isEmpty())
        return accountKey;
    const auto account = findAccount(accountKey);
    if (!account)
        return accountKey;
    const QString name = RowReaders::trimmed(account->value(QStringLiteral("name")));
    return name.isEmpty() ? accountKey : name;
}

void OrderService::markRecentFuturesPositionClose(const QString &accountKey, const QString &positionSide,
                                                  const QString &side, const QString &symbol)
{
    m_marks.markRecentFuturesPositionClose(accountKey, positionSide, side, symbol);
}
