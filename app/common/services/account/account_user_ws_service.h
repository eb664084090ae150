#pragma once

#include "common/framework/reactive.h"
#include "common/framework/service_locator.h"
#include "common/services/account/api_account_service.h"
#include "common/utils/clock_driven_timer.h"

#include <QCoroTask>
#include <QSet>
#include <QVariantMap>

#include <functional>
#include <map>
#include <memory>

class TradePlatformService;

// Keeps the private user-data stream of the current exchange account open:
// listen key, user socket, login and subscriptions through the exchange
// service's user-stream operations, keep-alive, reconnects with a growing
// delay, and every frame handed to OrderService::ingestUserWsEvent. One
// session per account key, for the current account only.
class AccountUserWsService : public Service, public Locatable<AccountUserWsService>, public AccountStreamSync {
public:
    ~AccountUserWsService() override;

    // Follows the account cache and the market mode; starts the first sync.
    QCoro::Task<> init();
    void syncNow() override;
    QCoro::Task<> syncNowAsync() override;
    QCoro::Task<> reconnectAllSessionsByMarketMode();
    void onClose() override;

    // "id:<id>", else "<platform>::<name>".
    static QString accountKeyOf(const QVariantMap &account);
    // The delay before reconnect attempt n (1-based): 2 s, 4 s, ... 30 s.
    static std::chrono::seconds reconnectDelay(qint64 attempt);

    bool hasSession(const QString &accountKey) const { return m_sessions.count(accountKey) > 0; }
    qint64 reconnectAttempts(const QString &accountKey) const;

private:
    struct Session;
    QCoro::Task<> syncAccounts();
    QCoro::Task<> startForAccount(QVariantMap account, QString accountKey);
    QCoro::Task<> connectSession(std::shared_ptr<Session> session);
    void bindStream(const std::shared_ptr<Session> &session, TradePlatformService &exchange);
    // The exchange's second account socket (OKX's business socket), if any:
    // opened, its frames handed to the order service, logged in and subscribed.
    QCoro::Task<> connectBusinessSocket(std::shared_ptr<Session> session, TradePlatformService &exchange);
    void scheduleReconnect(const std::shared_ptr<Session> &session);
    static void scheduleSnapshot(const std::shared_ptr<Session> &session, bool includeHistory);
    // After an automatic reopen of an account socket that logs in (every
    // exchange but Binance): log in and subscribe again, ask for balances and
    // a fresh snapshot. Static: it holds the session weakly and outlives nothing.
    static QCoro::Task<> reinitAfterReopen(std::weak_ptr<Session> weak, QString socketKey, bool business);
    QCoro::Task<> disposeSession(QString accountKey);
    // Replaces the cached map of the account when `change` reports a change.
    void updateAccountRow(const QString &accountKey, const std::function<bool(QVariantMap &)> &change);
    void updateFloatingPnl(const QString &accountKey, double value);
    QCoro::Task<> markMissingCredentials(QString platform, QString name);
    static bool futuresMode();

    std::map<QString, std::shared_ptr<Session>> m_sessions;
    QSet<QString> m_missingCredentialKeys;
    SubscriptionBag m_watchers;
    bool m_watching = false;
};
