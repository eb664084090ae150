// Account operations of OkxService: the private ("user") and business
// sockets with their login and channels, the add-account check, key and
// permission checks, balances and the spot order size limit.
#include "exchanges/okx/okx_service.h"

#include "core/exchange_kit/compact_json.h"
#include "core/exchange_kit/server_clock.h"
#include "core/format/general_utils.h"
#include "core/i18n/translation.h"
#include "core/net/trade_platform.h"
#include "core/net/web_socket_service.h"
#include "core/storage/config_service.h"
#include "exchanges/okx/orders/okx_rows.h"
#include "framework/app_error.h"
#include "framework/async.h"
#include "framework/clock.h"
#include "framework/clock_driven_timer.h"
#include "framework/completion_event.h"
#include "framework/debug_printer.h"

#include <QUrl>

using namespace std::chrono_literals;

namespace {

constexpr auto kLoginAnswerTimeout = 8s;
constexpr int kLoginAttempts = 2;

QVariantMap statusResult(int status, const QString &message)
{
    return {{QStringLiteral("status"), status}, {QStringLiteral("message"), message}};
}

QVariantMap permissionResult(int status, const QString &message, bool trade, bool withdraw)
{
    return {{QStringLiteral("status"), status},
            {QStringLiteral("message"), message},
            {QStringLiteral("enableSpotAndMarginTrading"), trade},
            {QStringLiteral("enableFutures"), trade},
            {QStringLiteral("enableWithdrawals"), withdraw}};
}

QVariant eventFrame(const WsEvent &event)
{
    return event.kind == WsEvent::Kind::binary ? QVariant(event.data) : QVariant(event.text);
}

QVariantMap replyObject(const HttpServiceResponse<QJsonValue> &response)
{
    return response.data && response.data->isObject() ? response.data->toObject().toVariantMap() : QVariantMap();
}

// The login (or error) event answering a login, or none at the deadline.
struct LoginWaiter {
    CompletionEvent done;
    std::optional<QVariant> event;
    void finish(std::optional<QVariant> value)
    {
        if (done.isComplete())
            return;
        event = std::move(value);
        done.complete();
    }
};

} // namespace

// ---- Socket addresses and keys ---------------------------------------------

QCoro::Task<std::optional<QString>> OkxService::createUserListenKey(SecretText, bool)
{
    // OKX has no listen key: a non-empty value only says the stream may open.
    co_return QString::number(Clock::current().nowMs());
}

QCoro::Task<> OkxService::keepAliveUserListenKey(SecretText, bool, QString)
{
    co_return;
}

QString OkxService::buildUserWsUrl(bool, const QString &) const
{
    try {
        const QString configured = TradePlatform::getPlatformValue(QStringLiteral("spot_user_ws"), platformName());
        if (!configured.trimmed().isEmpty())
            return configured;
    } catch (...) {
        // No account-socket address of its own: the private endpoint below.
    }
    try {
        return TradePlatform::getPlatformValue(QStringLiteral("futures_user_ws"), platformName());
    } catch (...) {
        return {};
    }
}

QString OkxService::buildUserBusinessWsUrl() const
{
    // OKX serves the business endpoint on the private endpoint's host.
    const QUrl privateUrl(buildUserWsUrl(true, {}));
    if (!privateUrl.isValid() || privateUrl.host().isEmpty())
        return {};
    QUrl business = privateUrl;
    business.setPath(QStringLiteral("/ws/v5/business"));
    business.setQuery(QString());
    return business.toString();
}

QString OkxService::buildUserWsKey(const QString &accountKey, bool futures) const
{
    return accountKey + (futures ? QStringLiteral("_okx_futures_user") : QStringLiteral("_okx_spot_user"));
}

QString OkxService::buildUserBusinessWsKey(const QString &accountKey, bool futures) const
{
    return accountKey + (futures ? QStringLiteral("_okx_futures_business") : QStringLiteral("_okx_spot_business"));
}

// ---- Login and channels ----------------------------------------------------

QString OkxService::buildLoginMessage(const ApiCredentials &credentials, qint64 epochMs)
{
    const QString timestamp = QString::number(epochMs / 1000);
    const QString sign = signRequest(QString(), QStringLiteral("GET"), QStringLiteral("/users/self/verify"),
                                     credentials.apiSecret, timestamp);
    const OrderedJsonObject argument{{QStringLiteral("apiKey"), credentials.apiKey.reveal()},
                                     {QStringLiteral("passphrase"), credentials.apiPassphrase.reveal()},
                                     {QStringLiteral("timestamp"), timestamp},
                                     {QStringLiteral("sign"), sign}};
    return CompactJson::ordered(OrderedJsonObject{{QStringLiteral("op"), QStringLiteral("login")},
                                                  {QStringLiteral("args"), QVariantList{argument.toVariant()}}});
}

