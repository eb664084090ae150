#pragma once

#include "core/accounts/account_policy.h"

// How an OKX account's stream is kept: the private sockets say "ping"
// every 25 s (OKX closes them after 30 s of silence); the balances are
// pushed on request, so a connect fetches none over REST, and spot order
// pushes ask for them again and then fetch the assets the push leaves out.
class OkxAccountPolicy final : public AccountPolicy {
public:
    std::optional<std::chrono::seconds> userSocketPingInterval() const override { return std::chrono::seconds(25); }
    bool pushesBalancesOnRequest() const override { return true; }
    bool refetchesBalancesAfter(const QVariant &message, bool futures) const override;
    bool checksKeyPermissions() const override { return true; }

    // Rows on the "orders" or "orders-algo" channel.
    static bool isSpotOrderPayload(const QVariant &frame);
};
