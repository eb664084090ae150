#pragma once

#include "core/orders/service/futures_quantity_check.h"

// Checks a futures order's quantity against the symbol's trading rules (the
// catalogue row's "extra": step, minimum, contract size) so the user gets a
// precise message instead of an exchange rejection. Binance, linear Bybit,
// Bitget and others are checked in base units; inverse Bybit, OKX and HTX in
// contracts. Installed as the order service's futures quantity validator.
FuturesQuantityValidationResult validateFuturesOrderQuantity(const FuturesQuantityCheckInput &input);
