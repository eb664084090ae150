#include "account_user_ws_service.h"

#include "common/framework/async.h"
#include "common/framework/clock.h"
#include "common/framework/debug_printer.h"
#include "common/i18n/translation.h"
#include "common/services/account/account_balances.h"
#include "common/services/config_service.h"
#include "common/services/database_service.h"
#include "common/services/order/order_service.h"
#include "common/services/order/trade_platform_router.h"
#include "common/services/order/trade_platform_service.h"
#include "common/services/web_socket_service.h"
#include "common/values/trade_platform.h"

#include <QDateTime>
#include <QJsonDocument>

#include <algorithm>
#include <cmath>

using namespace std::chrono_literals;

namespace {

QVariantList toVariantList(const QList<QVariantMap> &rows)
{
    QVariantList list;
    for (const QVariantMap &row : rows)
        list << row;
    return list;
}

// The connection settings of an exchange's account sockets: OKX closes a
// socket that stays silent, so its sockets send the text "ping" every 25 s
// and reconnect when no "pong" came for 40 s.
WsConnectOptions userSocketOptions(const QString &platform, std::chrono::milliseconds reconnectBaseDelay)
{
    WsConnectOptions options;
    options.reconnectBaseDelay = reconnectBaseDelay;
    options.signedTraffic = true;
    // OKX and Bitget close a private socket that has not said "ping" for
    // 30 s and 2 minutes; both answer "pong".
    if (platform == QLatin1String("OKX") || platform == QLatin1String("Bitget")) {
        options.appPingMessage = QStringLiteral("ping");
        options.appPongMessage = QStringLiteral("pong");
        options.appPingInterval = std::chrono::seconds(25);
        options.appPongTimeout = std::chrono::seconds(40);
    }
    return options;
}

} // namespace

struct AccountUserWsService::Session {
    QString accountKey;
    QString platform;
    QString apiKey;
    QString apiSecret;
    QString apiPassphrase;
    bool isFutures = true;
    QString userWsKey;
    QString businessWsKey; // the second account socket, where the exchange has one
    std::optional<QString> listenKey;
    ClockDrivenTimer keepAliveTimer;
    ClockDrivenTimer reconnectTimer;
    Subscription userWsSubscription;
    Subscription businessWsSubscription;
    qint64 reconnectAttempts = 0;
    bool connecting = false;
    bool disposed = false;

    bool isBinance() const { return platform.compare(QLatin1String("Binance"), Qt::CaseInsensitive) == 0; }
    OrderAccount orderAccount() const
    {
        return {platform, SecretText(apiKey), SecretText(apiSecret), SecretText(apiPassphrase), accountKey};
    }
    ApiCredentials credentials() const { return orderAccount().credentials(); }
};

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
    QSet<QString> wanted;
    if (const std::optional<QVariantMap> current = ApiAccountService::to().currentLoggedInAccount()) {
        const QString key = accountKeyOf(*current);
        wanted.insert(key);
        if (!current->value(QStringLiteral("apiKey")).toString().trimmed().isEmpty())
            m_missingCredentialKeys.remove(key);
        if (!hasSession(key) && !m_missingCredentialKeys.contains(key))
            co_await startForAccount(*current, key);
    }
    QStringList stale;
    for (const auto &[key, session] : m_sessions)
        if (!wanted.contains(key))
            stale << key;
    for (const QString &key : stale) {
        co_await disposeSession(key);
        m_missingCredentialKeys.remove(key);
    }
}

QCoro::Task<> AccountUserWsService::markMissingCredentials(QString platform, QString name)
{
    const QString checkTime = QDateTime::fromMSecsSinceEpoch(Clock::current().nowMs()).toString(Qt::ISODateWithMs);
    const QString message = i18n(QStringLiteral("current_logged_in_account_missing_valid_api_credentials"));
    co_await DatabaseService::to().updateApiAccountVerifyInfo(checkTime, message, name, platform);
    ApiAccountService::to().updateAccountVerifyInfoInCache(checkTime, message, name, platform);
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
            co_await markMissingCredentials(platform, name);
        co_return;
    }
    session->platform = platform;
    session->apiKey = apiKey;
    session->apiSecret = account.value(QStringLiteral("apiSecret")).toString().trimmed();
    session->apiPassphrase = account.value(QStringLiteral("apiPassphrase")).toString().trimmed();
    updateFloatingPnl(accountKey, 0);
    co_await connectSession(session);
}

void AccountUserWsService::updateAccountRow(const QString &accountKey, const std::function<bool(QVariantMap &)> &change)
{
    ApiAccountService &accounts = ApiAccountService::to();
    for (const QVariantMap &account : accounts.apiAccounts().value()) {
        if (accountKeyOf(account) != accountKey)
            continue;
        QVariantMap copy = account;
        if (change(copy))
            accounts.replaceAccountInCache(copy);
        return;
    }
}

