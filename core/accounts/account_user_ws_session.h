#pragma once

// The session of one account's user-data stream; shared by the two source
// files of AccountUserWsService only.

#include "core/accounts/account_policy.h"
#include "core/accounts/account_user_ws_service.h"
#include "core/orders/service/order_service.h"

#include "framework/async_event.h"

#include <optional>

struct AccountUserWsService::Session {
    QString accountKey;
    QString platform; // the exchange's display name, its "name" in the platform table
    QString apiKey;
    QString apiSecret;
    QString apiPassphrase;
    // The market of the running connection; timers and handlers keep the one
    // they were installed with.
    bool isFutures = true;
    QString userWsKey;
    QString businessWsKey; // the second account socket, where the exchange has one
    std::optional<QString> orderWsKey;
    // On exchanges without listen keys the connection's start time, which
    // only marks the connection.
    std::optional<QString> listenKey;
    ClockDrivenTimer keepAliveTimer;
    ClockDrivenTimer reconnectTimer;
    ClockDrivenTimer balancePollingTimer;
    ClockDrivenTimer orderPollingTimer;
    Subscription userWsSubscription;
    Subscription businessWsSubscription;
    qint64 reconnectAttempts = 0;
    bool connecting = false;
    std::shared_ptr<AsyncEvent> connectRun; // set while a connect runs

    bool disposed = false;
    qint64 lastOrderSnapshotAtMs = 0;
    qint64 lastOrderHistorySnapshotAtMs = 0;
    Throttles throttles{};

    // How the session's exchange keeps its stream.
    std::shared_ptr<const AccountPolicy> policy() const { return AccountPolicies::of(platform); }
    OrderAccount orderAccount() const
    {
        return {platform, SecretText(apiKey), SecretText(apiSecret), SecretText(apiPassphrase), accountKey};
    }
    ApiCredentials credentials() const { return orderAccount().credentials(); }
};
