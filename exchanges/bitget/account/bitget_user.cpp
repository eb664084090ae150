// Account operations of BitGetService: key checks and permissions, balances
// (REST and private-socket pushes), the private socket's address, key, login
// and subscriptions.
#include "exchanges/bitget/bitget_service.h"

#include "core/exchange_kit/request_pause.h"
#include "core/exchange_kit/row_readers.h"
#include "core/format/general_utils.h"
#include "core/i18n/translation.h"
#include "core/net/http_service.h"
#include "core/net/trade_platform.h"
#include "core/net/web_socket_service.h"
#include "core/storage/config_service.h"
#include "exchanges/bitget/signing/bitget_time_sync.h"
#include "framework/app_error.h"
#include "framework/async_event.h"
#include "framework/clock.h"
#include "framework/clock_driven_timer.h"
#include "framework/debug_printer.h"
#include "framework/service_sleeps.h"

#include <algorithm>
#include <chrono>
#include <cmath>

using namespace std::chrono_literals;

namespace {

constexpr auto kLoginReplyTimeout = 10s;
constexpr auto kSubscribeDelay = 200ms;
constexpr auto kRateLimitRetryDelay = 1200ms;

QVariantMap balance(const QString &asset, double amount)
{
    return {{QStringLiteral("asset"), asset}, {QStringLiteral("amount"), std::isfinite(amount) ? amount : 0.0}};
}

QVariantMap permissionFailure(const QString &message)
{
    return {{QStringLiteral("status"), 1},
            {QStringLiteral("message"), message},
            {QStringLiteral("enableSpotAndMarginTrading"), false},
            {QStringLiteral("enableFutures"), false},
            {QStringLiteral("enableWithdrawals"), false}};
}

bool futuresMarketMode()
{
    const ConfigService *config = ServiceLocator::instance().find<ConfigService>();
    return !config || config->marketMode() == QLatin1String("Futures");
}

int errorStatus(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const HttpServiceError &httpError) {
        return httpError.kind() == HttpServiceError::Kind::badResponse ? httpError.statusCode() : 0;
    } catch (...) {
        return 0;
    }
}

// The decoded body an HTTP error status carried; none for other errors.
std::optional<QVariant> errorBody(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const HttpServiceError &httpError) {
        if (httpError.body().isEmpty())
            return std::nullopt;
        return GeneralUtils::decodeErrorBody(httpError.body());
    } catch (...) {
        return std::nullopt;
    }
}

// What Bitget answered a login with: accepted, refused, or nothing yet.
enum class LoginAnswer { none, accepted, refused };

LoginAnswer loginAnswerOf(const QVariant &frame)
{
    const QVariantMap map = BitGetService::decodeWsPayload(frame).toMap();
    const QString event = RowReaders::text(map.value(QStringLiteral("event")));
    if (event == QLatin1String("login"))
        return RowReaders::text(map.value(QStringLiteral("code"))) == QLatin1String("0") ? LoginAnswer::accepted
                                                                                         : LoginAnswer::refused;
    return event == QLatin1String("error") ? LoginAnswer::refused : LoginAnswer::none;
}

QVariantMap subscribeMessage(const QVariantList &args)
{
    return {{QStringLiteral("op"), QStringLiteral("subscribe")}, {QStringLiteral("args"), args}};
}

} // namespace

// ---- Key checks ----

QCoro::Task<QVariantMap> BitGetService::verifyApiKey(SecretText apiKey, SecretText apiSecret, SecretText apiPassphrase)
{
    if (apiPassphrase.reveal().trimmed().isEmpty())
        co_return QVariantMap{{QStringLiteral("status"), 1},
                              {QStringLiteral("message"), i18n(QStringLiteral("missing_api_passphrase"))}};
    QVariantMap failure{{QStringLiteral("status"), 1},
                        {QStringLiteral("message"), i18n(QStringLiteral("verify_failed"))}};
    try {
        const Reply reply = co_await signedGet(ApiCredentials{apiKey, apiSecret, apiPassphrase, nullptr, {}},
                                               QStringLiteral("/api/v2/spot/account/info"));
        if (reply.statusCode != 200 || !reply.isMap())
            co_return failure;
        if (RowReaders::text(reply.map().value(QStringLiteral("code"))) == QLatin1String("00000"))
            co_return QVariantMap{{QStringLiteral("status"), 0},
                                  {QStringLiteral("message"), QString()},
                                  {QStringLiteral("data"), reply.data}};
        failure.insert(QStringLiteral("message"), resolveApiError(reply.data));
        co_return failure;
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        if (const std::optional<QVariant> body = errorBody(error); body && !RowReaders::isMissing(*body)) {
            failure.insert(QStringLiteral("message"),
                           body->typeId() == QMetaType::QVariantMap ? resolveApiError(*body) : RowReaders::text(*body));
            debugPrint(QStringLiteral("Bitget verifyApiKey error response: %1")
                           .arg(RowReaders::text(failure.value(QStringLiteral("message")))));
        }
        debugPrint(QStringLiteral("Bitget verifyApiKey error: %1\n").arg(UnhandledErrors::describe(error)));
    }
    co_return failure;
}

