// Account operations of ByBitService: the key check and permission probe,
// wallet balances over REST and from the private socket, and the private
// socket's address, key, login and topic subscriptions.
#include "exchanges/bybit/bybit_service.h"

#include "core/exchange_kit/compact_json.h"
#include "core/i18n/translation.h"
#include "core/net/http_service.h"
#include "core/net/trade_platform.h"
#include "core/net/web_socket_service.h"
#include "core/storage/config_service.h"
#include "exchanges/bybit/orders/bybit_rows.h"
#include "framework/app_error.h"
#include "framework/async.h"
#include "framework/async_event.h"
#include "framework/clock.h"
#include "framework/clock_driven_timer.h"
#include "framework/debug_printer.h"

#include <QJsonDocument>
#include <QUrl>

#include <chrono>

namespace {

constexpr std::chrono::seconds kAuthReplyTimeout{3};
constexpr qint64 kAuthExpiresAfterMs = 10'000;

const QMap<QString, QString> &unifiedAccount()
{
    static const QMap<QString, QString> query{{QStringLiteral("accountType"), QStringLiteral("UNIFIED")}};
    return query;
}

QString errorLine(const char *prefix)
{
    return QLatin1String(prefix) + UnhandledErrors::describe(std::current_exception()) + QLatin1Char('\n');
}

// A reply of a signed call as a map, when it came with status 200.
std::optional<QVariantMap> replyOf(const HttpServiceResponse<QJsonObject> &response)
{
    if (response.statusCode != 200 || !response.data)
        return std::nullopt;
    return response.data->toVariantMap();
}

// "retCode" is the number 0 (the text "0" does not count here).
bool isNumericZero(const QVariant &code)
{
    return BybitRows::isNumber(code) && code.toDouble() == 0.0;
}

QStringList textItems(const QVariant &value)
{
    QStringList items;
    if (value.typeId() != QMetaType::QVariantList)
        return items;
    for (const QVariant &item : value.toList())
        if (item.typeId() == QMetaType::QString)
            items.append(item.toString());
    return items;
}

QString replyMessage(const QVariantMap &reply)
{
    return BybitRows::text(BybitRows::firstPresent(reply, {QStringLiteral("ret_msg"), QStringLiteral("retMsg"),
                                                           QStringLiteral("msg")}))
        .toLower();
}

QVariantMap subscribeMessage(const QString &topic)
{
    return {{QStringLiteral("op"), QStringLiteral("subscribe")}, {QStringLiteral("args"), QVariantList{topic}}};
}

QVariantMap balanceRow(const QString &asset, double amount)
{
    return {{QStringLiteral("asset"), asset}, {QStringLiteral("amount"), amount}};
}

} // namespace

QCoro::Task<QVariantMap> ByBitService::verifyApiKey(SecretText apiKey, SecretText apiSecret, SecretText)
{
    QVariantMap result{{QStringLiteral("status"), 1},
                       {QStringLiteral("message"), i18n(QStringLiteral("verify_failed"))}};
    try {
        auto call = signedGet(apiKey, apiSecret, QStringLiteral("/v5/user/query-api"), unifiedAccount());
        const std::optional<QVariantMap> reply = replyOf(co_await std::move(call));
        if (!reply)
            co_return result;
        if (!isNumericZero(reply->value(QStringLiteral("retCode")))) {
            result.insert(QStringLiteral("message"), resolveApiError(*reply));
            co_return result;
        }
        co_return QVariantMap{{QStringLiteral("status"), 0},
                              {QStringLiteral("message"), QString()},
                              {QStringLiteral("data"), *reply}};
    } catch (...) {
        debugPrint(errorLine("Bybit verifyApiKey error: "));
    }
    co_return result;
}

