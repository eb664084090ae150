#pragma once

#include <QVariantMap>

// When a Bitget order row amended here and the exchange's report of it stand
// for one order: Bitget may report the amended order under a new id.
class BitgetRowIdentity {
public:
    BitgetRowIdentity() = delete;

    // A locally amended Bitget order (either row marked) and the exchange's
    // report of it: same pair and shape, times at most 15 s apart.
    static bool isSameOptimisticAmendSlot(const QVariantMap &a, const QVariantMap &b);
};
