#pragma once

#include "core/orders/service/order_policy.h"

// How the order service keeps OKX orders: an empty spot snapshot right after
// the account stream changed the orders lags behind the stream and is not
// taken.
class OkxOrderPolicy final : public OrderPolicy {
public:
    bool keepsSpotOpenOrdersOnEmptySnapshot(const QString &accountKey, int emptyStreak,
                                            bool streamPatchedRecently) const override;
    // Futures position and open-order changes sound through the trading use
    // cases; spot open orders here.
    bool silencesStreamCues(OrderListKind list, bool) const override
    {
        return list == OrderListKind::futuresPositions || list == OrderListKind::futuresOpenOrders;
    }
};