QVariantMap BitGetService::permissionsFromAuthorities(const QVariant &authorities)
{
    QStringList granted;
    const QVariantList list = authorities.typeId() == QMetaType::QVariantList ? authorities.toList()
                                                                              : QVariantList{authorities};
    for (const QVariant &item : list)
        for (const QString &part : RowReaders::text(item).split(QLatin1Char(','), Qt::SkipEmptyParts))
            granted << part.trimmed().toLower();
    const bool legacyTrade = granted.contains(QStringLiteral("trade"));
    const bool spot = granted.contains(QStringLiteral("stow")) || legacyTrade;
    const bool futures = granted.contains(QStringLiteral("coow")) || legacyTrade;
    const QString message = !futures ? i18n(QStringLiteral("futures_trading_permission_not_enabled"))
                            : !spot  ? i18n(QStringLiteral("spot_trading_not_enabled_short"))
                                     : QString();
    return {{QStringLiteral("status"), spot && futures ? 0 : 1},
            {QStringLiteral("message"), message},
            {QStringLiteral("enableSpotAndMarginTrading"), spot},
            {QStringLiteral("enableFutures"), futures},
            {QStringLiteral("enableWithdrawals"), granted.contains(QStringLiteral("wwow"))}};
}

QCoro::Task<QVariantMap> BitGetService::verifyApiPermissions(ApiCredentials credentials)
{
    if (credentials.apiPassphrase.reveal().trimmed().isEmpty())
        co_return permissionFailure(i18n(QStringLiteral("missing_api_passphrase")));
    try {
        const Reply reply = co_await signedGet(credentials, QStringLiteral("/api/v2/spot/account/info"));
        if (reply.statusCode != 200 || !reply.isMap())
            co_return permissionFailure(i18n(QStringLiteral("verify_failed")));
        if (!isOkResponse(reply.data))
            co_return permissionFailure(resolveApiError(reply.data));
        co_return permissionsFromAuthorities(
            reply.map().value(QStringLiteral("data")).toMap().value(QStringLiteral("authorities")));
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        debugPrint(QStringLiteral("Bitget verifyApiPermissions error: %1\n").arg(UnhandledErrors::describe(error)));
        if (const std::optional<QVariant> body = errorBody(error); body && body->typeId() == QMetaType::QVariantMap)
            co_return permissionFailure(resolveApiError(*body));
    }
    co_return permissionFailure(i18n(QStringLiteral("verify_failed")));
}

// ---- Balances ----

QCoro::Task<QList<QVariantMap>> BitGetService::fetchUserBalanceList(ApiCredentials credentials, bool futures)
{
    // A rate-limited first attempt (429) is tried once more after 1.2 s, or
    // once the pause Bitget asked for is over when that is longer: a read
    // sent into the pause would only be held back again.
    for (int attempt = 0; attempt < 2; ++attempt) {
        std::exception_ptr error;
        try {
            co_return futures ? co_await fetchFuturesBalances(credentials) : co_await fetchSpotBalances(credentials);
        } catch (...) {
            error = std::current_exception();
        }
        if (attempt == 0 && errorStatus(error) == 429) {
            debugPrint(QStringLiteral("[Bitget][balance] rate limited, retrying once"));
            const auto pause = std::chrono::milliseconds(RequestPause::remainingMs(platformName()));
            if (!co_await ServiceSleeps::sleep(std::max<std::chrono::milliseconds>(kRateLimitRetryDelay, pause)))
                break;
            continue;
        }
        debugPrint(QStringLiteral("Bitget fetch %1 balance error: %2\n")
                       .arg(futures ? QStringLiteral("futures") : QStringLiteral("spot"), formatFetchError(error)));
        break;
    }
    co_return QList<QVariantMap>();
}