QCoro::Task<QVariantMap> ByBitService::verifyApiPermissions(ApiCredentials credentials)
{
    QVariantMap result{{QStringLiteral("status"), 1},
                       {QStringLiteral("message"), i18n(QStringLiteral("verify_failed"))},
                       {QStringLiteral("enableSpotAndMarginTrading"), false},
                       {QStringLiteral("enableFutures"), false},
                       {QStringLiteral("enableWithdrawals"), false}};
    try {
        auto call = signedGet(credentials.apiKey, credentials.apiSecret, QStringLiteral("/v5/user/query-api"),
                              unifiedAccount(), credentials.statusProbe);
        const std::optional<QVariantMap> reply = replyOf(co_await std::move(call));
        if (!reply)
            co_return result;
        if (!isNumericZero(reply->value(QStringLiteral("retCode")))) {
            result.insert(QStringLiteral("message"), resolveApiError(*reply));
            co_return result;
        }
        const QVariantMap info = BybitRows::asMap(reply->value(QStringLiteral("result"))).value_or(QVariantMap());
        const QVariantMap permissions =
            BybitRows::asMap(info.value(QStringLiteral("permissions"))).value_or(QVariantMap());
        const QVariant readOnlyValue = info.value(QStringLiteral("readOnly"));
        const bool readOnly = BybitRows::isNumber(readOnlyValue) && readOnlyValue.toDouble() == 1.0;
        const QStringList spot = textItems(permissions.value(QStringLiteral("Spot")));
        const QStringList contract = textItems(permissions.value(QStringLiteral("ContractTrade")));
        const QStringList wallet = textItems(permissions.value(QStringLiteral("Wallet")));
        const bool spotTrading = !readOnly && spot.contains(QStringLiteral("SpotTrade"));
        const bool futures = !readOnly && contract.contains(QStringLiteral("Order"))
                             && contract.contains(QStringLiteral("Position"));
        result.insert(QStringLiteral("status"), spotTrading && futures ? 0 : 1);
        result.insert(QStringLiteral("message"), QString());
        result.insert(QStringLiteral("enableSpotAndMarginTrading"), spotTrading);
        result.insert(QStringLiteral("enableFutures"), futures);
        // A read-only key may still withdraw: the flag reports what Bybit lists.
        result.insert(QStringLiteral("enableWithdrawals"), wallet.contains(QStringLiteral("Withdraw")));
    } catch (...) {
        debugPrint(errorLine("Bybit verifyApiPermissions error: "));
    }
    co_return result;
}

QCoro::Task<QList<QVariantMap>> ByBitService::fetchUserBalanceList(ApiCredentials credentials, bool)
{
    QList<QVariantMap> balances;
    try {
        auto call = signedGet(credentials.apiKey, credentials.apiSecret, QStringLiteral("/v5/account/wallet-balance"),
                              unifiedAccount(), credentials.statusProbe);
        const std::optional<QVariantMap> reply = replyOf(co_await std::move(call));
        if (!reply || !isNumericZero(reply->value(QStringLiteral("retCode"))))
            co_return balances;
        const QVariantList accounts = BybitRows::asMap(reply->value(QStringLiteral("result")))
                                          .value_or(QVariantMap())
                                          .value(QStringLiteral("list"))
                                          .toList();
        if (!accounts.isEmpty()) {
            const std::optional<QVariantMap> first = BybitRows::asMap(accounts.first());
            if (!first)
                throw AppError(QStringLiteral("wallet account is not an object"));
            for (const QVariantMap &coin : BybitRows::objectsOf(first->value(QStringLiteral("coin")).toList())) {
                const QString asset = BybitRows::text(coin.value(QStringLiteral("coin"))).toUpper();
                if (asset.isEmpty())
                    continue;
                const QVariant equity = coin.value(QStringLiteral("equity"));
                const QVariant wallet = coin.value(QStringLiteral("walletBalance"));
                bool ok = false;
                double amount = BybitRows::text(equity).trimmed().toDouble(&ok);
                if (!ok)
                    amount = BybitRows::toDouble(wallet);
                if (amount > 0)
                    balances.append(balanceRow(asset, amount));
            }
        }
        // An account holding nothing shows one empty USDT row; an empty list
        // means that no answer came, so the shown balances stay.
        if (balances.isEmpty())
            balances.append(balanceRow(QStringLiteral("USDT"), 0.0));
    } catch (...) {
        debugPrint(errorLine("Bybit fetch balance error: "));
        balances.clear();
    }
    co_return balances;
}

QList<QVariantMap> ByBitService::parseUserBalanceList(const QVariant &message) const
{
    return BybitRows::parseWalletBalances(decodeWsPayload(message)).value_or(QList<QVariantMap>());
}

QCoro::Task<std::optional<QString>> ByBitService::createUserListenKey(SecretText, bool)
{
    co_return QString::number(Clock::current().nowMs());
}

