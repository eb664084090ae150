#include "core/accounts/account_user_ws_service.h"

#include "core/accounts/account_screens.h"
#include "core/accounts/account_user_ws_session.h"
#include "core/i18n/translation.h"
#include "core/net/trade_platform.h"
#include "core/net/web_socket_service.h"
#include "core/orders/contract/trade_platform_router.h"
#include "core/orders/contract/trade_platform_service.h"
#include "core/orders/service/order_ws_adapter_base.h"
#include "core/storage/config_service.h"
#include "core/storage/database_service.h"
#include "framework/async.h"
#include "framework/async_event.h"
#include "framework/clock.h"
#include "framework/debug_printer.h"

#include <QDateTime>
#include <QTimer>

#include <algorithm>
#include <array>

using namespace std::chrono_literals;

namespace {

// The connection settings of an exchange's account sockets. Exchanges that
// close a silent private socket get a text "ping" (answered "pong") at
// their interval; those that ping the client are answered by their service.
WsConnectOptions userSocketOptions(const AccountPolicy &policy, std::chrono::milliseconds reconnectBaseDelay)
{
    WsConnectOptions options;
    options.reconnectBaseDelay = reconnectBaseDelay;
    options.signedTraffic = true;
    if (const std::optional<std::chrono::seconds> interval = policy.userSocketPingInterval()) {
        options.appPingMessage = QStringLiteral("ping");
        options.appPongMessage = QStringLiteral("pong");
        options.appPingInterval = *interval;
        options.appPongTimeout = 40s;
    }
    policy.addUserSocketHeartbeat(options);
    return options;
}

// What the exchange kept for a user socket (such as its per-symbol order
// channels) belongs to that socket only.
void forgetUserSocket(const QString &platform, const QString &socketKey)
{
    if (socketKey.isEmpty())
        return;
    try {
        TradePlatformRouter::getService(platform).forgetUserSocket(socketKey);
    } catch (...) {
    }
}

void closeSocketLater(const QString &key)
{
    if (key.isEmpty())
        return;
    if (WebSocketService *sockets = ServiceLocator::instance().find<WebSocketService>())
        runDetached(ignoreFailure(sockets->close(key)));
}

} // namespace

AccountUserWsService::~AccountUserWsService()
{
    for (auto &[key, session] : m_sessions)
        session->disposed = true;
}

QString AccountUserWsService::accountKeyOf(const QVariantMap &account)
{
    const QString id = account.value(QStringLiteral("id")).toString().trimmed();
    if (!id.isEmpty())
        return QStringLiteral("id:") + id;
    return account.value(QStringLiteral("platform")).toString().trimmed() + QStringLiteral("::")
           + account.value(QStringLiteral("name")).toString().trimmed();
}

std::chrono::seconds AccountUserWsService::reconnectDelay(qint64 attempt)
{
    return std::chrono::seconds(std::min<qint64>(std::max<qint64>(2 * attempt, 2), 30));
}

qint64 AccountUserWsService::reconnectAttempts(const QString &accountKey) const
{
    const auto found = m_sessions.find(accountKey);
    return found == m_sessions.end() ? 0 : found->second->reconnectAttempts;
}

bool AccountUserWsService::isReconnectPending(const QString &accountKey) const
{
    const auto found = m_sessions.find(accountKey);
    return found != m_sessions.end() && found->second->reconnectTimer.isActive();
}

bool AccountUserWsService::isPolling(const QString &accountKey) const
{
    const auto found = m_sessions.find(accountKey);
    return found != m_sessions.end() && found->second->userWsKey.isEmpty()
           && found->second->balancePollingTimer.isActive();
}

bool AccountUserWsService::futuresMode()
{
    const ConfigService *config = ServiceLocator::instance().find<ConfigService>();
    return !config || config->marketMode.value() == QLatin1String("Futures");
}

QCoro::Task<> AccountUserWsService::init()
{
    if (!m_watching) {
        m_watching = true;
        m_watchers << ApiAccountService::to().apiAccounts().listen([this](const QList<QVariantMap> &) { syncNow(); });
        // An exchange service that follows the chart symbols on its user
        // sockets does so itself.
        if (ConfigService *config = ServiceLocator::instance().find<ConfigService>())
            m_watchers << config->marketMode.listen(
                [this](const QString &) { runDetached(reconnectAllSessionsByMarketMode()); });
    }
    co_await syncNowAsync();
}

