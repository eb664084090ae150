#include "core/trading/home_data_list_operations.h"

#include "core/accounts/account_key_utils.h"
#include "core/exchange_kit/row_readers.h"
#include "core/orders/service/account_cache.h"
#include "core/trading/order_display_support.h"
#include "framework/service_locator.h"

double HomeDataListRules::resolveSpotOpenOrderRemainingQty(const QVariantMap &row)
{
    const double quantity = RowReaders::toDouble(row.value(QStringLiteral("qty")));
    const QVariant filled = RowReaders::firstPresent(row, {QStringLiteral("executedQty"), QStringLiteral("filledQty")});
    const double remaining = quantity - RowReaders::toDouble(filled);
    if (remaining > 1e-8)
        return remaining;
    return quantity > 0 ? quantity : 0;
}

OrderTypeKind HomeDataListRules::resolveSpotOpenOrderTypeKindForModify(const QVariantMap &row)
{
    const bool priced = RowReaders::toDouble(row.value(QStringLiteral("price"))) > 0;
    if (SpotOpenOrderDisplaySupport::resolveExplicitTriggerPrice(row) > 0)
        return priced ? OrderTypeKind::limitStopLoss : OrderTypeKind::marketStopLoss;
    return priced ? OrderTypeKind::limit : OrderTypeKind::market;
}

std::optional<OrderAccount> HomeDataListRules::resolveSpotOrderAccountByKey(const QString &accountKey)
{
    const QString key = accountKey.trimmed();
    const AccountCache *cache = ServiceLocator::instance().find<AccountCache>();
    if (key.isEmpty() || !cache)
        return std::nullopt;
    for (const QVariantMap &account : cache->apiAccounts().value()) {
        if (AccountKeyUtils::matchesAccount(account, key))
            return OrderAccount::fromAccountMap(account, key);
    }
    return std::nullopt;
}
