#pragma once

#include "core/accounts/account_policy.h"

// How a Binance account's stream is kept: its sockets reopen themselves on
// the same listen key until "listenKeyExpired" (or "eventStreamTerminated")
// ends it; a spot account without a listen key runs on polling alone
// (balances every 5 s, orders every 3 s). Balance events of either market
// fetch the balances again, spot order reports the spot open orders, and a
// futures "ACCOUNT_UPDATE" carries the floating profit.
class BinanceAccountPolicy final : public AccountPolicy {
public:
    bool reopensDroppedUserSocket() const override { return true; }
    bool endsStream(const QVariant &message, const std::optional<QString> &listenKey) const override;
    bool pollsSpotWithoutListenKey() const override { return true; }
    std::chrono::seconds orderPollInterval(bool futures) const override;
    std::chrono::seconds balancePollInterval(bool futures) const override;
    std::optional<double> floatingPnl(const QVariant &message, bool futures) const override;
    bool refetchesBalancesAfter(const QVariant &message, bool futures) const override;
    bool refetchesSpotOpenOrdersAfter(const QVariant &message, const QList<QVariantMap> &,
                                      const QString &) const override;
    bool checksKeyPermissions() const override { return true; }
    QString spotPermissionMissingTextKey() const override;

    // Events that move the balances of the market's account (also wrapped
    // in "event").
    static bool isBalanceAffectingPayload(const QVariant &frame, bool futures);
    // Spot "executionReport" and "listStatus".
    static bool isSpotOrderPayload(const QVariant &frame);
    // "listenKeyExpired" or "eventStreamTerminated", unless the frame names
    // another listen key than the session's.
    static bool isListenKeyExpiredEvent(const QVariant &frame, const std::optional<QString> &sessionListenKey);
    // The sum of "up" over the positions of a futures "ACCOUNT_UPDATE".
    static std::optional<double> futuresFloatingPnl(const QVariant &frame);
};
