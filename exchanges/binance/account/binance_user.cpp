// Account operations of BinanceService: listen keys, user-socket addresses,
// balances (REST and stream events), key checks.
#include "exchanges/binance/binance_service.h"

#include "core/accounts/account_key_utils.h"
#include "core/exchange_kit/row_readers.h"
#include "core/i18n/translation.h"
#include "core/net/http_call_cancelled.h"
#include "core/net/http_service.h"
#include "core/net/trade_platform.h"
#include "core/net/web_socket_service.h"
#include "core/orders/service/account_cache.h"
#include "core/storage/config_service.h"
#include "exchanges/binance/signing/binance_signing.h"
#include "exchanges/binance/signing/binance_time_sync.h"
#include "framework/async.h"
#include "framework/clock.h"
#include "framework/clock_driven_timer.h"
#include "framework/debug_printer.h"

#include <QTimer>
#include <QUrl>

#include <chrono>

namespace {

constexpr int kKeepAliveAttempts = 30;
constexpr qint64 kKeepAliveStepMs = 300;

QString listenKeyUrl(bool futures)
{
    return futures ? TradePlatform::getPlatformValue(BinanceService::futuresBaseKey(), BinanceService::platformName())
                         + QStringLiteral("/fapi/v1/listenKey")
                   : TradePlatform::getPlatformValue(BinanceService::spotBaseKey(), BinanceService::platformName())
                         + QStringLiteral("/api/v3/userDataStream");
}

HttpRequestOptions apiKeyOptions(const SecretText &apiKey)
{
    HttpRequestOptions options;
    options.headers.insert(QStringLiteral("X-MBX-APIKEY"), apiKey.reveal());
    options.signedTraffic = true;
    return options;
}

// The scheme, host and port of a platform-table address.
QString originOf(const char *addressKey)
{
    const QUrl url(TradePlatform::getPlatformValue(QLatin1String(addressKey), BinanceService::platformName()));
    return url.toString(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::StripTrailingSlash);
}

double decimalOf(const QVariant &value)
{
    return RowReaders::number(value).value_or(0.0);
}

QString assetOf(const QVariant &value)
{
    return RowReaders::trimmed(value).toUpper();
}

QVariantMap balance(const QString &asset, double amount)
{
    return {{QStringLiteral("asset"), asset}, {QStringLiteral("amount"), amount}};
}

bool isStableQuote(const QString &asset)
{
    return asset == QLatin1String("USDT") || asset == QLatin1String("USDC");
}

bool isApiError(const QVariantMap &reply)
{
    return reply.contains(QStringLiteral("code")) || reply.contains(QStringLiteral("msg"));
}

} // namespace

QCoro::Task<std::optional<QString>> BinanceService::createUserListenKey(SecretText apiKey, bool futures)
{
    const QString url = listenKeyUrl(futures);
    try {
        auto request = HttpService::to().post(url, apiKeyOptions(apiKey));
        const HttpServiceResponse<QJsonValue> response = co_await std::move(request);
        const QVariant listenKey = response.data ? response.data->toVariant().toMap().value(QStringLiteral("listenKey"))
                                                 : QVariant();
        if (RowReaders::isMissing(listenKey))
            co_return std::nullopt;
        co_return RowReaders::text(listenKey);
    } catch (...) {
        debugPrint(QStringLiteral("Binance create %1 listenKey error: %2\n")
                       .arg(futures ? QStringLiteral("futures") : QStringLiteral("spot"),
                            UnhandledErrors::describe(std::current_exception())));
    }
    co_return std::nullopt;
}

