#pragma once

#include <QList>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <chrono>
#include <memory>
#include <optional>

struct WsConnectOptions;

// What differs per exchange on the account side: how its user-data stream
// is kept (socket settings, what runs around a connect, polling, the
// follow-up fetches its frames call for) and whether its key permissions
// are checked. Each exchange installs its own when it registers; the
// defaults are an exchange whose stream alone keeps the account right.
class AccountPolicy {
public:
    virtual ~AccountPolicy() = default;

    // ---- User sockets ----
    // How often the exchange wants a text "ping" (answered "pong") on its
    // private sockets, which it closes when they stay silent; none sends no
    // such ping.
    virtual std::optional<std::chrono::seconds> userSocketPingInterval() const { return std::nullopt; }
    // The exchange's own heartbeat on its private sockets where a text ping
    // does not do (JSON in, JSON out): added to the sockets' options.
    virtual void addUserSocketHeartbeat(WsConnectOptions &) const {}
    // The first reconnect delay of the user socket.
    virtual std::chrono::milliseconds userSocketReconnectDelay() const { return std::chrono::seconds(2); }
    // Whether a dropped user socket reopens on its own on the same listen
    // key; otherwise the session connects again from the start.
    virtual bool reopensDroppedUserSocket() const { return false; }
    // Whether `message` ends the stream of the session's listen key, so a
    // new one must be taken.
    virtual bool endsStream(const QVariant &, const std::optional<QString> &) const { return false; }

    // ---- Around a connect ----
    // Whether the order socket logs in before the user stream connects.
    virtual bool warmsOrderSocketBeforeConnect(bool) const { return false; }
    // Whether the order lists are read once before the user stream connects
    // (with the histories in spot).
    virtual bool readsOrdersBeforeConnect() const { return false; }
    // Whether the balances are read once before the user stream connects.
    virtual bool readsBalancesBeforeConnect(bool) const { return false; }
    // Whether the order snapshot after a connect leaves the positions out.
    virtual bool skipsPositionsAfterConnect(bool) const { return false; }
    // Whether the balances arrive on the stream once asked for, so a connect
    // fetches none over REST.
    virtual bool pushesBalancesOnRequest() const { return false; }

    // ---- Polling ----
    // Whether a spot session without a listen key runs on polling alone
    // (else it tries again later).
    virtual bool pollsSpotWithoutListenKey() const { return false; }
    // Whether a spot session polls its balances and orders after a failed
    // connect, until a connect succeeds.
    virtual bool pollsSpotAfterFailedConnect() const { return false; }
    // Whether the spot open orders are polled beside a running stream.
    virtual bool pollsSpotOrdersWhileStreaming() const { return false; }
    virtual std::chrono::seconds orderPollInterval(bool) const { return std::chrono::seconds(10); }
    virtual std::chrono::seconds balancePollInterval(bool) const { return std::chrono::seconds(60); }
    // The least time between two balance fetches over REST (a tight rate
    // limit): fetches within it are dropped. None: no limit.
    virtual std::optional<std::chrono::milliseconds> balanceFetchSpacing() const { return std::nullopt; }

    // ---- Frames ----
    // The account's floating profit a frame reports; none leaves it.
    virtual std::optional<double> floatingPnl(const QVariant &, bool) const { return std::nullopt; }
    // Whether the balances are fetched again after the frame (the stream
    // does not carry them all).
    virtual bool refetchesBalancesAfter(const QVariant &, bool) const { return false; }
    // Whether the spot open orders are fetched again after the frame.
    // `localOpenOrders`: the order service's spot open orders before the
    // frame is applied.
    virtual bool refetchesSpotOpenOrdersAfter(const QVariant &, const QList<QVariantMap> &, const QString &) const
    {
        return false;
    }

    // ---- Key checks ----
    // Whether the key permissions of this exchange's accounts are checked.
    virtual bool checksKeyPermissions() const { return false; }
    // The text key of the message for a key that may not trade spot.
    virtual QString spotPermissionMissingTextKey() const
    {
        return QStringLiteral("spot_trading_permission_not_enabled");
    }
};

// The installed policies by exchange (platform key, any letter case).
class AccountPolicies {
public:
    AccountPolicies() = delete;

    // Installs (or with none removes) the exchange's policy; the one it replaced.
    static std::shared_ptr<const AccountPolicy> install(const QString &platform,
                                                        std::shared_ptr<const AccountPolicy> policy);
    // The exchange's policy, else the default one.
    static std::shared_ptr<const AccountPolicy> of(const QString &platform);
};
