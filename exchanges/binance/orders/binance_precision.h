#pragma once

#include "core/orders/contract/order_enums.h"

#include <QHash>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <optional>

// The grid of one Binance symbol; each value, when present, above 0.
struct BinanceSymbolMeta {
    std::optional<double> stepSize;       // lot step of limit and trigger orders
    std::optional<double> marketStepSize; // lot step of market orders
    std::optional<double> tickSize;       // price step
};

// Brings Binance quantities and prices down onto the symbol's lot step and
// tick size, and writes them as Binance takes them: the futures adapter's
// orders, and the grid arithmetic of the spot rules (BinanceSpotRules). A
// futures grid comes from the order's attached catalog row ("symbolMeta" of
// the request extra) or the futures symbol catalog, and is cached per symbol
// for the adapter's life.
//
// Rounding works on the decimal digits of the value (its shortest 15-digit
// form), never on a binary product: 0.57 on a 0.01 step stays 0.57, where
// 0.57 × 100 in binary is 56.999… and would floor to 0.56.
class BinancePrecision {
public:
    // The cached grid of the symbol, else the one built from the request's
    // "symbolMeta" row or the catalog row; none when no row exists (nothing
    // is cached then, so the next order looks again).
    std::optional<BinanceSymbolMeta> symbolMeta(const QString &symbol, const QVariantMap &requestExtra = {});

    // A market order uses the market lot step (else the lot step); every other
    // type the lot step (else the market lot step). Without a step: 4 decimals.
    static double quantizeQuantity(const std::optional<BinanceSymbolMeta> &meta, OrderTypeKind type, double quantity);
    // A missing price or one not above 0 is returned as it is (0 for none);
    // with a tick size it is floored onto it, else truncated to 4 decimals.
    static double quantizePrice(const std::optional<BinanceSymbolMeta> &meta, std::optional<double> price);

    // Down onto the step's grid; values within 1e-8 of a step below the next
    // grid point count as on it. Negative results become 0.
    static double floorToStep(double value, double step);
    // Decimals of fmtNum(step): 0.001 → 3, 0.5 → 1, 10 → 0.
    static int decimalsFromStep(double step);
    // Toward zero at `decimals` decimals; NaN, infinities and negative
    // decimals give the value unchanged.
    static double truncateDecimals(int decimals, double value);
    // Fixed 12 decimals without trailing zeros ("0.5", "120", "0"); "" for
    // NaN and infinities.
    static QString fmtNum(double value);
    // A number, or the decimal number in a value's trimmed text.
    static std::optional<double> toDouble(const QVariant &value);

    // The grid read from a catalog row (its "extra" filters and "price_place").
    static std::optional<BinanceSymbolMeta> metaFromRow(const QVariantMap &row);
    // The symbol's catalog row: the one the order carries ("symbolMeta"), else the catalog's
    // futures or spot row; none when neither exists.
    static std::optional<QVariantMap> catalogRow(const QString &symbol, const QVariantMap &requestExtra, bool futures);

    void clear() { m_cache.clear(); }

private:
    QHash<QString, BinanceSymbolMeta> m_cache;
};