QCoro::Task<QList<QVariantMap>> BitGetService::fetchSpotBalances(ApiCredentials credentials)
{
    const Reply reply = co_await signedGet(credentials, QStringLiteral("/api/v2/spot/account/assets"),
                                           {{QStringLiteral("assetType"), QStringLiteral("all")}});
    if (reply.statusCode != 200 || !reply.isMap()
        || RowReaders::text(reply.map().value(QStringLiteral("code"))) != QLatin1String("00000"))
        co_return QList<QVariantMap>();
    const QVariant data = reply.map().value(QStringLiteral("data"));
    if (RowReaders::isMissing(data) || (data.typeId() == QMetaType::QVariantList && data.toList().isEmpty()))
        co_return QList<QVariantMap>();
    if (data.typeId() != QMetaType::QVariantList)
        throw AppError(QStringLiteral("Bitget spot assets: data is not a list"));
    QStringList order;
    QHash<QString, double> amounts;
    for (const QVariant &item : data.toList()) {
        if (item.typeId() != QMetaType::QVariantMap)
            continue;
        const QVariantMap entry = item.toMap();
        const QString asset = RowReaders::upper(
            RowReaders::firstPresent(entry,
                                     {QStringLiteral("coin"), QStringLiteral("asset"), QStringLiteral("currency")}));
        if (asset.isEmpty())
            continue;
        double amount = 0.0;
        for (const char *field : {"available", "frozen", "locked", "limitAvailable"})
            amount += toDouble(entry.value(QLatin1String(field)));
        if (!amounts.contains(asset))
            order << asset;
        amounts[asset] += amount;
    }
    if (order.isEmpty())
        co_return QList<QVariantMap>{balance(QStringLiteral("USDT"), 0.0)};
    std::sort(order.begin(), order.end(), [&amounts](const QString &a, const QString &b) {
        return amounts.value(a) != amounts.value(b) ? amounts.value(a) > amounts.value(b) : a < b;
    });
    QList<QVariantMap> rows;
    for (const QString &asset : order)
        rows.append(balance(asset, amounts.value(asset)));
    co_return rows;
}

QCoro::Task<QList<QVariantMap>> BitGetService::fetchFuturesBalances(ApiCredentials credentials)
{
    const Reply reply = co_await signedGet(credentials, QStringLiteral("/api/v2/account/all-account-balance"));
    if (reply.statusCode != 200 || !reply.isMap()
        || RowReaders::text(reply.map().value(QStringLiteral("code"))) != QLatin1String("00000"))
        co_return QList<QVariantMap>();
    const QVariant data = reply.map().value(QStringLiteral("data"));
    if (RowReaders::isMissing(data))
        co_return QList<QVariantMap>();
    if (data.typeId() != QMetaType::QVariantList)
        throw AppError(QStringLiteral("Bitget account balances: data is not a list"));
    QList<QVariantMap> accounts;
    for (const QVariant &item : data.toList())
        if (item.typeId() == QMetaType::QVariantMap)
            accounts.append(item.toMap());
    if (accounts.isEmpty())
        co_return QList<QVariantMap>();
    QList<QVariantMap> chosen;
    for (const QVariantMap &account : accounts) {
        const QString type = RowReaders::trimmed(account.value(QStringLiteral("accountType"))).toLower();
        for (const char *word : {"future", "mix", "contract"})
            if (type.contains(QLatin1String(word))) {
                chosen.append(account);
                break;
            }
    }
    if (chosen.isEmpty())
        chosen.append(accounts.first());
    double total = 0.0;
    for (const QVariantMap &account : chosen)
        total += firstPositiveDouble(account, {QStringLiteral("usdtBalance"), QStringLiteral("usdtEquity"),
                                               QStringLiteral("accountEquity")});
    co_return QList<QVariantMap>{balance(QStringLiteral("USDT"), total)};
}

