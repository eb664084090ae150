#pragma once

#include "core/orders/contract/order_request.h"

#include <QString>
#include <QVariantMap>

#include <optional>

// A Bybit symbol's trading grid, as the instrument description gives it.
struct BybitSymbolMeta {
    std::optional<double> qtyStep;
    std::optional<double> minQty;
    std::optional<double> tickSize;
    std::optional<double> contractValue; // size of one inverse contract
    std::optional<double> minNotional;   // smallest order value in the quote asset (spot)

    // A step or a minimum (or, for inverse symbols, a contract value): enough to size an order.
    bool isUsableFor(const QString &category) const;
};

// Puts Bybit futures orders on the symbol's grid before they are sent: the
// quantity in the exchange's unit (contracts for inverse symbols), snapped to
// the step (reduce-only orders up, others down), the minimum enforced, and
// prices snapped down to the tick. Pure functions.
class BybitSizing {
public:
    BybitSizing() = delete;

    // "linear", "inverse" (a futures mode containing COIN) or "spot".
    static QString categoryOf(const OrderRequest &request);

    // The meta a catalog row (or a row-shaped map) describes; none for no row.
    static std::optional<BybitSymbolMeta> metaFromRow(const std::optional<QVariantMap> &row);
    // The meta a request carries: extra "symbolMeta" as a row, else extra as a row's "extra".
    static std::optional<BybitSymbolMeta> metaFromRequestExtra(const QVariantMap &extra);

    // The request with quantity, price and trigger price on the grid. A
    // quantity below the minimum becomes 0 unless the order is reduce-only
    // (raised to it) or a strategy's percentage order that can afford it
    // (promoted, and the promotion recorded in extra).
    static OrderRequest applySymbolMeta(const std::optional<BybitSymbolMeta> &meta, const OrderRequest &request);

    static double floorToStep(double value, double step);
    static double ceilToStep(double value, double step);
    static int decimalsFromStep(double step);
    // 12 decimals, trailing zeros (and a bare point) removed.
    static QString fmtNum(double value);
    // The number text of an order message: whole numbers without a point.
    static QString formatNumber(double value);

    // The reference price of a request: referencePrice, else price, else trigger price; 0 without one.
    static double referencePriceOf(const OrderRequest &request);

private:
    static double normalizeQuantity(const std::optional<BybitSymbolMeta> &meta, const OrderRequest &request);
    static double quantizeQuantity(const std::optional<BybitSymbolMeta> &meta, const OrderRequest &request,
                                   double quantity);
    static std::optional<double> quantizePrice(const std::optional<BybitSymbolMeta> &meta,
                                               const std::optional<double> &price);
    static bool canPromoteToMinimum(const OrderRequest &request, double minimum);
};
