#pragma once

#include "core/orders/modify/trade_line_modify_paths.h"

#include <QVariant>

#include <optional>

// Bitget spot modifications. A spot order cannot be amended in place: a new
// limit price or new preset TP/SL go through the exchange's cancel-replace
// (one call cancels the order and places a copy), with every price put on
// the symbol's price grid first. A dragged TP/SL line of an order that is not
// a plain limit order is applied by cancelling it and placing a new one.
// Plan (trigger) orders are refused. A fully filled order is never placed
// again; a partly filled one is replaced with what is left of it.
class BitgetSpotTradeLineModify {
public:
    BitgetSpotTradeLineModify() = delete;

    // Both preset levels of one limit order; a level not above 0 clears it.
    static QCoro::Task<OrderResult> updateOpenOrderTpSl(QString accountKey, QVariantMap row, QString symbol,
                                                        double stopLoss, double takeProfit);
    // A dragged limit price (the fast path hands it on as final).
    static QCoro::Task<OrderResult> modifyLimitOrderPrice(QString accountKey, QVariantMap row, QString symbol,
                                                          double newPrice, double quantity);
    // A dragged TP or SL line.
    static QCoro::Task<OrderResult> modifyOpenOrderTpSl(TradeLineTpSlChange change);

    // ---- Price grid (pure) ----
    // Decimals of one row value ("0.012300" counts 4, "25000" 0); -1 for an
    // absent, unreadable or non-positive value.
    static int decimalCount(const QVariant &value);
    // The decimals of the symbol's price grid: the largest of the row's
    // price decimals and the catalog's scale; the chart's price precision
    // stands in only when the catalog has none and the row shows at most one
    // decimal. None when that is 0 or less.
    static std::optional<int> priceScaleHint(int rowDecimals, std::optional<int> catalogScale, int chartPrecision);
    // The hint of an order row, from its prices, the spot symbol catalog and the chart settings.
    static std::optional<int> priceScaleHintFromOrder(const QVariantMap &row);
    // Puts a dragged price on the grid, rounded away from the current price
    // and at least one tick from it; a target not above 0, or no hint, stays.
    static double alignPrice(std::optional<int> hint, double current, double target);
    // value x 10^scale cut toward zero (rounded half away from zero) / 10^scale;
    // a value on the grid stays on it. A negative scale keeps the value.
    static double truncateDecimals(int scale, double value);
    static double roundDecimals(int scale, double value);

    // "qty" less "executedQty" (else "filledQty"); 0 for a fully filled order.
    static double remainingQuantity(const QVariantMap &row);
    // Limit or market, or their stop forms when the row states a trigger price.
    static OrderTypeKind typeKind(const QVariantMap &row);
    // A plan order: flagged "isPlan"/"isAlgo", or with a trigger price of its own.
    static bool isPlanOrder(const QVariantMap &row);
};
