#pragma once

#include "core/orders/modify/trade_line_modify_paths.h"

#include <optional>

// Bitget futures modifications. A futures TP/SL lives in one of three places,
// each with its own amend: a plan (trigger) order's own TP/SL (plan-order
// amend), a protective TP/SL order (TP/SL-order amend; refused, it is
// cancelled and placed again) and a limit order's preset TP/SL (order amend).
// A dragged price line of a limit or plan order is amended in place too.
// Every list change follows an accepted reply.
class BitgetFuturesTradeLineModify {
public:
    BitgetFuturesTradeLineModify() = delete;

    // Both levels of one open order in place; a level not above 0 clears it.
    static QCoro::Task<OrderResult> updateOpenOrderTpSl(QString accountKey, QVariantMap row, QString symbol,
                                                        double stopLoss, double takeProfit);
    // A dragged TP or SL line of an open order or of a position.
    static QCoro::Task<OrderResult> modifyOpenOrderTpSl(TradeLineTpSlChange change);
    static QCoro::Task<OrderResult> modifyPositionTpSl(TradeLineTpSlChange change);

    // A dragged limit order: the order amend under a new client id; its row is
    // replaced by one with the aligned price and size the connector reports.
    static QCoro::Task<OrderResult> modifyLimitOrderPrice(QString accountKey, QVariantMap row, QString symbol,
                                                          double newPrice, double quantity);
    // A dragged plan order: the plan-order amend with the new trigger price; the row keeps its ids.
    static QCoro::Task<OrderResult> modifyTriggerOrderPrice(QString accountKey, QVariantMap row, OrderTypeKind typeKind,
                                                            QString symbol, double newTriggerPrice, double quantity);

    // The first of the account's Bitget protective orders of the position's
    // symbol and side that is of the dragged kind; none when none.
    static std::optional<QVariantMap> findTpSlOrderForPosition(const QString &accountKey, bool takeProfit,
                                                               const QVariantMap &position, const QString &symbol);
    // The open-order row that stands for a just placed replacement of `source`.
    static QVariantMap buildOptimisticOpenOrder(const QString &accountKey, const QString &platform,
                                                const QVariantMap &source, const OrderResult &result, double price,
                                                double stopLoss, double takeProfit, double trigger);
};
