#pragma once

#include "core/accounts/account_policy.h"

// How a Bybit account's stream is kept: the user socket sends Bybit's own
// heartbeat and reconnects from 3 s; the order lists are read before the stream connects and, in spot,
// polled every 5 s beside it; the snapshot after a futures connect leaves
// the positions to the stream. Spot order and execution pushes fetch the
// balances again.
class BybitAccountPolicy final : public AccountPolicy {
public:
    void addUserSocketHeartbeat(WsConnectOptions &options) const override;
    std::chrono::milliseconds userSocketReconnectDelay() const override { return std::chrono::seconds(3); }
    bool readsOrdersBeforeConnect() const override { return true; }
    bool skipsPositionsAfterConnect(bool futures) const override { return futures; }
    bool pollsSpotOrdersWhileStreaming() const override { return true; }
    std::chrono::seconds orderPollInterval(bool futures) const override;
    bool refetchesBalancesAfter(const QVariant &message, bool futures) const override;
    bool checksKeyPermissions() const override { return true; }

    // An "order…"/"execution…" topic with no rows or a spot (or
    // uncategorised) row.
    static bool isSpotOrderOrExecPayload(const QVariant &frame);
};