QCoro::Task<> BinanceService::keepAliveUserListenKey(SecretText apiKey, bool futures, QString listenKey)
{
    const QString kind = futures ? QStringLiteral("futures") : QStringLiteral("spot");
    QString url;
    try {
        url = listenKeyUrl(futures);
    } catch (...) {
        debugPrint(QStringLiteral("Binance keepAlive %1 listenKey error: %2\n")
                       .arg(kind, UnhandledErrors::describe(std::current_exception())));
        co_return;
    }
    HttpRequestOptions options = apiKeyOptions(apiKey);
    options.query = {{QStringLiteral("listenKey"), listenKey}};
    const std::weak_ptr<OwnedSleeps> sleeps = m_sleeps;
    for (int failures = 1;; ++failures) {
        std::exception_ptr failure;
        try {
            auto request = HttpService::to().put(url, options);
            co_await std::move(request);
            co_return;
        } catch (...) {
            failure = std::current_exception();
        }
        if (isHttpCallCancelled(failure))
            co_return; // the HTTP service closed: the application is going
        int status = 0;
        try {
            std::rethrow_exception(failure);
        } catch (const HttpServiceError &error) {
            if (error.kind() == HttpServiceError::Kind::badResponse)
                status = error.statusCode();
        } catch (...) {
        }
        // 400 and 410: Binance no longer knows the key, so asking again is useless.
        if (status == 400 || status == 410 || failures >= kKeepAliveAttempts) {
            debugPrint(QStringLiteral("Binance keepAlive %1 listenKey error: %2\n")
                           .arg(kind, UnhandledErrors::describe(failure)));
            co_return;
        }
        if (!co_await OwnedSleeps::sleep(sleeps, std::chrono::milliseconds(failures * kKeepAliveStepMs)))
            co_return; // the service went while this waited
    }
}

QString BinanceService::buildUserWsUrl(bool futures, const QString &listenKey) const
{
    // The user-data streams live on the hosts of the market streams.
    return futures ? originOf("futures_kline_usdt_ws") + QStringLiteral("/private/ws/") + listenKey
                   : originOf("spot_kline_ws") + QStringLiteral("/ws/") + listenKey;
}

QString BinanceService::buildUserWsKey(const QString &accountKey, bool futures) const
{
    return accountKey + (futures ? QStringLiteral("_futures_user") : QStringLiteral("_spot_user"));
}

QString BinanceService::accountKeyOfUserSocket(const QString &userSocketKey)
{
    for (const QLatin1String suffix : {QLatin1String("_spot_user"), QLatin1String("_futures_user")})
        if (userSocketKey.endsWith(suffix))
            return userSocketKey.chopped(suffix.size());
    return userSocketKey;
}

void BinanceService::storeBalances(const QString &userSocketKey, const QList<QVariantMap> &balances)
{
    AccountCache *cache = ServiceLocator::instance().find<AccountCache>();
    if (balances.isEmpty() || !cache)
        return;
    const QString accountKey = accountKeyOfUserSocket(userSocketKey);
    const QList<QVariantMap> accounts = cache->apiAccounts()();
    for (qsizetype index = 0; index < accounts.size(); ++index) {
        if (!AccountKeyUtils::matchesAccount(accounts[index], accountKey, platformName()))
            continue;
        QVariantMap account = accounts[index];
        QVariantList entries;
        for (const QVariantMap &entry : balances)
            entries.append(entry);
        account.insert(QStringLiteral("balance"), entries);
        account.remove(QStringLiteral("balanceText"));
        cache->replaceApiAccount(index, account);
        return;
    }
}

QCoro::Task<QList<QVariantMap>> BinanceService::fetchUserBalanceList(ApiCredentials credentials, bool futures)
{
    QList<QVariantMap> balances;
    try {
        auto call = signedGetMap(credentials.apiKey, credentials.apiSecret, futures ? futuresBaseKey() : spotBaseKey(),
                                 futures ? QStringLiteral("/fapi/v2/account") : QStringLiteral("/api/v3/account"));
        const QVariantMap reply = co_await std::move(call);
        if (reply.isEmpty() || isApiError(reply))
            co_return balances;
        const QString listKey = futures ? QStringLiteral("assets") : QStringLiteral("balances");
        if (!reply.contains(listKey))
            co_return balances;
        for (const QVariant &item : reply.value(listKey).toList()) {
            if (item.typeId() != QMetaType::QVariantMap)
                continue;
            const QVariantMap entry = item.toMap();
            const QString asset = assetOf(entry.value(QStringLiteral("asset")));
            if (asset.isEmpty())
                continue;
            if (futures) {
                const double amount = decimalOf(entry.value(QStringLiteral("walletBalance")));
                if (amount > 0 || isStableQuote(asset))
                    balances.append(balance(asset, amount));
            } else {
                const double amount = decimalOf(entry.value(QStringLiteral("free")))
                                      + decimalOf(entry.value(QStringLiteral("locked")));
                if (amount > 0)
                    balances.append(balance(asset, amount));
            }
        }
        if (!futures && balances.isEmpty())
            balances.append(balance(QStringLiteral("USDT"), 0.0));
    } catch (...) {
        balances.clear();
    }
    co_return balances;
}