QList<QVariantMap> BitGetService::parseUserBalanceList(const QVariant &message) const
{
    const QVariantMap frame = decodeWsPayload(message).toMap();
    if (RowReaders::text(frame.value(QStringLiteral("arg")).toMap().value(QStringLiteral("channel")))
        != QLatin1String("account"))
        return {};
    QList<QVariantMap> rows;
    for (const QVariant &item : frame.value(QStringLiteral("data")).toList()) {
        if (item.typeId() != QMetaType::QVariantMap)
            continue;
        const QVariantMap entry = item.toMap();
        QString asset = RowReaders::text(entry.value(QStringLiteral("marginCoin"))).toUpper();
        if (asset.isEmpty())
            asset = RowReaders::text(entry.value(QStringLiteral("coin"))).toUpper();
        static const QStringList fields{QStringLiteral("equity"),     QStringLiteral("accountEquity"),
                                        QStringLiteral("usdtEquity"), QStringLiteral("available"),
                                        QStringLiteral("frozen"),     QStringLiteral("locked"),
                                        QStringLiteral("balance")};
        if (asset.isEmpty()
            || std::none_of(fields.begin(), fields.end(), [&entry](const QString &f) { return entry.contains(f); }))
            continue;
        double amount = firstPositiveDouble(entry, {QStringLiteral("equity"), QStringLiteral("accountEquity"),
                                                    QStringLiteral("usdtEquity")});
        if (amount <= 0) {
            const double held = toDouble(entry.value(QStringLiteral("available")))
                                + toDouble(entry.value(QStringLiteral("frozen")))
                                + toDouble(entry.value(QStringLiteral("locked")));
            amount = held > 0 ? held : toDouble(entry.value(QStringLiteral("balance")));
        }
        rows.append(balance(asset, amount));
    }
    return rows;
}

// ---- The private socket ----

QCoro::Task<std::optional<QString>> BitGetService::createUserListenKey(SecretText, bool)
{
    co_return QString::number(Clock::current().nowMs());
}

QCoro::Task<> BitGetService::keepAliveUserListenKey(SecretText, bool, QString)
{
    co_return;
}

QString BitGetService::buildUserWsUrl(bool, const QString &) const
{
    return TradePlatform::getPlatformValue(QStringLiteral("spot_user_ws"), platformName());
}

QString BitGetService::buildUserWsKey(const QString &accountKey, bool futures) const
{
    return accountKey + (futures ? QStringLiteral("_bitget_futures_user") : QStringLiteral("_bitget_spot_user"));
}

QVariantList BitGetService::accountSubscribeArgs(bool futures)
{
    const auto arg = [](const QString &instType) {
        return QVariantMap{{QStringLiteral("instType"), instType},
                           {QStringLiteral("channel"), QStringLiteral("account")},
                           {QStringLiteral("coin"), QStringLiteral("default")}};
    };
    if (!futures)
        return {arg(QStringLiteral("SPOT"))};
    return {arg(QStringLiteral("USDT-FUTURES")), arg(QStringLiteral("USDC-FUTURES"))};
}

QVariantList BitGetService::orderSubscribeArgs(bool futures)
{
    const auto arg = [](const QString &instType, const char *channel) {
        return QVariantMap{{QStringLiteral("instType"), instType},
                           {QStringLiteral("channel"), QLatin1String(channel)},
                           {QStringLiteral("instId"), QStringLiteral("default")}};
    };
    if (!futures)
        return {arg(QStringLiteral("SPOT"), "orders"), arg(QStringLiteral("SPOT"), "orders-algo")};
    QVariantList args;
    for (const QString &type : futuresProductTypes())
        for (const char *channel : {"positions", "orders", "orders-algo"})
            args.append(arg(type, channel));
    return args;
}

QCoro::Task<bool> BitGetService::loginOnSocket(ApiCredentials credentials, QString socketKey)
{
    WebSocketService &sockets = WebSocketService::to();
    const std::shared_ptr<WsStream> stream = sockets.stream(socketKey);
    if (!stream)
        throw AppError(QStringLiteral("Bitget private socket %1 is not open").arg(socketKey));
    const QString base = TradePlatform::getPlatformValue(restBaseKey(), platformName());
    // The socket login takes whole seconds (REST headers take milliseconds).
    const QString timestamp = QString::number(co_await BitgetTimeSync::currentTimestampMs(base) / 1000);

    struct Wait {
        AsyncEvent done;
        LoginAnswer answer = LoginAnswer::none;
    };
    const auto wait = std::make_shared<Wait>();
    const Subscription listening = stream->listen([wait](const WsEvent &event) {
        if (wait->done.isSet() || !event.isFrame())
            return;
        const LoginAnswer answer = loginAnswerOf(event.kind == WsEvent::Kind::text ? QVariant(event.text)
                                                                                   : QVariant(event.data));
        if (answer != LoginAnswer::none) {
            wait->answer = answer;
            wait->done.set();
        }
    });
    ClockDrivenTimer timeout;
    timeout.startSingleShot(kLoginReplyTimeout, [wait] { wait->done.set(); });

    const QVariantMap
        login{{QStringLiteral("op"), QStringLiteral("login")},
              {QStringLiteral("args"),
               QVariantList{QVariantMap{{QStringLiteral("apiKey"), credentials.apiKey.reveal()},
                                        {QStringLiteral("passphrase"), credentials.apiPassphrase.reveal()},
                                        {QStringLiteral("timestamp"), timestamp},
                                        {QStringLiteral("sign"), signRequest(QByteArray(), QStringLiteral("GET"),
                                                                             QStringLiteral("/user/verify"),
                                                                             credentials.apiSecret, timestamp)}}}}};
    if (!co_await sockets.send(socketKey, login))
        co_return false;
    co_await wait->done.wait();
    co_return wait->answer == LoginAnswer::accepted;
}

