#pragma once

#include <QVariantMap>

// When two HTX order rows stand for one order although their identity keys
// differ: HTX reports an order under its order id or its client id alone.
class HtxRowIdentity {
public:
    HtxRowIdentity() = delete;

    // Both HTX rows: same symbol and a shared id.
    static bool isSameOrder(const QVariantMap &a, const QVariantMap &b);
    // Same HTX order by its shape when the ids cannot decide: no conflicting
    // ids, same side, type and algo-ness, near-equal quantity and prices,
    // times at most 3 s apart.
    static bool isSameOrderByWeakSignature(const QVariantMap &a, const QVariantMap &b);
};
