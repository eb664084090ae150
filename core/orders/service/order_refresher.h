#pragma once

// Fetches an account's rows from its exchange and swaps them into the order service's lists.

#include "core/orders/contract/order_account.h"
#include "core/orders/contract/order_enums.h"
#include "core/orders/contract/trade_platform_service.h"
#include "core/orders/service/refresh_limiter.h"
#include "core/orders/service/refresh_queues.h"

#include <QCoroTask>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <memory>

class OrderFillProgress;
class OrderService;

// REST refreshes queue per account and market in RefreshQueues; each list
// fetch runs through safeFetch, and a failed fetch keeps the rows of its
// list. Scheduled futures refreshes are coalesced per account (one in flight,
// one follow-up). Strategy fills a refresh finds that the stream missed are
// told as order updates (OrderFillProgress).
class OrderRefresher {
public:
    using RefreshOptions = OrderRefreshOptions;

    OrderRefresher(OrderService &orders, OrderFillProgress &fillProgress);
    // Fetches still out end as failed, so no refresh is left waiting on an
    // exchange that may never answer.
    ~OrderRefresher();
    OrderRefresher(const OrderRefresher &) = delete;
    OrderRefresher &operator=(const OrderRefresher &) = delete;

    // Refreshes one account's rows of one market from the exchange service.
    // Demands for the same account and market wait in one queue and merge;
    // at most three queued refreshes run at once across accounts (bypassing
    // ones are not counted). Completes when the account's queue has run dry;
    // never fails.
    QCoro::Task<> refreshOrdersForAccount(OrderAccount account, bool isFutures, RefreshOptions options = {});
    // The refresh after an order action (bypasses the limiter; errors only logged).
    QCoro::Task<> refreshRecordsAfterAction(OrderAccount account, OrderMarketType market);
    void startAfterActionRefresh(const OrderAccount &account, OrderMarketType market);
    // Futures refresh without positions; false for an unknown account.
    QCoro::Task<bool> refreshFuturesByAccountKey(QString accountKey);
    // The spot refresh after a cancel (bypasses the limiter, no history).
    void startSpotRefreshAfterCancel(const QString &accountKey, const QVariantMap &account);
    // "<accountKey>|F" or "|S"; without account key "<PLATFORM>::<sha256 of the API key>|F".
    static QString refreshTaskKey(const OrderAccount &account, bool isFutures);
    int runningRefreshCount() const { return m_queues.running(); }
    // Rows whose "status" is not "NEW" (any letter case).
    static QList<QVariantMap> filterHistoryOrders(const QList<QVariantMap> &rows);

    // Scheduled refreshes, coalesced per account (one in flight, one follow-up).
    void scheduleFuturesOpenOrdersRefresh(const QString &accountKey, bool allowEmptyOpenOrders = false);
    void scheduleFuturesSnapshotRefresh(const QString &accountKey, bool skipPositions = false,
                                        bool allowEmptyPositions = false);
    void scheduleFuturesPositionFastRefresh(const QString &accountKey, bool allowEmptyPositions = false);

private:
    struct SnapshotFetch {
        QList<QVariantMap> rows;
        bool failed = false; // an error status, status 0, a time-out or any other error
    };
    using RowFetch = std::function<QCoro::Task<QList<QVariantMap>>(ApiCredentials)>;
    struct FetchOutcome;

    QCoro::Task<> refreshOrdersForAccountDirect(OrderAccount account, AccountRefreshDemand demand);
    QCoro::Task<> refreshFutures(OrderAccount account, AccountRefreshDemand demand, qint64 startedAtMs);
    QCoro::Task<> refreshSpot(OrderAccount account, AccountRefreshDemand demand);
    QCoro::Task<> refreshFuturesPositionsOnlyFast(OrderAccount account, bool allowEmptyPositions);
    QCoro::Task<SnapshotFetch> safeFetch(RowFetch fetch, ApiCredentials credentials, QString scope);
    void applyRefreshedPositions(const QString &accountKey, const QString &platformKey, const QList<QVariantMap> &rows,
                                 const AccountRefreshDemand &demand, qint64 startedAtMs, const QString &source);
    void replaceOrMergeOpenOrders(OrderListKind list, const QString &accountKey, const QList<QVariantMap> &snapshot,
                                  bool allowEmptyOpenOrders);
    bool streamPatchedOpenOrdersRecently(const QString &accountKey) const;
    QList<QVariantMap> filterRecentSuppressedOpenOrdersSnapshot(const QString &accountKey, const QString &scope,
                                                                const QList<QVariantMap> &rows, OrderListKind list);
    // Runs one scheduled futures refresh under `scheduleKey`; then `followUp`.
    void startScheduledFuturesRefresh(const QString &scheduleKey, const QString &accountKey, RefreshOptions options,
                                      std::function<void()> followUp);
    // Strategy orders among refreshed rows that show a fill or an end the
    // listeners have not heard (the stream was down): told as order updates.
    void reportRefreshedStrategyFills(const QString &accountKey, OrderMarketType market,
                                      const QList<QVariantMap> &rows);
    // Orders that left the open-order snapshot with no word of how: a
    // strategy's, and any other futures order the snapshot left listed (taken
    // for a gap of the listing, as after a reconnect). Each is looked up once
    // in the order history; nothing is removed on the snapshot's word alone.
    void readEndsOfVanishedOrders(const OrderAccount &account, bool isFutures, const QList<QVariantMap> &before,
                                  const QList<QVariantMap> &snapshot);
    // Listed open orders that the history read shows ended leave the list,
    // but none that the same refresh read as open (`readOpen`).
    void removeOrdersTheHistoryEnded(OrderListKind list, const QString &accountKey, const QList<QVariantMap> &history,
                                     const QList<QVariantMap> &readOpen);

    OrderService &m_orders;
    OrderFillProgress &m_fillProgress;
    RefreshQueues m_queues{3, [this](OrderAccount account, AccountRefreshDemand demand) {
                               return refreshOrdersForAccountDirect(std::move(account), demand);
                           }};
    QSet<QString> m_scheduledRefreshKeys;
    QSet<QString> m_openOrderRerunKeys;
    QSet<QString> m_snapshotRerunKeys;
    QSet<QString> m_snapshotAllowEmptyRerunKeys;
    QSet<QString> m_fastPositionRefreshKeys;
    QHash<QString, int> m_spotEmptySnapshotStreak; // empty spot snapshots kept in a row, by account
    QList<std::weak_ptr<FetchOutcome>> m_fetches;  // the fetches started, ended ones expired
    // Lets coroutines that resume after the refresher is gone leave it alone.
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
};
