#pragma once

#include <QVariantMap>

// When two OKX order rows stand for one order although their identity keys
// differ: OKX names one order by several ids ("ordId", "algoId", their
// client forms) and an instrument id the rows may spell as a pair.
class OkxRowIdentity {
public:
    OkxRowIdentity() = delete;

    // Both OKX rows of one pair sharing an id, or one group key when either
    // row is an algo (trigger, take-profit/stop-loss) order.
    static bool isSameOrder(const QVariantMap &a, const QVariantMap &b);
};
