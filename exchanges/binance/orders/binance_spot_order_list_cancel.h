#pragma once

#include "core/orders/contract/order_result.h"

#include <QCoroTask>
#include <QList>
#include <QString>
#include <QVariantMap>

#include <optional>

class OrderService;

// A Binance spot order list (OCO, OTO, OTOCO) cancelled in one request: the
// list of a dragged or cancelled row is found by its list ids, its group key
// ("binance:spot:list:<id>") or the base of its client ids, and every member
// listed for the account goes at once on success.
class BinanceSpotOrderListCancel {
public:
    BinanceSpotOrderListCancel() = delete;

    // A Binance row of an order list that is cancelled as a whole.
    static bool shouldCancel(bool disableGroupedCancel, const QVariantMap &row, const QString &platformKey);
    // {"symbol", "orderListId", "listClientOrderId"}; none without a list id.
    static std::optional<QVariantMap> target(const OrderService &service, const QString &accountKey,
                                             const QVariantMap &row);
    static QList<QVariantMap> members(const OrderService &service, const QString &accountKey, const QVariantMap &row,
                                      const QVariantMap &target);
    static QString baseGroupId(const QVariantMap &row);
    // Cancels the row's list; none when the row names no list (or the
    // account's exchange is no Binance service).
    static QCoro::Task<std::optional<OrderResult>> tryCancel(OrderService &service, QVariantMap account,
                                                             QString accountKey, QVariantMap row, bool suppressRefresh);
};
