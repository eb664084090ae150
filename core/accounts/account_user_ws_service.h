#pragma once

#include "core/accounts/api_account_service.h"
#include "core/storage/market_mode_switch_parts.h"
#include "framework/clock_driven_timer.h"
#include "framework/reactive.h"
#include "framework/service_locator.h"

#include <QCoroTask>
#include <QSet>
#include <QVariantMap>

#include <array>
#include <functional>
#include <map>
#include <memory>

class AsyncEvent;
class AccountPolicy;
class AccountStreamService;
class TradePlatformService;

// Keeps the private user-data stream of the current exchange account open:
// listen key, user socket, login and subscriptions through the exchange
// service's user-stream operations, keep-alive, reconnects with a growing
// delay, and every frame handed to OrderService::ingestUserWsEvent. Where a
// stream alone does not keep the lists right it polls or runs short,
// throttled follow-up fetches (balances after spot orders, spot open orders
// the list lacks). One session per account key, for the current account only.
class AccountUserWsService : public Service,
                             public Locatable<AccountUserWsService>,
                             public AccountStreamSync,
                             public AccountUserWsReconnector {
public:
    ~AccountUserWsService() override;

    // Follows the account cache and the market mode; starts the first sync.
    QCoro::Task<> init();
    void syncNow() override;
    QCoro::Task<> syncNowAsync() override;
    // Moves every session to the current market mode; concurrent callers
    // share one run.
    QCoro::Task<> reconnectAllSessionsByMarketMode() override;
    void onClose() override;

    // "id:<id>", else "<platform>::<name>".
    static QString accountKeyOf(const QVariantMap &account);
    // The delay before reconnect attempt n (1-based): 2 s, 4 s, ... 30 s.
    static std::chrono::seconds reconnectDelay(qint64 attempt);

    bool hasSession(const QString &accountKey) const { return m_sessions.count(accountKey) > 0; }
    qint64 reconnectAttempts(const QString &accountKey) const;
    bool isReconnectPending(const QString &accountKey) const;
    // Whether the session runs on polling alone (no user socket).
    bool isPolling(const QString &accountKey) const;

private:
    struct Session;
    // Follow-up fetches started by stream frames, each throttled per session.
    enum class FollowUp {
        balances,
        spotOpenOrders,
        balanceFetch, // the exchange's least spacing of balance fetches
        count
    };
    struct Throttle {
        qint64 lastStartMs = 0;
        bool running = false;
    };
    using Throttles = std::array<Throttle, static_cast<size_t>(FollowUp::count)>;
    struct SnapshotOptions {
        bool force = false;
        bool skipPositions = false;
    };

    // ---- Session life cycle (account_user_ws_service.cpp) -------------------
    QCoro::Task<> syncAccounts();
    QCoro::Task<> startForAccount(QVariantMap account, QString accountKey);
    // Connects, and connects again when the market mode changed meanwhile.
    QCoro::Task<> connectSession(std::shared_ptr<Session> session);
    QCoro::Task<> connectSessionOnce(std::shared_ptr<Session> session);
    // A spot session without a listen key, where the exchange polls instead:
    // the socket goes, polling takes over.
    QCoro::Task<> fallBackToPolling(std::shared_ptr<Session> session);
    // The exchange's second account socket (its business socket), if any:
    // opened, its frames handed to the order service, logged in and subscribed.
    QCoro::Task<> connectBusinessSocket(std::shared_ptr<Session> session, AccountStreamService &exchange);
    // Makes a later automatic reopen of the socket log in and subscribe again.
    QCoro::Task<> installReconnectHook(std::shared_ptr<Session> session, QString socketKey, QString url, bool business);
    QCoro::Task<> reinitAfterReopen(std::weak_ptr<Session> weak, QString socketKey, bool business);
    QCoro::Task<> warmupOrderWs(std::shared_ptr<Session> session);
    void scheduleReconnect(const std::shared_ptr<Session> &session);
    void startKeepAlive(const std::shared_ptr<Session> &session);
    void startOrderPolling(const std::shared_ptr<Session> &session);
    void startBalancePolling(const std::shared_ptr<Session> &session);
    static void scheduleOrderSnapshot(const std::shared_ptr<Session> &session, bool includeHistory,
                                      SnapshotOptions options);
    QCoro::Task<> disposeSession(QString accountKey);
    static void releaseSession(Session &session);
    QCoro::Task<> reconnectAllSessions();
    QCoro::Task<> markMissingCredentials(QString accountKey, QString platform, QString name);
    void showStartupAccountErrorOnce(const QString &accountKey, const QString &message);
    static bool futuresMode();

    // ---- Frames, balances and follow-ups (account_user_ws_events.cpp) -------
    void bindStream(const std::shared_ptr<Session> &session);
    void handleFrame(const std::shared_ptr<Session> &session, const QVariant &message);
    // Fetches the balances over REST and stores them when they changed.
    QCoro::Task<> refreshBalanceTextOnce(std::shared_ptr<Session> session);
    // Starts `work` unless the follow-up runs or ran less than `window` ago.
    static void runThrottled(const std::shared_ptr<Session> &session, FollowUp kind, std::chrono::milliseconds window,
                             std::function<QCoro::Task<>()> work);
    // Fetches the balances again (asking the stream first where it pushes
    // them on request), throttled.
    void scheduleBalanceFollowUp(const std::shared_ptr<Session> &session, const AccountPolicy &policy);
    void scheduleSpotOpenOrderSync(const std::shared_ptr<Session> &session);
    // Replaces the cached map of the account when `change` reports a change.
    static void updateAccountRow(const QString &accountKey, const std::function<bool(QVariantMap &)> &change);
    static void updateBalanceList(const QString &accountKey, const QList<QVariantMap> &rows);
    static void mergeBalanceList(const QString &accountKey, const QList<QVariantMap> &rows);
    static void updateFloatingPnl(const QString &accountKey, double value);

    std::map<QString, std::shared_ptr<Session>> m_sessions;
    QSet<QString> m_missingCredentialKeys;
    QSet<QString> m_startupErrorShownKeys;
    std::shared_ptr<AsyncEvent> m_reconnectAllPending;
    SubscriptionBag m_watchers;
    bool m_watching = false;
    // Expires with the service: detached work that outlives it stops there.
    std::shared_ptr<int> m_lifetime = std::make_shared<int>(0);
};