void AccountUserWsService::updateFloatingPnl(const QString &accountKey, double value)
{
    updateAccountRow(accountKey, [value](QVariantMap &account) {
        const double current = AccountBalances::parseNumeric(account.value(QStringLiteral("floatingPnl"))).value_or(0.0);
        if (account.contains(QStringLiteral("floatingPnl")) && std::abs(current - value) < 1e-7)
            return false;
        account.insert(QStringLiteral("floatingPnl"), value);
        return true;
    });
}

void AccountUserWsService::scheduleSnapshot(const std::shared_ptr<Session> &session, bool includeHistory)
{
    OrderService *orders = ServiceLocator::instance().find<OrderService>();
    if (!orders)
        return;
    OrderService::RefreshOptions options;
    options.includeHistory = includeHistory;
    runDetached(ignoreFailure(orders->refreshOrdersForAccount(session->orderAccount(), session->isFutures, options)));
}

QCoro::Task<> AccountUserWsService::connectSession(std::shared_ptr<Session> session)
{
    if (session->connecting || session->disposed)
        co_return;
    session->connecting = true;
    try {
        TradePlatformService &exchange = TradePlatformRouter::getService(session->platform);
        session->isFutures = futuresMode();
        const bool futures = session->isFutures;
        session->listenKey = co_await exchange.createUserListenKey(SecretText(session->apiKey), futures);
        if (session->disposed)
            co_return;
        if (!session->listenKey || session->listenKey->isEmpty()) {
            session->connecting = false;
            scheduleReconnect(session);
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
            session->userWsSubscription = {};
            co_await sockets.close(session->userWsKey);
        }
        session->userWsKey = socketKey;
        co_await sockets.connect(socketKey, url, userSocketOptions(session->platform, 2s));
        if (session->disposed)
            co_return;
        bindStream(session, exchange);
        co_await exchange.initUserWs(session->credentials(), futures, socketKey);
        scheduleSnapshot(session, !futures);
        co_await ignoreFailure(exchange.requestUserBalance(session->credentials(), futures, socketKey));
        if (session->disposed)
            co_return;
        if (!session->isBinance()) {
            // The socket reopens by itself after a drop; a reopened socket is
            // logged out, so it logs in and subscribes again.
            WsConnectOptions hooked = userSocketOptions(session->platform, 2s);
            hooked.onConnected = [weak = std::weak_ptr<Session>(session), socketKey] {
                return reinitAfterReopen(weak, socketKey, false);
            };
            co_await sockets.connect(socketKey, url, std::move(hooked));
        }
        try {
            co_await connectBusinessSocket(session, exchange);
        } catch (const std::exception &error) {
            debugPrint(QStringLiteral("[account][business-ws-failed] key=%1 platform=%2 error=%3")
                           .arg(session->accountKey, session->platform, QString::fromUtf8(error.what())));
            scheduleReconnect(session);
        }
        // Listen keys live 60 minutes; extend them every 30.
        std::weak_ptr<Session> weak = session;
        session->keepAliveTimer.startPeriodic(1800s, [weak, futures] {
            const std::shared_ptr<Session> alive = weak.lock();
            if (!alive || alive->disposed || !alive->listenKey)
                return;
            runDetached(ignoreFailure(TradePlatformRouter::getService(alive->platform)
                                          .keepAliveUserListenKey(SecretText(alive->apiKey), futures, *alive->listenKey)));
        });
        session->reconnectAttempts = 0;
    } catch (const std::exception &error) {
        debugPrint(QStringLiteral("[account][user-ws-connect-failed] key=%1 platform=%2 error=%3")
                       .arg(session->accountKey, session->platform, QString::fromUtf8(error.what())));
        session->connecting = false;
        scheduleReconnect(session);
        co_return;
    }
    session->connecting = false;
}

QCoro::Task<> AccountUserWsService::connectBusinessSocket(std::shared_ptr<Session> session, TradePlatformService &exchange)
{
    const bool futures = session->isFutures;
    const QString key = exchange.buildUserBusinessWsKey(session->accountKey, futures);
    const QString url = exchange.buildUserBusinessWsUrl();
    WebSocketService &sockets = WebSocketService::to();
    if (!session->businessWsKey.isEmpty() && session->businessWsKey != key) {
        session->businessWsSubscription = {};
        co_await sockets.close(session->businessWsKey);
        session->businessWsKey.clear();
    }
    if (key.isEmpty() || url.isEmpty())
        co_return;
    session->businessWsKey = key;
    co_await sockets.connect(key, url, userSocketOptions(session->platform, 3s));
    if (session->disposed)
        co_return;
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
            const QByteArray bytes = event.kind == WsEvent::Kind::text ? event.text.toUtf8() : event.data;
            const QJsonDocument document = QJsonDocument::fromJson(bytes);
            const QVariant message = document.isNull() ? QVariant(event.text) : document.toVariant();
            if (OrderService *orders = ServiceLocator::instance().find<OrderService>())
                orders->ingestUserWsEvent(alive->accountKey, message, futures, alive->platform);
        });
    }
    co_await exchange.initUserBusinessWs(session->credentials(), futures, key);
    WsConnectOptions hooked = userSocketOptions(session->platform, 3s);
    hooked.onConnected = [weak = std::weak_ptr<Session>(session), key] { return reinitAfterReopen(weak, key, true); };
    co_await sockets.connect(key, url, std::move(hooked));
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
        co_return;
    }
    co_await exchange.initUserWs(session->credentials(), futures, socketKey);
    co_await ignoreFailure(exchange.requestUserBalance(session->credentials(), futures, socketKey));
    scheduleSnapshot(session, false);
}

