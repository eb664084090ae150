#pragma once

#include "core/orders/contract/order_enums.h"

#include <QHash>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <optional>

// The trading rules of one Binance spot symbol; each value, when present, above 0.
struct BinanceSpotSymbolMeta {
    std::optional<double> lotStep;       // limit and trigger orders (LOT_SIZE, else MARKET_LOT_SIZE)
    std::optional<double> marketLotStep; // market orders (MARKET_LOT_SIZE, else LOT_SIZE)
    std::optional<double> tickSize;
    std::optional<double> minQty;
    std::optional<double> maxQty;
    std::optional<double> minNotional; // smallest order value (price × quantity)
    int quoteQtyDecimals = 8;          // decimals of a "quoteOrderQty", 0 to 12
};

// Binance spot symbol rules and the encoding of spot order parameters: the
// rules read once per symbol from the spot symbol catalog, prices and
// quantities brought down onto the symbol's grid, quote amounts cut to the
// quote decimals, and client and list ids in Binance's alphabet and length.
// The step arithmetic is the futures one (decimal digits, never a binary
// product), so 0.57 on a 0.01 step stays 0.57.
class BinanceSpotRules {
public:
    // The cached rules of the symbol, else those of the request's attached
    // "symbolMeta" catalog row or of the spot catalog; none without a row
    // (nothing is cached then, so the next order looks again).
    std::optional<BinanceSpotSymbolMeta> symbolMeta(const QString &symbol, const QVariantMap &requestExtra = {});
    static BinanceSpotSymbolMeta metaFromRow(const QVariantMap &row);

    // 0 for none; a price not above 0 as is; on the tick, else cut to 4 decimals.
    static double quantizePrice(const std::optional<BinanceSpotSymbolMeta> &meta, std::optional<double> price);
    // The market lot step for market orders, the lot step otherwise (each
    // falling back to the other); without one cut to 4 decimals.
    static double quantizeQuantity(const std::optional<BinanceSpotSymbolMeta> &meta, OrderTypeKind type,
                                   double quantity);
    // Cut (never rounded up) to the quote decimals (8 without rules).
    static double quantizeQuoteOrderQty(const std::optional<BinanceSpotSymbolMeta> &meta, double amount);
    // The quantity step a type uses; none when the rules have no step.
    static std::optional<double> stepFor(const std::optional<BinanceSpotSymbolMeta> &meta, bool market);

    static double floorToStep(double value, double step);
    // Up onto the step's grid; a value within 1e-8 of a step above a grid point stays on it.
    static double ceilToStep(double value, double step);
    static int decimalsFromStep(double step);
    static double truncateDecimals(int decimals, double value);
    static QString fmtNum(double value);
    static std::optional<double> toDouble(const QVariant &value);

    // Only letters, digits, "-" and "_"; "bsd" + epoch ms when nothing is
    // left; longer than 36 characters: the first 27, "_" and 8 hex digits of
    // the MD5 of the cleaned id.
    static QString normalizeClientOrderId(const QString &id);
    // The same rule with 31 characters and the fallback "bsl".
    static QString normalizeOrderListGroupId(const QString &id);

    void clear() { m_cache.clear(); }

private:
    QHash<QString, BinanceSpotSymbolMeta> m_cache;
};