QList<QVariantMap> BinanceService::parseUserBalanceList(const QVariant &message) const
{
    const std::optional<QVariantMap> event = binanceUserEventPayload(message);
    if (!event)
        return {};
    const QString type = RowReaders::text(event->value(QStringLiteral("e")));
    QVariant list;
    if (type == QLatin1String("outboundAccountPosition"))
        list = event->value(QStringLiteral("B"));
    else if (type == QLatin1String("ACCOUNT_UPDATE"))
        list = event->value(QStringLiteral("a")).toMap().value(QStringLiteral("B"));
    if (list.typeId() != QMetaType::QVariantList)
        return {};
    const bool spot = type == QLatin1String("outboundAccountPosition");
    QList<QVariantMap> balances;
    for (const QVariant &item : list.toList()) {
        if (item.typeId() != QMetaType::QVariantMap)
            continue;
        const QVariantMap entry = item.toMap();
        const QString asset = assetOf(entry.value(QStringLiteral("a")));
        if (asset.isEmpty())
            continue;
        const double amount = spot ? decimalOf(entry.value(QStringLiteral("f")))
                                         + decimalOf(entry.value(QStringLiteral("l")))
                                   : decimalOf(entry.value(QStringLiteral("wb")));
        balances.append(balance(asset, amount));
    }
    return balances;
}

QCoro::Task<QVariantMap> BinanceService::verifyApiKey(SecretText apiKey, SecretText apiSecret, SecretText)
{
    const auto rejected = [](const QString &message) {
        return QVariantMap{{QStringLiteral("status"), 1}, {QStringLiteral("message"), message}};
    };
    try {
        auto call = signedGetMap(apiKey, apiSecret, spotBaseKey(), QStringLiteral("/sapi/v1/account/apiRestrictions"));
        QVariantMap reply = co_await std::move(call);
        if (isApiError(reply)) {
            reply.insert(QStringLiteral("status"), 1);
            reply.insert(QStringLiteral("message"), resolveApiError(reply));
        } else if (reply.isEmpty()) {
            co_return rejected(i18n(QStringLiteral("verify_failed")));
        } else if (BinanceService::toBool(reply.value(QStringLiteral("enablePortfolioMarginTrading")))) {
            reply.insert(QStringLiteral("status"), 1);
            reply.insert(QStringLiteral("message"), i18n(QStringLiteral("unsupported_unified_account")));
        } else {
            reply.insert(QStringLiteral("status"), 0);
        }
        co_return reply;
    } catch (...) {
        debugPrint(QStringLiteral("Binance apiRestrictions error: %1\n")
                       .arg(UnhandledErrors::describe(std::current_exception())));
    }
    co_return rejected(i18n(QStringLiteral("verify_failed")));
}

QCoro::Task<QVariantMap> BinanceService::verifyApiPermissions(ApiCredentials credentials)
{
    auto call = signedGetMap(credentials.apiKey, credentials.apiSecret, spotBaseKey(),
                             QStringLiteral("/sapi/v1/account/apiRestrictions"));
    const QVariantMap reply = co_await std::move(call);
    if (!isApiError(reply))
        co_return reply;
    co_return QVariantMap{{QStringLiteral("status"), 1}, {QStringLiteral("message"), resolveApiError(reply)}};
}

// ---- Login, the service's futures user socket, socket-API balances ----

