#pragma once

#include "core/accounts/account_policy.h"

// How a Bitget account's stream is kept: the private sockets say "ping"
// every 30 s (Bitget closes them after 2 minutes of silence); the order
// lists and balances are read before the stream connects, and balance
// fetches within 3 s of the last one are dropped (a tight rate limit). A
// spot order push of an order the local list lacks (placed elsewhere, or
// while the list was loading) fetches the spot open orders.
class BitgetAccountPolicy final : public AccountPolicy {
public:
    std::optional<std::chrono::seconds> userSocketPingInterval() const override { return std::chrono::seconds(30); }
    bool readsOrdersBeforeConnect() const override { return true; }
    bool readsBalancesBeforeConnect(bool) const override { return true; }
    std::optional<std::chrono::milliseconds> balanceFetchSpacing() const override
    {
        return std::chrono::milliseconds(3000);
    }
    bool refetchesSpotOpenOrdersAfter(const QVariant &message, const QList<QVariantMap> &localOpenOrders,
                                      const QString &accountKey) const override;
    bool checksKeyPermissions() const override { return true; }
    QString spotPermissionMissingTextKey() const override;

    // Spot rows on the "orders"/"orders-algo" channel.
    static bool isSpotOrderPayload(const QVariant &frame);
    static QList<QVariantMap> extractSpotOrderRows(const QVariant &frame);
    static bool isSpotOpenLikeStatus(const QVariantMap &row);
    // Whether the local open orders already hold the order a pushed row
    // describes: by order id, by client id, or (for rows without ids and for
    // optimistic amends) by symbol, side, type, price and size.
    static bool existsSpotOpenOrderRecord(const QList<QVariantMap> &localOpenOrders, const QString &accountKey,
                                          const QVariantMap &row);
};
