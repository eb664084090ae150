#pragma once

#include "core/orders/contract/order_enums.h"
#include "core/orders/modify/trade_line_modify_paths.h"
#include "core/orders/service/order_service.h"
#include "exchanges/binance/orders/binance_deferred_tp_sl.h"

#include <QCoroTask>
#include <QString>
#include <QVariantMap>

#include <optional>

// Binance futures take-profits and stop-losses are conditional orders of
// their own (reduce-only or close-position). A dragged line replaces the
// protective order behind it: the quantity is settled first, then the old
// order is cancelled and a replacement with the same role, side and client
// id is placed at the new trigger; local rows follow at once. A triggered
// entry whose exits still wait in the order service's pending groups only
// has its pending price changed.
class BinanceFuturesTpSlModify {
public:
    BinanceFuturesTpSlModify() = delete;

    using PendingGroup = BinanceDeferredTpSl::Group;

    static QCoro::Task<OrderResult> modifyOpenOrderTpSl(TradeLineTpSlChange change);
    static QCoro::Task<OrderResult> modifyPositionTpSl(TradeLineTpSlChange change);

    // The protective order a line stands for (a copy), found among the seed,
    // its grouped orders and the account's Binance open orders of the symbol.
    static std::optional<QVariantMap> resolveSourceOrder(const OrderService &service, const QString &accountKey,
                                                         bool takeProfit, const QString &symbol,
                                                         const std::optional<QVariantMap> &position,
                                                         const std::optional<QVariantMap> &seedOrder);
    static std::optional<QVariantMap> resolvePositionForOrder(const OrderService &service, const QString &accountKey,
                                                              const QVariantMap &order, const QString &symbol);
    // "LONG", "SHORT" or "": the position a protective order guards.
    static QString bindingSideKey(const QVariantMap &row);
    static QString clientIdFor(bool takeProfit, const std::optional<QVariantMap> &position, const QVariantMap &source);
    static OrderSide closeSideFor(const std::optional<QVariantMap> &position, const QVariantMap &source);
    // The quantity a replacement needs: the order's "baseQty", else the
    // position's "qty", else the order's "qty"; 0 when none is above 0.
    static double replacementQuantity(const std::optional<QVariantMap> &position, const QVariantMap &source);
    static bool isTargetStillOpen(const OrderService &service, const QString &accountKey, bool takeProfit,
                                  const QString &sideKey, const QString &symbol, const QVariantMap &target);
    static std::optional<PendingGroup> findPendingByOrder(const OrderService &service, const QString &accountKey,
                                                          const QVariantMap &order);
    static std::optional<PendingGroup> findPendingByPosition(const OrderService &service, const QString &accountKey,
                                                             const QVariantMap &position);
};
