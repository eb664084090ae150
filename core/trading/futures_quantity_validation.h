#pragma once

#include "core/orders/service/futures_quantity_check.h"

#include <QVariantMap>

#include <initializer_list>
#include <optional>
#include <utility>

// Checks a futures order's quantity against the symbol's trading rules (the
// catalogue row's "extra": step, minimum, contract size) so the user gets a
// precise message instead of an exchange rejection. The exchange's
// TradingRowPolicy checks it, in base units or in contracts. Installed as the
// order service's futures quantity validator.
FuturesQuantityValidationResult validateFuturesOrderQuantity(const FuturesQuantityCheckInput &input);

// What a quantity check reads of the order and its symbol.
struct FuturesQuantityFacts {
    const FuturesQuantityCheckInput &input;
    QVariantMap row;           // the catalogue row
    QVariantMap extra;         // its "extra", parsed
    QVariantMap lotSize;       // "LOT_SIZE" of the extra
    QVariantMap marketLotSize; // "MARKET_LOT_SIZE" of the extra
    double baseQuantity = 0;   // the quantity in base units (> 0)
    bool isMarket = false;     // a market or market stop-loss order
};

// The pieces every exchange's check is made of.
namespace FuturesQuantityRules {

using Source = std::pair<const QVariantMap *, const char *>;

FuturesQuantityValidationResult error(FuturesQuantityValidationErrorKind kind);
bool isPositive(std::optional<double> value);
// Not above 0 and not NaN.
bool notAboveZero(double value);
// The first (map, key) whose value is present and not null, read as a number
// (a non-null value wins even when it does not parse).
std::optional<double> firstNumber(std::initializer_list<Source> chain);
// `quantity` floored to the step must be above 0 and not below the minimum.
FuturesQuantityValidationResult byStep(std::optional<double> minimum, std::optional<double> step, double quantity);
// The base quantity on the extra's "qtyStep" or the lot steps, at least the
// lot's minimum ("minTradeNum", the row's "min_trade").
FuturesQuantityValidationResult byLotStep(const FuturesQuantityFacts &facts);

} // namespace FuturesQuantityRules