void AccountUserWsService::syncNow()
{
    runDetached(syncAccounts());
}

QCoro::Task<> AccountUserWsService::syncNowAsync()
{
    co_await syncAccounts();
}

QCoro::Task<> AccountUserWsService::syncAccounts()
{
    // The service may be destroyed while a start or a disposal waits.
    const std::weak_ptr<int> alive = m_lifetime;
    QSet<QString> wanted;
    if (const std::optional<QVariantMap> current = ApiAccountService::to().currentLoggedInAccount()) {
        const QString key = accountKeyOf(*current);
        wanted.insert(key);
        if (!current->value(QStringLiteral("apiKey")).toString().trimmed().isEmpty())
            m_missingCredentialKeys.remove(key);
        if (!hasSession(key) && !m_missingCredentialKeys.contains(key))
            co_await startForAccount(*current, key);
        if (alive.expired())
            co_return;
    }
    QStringList stale;
    for (const auto &[key, session] : m_sessions)
        if (!wanted.contains(key))
            stale << key;
    for (const QString &key : stale) {
        co_await disposeSession(key);
        if (alive.expired())
            co_return;
        m_startupErrorShownKeys.remove(key);
        m_missingCredentialKeys.remove(key);
    }
}

QCoro::Task<> AccountUserWsService::markMissingCredentials(QString accountKey, QString platform, QString name)
{
    const QString checkTime = QDateTime::fromMSecsSinceEpoch(Clock::current().nowMs()).toString(Qt::ISODateWithMs);
    const QString message = i18n(QStringLiteral("current_logged_in_account_missing_valid_api_credentials"));
    co_await DatabaseService::to().updateApiAccountVerifyInfo(checkTime, message, name, platform);
    ApiAccountService::to().updateAccountVerifyInfoInCache(checkTime, message, name, platform);
    showStartupAccountErrorOnce(accountKey, message);
}

void AccountUserWsService::showStartupAccountErrorOnce(const QString &accountKey, const QString &message)
{
    if (m_startupErrorShownKeys.contains(accountKey))
        return;
    m_startupErrorShownKeys.insert(accountKey);
    // After the current frame: at start-up the window may not be shown yet;
    // without a window the screens show nothing.
    QTimer::singleShot(0, [message] {
        if (auto *screens = ServiceLocator::instance().find<AccountScreens>())
            runDetached(screens->showAlert(nullptr, message, true, QStringLiteral("account_exception")));
    });
}

QCoro::Task<> AccountUserWsService::startForAccount(QVariantMap account, QString accountKey)
{
    // Claimed before the first wait: a second sync for this key joins this
    // start instead of opening a second stream.
    auto session = std::make_shared<Session>();
    session->accountKey = accountKey;
    m_sessions[accountKey] = session;

    if (std::optional<QVariantMap> loaded = co_await ApiAccountService::to().ensureCurrentLoggedInCredentialsLoaded())
        account = *loaded;
    if (session->disposed)
        co_return;
    const QString platform = TradePlatform::normalizePlatformName(account.value(QStringLiteral("platform")).toString());
    const QString name = account.value(QStringLiteral("name")).toString().trimmed();
    const QString apiKey = account.value(QStringLiteral("apiKey")).toString().trimmed();
    if (platform.isEmpty() || apiKey.isEmpty()) {
        m_missingCredentialKeys.insert(accountKey);
        m_sessions.erase(accountKey);
        if (!platform.isEmpty() && !name.isEmpty())
            co_await markMissingCredentials(accountKey, platform, name);
        co_return;
    }
    m_startupErrorShownKeys.remove(accountKey);
    session->platform = platform;
    session->apiKey = apiKey;
    session->apiSecret = account.value(QStringLiteral("apiSecret")).toString().trimmed();
    session->apiPassphrase = account.value(QStringLiteral("apiPassphrase")).toString().trimmed();
    session->isFutures = futuresMode();
    try {
        TradePlatformRouter::getService(platform);
    } catch (...) {
        m_sessions.erase(accountKey);
        session->disposed = true;
        throw;
    }
    updateFloatingPnl(accountKey, 0);
    const bool futures = session->isFutures;
    const std::shared_ptr<const AccountPolicy> policy = session->policy();
    if (policy->warmsOrderSocketBeforeConnect(futures))
        runDetached(ignoreFailure(warmupOrderWs(session)));
    if (policy->readsOrdersBeforeConnect())
        scheduleOrderSnapshot(session, !futures, {.force = true, .skipPositions = false});
    if (policy->readsBalancesBeforeConnect(futures))
        runDetached(refreshBalanceTextOnce(session));
    co_await connectSession(session);
}