namespace {

constexpr auto kBalanceReplyWait = std::chrono::seconds(3);
constexpr auto kListenKeyKeepAliveEvery = std::chrono::minutes(30);

// The socket-API endpoint of the market: the futures order socket's address,
// else the platform table's spot user address (the fixed endpoint when unset).
QString wsApiUrl(bool futures)
{
    const QString fallback = futures ? QStringLiteral("wss://ws-fapi.binance.com/ws-fapi/v1")
                                     : QStringLiteral("wss://ws-api.binance.com:443/ws-api/v3");
    try {
        const QString configured = TradePlatform::getPlatformValue(futures ? QStringLiteral("futures_order_ws")
                                                                           : QStringLiteral("spot_user_ws"),
                                                                   BinanceService::platformName());
        return configured.trimmed().isEmpty() ? fallback : configured;
    } catch (...) {
        return fallback;
    }
}

double lenientNumber(const QVariantMap &entry, const QStringList &keys)
{
    return RowReaders::number(RowReaders::firstPresent(entry, keys)).value_or(0.0);
}

} // namespace

QList<QVariantMap> BinanceService::parseWsApiBalance(const QVariant &reply)
{
    QVariant list = reply.toMap().value(QStringLiteral("result"));
    if (list.typeId() == QMetaType::QVariantMap)
        list = RowReaders::firstPresent(list.toMap(),
                                        {QStringLiteral("balances"), QStringLiteral("assets"), QStringLiteral("B")});
    QList<QVariantMap> balances;
    if (list.typeId() != QMetaType::QVariantList)
        return balances;
    for (const QVariant &item : list.toList()) {
        if (item.typeId() != QMetaType::QVariantMap)
            continue;
        const QVariantMap entry = item.toMap();
        const QString asset = assetOf(
            RowReaders::firstPresent(entry, {QStringLiteral("asset"), QStringLiteral("a"), QStringLiteral("coin"),
                                             QStringLiteral("currency")}));
        if (asset.isEmpty())
            continue;
        const double wallet = lenientNumber(entry, {QStringLiteral("walletBalance"), QStringLiteral("wb"),
                                                    QStringLiteral("balance")});
        const double amount = wallet > 0 ? wallet
                                         : lenientNumber(entry, {QStringLiteral("free"), QStringLiteral("f")})
                                               + lenientNumber(entry, {QStringLiteral("locked"), QStringLiteral("l")});
        if (amount > 0 || isStableQuote(asset))
            balances.append(balance(asset, amount));
    }
    return balances;
}

QCoro::Task<> BinanceService::initUserWs(ApiCredentials, bool, QString)
{
    co_return;
}

