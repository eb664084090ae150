#include "common/services/order/order_service.h"

// Steps of the submit and list paths whose behaviour belongs to the refresh
// pipeline (after-action refresh), the order sound cues and amended-price
// display, and the deferred Binance take-profit/stop-loss. Until those parts
// are built, the steps leave orders and rows as they are.

void OrderService::startAfterActionRefresh(const OrderAccount &, OrderMarketType)
{
}

QVariantMap OrderService::applyRecentAmendedOpenOrderPriceIfNeeded(const QString &, const QVariantMap &row,
                                                                   OrderListKind)
{
    return row;
}

QList<QVariantMap> OrderService::decoratePendingBinanceTriggeredTpSlOpenOrders(const QString &,
                                                                               const QList<QVariantMap> &rows)
{
    return rows;
}

void OrderService::maybePlayFuturesPositionCloseCue(const QString &, const QList<QVariantMap> &, OrderListKind)
{
}

void OrderService::maybePlayPendingLimitAmendCueFromOpenOrders(const QString &, const QList<QVariantMap> &,
                                                               OrderListKind)
{
}

void OrderService::maybePlayPendingTpSlCueFromOpenOrders(const QString &, const QList<QVariantMap> &, OrderListKind)
{
}

void OrderService::maybePlayPendingTpSlCueFromPositions(const QString &, const QList<QVariantMap> &, OrderListKind)
{
}