void AccountUserWsService::bindStream(const std::shared_ptr<Session> &session, TradePlatformService &)
{
    const std::shared_ptr<WsStream> stream = WebSocketService::to().stream(session->userWsKey);
    if (!stream)
        return;
    std::weak_ptr<Session> weak = session;
    const bool futures = session->isFutures;
    session->userWsSubscription = stream->listen([this, weak, futures](const WsEvent &event) {
        const std::shared_ptr<Session> alive = weak.lock();
        if (!alive || alive->disposed)
            return;
        if (!event.isFrame()) {
            // Binance sockets reopen themselves; the others start over.
            if (!alive->isBinance())
                scheduleReconnect(alive);
            return;
        }
        const QByteArray bytes = event.kind == WsEvent::Kind::text ? event.text.toUtf8() : event.data;
        const QJsonDocument document = QJsonDocument::fromJson(bytes);
        // Frames that are not plain JSON (HTX gzips its pushes) go on as they
        // came, for the exchange service to decode.
        const QVariant message = !document.isNull()                    ? document.toVariant()
                                 : event.kind == WsEvent::Kind::binary ? QVariant(event.data)
                                                                       : QVariant(event.text);
        try {
            const QList<QVariantMap> rows = TradePlatformRouter::getService(alive->platform).parseUserBalanceList(message);
            if (!rows.isEmpty())
                updateAccountRow(alive->accountKey, [&rows](QVariantMap &account) {
                    const QList<QVariantMap> merged = AccountBalances::merge(account.value(QStringLiteral("balance")), rows);
                    if (AccountBalances::equals(account.value(QStringLiteral("balance")), merged))
                        return false;
                    account.insert(QStringLiteral("balance"), QVariant::fromValue(toVariantList(merged)));
                    return true;
                });
        } catch (const std::exception &error) {
            debugPrint(QStringLiteral("[account][user-ws-balance-failed] key=%1 error=%2")
                           .arg(alive->accountKey, QString::fromUtf8(error.what())));
        }
        if (alive->isBinance() && futures)
            if (const std::optional<double> pnl = AccountBalances::binanceFuturesFloatingPnl(message))
                updateFloatingPnl(alive->accountKey, *pnl);
        if (OrderService *orders = ServiceLocator::instance().find<OrderService>())
            orders->ingestUserWsEvent(alive->accountKey, message, futures, alive->platform);
        // An expired listen key ends the stream's data: take a new key.
        if (alive->isBinance() && message.toMap().value(QStringLiteral("e")).toString() == QLatin1String("listenKeyExpired"))
            scheduleReconnect(alive);
    });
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

QCoro::Task<> AccountUserWsService::disposeSession(QString accountKey)
{
    const auto found = m_sessions.find(accountKey);
    if (found == m_sessions.end())
        co_return;
    const std::shared_ptr<Session> session = found->second;
    m_sessions.erase(found);
    session->disposed = true;
    session->keepAliveTimer.cancel();
    session->reconnectTimer.cancel();
    session->userWsSubscription = {};
    session->businessWsSubscription = {};
    if (WebSocketService *sockets = ServiceLocator::instance().find<WebSocketService>()) {
        if (!session->userWsKey.isEmpty())
            co_await sockets->close(session->userWsKey);
        if (!session->businessWsKey.isEmpty())
            co_await sockets->close(session->businessWsKey);
    }
}

QCoro::Task<> AccountUserWsService::reconnectAllSessionsByMarketMode()
{
    QList<std::shared_ptr<Session>> sessions;
    for (const auto &[key, session] : m_sessions)
        sessions << session;
    for (const std::shared_ptr<Session> &session : sessions) {
        // The socket key changes with the market: the old socket is closed
        // when the new one is opened.
        session->reconnectTimer.cancel();
        session->reconnectAttempts = 0;
        co_await connectSession(session);
    }
}

void AccountUserWsService::onClose()
{
    m_watchers.clear();
    for (auto &[key, session] : m_sessions) {
        session->disposed = true;
        session->keepAliveTimer.cancel();
        session->reconnectTimer.cancel();
        session->userWsSubscription = {};
        session->businessWsSubscription = {};
    }
    m_sessions.clear();
}