QCoro::Task<> BinanceService::requestUserBalance(ApiCredentials credentials, bool futures, QString socketKey)
{
    struct Wait {
        SleepCancel replied;
        bool answered = false;
        bool stored = false;
    };
    const QString balanceKey = socketKey + QStringLiteral("_wsapi_balance");
    const QString requestId = QStringLiteral("balance_") + QString::number(Clock::current().nowMs());
    const auto wait = std::make_shared<Wait>();
    const std::weak_ptr<OwnedSleeps> alive = m_sleeps;
    WebSocketService &sockets = WebSocketService::to();
    Subscription subscription;
    bool restDone = false;
    const auto fetchByRest = [this, credentials, futures, socketKey]() -> QCoro::Task<> {
        const QList<QVariantMap> balances = co_await fetchUserBalanceList(credentials, futures);
        storeBalances(socketKey, balances);
    };
    try {
        WsConnectOptions options;
        options.signedTraffic = true;
        co_await sockets.connect(balanceKey, wsApiUrl(futures), options);
        const QString baseKey = futures ? futuresBaseKey() : spotBaseKey();
        // Typed as the order sockets send them; signed over their raw text, an
        // unsafe value (throws) leaves the balances to REST.
        QVariantMap params{{QStringLiteral("apiKey"), credentials.apiKey.reveal()},
                           {QStringLiteral("timestamp"), co_await BinanceTimeSync::currentTimestampMs(baseKey)},
                           {QStringLiteral("recvWindow"), 60000}};
        params.insert(QStringLiteral("signature"), BinanceSigning::wsSignature(params, credentials.apiSecret));
        if (const std::shared_ptr<WsStream> stream = sockets.stream(balanceKey))
            subscription = stream->listen([wait, requestId, socketKey](const WsEvent &event) {
                if (!event.isFrame() || wait->answered)
                    return;
                const QVariant decoded = decodeWsPayload(event.kind == WsEvent::Kind::text ? QVariant(event.text)
                                                                                           : QVariant(event.data));
                if (decoded.typeId() != QMetaType::QVariantMap
                    || RowReaders::text(decoded.toMap().value(QStringLiteral("id"))) != requestId)
                    return;
                const QList<QVariantMap> balances = parseWsApiBalance(decoded);
                if (!balances.isEmpty()) {
                    storeBalances(socketKey, balances);
                    wait->stored = true;
                }
                wait->answered = true;
                // On the next turn: the wait's end closes this socket, never
                // from inside its own frame.
                QTimer::singleShot(0, [wait] { wait->replied.cancel(); });
            });
        co_await sockets.send(balanceKey, QVariantMap{{QStringLiteral("id"), requestId},
                                                      {QStringLiteral("method"), QStringLiteral("v2/account.balance")},
                                                      {QStringLiteral("params"), params}});
        // No reply in time is no error: REST answers instead.
        if (!co_await OwnedSleeps::sleep(alive, kBalanceReplyWait, wait->replied))
            co_return; // the service went meanwhile
    } catch (...) {
        if (alive.expired())
            co_return;
        debugPrint(QStringLiteral("Binance ws-api balance error: %1\n")
                       .arg(UnhandledErrors::describe(std::current_exception())));
        restDone = true;
    }
    if (restDone)
        co_await ignoreFailure(fetchByRest());
    subscription = {};
    if (alive.expired())
        co_return;
    co_await ignoreFailure(sockets.close(balanceKey));
    if (!restDone && !wait->stored && !alive.expired())
        co_await ignoreFailure(fetchByRest());
}

QCoro::Task<bool> BinanceService::loginHandle(QVariantMap account)
{
    const SecretText apiKey(RowReaders::trimmed(account.value(QStringLiteral("apiKey"))));
    if (apiKey.isEmpty())
        co_return false;
    const ConfigService *config = ServiceLocator::instance().find<ConfigService>();
    if (config && config->marketMode.value() != QLatin1String("Futures"))
        co_return true;
    try {
        const std::optional<QString> listenKey = co_await createUserListenKey(apiKey, true);
        if (!listenKey || listenKey->isEmpty())
            co_return false;
        m_futuresListenKey = *listenKey;
        WebSocketService &sockets = WebSocketService::to();
        WsConnectOptions options;
        options.signedTraffic = true; // the address carries the listen key
        co_await sockets.connect(QLatin1String(kFuturesUserSocket), buildUserWsUrl(true, *listenKey), options);
        // The account streams carry the events; this socket only keeps the key in use.
        m_futuresUserSubscription = {};
        if (const std::shared_ptr<WsStream> stream = sockets.stream(QLatin1String(kFuturesUserSocket)))
            m_futuresUserSubscription = stream->listen([](const WsEvent &) {});
        startFuturesListenKeyKeepAlive(apiKey);
        co_return true;
    } catch (...) {
        debugPrint(
            QStringLiteral("Binance loginHandle error: %1\n").arg(UnhandledErrors::describe(std::current_exception())));
    }
    co_return false;
}

void BinanceService::startFuturesListenKeyKeepAlive(const SecretText &apiKey)
{
    if (!m_futuresKeepAlive)
        m_futuresKeepAlive = std::make_unique<ClockDrivenTimer>();
    m_futuresKeepAlive->cancel();
    if (m_futuresListenKey.isEmpty())
        return;
    m_futuresKeepAlive->startPeriodic(kListenKeyKeepAliveEvery, [this, apiKey] {
        if (!m_futuresListenKey.isEmpty())
            runDetached(keepAliveUserListenKey(apiKey, true, m_futuresListenKey));
    });
}
