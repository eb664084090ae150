#pragma once

#include "core/orders/service/order_policy.h"

// How the order service keeps Bitget orders: a spot snapshot that comes back
// empty while orders stand is a gap of the listing (the stream says when
// orders go), and a position keeps its earlier take-profit/stop-loss only
// while a protective plan order of its side still stands.
class BitgetOrderPolicy final : public OrderPolicy {
public:
    bool keepsSpotOpenOrdersOnEmptySnapshot(const QString &accountKey, int emptyStreak,
                                            bool streamPatchedRecently) const override;
    bool seedsPositionTpSl(const OrderService &service, const QString &accountKey,
                           const QVariantMap &position) const override;
};