QCoro::Task<> AccountUserWsService::connectSession(std::shared_ptr<Session> session)
{
    if (session->disposed)
        co_return;
    if (session->connecting) {
        // One connect at a time: a second request waits for the running one
        // (which follows a market change itself) instead of starting another.
        if (const std::shared_ptr<AsyncEvent> running = session->connectRun)
            co_await running->wait();
        co_return;
    }
    const auto run = std::make_shared<AsyncEvent>();
    session->connectRun = run;
    try {
        co_await connectSessionOnce(session);
        // A market-mode change that came while connecting: follow it now
        // rather than stay on the old market.
        while (!session->disposed && !session->connecting && session->isFutures != futuresMode()) {
            session->reconnectTimer.cancel();
            co_await connectSessionOnce(session);
        }
    } catch (...) {
        session->connectRun.reset();
        run->set();
        throw;
    }
    session->connectRun.reset();
    run->set();
}

QCoro::Task<> AccountUserWsService::connectSessionOnce(std::shared_ptr<Session> session)
{
    session->connecting = true;
    session->isFutures = futuresMode();
    const bool futures = session->isFutures;
    const std::shared_ptr<const AccountPolicy> policy = session->policy();
    try {
        TradePlatformService &exchange = TradePlatformRouter::getService(session->platform);
        session->balancePollingTimer.cancel();
        session->orderPollingTimer.cancel();
        session->listenKey = co_await exchange.createUserListenKey(SecretText(session->apiKey), futures);
        if (session->disposed)
            co_return;
        if (!session->listenKey || session->listenKey->isEmpty()) {
            if (!futures && policy->pollsSpotWithoutListenKey())
                co_await fallBackToPolling(session);
            else
                scheduleReconnect(session);
            session->connecting = false;
            co_return;
        }
        const QString url = exchange.buildUserWsUrl(futures, *session->listenKey);
        if (url.isEmpty()) {
            session->connecting = false;
            co_return;
        }
        const QString socketKey = exchange.buildUserWsKey(session->accountKey, futures);
        WebSocketService &sockets = WebSocketService::to();
        if (!session->userWsKey.isEmpty() && session->userWsKey != socketKey) {
            forgetUserSocket(session->platform, session->userWsKey);
            session->userWsSubscription = {};
            co_await sockets.close(session->userWsKey);
        }
        session->userWsKey = socketKey;
        co_await sockets.connect(socketKey, url, userSocketOptions(*policy, policy->userSocketReconnectDelay()));
        if (session->disposed)
            co_return;
        bindStream(session);
        co_await exchange.initUserWs(session->credentials(), futures, socketKey);
        scheduleOrderSnapshot(session, !futures,
                              {.force = false, .skipPositions = policy->skipsPositionsAfterConnect(futures)});

        // Start-up tasks run side by side; a failure of one is not the connect's.
        // The order socket's warm-up may wait seconds for its login answer: the
        // connect does not wait for it.
        runDetached(ignoreFailure(warmupOrderWs(session)));
        std::vector<QCoro::Task<>> startup;
        startup.push_back(ignoreFailure(exchange.requestUserBalance(session->credentials(), futures, socketKey)));
        startup.push_back([](AccountUserWsService *self, std::shared_ptr<Session> session,
                             TradePlatformService &exchange) -> QCoro::Task<> {
            try {
                co_await self->connectBusinessSocket(session, exchange);
            } catch (const std::exception &error) {
                debugPrint(QStringLiteral("[account][business-ws-failed] key=%1 platform=%2 error=%3")
                               .arg(session->accountKey, session->platform, QString::fromUtf8(error.what())));
                if (!session->disposed) // else the service may be gone
                    self->scheduleReconnect(session);
            }
        }(this, session, exchange));
        for (QCoro::Task<> &task : startup)
            co_await std::move(task);
        if (session->disposed)
            co_return;

        startKeepAlive(session);
        if (!policy->pushesBalancesOnRequest())
            runDetached(refreshBalanceTextOnce(session));
        if (!futures && policy->pollsSpotOrdersWhileStreaming())
            startOrderPolling(session);
        // Also where the socket needs no login: what happened while it was
        // down is read back after every reopen.
        co_await ignoreFailure(installReconnectHook(session, socketKey, url, false));
        session->reconnectAttempts = 0;
    } catch (const std::exception &error) {
        debugPrint(QStringLiteral("[account][user-ws-connect-failed] key=%1 platform=%2 error=%3")
                       .arg(session->accountKey, session->platform, QString::fromUtf8(error.what())));
        if (session->disposed) // the service may be gone with it
            co_return;
        if (!futuresMode() && policy->pollsSpotAfterFailedConnect()) {
            runDetached(refreshBalanceTextOnce(session));
            startBalancePolling(session);
            startOrderPolling(session);
        }
        scheduleReconnect(session);
    }
    session->connecting = false;
}

