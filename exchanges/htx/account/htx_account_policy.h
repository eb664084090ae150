#pragma once

#include "core/accounts/account_policy.h"

// How an HTX account's stream is kept: in futures the order socket logs in
// before the user stream connects; in spot the balances are read first,
// and after a failed connect the balances and orders are polled until a
// connect succeeds. Spot order, trade and clearing pushes fetch the
// balances again.
class HtxAccountPolicy final : public AccountPolicy {
public:
    bool warmsOrderSocketBeforeConnect(bool futures) const override { return futures; }
    bool readsBalancesBeforeConnect(bool futures) const override { return !futures; }
    bool pollsSpotAfterFailedConnect() const override { return true; }
    bool refetchesBalancesAfter(const QVariant &message, bool futures) const override;
    bool checksKeyPermissions() const override { return true; }
    QString spotPermissionMissingTextKey() const override;

    // A spot order, trade or clearing push ("ch"/"topic"), or a push whose
    // "data"/"tick"/"detail" names an order or trade id. The message as the
    // HTX service decoded it (its pushes come gzipped).
    static bool isSpotOrderOrTradePayload(const QVariant &frame);
};