QCoro::Task<> ByBitService::keepAliveUserListenKey(SecretText, bool, QString)
{
    co_return;
}

QString ByBitService::resolveUserWsUrl(bool futures) const
{
    try {
        return TradePlatform::getPlatformValue(futures ? QStringLiteral("futures_user_ws")
                                                       : QStringLiteral("spot_user_ws"),
                                               platformName());
    } catch (...) {
    }
    // Bybit's private stream lives beside its public ones.
    try {
        const QUrl publicStream(TradePlatform::getPlatformValue(QStringLiteral("spot_ws"), platformName()));
        return publicStream.toString(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment)
               + QStringLiteral("/v5/private");
    } catch (...) {
    }
    return {};
}

QString ByBitService::buildUserWsUrl(bool futures, const QString &) const
{
    return resolveUserWsUrl(futures);
}

QString ByBitService::buildUserWsKey(const QString &accountKey, bool futures) const
{
    return accountKey + (futures ? QStringLiteral("_bybit_futures_user") : QStringLiteral("_bybit_spot_user"));
}

bool ByBitService::isWsAuthSuccess(const std::optional<QVariantMap> &reply)
{
    if (!reply)
        return false;
    const QVariant success = reply->value(QStringLiteral("success"));
    return (success.typeId() == QMetaType::Bool && success.toBool())
           || isNumericZero(reply->value(QStringLiteral("retCode")))
           || isNumericZero(reply->value(QStringLiteral("ret_code")))
           || replyMessage(*reply).contains(QLatin1String("repeat auth"));
}

bool ByBitService::isWsAuthParamsError(const std::optional<QVariantMap> &reply)
{
    return reply && replyMessage(*reply).contains(QLatin1String("params"));
}

QCoro::Task<ByBitService::AuthReply> ByBitService::sendAuthAndWait(QString socketKey, QVariantList args,
                                                                   const char *sendFailureLine)
{
    struct Wait {
        AsyncEvent done;
        std::optional<QVariantMap> reply;
        Subscription listening;
    };
    const auto wait = std::make_shared<Wait>();
    // Cancelled once the wait ends, so nothing is left sleeping out the time-out.
    ClockDrivenTimer replyLimit;
    // Listening starts before the request leaves, so the reply cannot slip by.
    if (const std::shared_ptr<WsStream> stream = WebSocketService::to().stream(socketKey)) {
        std::weak_ptr<Wait> weak = wait;
        wait->listening = stream->listen([weak](const WsEvent &event) {
            const std::shared_ptr<Wait> alive = weak.lock();
            if (!alive || alive->done.isSet())
                return;
            if (!event.isFrame()) {
                if (event.kind == WsEvent::Kind::error)
                    debugPrint(QStringLiteral("[Bybit] WS 鉴权监听异常: %1\n").arg(event.text));
                alive->done.set();
                return;
            }
            const QVariant frame = event.kind == WsEvent::Kind::text ? QVariant(event.text) : QVariant(event.data);
            const std::optional<QVariantMap> decoded = BybitRows::asMap(decodeWsPayload(frame));
            if (decoded && BybitRows::text(decoded->value(QStringLiteral("op"))).trimmed() == QLatin1String("auth")) {
                alive->reply = decoded;
                alive->done.set();
            }
        });
        replyLimit.startSingleShot(kAuthReplyTimeout, [weak] {
            if (const std::shared_ptr<Wait> alive = weak.lock())
                alive->done.set();
        });
    } else {
        wait->done.set();
    }
    bool sent = false;
    try {
        const QVariantMap message{{QStringLiteral("op"), QStringLiteral("auth")}, {QStringLiteral("args"), args}};
        auto sending = WebSocketService::to().send(socketKey, message);
        sent = co_await std::move(sending);
        if (!sent)
            throw AppError(QStringLiteral("the private socket %1 is not connected").arg(socketKey));
    } catch (...) {
        debugPrint(errorLine(sendFailureLine));
        co_return AuthReply{};
    }
    co_await wait->done.wait();
    replyLimit.cancel();
    wait->listening = {};
    co_return AuthReply{true, wait->reply};
}

