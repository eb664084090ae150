#pragma once

#include "core/orders/contract/order_result.h"
#include "core/orders/modify/trade_line_modify_paths.h"

#include <QCoroTask>
#include <QString>
#include <QVariantMap>

#include <optional>

// Take-profit/stop-loss changes of OKX spot open orders. A plain order with
// attached legs has them amended in place; an algo order (trigger,
// conditional, OCO) is amended in place, or cancelled and placed again when
// OKX refuses the amend in a way a rebuild overcomes; a plain order without
// legs is cancelled and placed again as a limit order carrying them.
// Prices: absent keeps a leg, not above 0 clears it, above 0 sets it.
class OkxSpotOpenOrderTpSl {
public:
    OkxSpotOpenOrderTpSl() = delete;

    // The trading layer's edit (and the gateway's clear).
    static QCoro::Task<OrderResult> update(QString accountKey, QVariantMap order, QString symbol,
                                           std::optional<double> takeProfit, std::optional<double> stopLoss);
    // A dragged leg; success carries the order's own price as "__localNewPrice".
    static QCoro::Task<OrderResult> modifyForTradeLine(TradeLineTpSlChange change);
    // A dragged spot trigger order rebuilt at `triggerPrice`, its legs kept;
    // success carries "__localNewPrice" = the trigger price.
    static QCoro::Task<OrderResult> replaceTriggerMainOrderPrice(QString accountKey, QVariantMap order, QString symbol,
                                                                 double triggerPrice);

    // The newest listed row of the same order (by OKX ids or group), else `order`.
    static QVariantMap resolveLatest(const QString &accountKey, const QVariantMap &order, const QString &symbol);
    // Leaves only the newest OKX row of the order's group in the account's spot open orders.
    static void collapseGroupAfterAmend(const QString &accountKey, const QVariantMap &order);
    // An OKX spot row labelled as a market TP/SL order.
    static bool isMarketTakeProfitStopLossOrder(const QVariantMap &row);

    static QCoro::Task<OrderResult> replacePlainOrder(QVariantMap account, QString accountKey, QVariantMap order,
                                                      QString symbol, std::optional<double> takeProfit,
                                                      std::optional<double> stopLoss);
    static QCoro::Task<OrderResult> replaceAlgoOrder(QVariantMap account, QString accountKey, QVariantMap order,
                                                     QString symbol, std::optional<double> takeProfit,
                                                     std::optional<double> stopLoss,
                                                     std::optional<double> overrideTriggerPrice = std::nullopt);
};