QCoro::Task<> AccountUserWsService::fallBackToPolling(std::shared_ptr<Session> session)
{
    session->keepAliveTimer.cancel();
    session->userWsSubscription = {};
    if (!session->userWsKey.isEmpty()) {
        const QString key = std::exchange(session->userWsKey, QString());
        co_await WebSocketService::to().close(key);
    }
    session->listenKey.reset();
    co_await refreshBalanceTextOnce(session);
    if (session->disposed)
        co_return;
    startBalancePolling(session);
    scheduleOrderSnapshot(session, true, {.force = true, .skipPositions = false});
    startOrderPolling(session);
}

QCoro::Task<> AccountUserWsService::connectBusinessSocket(std::shared_ptr<Session> session,
                                                          AccountStreamService &exchange)
{
    const bool futures = session->isFutures;
    const QString key = exchange.buildUserBusinessWsKey(session->accountKey, futures);
    const QString url = exchange.buildUserBusinessWsUrl();
    WebSocketService &sockets = WebSocketService::to();
    if (!session->businessWsKey.isEmpty() && session->businessWsKey != key) {
        session->businessWsSubscription = {};
        co_await sockets.close(std::exchange(session->businessWsKey, QString()));
    }
    if (key.isEmpty() || url.isEmpty() || session->disposed)
        co_return;
    session->businessWsKey = key;
    co_await sockets.connect(key, url, userSocketOptions(*session->policy(), 3s));
    if (session->disposed)
        co_return;
    session->businessWsSubscription = {};
    if (const std::shared_ptr<WsStream> stream = sockets.stream(key)) {
        std::weak_ptr<Session> weak = session;
        session->businessWsSubscription = stream->listen([this, weak, futures](const WsEvent &event) {
            const std::shared_ptr<Session> alive = weak.lock();
            if (!alive || alive->disposed)
                return;
            if (!event.isFrame()) {
                scheduleReconnect(alive);
                return;
            }
            if (OrderService *orders = ServiceLocator::instance().find<OrderService>())
                orders->ingestUserWsEvent(alive->accountKey, OrderWsAdapterBase::decodeWsPayload(event), futures,
                                          alive->platform);
        });
    }
    co_await exchange.initUserBusinessWs(session->credentials(), futures, key);
    co_await ignoreFailure(installReconnectHook(session, key, url, true));
}

QCoro::Task<> AccountUserWsService::installReconnectHook(std::shared_ptr<Session> session, QString socketKey,
                                                         QString url, bool business)
{
    // The same key, address and ping settings keep the socket and only add
    // the hook, which runs after every later reopen.
    const std::shared_ptr<const AccountPolicy> policy = session->policy();
    WsConnectOptions options = userSocketOptions(*policy, business ? 3s : policy->userSocketReconnectDelay());
    options.onConnected = [this, weak = std::weak_ptr<Session>(session), socketKey, business] {
        return reinitAfterReopen(weak, socketKey, business);
    };
    co_await WebSocketService::to().connect(socketKey, url, std::move(options));
}