namespace {

QVariant channelArg(const QString &channel, const QString &instType = {})
{
    OrderedJsonObject arg{{QStringLiteral("channel"), channel}};
    if (!instType.isEmpty())
        arg.add(QStringLiteral("instType"), instType);
    return arg.toVariant();
}

QString subscribeMessage(const QVariantList &args)
{
    return CompactJson::ordered(
        OrderedJsonObject{{QStringLiteral("op"), QStringLiteral("subscribe")}, {QStringLiteral("args"), args}});
}

} // namespace

QString OkxService::buildUserSubscribeMessage(bool futures)
{
    QVariantList args{channelArg(QStringLiteral("account")), channelArg(QStringLiteral("balance_and_position"))};
    if (futures)
        args << channelArg(QStringLiteral("positions"), QStringLiteral("SWAP"))
             << channelArg(QStringLiteral("orders"), QStringLiteral("SWAP"));
    else
        args << channelArg(QStringLiteral("orders"), QStringLiteral("ANY"));
    return subscribeMessage(args);
}

QString OkxService::buildBusinessSubscribeMessage()
{
    return subscribeMessage({channelArg(QStringLiteral("orders-algo"), QStringLiteral("ANY"))});
}

bool OkxService::isWsLoginEvent(const QVariant &frame)
{
    const QVariant decoded = decodeWsPayload(frame);
    if (decoded.typeId() != QMetaType::QVariantMap)
        return false;
    const QVariantMap map = decoded.toMap();
    const QString event = RowReaders::text(map.value(QStringLiteral("event"))).toLower();
    return event == QLatin1String("login") || event == QLatin1String("error")
           || RowReaders::text(map.value(QStringLiteral("op"))).toLower() == QLatin1String("login");
}

bool OkxService::isWsLoginSuccess(const QVariant &frame)
{
    const QVariant decoded = decodeWsPayload(frame);
    if (!isWsLoginEvent(decoded))
        return false;
    const QVariantMap map = decoded.toMap();
    const QString code = RowReaders::trimmed(map.value(QStringLiteral("code")));
    return RowReaders::text(map.value(QStringLiteral("event"))).toLower() == QLatin1String("login")
           && (code.isEmpty() || code == QLatin1String("0"));
}

QString OkxService::resolveWsEventMessage(const QVariant &frame)
{
    const QVariant decoded = decodeWsPayload(frame);
    if (decoded.typeId() == QMetaType::QVariantMap) {
        const QVariantMap map = decoded.toMap();
        const QVariant msg = RowReaders::isMissing(map.value(QStringLiteral("msg")))
                                 ? map.value(QStringLiteral("message"))
                                 : map.value(QStringLiteral("msg"));
        const QString message = RowReaders::trimmed(msg);
        if (!message.isEmpty())
            return message;
        const QString code = RowReaders::trimmed(map.value(QStringLiteral("code")));
        if (!code.isEmpty())
            return i18n(QStringLiteral("okx_ws_login_failed_with_code"), {{QStringLiteral("code"), code}});
    }
    return i18n(QStringLiteral("okx_ws_login_failed"));
}

QCoro::Task<> OkxService::loginWs(ApiCredentials credentials, QString label, QString socketKey)
{
    WebSocketService &sockets = WebSocketService::to();
    const std::shared_ptr<WsStream> stream = sockets.stream(socketKey);
    if (!stream)
        throw AppError(i18n(QStringLiteral("okx_scene_ws_no_stream"), {{QStringLiteral("scene"), label}}));
    for (int attempt = 1; attempt <= kLoginAttempts; ++attempt) {
        // Listening before the login leaves, so an immediate answer is not missed.
        const auto waiter = std::make_shared<LoginWaiter>();
        const Subscription subscription = stream->listen([waiter](const WsEvent &event) {
            if (event.isFrame() && isWsLoginEvent(eventFrame(event)))
                waiter->finish(decodeWsPayload(eventFrame(event)));
        });
        ClockDrivenTimer timeout;
        timeout.startSingleShot(kLoginAnswerTimeout, [waiter] { waiter->finish(std::nullopt); });
        co_await sockets.send(socketKey, buildLoginMessage(credentials, ServerClock::nowMs(platformName())));
        co_await waiter->done;
        if (waiter->event) {
            if (isWsLoginSuccess(*waiter->event))
                co_return;
            throw AppError(resolveWsEventMessage(*waiter->event));
        }
        debugPrint(QStringLiteral("[OKX][UserWS][login-timeout] label=%1 key=%2 attempt=%3")
                       .arg(label, socketKey)
                       .arg(attempt));
    }
    throw AppError(QStringLiteral("OKX %1 WS login timed out").arg(label));
}

