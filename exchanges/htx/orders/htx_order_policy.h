#pragma once

#include "core/orders/service/order_policy.h"

// How the order service keeps HTX orders: HTX positions carry the exchange's
// own price and are never marked at the candle stream's close.
class HtxOrderPolicy final : public OrderPolicy {
public:
    bool pricesPositionsFromCandles() const override { return false; }
};