QCoro::Task<> AccountUserWsService::reinitAfterReopen(std::weak_ptr<Session> weak, QString socketKey, bool business)
{
    const std::shared_ptr<Session> session = weak.lock();
    if (!session || session->disposed)
        co_return;
    TradePlatformService &exchange = TradePlatformRouter::getService(session->platform);
    const bool futures = session->isFutures;
    if (business) {
        co_await exchange.initUserBusinessWs(session->credentials(), futures, socketKey);
        // Its orders (the conditional ones) changed unseen while it was down.
        if (!session->disposed)
            scheduleOrderSnapshot(session, false, {.force = true, .skipPositions = false});
        co_return;
    }
    // A reopened socket is logged out: log in and subscribe again (the
    // login also brings back per-symbol channels where an exchange has them).
    co_await exchange.initUserWs(session->credentials(), futures, socketKey);
    co_await exchange.requestUserBalance(session->credentials(), futures, socketKey);
    if (session->disposed)
        co_return;
    // A fill while the socket was down is known only from the lists (also
    // where spot orders are polled: futures are not).
    scheduleOrderSnapshot(session, false, {.force = true, .skipPositions = false});
    runDetached(refreshBalanceTextOnce(session));
}

QCoro::Task<> AccountUserWsService::warmupOrderWs(std::shared_ptr<Session> session)
{
    OrderService *orders = ServiceLocator::instance().find<OrderService>();
    if (!orders)
        co_return;
    const std::weak_ptr<int> alive = m_lifetime;
    const std::optional<QString> key = co_await orders->warmupOrderWs(session->orderAccount(),
                                                                      session->isFutures ? OrderMarketType::futures
                                                                                         : OrderMarketType::spot);
    if (alive.expired())
        co_return; // the service closed while the socket logged in
    if (session->orderWsKey && !session->orderWsKey->isEmpty() && session->orderWsKey != key)
        closeSocketLater(*session->orderWsKey);
    session->orderWsKey = key;
    if (session->disposed && key)
        closeSocketLater(*key);
}

void AccountUserWsService::scheduleReconnect(const std::shared_ptr<Session> &session)
{
    if (session->disposed || session->reconnectTimer.isActive())
        return;
    ++session->reconnectAttempts;
    std::weak_ptr<Session> weak = session;
    session->reconnectTimer.startSingleShot(reconnectDelay(session->reconnectAttempts), [this, weak] {
        if (const std::shared_ptr<Session> alive = weak.lock(); alive && !alive->disposed)
            runDetached(ignoreFailure(connectSession(alive)));
    });
}

void AccountUserWsService::startKeepAlive(const std::shared_ptr<Session> &session)
{
    // Listen keys live 60 minutes; extend them every 30.
    const bool futures = session->isFutures;
    std::weak_ptr<Session> weak = session;
    session->keepAliveTimer.startPeriodic(1800s, [weak, futures] {
        const std::shared_ptr<Session> alive = weak.lock();
        if (!alive || alive->disposed || !alive->listenKey)
            return;
        runDetached(ignoreFailure(TradePlatformRouter::getService(alive->platform)
                                      .keepAliveUserListenKey(SecretText(alive->apiKey), futures, *alive->listenKey)));
    });
}

void AccountUserWsService::startOrderPolling(const std::shared_ptr<Session> &session)
{
    const std::chrono::seconds interval = session->policy()->orderPollInterval(session->isFutures);
    std::weak_ptr<Session> weak = session;
    session->orderPollingTimer.startPeriodic(interval, [weak] {
        if (const std::shared_ptr<Session> alive = weak.lock(); alive && !alive->disposed)
            scheduleOrderSnapshot(alive, false, {.force = true, .skipPositions = false});
    });
}

void AccountUserWsService::startBalancePolling(const std::shared_ptr<Session> &session)
{
    const std::chrono::seconds interval = session->policy()->balancePollInterval(session->isFutures);
    std::weak_ptr<Session> weak = session;
    session->balancePollingTimer.startPeriodic(interval, [this, weak] {
        if (const std::shared_ptr<Session> alive = weak.lock(); alive && !alive->disposed)
            runDetached(refreshBalanceTextOnce(alive));
    });
}