QCoro::Task<> OkxService::initUserWs(ApiCredentials credentials, bool futures, QString socketKey)
{
    co_await loginWs(credentials, QStringLiteral("user"), socketKey);
    const QString message = buildUserSubscribeMessage(futures);
    co_await WebSocketService::to().send(socketKey, message);
    debugPrint(QStringLiteral("[OKX][UserWS][subscribe] isFutures=%1 args=%2")
                   .arg(futures ? QStringLiteral("true") : QStringLiteral("false"), message));
}

QCoro::Task<> OkxService::initUserBusinessWs(ApiCredentials credentials, bool futures, QString socketKey)
{
    co_await loginWs(credentials, QStringLiteral("business"), socketKey);
    const QString message = buildBusinessSubscribeMessage();
    co_await WebSocketService::to().send(socketKey, message);
    debugPrint(QStringLiteral("[OKX][UserWS][business subscribe] isFutures=%1 args=%2")
                   .arg(futures ? QStringLiteral("true") : QStringLiteral("false"), message));
}

QCoro::Task<> OkxService::requestUserBalance(ApiCredentials, bool, QString socketKey)
{
    co_await WebSocketService::to().send(socketKey,
                                         subscribeMessage({channelArg(QStringLiteral("account")),
                                                           channelArg(QStringLiteral("balance_and_position"))}));
}

QCoro::Task<bool> OkxService::loginHandle(QVariantMap account)
{
    const auto field = [&account](const char *key) { return RowReaders::trimmed(account.value(QLatin1String(key))); };
    const ApiCredentials credentials{SecretText(field("apiKey")),
                                     SecretText(field("apiSecret")),
                                     SecretText(field("apiPassphrase")),
                                     nullptr,
                                     {}};
    if (credentials.apiKey.isEmpty() || credentials.apiSecret.isEmpty() || credentials.apiPassphrase.isEmpty())
        co_return false;
    QString socketKey;
    bool ok = false;
    try {
        const bool futures = ConfigService::to().marketMode() == QLatin1String("Futures");
        const QString platform = account.contains(QStringLiteral("platform")) ? field("platform") : platformName();
        const QString provisionalKey = platform.isEmpty() ? platformName()
                                                          : platform + QStringLiteral("::") + platformName();
        const std::optional<QString> listenKey = co_await createUserListenKey(credentials.apiKey, futures);
        const QString url = buildUserWsUrl(futures, listenKey.value_or(QString()));
        if (listenKey && !listenKey->isEmpty() && !url.isEmpty()) {
            socketKey = buildUserWsKey(provisionalKey, futures);
            WsConnectOptions options;
            options.signedTraffic = true;
            co_await WebSocketService::to().connect(socketKey, url, options);
            co_await initUserWs(credentials, futures, socketKey);
            co_await requestUserBalance(credentials, futures, socketKey);
            ok = true;
        }
    } catch (...) {
        debugPrint(
            QStringLiteral("OKX loginHandle error: %1\n").arg(UnhandledErrors::describe(std::current_exception())));
    }
    // The check's socket served only the check.
    if (!socketKey.isEmpty())
        co_await WebSocketService::to().close(socketKey);
    co_return ok;
}

// ---- Key checks and balances -----------------------------------------------

QCoro::Task<QVariantMap> OkxService::verifyApiKey(SecretText apiKey, SecretText apiSecret, SecretText apiPassphrase)
{
    if (apiPassphrase.reveal().trimmed().isEmpty())
        co_return statusResult(1, i18n(QStringLiteral("missing_api_passphrase")));
    try {
        const HttpServiceResponse<QJsonValue> response = co_await signedGet({apiKey, apiSecret, apiPassphrase, nullptr},
                                                                            QStringLiteral("/api/v5/account/balance"));
        const QVariantMap reply = replyObject(response);
        if (response.statusCode == 200 && response.data && response.data->isObject()) {
            if (RowReaders::text(reply.value(QStringLiteral("code"))) == QLatin1String("0"))
                co_return QVariantMap{{QStringLiteral("status"), 0},
                                      {QStringLiteral("message"), QString()},
                                      {QStringLiteral("data"), reply}};
            co_return statusResult(1, resolveApiError(reply));
        }
        co_return statusResult(1, i18n(QStringLiteral("verify_failed")));
    } catch (const HttpServiceError &error) {
        if (error.kind() == HttpServiceError::Kind::badResponse) {
            const QVariant body = GeneralUtils::decodeErrorBody(error.body());
            debugPrint(QStringLiteral("OKX verifyApiKey error response: %1").arg(RowReaders::text(body)));
            if (body.typeId() == QMetaType::QVariantMap)
                co_return statusResult(1, resolveApiError(body.toMap()));
            if (!RowReaders::isMissing(body) && !RowReaders::text(body).isEmpty())
                co_return statusResult(1, RowReaders::text(body));
            co_return statusResult(1, i18n(QStringLiteral("verify_failed")));
        }
        debugPrint(QStringLiteral("OKX verifyApiKey error: %1\n").arg(QString::fromUtf8(error.what())));
    } catch (...) {
        debugPrint(
            QStringLiteral("OKX verifyApiKey error: %1\n").arg(UnhandledErrors::describe(std::current_exception())));
    }
    co_return statusResult(1, i18n(QStringLiteral("verify_failed")));
}