namespace {

// Logs in and subscribes again after the socket reopened by itself.
QCoro::Task<> loginAgain(ApiCredentials credentials, bool futures, QString socketKey)
{
    try {
        co_await BitGetService::to().initUserWs(std::move(credentials), futures, socketKey);
    } catch (...) {
        debugPrint(QStringLiteral("[Bitget][user-ws][%1] login after reconnect failed: %2")
                       .arg(socketKey, UnhandledErrors::describe(std::current_exception())));
    }
}

} // namespace

QCoro::Task<> BitGetService::initUserWs(ApiCredentials credentials, bool futures, QString socketKey)
{
    if (!co_await loginOnSocket(credentials, socketKey))
        throw AppError(QStringLiteral("Bitget private socket login was refused or not answered (%1)").arg(socketKey));
    WebSocketService &sockets = WebSocketService::to();
    // A socket that reopens on its own is a new session on Bitget's side: it
    // logs in again. Same settings as its owner's, so only the callback changes.
    // A callback already there (the account stream's, which logs in again and
    // reads the order lists back) is kept.
    if (const std::shared_ptr<const WebSocketClient> client = sockets.client(socketKey);
        client && !client->options().onConnected) {
        WsConnectOptions options = client->options();
        options.onConnected = [credentials, futures, socketKey]() {
            return loginAgain(credentials, futures, socketKey);
        };
        co_await sockets.connect(socketKey, client->url(), std::move(options));
    }
    if (!co_await ServiceSleeps::sleep(kSubscribeDelay))
        co_return;
    co_await sockets.send(socketKey, subscribeMessage(accountSubscribeArgs(futures)));
    co_await sockets.send(socketKey, subscribeMessage(orderSubscribeArgs(futures)));
}

QCoro::Task<> BitGetService::requestUserBalance(ApiCredentials, bool futures, QString socketKey)
{
    co_await WebSocketService::to().send(socketKey, subscribeMessage(accountSubscribeArgs(futures)));
}

QCoro::Task<bool> BitGetService::loginHandle(QVariantMap account)
{
    ApiCredentials credentials{SecretText(RowReaders::trimmed(account.value(QStringLiteral("apiKey")))),
                               SecretText(RowReaders::trimmed(account.value(QStringLiteral("apiSecret")))),
                               SecretText(RowReaders::trimmed(account.value(QStringLiteral("apiPassphrase")))),
                               nullptr,
                               {}};
    if (credentials.apiKey.isEmpty() || credentials.apiSecret.isEmpty() || credentials.apiPassphrase.isEmpty())
        co_return false;
    QString socketKey;
    bool accepted = false;
    try {
        const bool futures = futuresMarketMode();
        if ((co_await fetchUserBalanceList(credentials, futures)).isEmpty())
            co_return false;
        const QString platform = RowReaders::trimmed(account.value(QStringLiteral("platform")));
        const QString accountKey = (platform.isEmpty() ? platformName() : platform) + QStringLiteral("::")
                                   + platformName();
        socketKey = buildUserWsKey(accountKey, futures) + QStringLiteral("_check");
        WsConnectOptions options;
        options.appPingMessage = QStringLiteral("ping");
        options.appPongMessage = QStringLiteral("pong");
        options.signedTraffic = true;
        co_await WebSocketService::to().connect(socketKey, buildUserWsUrl(futures, {}), options);
        accepted = co_await loginOnSocket(credentials, socketKey);
    } catch (...) {
        debugPrint(
            QStringLiteral("Bitget loginHandle error: %1\n").arg(UnhandledErrors::describe(std::current_exception())));
        accepted = false;
    }
    // The check's socket has done its work; the account's stream opens its own.
    if (!socketKey.isEmpty())
        co_await WebSocketService::to().close(socketKey);
    co_return accepted;
}
