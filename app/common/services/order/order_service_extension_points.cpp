#include "common/services/order/order_service.h"

// The deferred Binance take-profit/stop-loss decorates the futures open-order
// list in every replacement; until that part is built the rows pass as they are.

QList<QVariantMap> OrderService::decoratePendingBinanceTriggeredTpSlOpenOrders(const QString &,
                                                                               const QList<QVariantMap> &rows)
{
    return rows;
}

// The stream's deferred take-profit/stop-loss hooks do nothing until that part is built.

void OrderService::wsHandleBinanceFuturesTriggeredTpSlPositionDelta(const QString &, const QVariantMap &,
                                                                    const std::optional<QVariantMap> &)
{
}

void OrderService::wsHandleBinanceFuturesTriggeredTpSlAlgoUpdate(const QString &, const QVariantMap &)
{
}
