#pragma once

#include "core/orders/contract/order_enums.h"
#include "core/orders/contract/order_result.h"

#include <QCoroTask>
#include <QString>
#include <QVariantMap>

#include <optional>

class OrderService;

// Bybit spot orders placed with a take-profit and a stop-loss form an order
// group: a main order and up to two conditional legs whose client order ids
// (order link ids) are one group id ("lm_spot_tpsl_…") followed by "_main",
// "_tp" or "_sl". A main order without legs changes by one amend; a group
// with legs is replaced whole: cancelled, then the main order and new legs
// placed under a new group id.
class BybitSpotGroupModify {
public:
    BybitSpotGroupModify() = delete;

    static constexpr const char *kGroupPrefix = "lm_spot_tpsl_";

    // Prices of one change; an absent one stays as it is.
    struct Prices {
        std::optional<double> orderPrice;
        std::optional<double> triggerPrice;
        std::optional<double> takeProfit;
        std::optional<double> stopLoss;
    };

    // The trading layer's edit of both exits (0 removes one).
    static QCoro::Task<OrderResult> updateTpSl(QString accountKey, QVariantMap row, QString symbol, double takeProfit,
                                               double stopLoss);
    // A dragged take-profit or stop-loss line.
    static QCoro::Task<OrderResult> modifyTpSl(QVariantMap account, QString accountKey, bool takeProfit,
                                               QVariantMap row, QString symbol, double price);
    // A dragged order line: the main order's price (its trigger for a conditional one).
    static QCoro::Task<OrderResult> modifyPrice(QString accountKey, QVariantMap row, QString symbol, double newPrice);

    // Amends the main order in place; none when it cannot be (it has legs,
    // is a leg or has no id): nothing was sent.
    static QCoro::Task<std::optional<OrderResult>> tryAmendInline(QVariantMap account, QString accountKey,
                                                                  QVariantMap main, Prices prices);
    static QCoro::Task<OrderResult> replaceGroup(QVariantMap account, QString accountKey, QVariantMap row,
                                                 QString symbol, Prices prices);

    // Identity.
    static QString groupedClientOrderId(const QVariantMap &row);
    static bool isTakeProfitLeg(const QVariantMap &row);
    static bool isStopLossLeg(const QVariantMap &row);
    // The group of a row ("groupKey", its ids, its grouped orders); "" for none.
    static QString ownGroupId(const QVariantMap &row);
    // ownGroupId, else a new decimal-millisecond group id.
    static QString groupIdForModify(const QVariantMap &row);
    // The prefix and the current microseconds in base 36.
    static QString nextGroupId();
    // The group's main order (a copy) with the group's exits and members.
    static QVariantMap resolveMainOrder(const OrderService &service, const QString &accountKey, const QVariantMap &row,
                                        const QString &symbol);
    static bool canAmendInline(const QVariantMap &main);

    // Readers of a spot main order.
    static OrderTypeKind spotTypeKind(const QVariantMap &row);
    // "qty" less what was filled, never below 0 (a filled order has nothing left).
    static double remainingQuantity(const QVariantMap &row);
    // 1 (fires on a rise), 2 (on a fall), none when either price is missing or they meet.
    static std::optional<int> triggerDirection(double referencePrice, double triggerPrice);
    static QString orderFilter(const QVariantMap &row);
    static int toInt(const QVariant &value);
};