void AccountUserWsService::scheduleOrderSnapshot(const std::shared_ptr<Session> &session, bool includeHistory,
                                                 SnapshotOptions options)
{
    constexpr qint64 kWindowMs = 8000;
    const qint64 now = Clock::current().nowMs();
    if (!options.force) {
        const qint64 last = includeHistory ? session->lastOrderHistorySnapshotAtMs : session->lastOrderSnapshotAtMs;
        if (last > 0 && now - last < kWindowMs)
            return;
    }
    const qint64 previous = std::exchange(session->lastOrderSnapshotAtMs, now);
    const qint64 previousHistory = session->lastOrderHistorySnapshotAtMs;
    if (includeHistory)
        session->lastOrderHistorySnapshotAtMs = now;
    OrderService *orders = ServiceLocator::instance().find<OrderService>();
    if (!orders)
        return;
    OrderService::RefreshOptions refresh;
    refresh.includeHistory = includeHistory;
    refresh.skipPositions = options.skipPositions;
    // A session's first futures snapshot (and its first with histories)
    // does not wait for the global refresh limit.
    refresh.bypassGlobalLimiter = session->isFutures && (previous <= 0 || (includeHistory && previousHistory <= 0));
    runDetached(ignoreFailure(
        orders->refresher().refreshOrdersForAccount(session->orderAccount(), session->isFutures, refresh)));
}

void AccountUserWsService::releaseSession(Session &session)
{
    session.disposed = true;
    session.keepAliveTimer.cancel();
    session.reconnectTimer.cancel();
    session.balancePollingTimer.cancel();
    session.orderPollingTimer.cancel();
    session.userWsSubscription = {};
    session.businessWsSubscription = {};
}

QCoro::Task<> AccountUserWsService::disposeSession(QString accountKey)
{
    const auto found = m_sessions.find(accountKey);
    if (found == m_sessions.end())
        co_return;
    const std::shared_ptr<Session> session = found->second;
    m_sessions.erase(found);
    releaseSession(*session);
    forgetUserSocket(session->platform, session->userWsKey);
    WebSocketService *sockets = ServiceLocator::instance().find<WebSocketService>();
    if (!sockets)
        co_return;
    // Named: a braced list's array would not outlive the co_await below (clang).
    const std::array socketKeys{session->userWsKey, session->businessWsKey, session->orderWsKey.value_or(QString())};
    for (const QString &key : socketKeys)
        if (!key.isEmpty())
            co_await sockets->close(key);
}

QCoro::Task<> AccountUserWsService::reconnectAllSessionsByMarketMode()
{
    if (const std::shared_ptr<AsyncEvent> pending = m_reconnectAllPending) {
        co_await pending->wait();
        co_return;
    }
    const auto done = std::make_shared<AsyncEvent>();
    m_reconnectAllPending = done;
    // The connects can end after the service (their exchange went first):
    // then only its co-waiters are released.
    const std::weak_ptr<int> alive = m_lifetime;
    try {
        co_await reconnectAllSessions();
    } catch (...) {
        if (!alive.expired())
            m_reconnectAllPending.reset();
        done->set();
        throw;
    }
    if (!alive.expired())
        m_reconnectAllPending.reset();
    done->set();
}

QCoro::Task<> AccountUserWsService::reconnectAllSessions()
{
    // Each connect reads the market mode again, so it moves to the new
    // market's listen key, address and socket key and closes the old sockets.
    std::vector<QCoro::Task<>> connects;
    QList<std::shared_ptr<Session>> sessions;
    for (const auto &[key, session] : m_sessions)
        sessions << session;
    for (const std::shared_ptr<Session> &session : sessions) {
        session->reconnectTimer.cancel();
        connects.push_back(ignoreFailure(connectSession(session)));
    }
    for (QCoro::Task<> &task : connects)
        co_await std::move(task);
}

void AccountUserWsService::onClose()
{
    m_watchers.clear();
    for (auto &[key, session] : m_sessions)
        releaseSession(*session);
    m_sessions.clear();
}
