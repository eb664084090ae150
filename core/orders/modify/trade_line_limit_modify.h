#pragma once

#include "core/orders/contract/order_request.h"
#include "core/orders/modify/trade_line_modify_paths.h"

#include <QCoroTask>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <optional>
#include <variant>

// A limit or trigger line dragged to a new price: the checks and the
// classification of the dragged order (one context per drag), the exchanges'
// in-place amends, and what the cancel-and-resubmit sends in their stead.
class TradeLineLimitModify {
public:
    TradeLineLimitModify() = delete;

    // The last candle close of a symbol, for the reference price of a moved trigger.
    using LastCloseLookup = std::function<std::optional<double>(const QString &symbol)>;

    // The drag's context, or the failure of the first check that fails
    // (account, price, symbol, order type, quantity, original trigger).
    static std::variant<TradeLineLimitModifyContext, OrderResult> buildContext(
        const QString &accountKey, const std::optional<QVariantMap> &account, bool isFutures, const QVariantMap &row,
        double newPrice, const LastCloseLookup &lastClose);

    // Offers the drag to the in-place amend of the account's exchange (its
    // TradeLineModifier); not taken, the cancel-and-resubmit follows.
    static QCoro::Task<TradeLineFastPathResult> tryFastModify(TradeLineLimitModifyContext context);

    // The extras a replacement carries over from the dragged row: the futures
    // position side, the inline take-profit/stop-loss where the exchange's
    // replacement carries them, and the exchange's own spot keys.
    static QVariantMap buildLimitOrderModifyExtra(bool isFutures, const QVariantMap &row, const QString &platform,
                                                  const QString &positionSide);
    // The extras of the replacement: the above plus the exchange's resubmit keys.
    static QVariantMap resubmitExtra(const TradeLineLimitModifyContext &context);
    // The replacement order of a drag.
    static OrderRequest resubmitRequest(const TradeLineLimitModifyContext &context, const QVariantMap &extra,
                                        const QString &clientOrderId);

    // Writes the order price into "price", "orderPrice", "orderPx", "ordPx", "px".
    static void writeOrderPrice(QVariantMap &row, double price);
    // Writes the trigger into "stopPrice", "triggerPrice" (and "explicitTriggerPrice").
    static void writeTriggerPrice(QVariantMap &row, double price, bool explicitToo);

    static bool isStopKind(OrderTypeKind kind)
    {
        return kind == OrderTypeKind::limitStopLoss || kind == OrderTypeKind::marketStopLoss;
    }
};