QCoro::Task<QVariantMap> OkxService::verifyApiPermissions(ApiCredentials credentials)
{
    if (credentials.apiPassphrase.reveal().trimmed().isEmpty())
        co_return permissionResult(1, i18n(QStringLiteral("missing_api_passphrase")), false, false);
    try {
        // The key's permissions are read from the account configuration:
        // no order or withdrawal is ever sent to find them out.
        const HttpServiceResponse<QJsonValue> response = co_await signedGet(credentials,
                                                                            QStringLiteral("/api/v5/account/config"));
        const QVariantMap reply = replyObject(response);
        if (!isOkEnvelope(response))
            co_return permissionResult(1,
                                       reply.isEmpty() ? i18n(QStringLiteral("verify_failed")) : resolveApiError(reply),
                                       false, false);
        const QList<QVariantMap> data = OkxRows::objectsOf(reply.value(QStringLiteral("data")));
        if (data.isEmpty())
            co_return permissionResult(1, i18n(QStringLiteral("verify_failed")), false, false);
        QStringList perms;
        for (const QString &perm : RowReaders::text(data.first().value(QStringLiteral("perm"))).split(QLatin1Char(',')))
            perms << perm.trimmed().toLower();
        const bool trade = perms.contains(QStringLiteral("trade"));
        const bool withdraw = perms.contains(QStringLiteral("withdraw"));
        co_return permissionResult(trade ? 0 : 1,
                                   trade ? QString() : i18n(QStringLiteral("spot_trading_permission_not_enabled")),
                                   trade, withdraw);
    } catch (const HttpServiceError &error) {
        const QVariant body = GeneralUtils::decodeErrorBody(error.body());
        debugPrint(QStringLiteral("OKX verifyApiPermissions error: %1\n").arg(QString::fromUtf8(error.what())));
        if (body.typeId() == QMetaType::QVariantMap)
            co_return permissionResult(1, resolveApiError(body.toMap()), false, false);
    } catch (...) {
        debugPrint(QStringLiteral("OKX verifyApiPermissions error: %1\n")
                       .arg(UnhandledErrors::describe(std::current_exception())));
    }
    co_return permissionResult(1, i18n(QStringLiteral("verify_failed")), false, false);
}

QCoro::Task<QList<QVariantMap>> OkxService::fetchUserBalanceList(ApiCredentials credentials, bool)
{
    try {
        const HttpServiceResponse<QJsonValue> response = co_await signedGet(credentials,
                                                                            QStringLiteral("/api/v5/account/balance"));
        if (!isOkEnvelope(response))
            co_return QList<QVariantMap>();
        const QVariantList data = response.data->toObject().value(QStringLiteral("data")).toVariant().toList();
        if (data.isEmpty() || data.first().typeId() != QMetaType::QVariantMap)
            co_return QList<QVariantMap>();
        co_return balancesOfRecord(data.first().toMap());
    } catch (...) {
        debugPrint(
            QStringLiteral("OKX fetch balance error: %1\n").arg(UnhandledErrors::describe(std::current_exception())));
    }
    co_return QList<QVariantMap>();
}

QList<QVariantMap> OkxService::parseUserBalanceList(const QVariant &message) const
{
    return balancesOfFrame(decodeWsPayload(message));
}

QCoro::Task<std::optional<double>> OkxService::fetchSpotMaxAvailSize(ApiCredentials credentials, QString instId,
                                                                     bool buy)
{
    try {
        const HttpServiceResponse<QJsonValue> response =
            co_await signedGet(credentials, QStringLiteral("/api/v5/account/max-avail-size"),
                               {{QStringLiteral("instId"), instId},
                                {QStringLiteral("tdMode"), QStringLiteral("cash")}});
        if (!isOkEnvelope(response))
            co_return std::nullopt;
        const QVariantList data = response.data->toObject().value(QStringLiteral("data")).toVariant().toList();
        if (data.isEmpty() || data.first().typeId() != QMetaType::QVariantMap)
            co_return std::nullopt;
        const QString value = RowReaders::trimmed(
            data.first().toMap().value(buy ? QStringLiteral("availBuy") : QStringLiteral("availSell")));
        if (value.isEmpty())
            co_return std::nullopt;
        bool ok = false;
        const double parsed = value.toDouble(&ok);
        co_return ok ? std::optional<double>(parsed) : std::nullopt;
    } catch (...) {
    }
    co_return std::nullopt;
}
