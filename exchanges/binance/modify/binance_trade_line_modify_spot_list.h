#pragma once

#include "core/orders/contract/order_result.h"

#include <QCoroTask>
#include <QList>
#include <QString>
#include <QVariantMap>

#include <optional>

class OrderService;

// Binance spot orders held as one exchange order list (OTO: a working limit
// order and one exit; OTOCO: a working limit order and an exit pair). Their
// take-profit, stop-loss or limit price changes by replacing the list: every
// check is made first, then the list is cancelled and a new list (or a plain
// limit order when no exit remains) is placed for the remaining quantity.
// Local rows are left to the connector and the stream.
class BinanceSpotOrderListModify {
public:
    BinanceSpotOrderListModify() = delete;

    // Both exit prices at once (0 or below removes that exit).
    static QCoro::Task<OrderResult> updateTpSl(QString accountKey, QVariantMap row, QString symbol, double stopLoss,
                                               double takeProfit);
    // A dragged take-profit or stop-loss line; the other exit stays.
    static QCoro::Task<OrderResult> modifyTpSl(QVariantMap account, QString accountKey, bool takeProfit,
                                               QVariantMap row, QString symbol, double newPrice);
    // A dragged limit line of the list's working order; both exits stay.
    static QCoro::Task<OrderResult> modifyPrice(QString accountKey, QVariantMap row, QString symbol, double newPrice);
    // Cancels the main order's list and places its replacement; `orderPrice`
    // (when above 0) replaces the main's limit price.
    static QCoro::Task<OrderResult> replaceOrderList(QVariantMap account, QString accountKey, QVariantMap main,
                                                     QString symbol, double stopLoss, double takeProfit,
                                                     std::optional<double> orderPrice = std::nullopt);

    // Whether a spot row belongs to an order list: a real "orderListId"
    // (neither blank, "-1" nor "0"), a "listClientOrderId" or grouped orders.
    static bool isOrderListMember(const QVariantMap &row);
    // The list's members: the row, its grouped copies and the account's open
    // orders of the symbol that share a list id, list client id, group key or
    // base group id; a live row replaces its grouped copy in place.
    static QList<QVariantMap> collectMembers(const OrderService &service, const QString &accountKey,
                                             const QVariantMap &row, const QString &symbol);
    // The member named "..._main", else the first plain order of the symbol,
    // else the row; carrying the list's exit prices and its members.
    static QVariantMap resolveMainOrder(const OrderService &service, const QString &accountKey, const QVariantMap &row,
                                        const QString &symbol);
    static double listTakeProfitPrice(const QList<QVariantMap> &members, const QVariantMap &main);
    static double listStopLossPrice(const QList<QVariantMap> &members, const QVariantMap &main);
    // The first price above 0 of the exit-price keys; 0 when none.
    static double firstPositiveExitPrice(const QVariantMap &row);
    // "qty" less what was filled, never below 0 (a filled order has nothing left).
    static double remainingQuantity(const QVariantMap &row);
    // The list client id without "_list", else the client id without
    // "_main"/"_tp"/"_sl", else "lm_binance_spot_order_list".
    static QString baseGroupId(const QVariantMap &row);
    static bool isUsableListId(const QString &text);
    static bool isUsableListClientId(const QString &text);
};