QCoro::Task<bool> ByBitService::authenticateUserWs(ApiCredentials credentials, bool futures, QString socketKey)
{
    m_userWsAuthenticated.insert(socketKey, false);
    const std::weak_ptr<int> alive = m_lifetime;
    const qint64 expires = serverNowMs() + kAuthExpiresAfterMs;
    const QVariantList auth{credentials.apiKey.reveal(), expires,
                            signWsAuth(QString::number(expires), credentials.apiSecret)};
    AuthReply reply = co_await sendAuthAndWait(socketKey, auth, "[Bybit] WS 发送鉴权请求失败: ");
    if (!reply.sent || alive.expired())
        co_return false;
    if (!isWsAuthSuccess(reply.reply) && isWsAuthParamsError(reply.reply)) {
        // Bybit's older four-item form: key, timestamp, window, REST-style signature.
        const qint64 timestamp = serverNowMs();
        const QVariantList retry{credentials.apiKey.reveal(), timestamp, QString::fromLatin1(kRecvWindow),
                                 signRequest(credentials.apiKey, QString(), credentials.apiSecret,
                                             QString::number(timestamp))};
        reply = co_await sendAuthAndWait(socketKey, retry, "[Bybit] WS 发送鉴权重试请求失败: ");
        if (!reply.sent || alive.expired())
            co_return false;
    }
    if (!isWsAuthSuccess(reply.reply)) {
        debugPrint(QStringLiteral("[Bybit] WS 鉴权失败: %1")
                       .arg(reply.reply ? CompactJson::text(*reply.reply) : QStringLiteral("null")));
        co_return false;
    }
    m_userWsAuthenticated.insert(socketKey, true);
    QStringList topics{QStringLiteral("wallet"), QStringLiteral("order")};
    if (futures)
        topics.append(QStringLiteral("position"));
    topics.append(QStringLiteral("execution"));
    for (const QString &topic : topics) {
        auto sending = WebSocketService::to().send(socketKey, subscribeMessage(topic));
        co_await std::move(sending);
    }
    co_return true;
}

QCoro::Task<> ByBitService::initUserWs(ApiCredentials credentials, bool futures, QString socketKey)
{
    co_await authenticateUserWs(std::move(credentials), futures, std::move(socketKey));
}

QCoro::Task<> ByBitService::requestUserBalance(ApiCredentials, bool, QString socketKey)
{
    if (!m_userWsAuthenticated.value(socketKey))
        co_return;
    auto sending = WebSocketService::to().send(socketKey, subscribeMessage(QStringLiteral("wallet")));
    co_await std::move(sending);
}

QCoro::Task<bool> ByBitService::loginHandle(QVariantMap account)
{
    const SecretText apiKey(BybitRows::text(account.value(QStringLiteral("apiKey"))).trimmed());
    const SecretText apiSecret(BybitRows::text(account.value(QStringLiteral("apiSecret"))).trimmed());
    if (apiKey.isEmpty() || apiSecret.isEmpty())
        co_return false;
    QString socketKey;
    bool authenticated = false;
    try {
        const bool futures = ConfigService::to().marketMode() == QLatin1String("Futures");
        const QString platform = account.contains(QStringLiteral("platform"))
                                     ? BybitRows::text(account.value(QStringLiteral("platform"))).trimmed()
                                     : platformName();
        const QString accountKey = platform.isEmpty() ? platformName()
                                                      : platform + QStringLiteral("::") + platformName();
        const std::optional<QString> listenKey = co_await createUserListenKey(apiKey, futures);
        const QString url = resolveUserWsUrl(futures);
        if (!listenKey || listenKey->isEmpty() || url.isEmpty())
            co_return false;
        socketKey = buildUserWsKey(accountKey, futures);
        WsConnectOptions options;
        options.signedTraffic = true;
        co_await WebSocketService::to().connect(socketKey, url, options);
        ApiCredentials credentials;
        credentials.apiKey = apiKey;
        credentials.apiSecret = apiSecret;
        authenticated = co_await authenticateUserWs(credentials, futures, socketKey);
    } catch (...) {
        debugPrint(errorLine("Bybit loginHandle error: "));
        authenticated = false;
    }
    // The probe socket is never left behind, whatever the outcome.
    if (!socketKey.isEmpty())
        if (WebSocketService *sockets = ServiceLocator::instance().find<WebSocketService>())
            co_await sockets->close(socketKey);
    co_return authenticated;
}
