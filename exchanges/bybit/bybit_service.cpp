#include "exchanges/bybit/bybit_service.h"

#include "core/exchange_kit/compact_json.h"
#include "core/exchange_kit/keyed_hmac.h"
#include "core/exchange_kit/request_pause.h"
#include "core/exchange_kit/server_clock.h"
#include "core/format/general_utils.h"
#include "core/net/http_service.h"
#include "core/net/trade_platform.h"
#include "core/orders/service/order_ws_adapter_base.h"
#include "exchanges/bybit/orders/bybit_rows.h"
#include "framework/clock.h"
#include "framework/debug_printer.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>

namespace {

QString hmacSha256Hex(const QString &secret, const QString &payload)
{
    return KeyedHmac::sha256Hex(secret.toUtf8(), payload.toUtf8());
}

// The headers of a signed call, in the order Bybit documents them.
QVariantMap signedHeaders(const SecretText &apiKey, const QString &timestamp, const QString &signature)
{
    return {{QStringLiteral("X-BAPI-API-KEY"), apiKey.reveal()},
            {QStringLiteral("X-BAPI-TIMESTAMP"), timestamp},
            {QStringLiteral("X-BAPI-RECV-WINDOW"), QLatin1String(ByBitService::kRecvWindow)},
            {QStringLiteral("X-BAPI-SIGN"), signature},
            {QStringLiteral("X-BAPI-SIGN-TYPE"), QStringLiteral("2")},
            {QStringLiteral("Content-Type"), QStringLiteral("application/json")}};
}

// 403 "access too frequent": the address is banned for at least 10 minutes.
constexpr qint64 kAddressBanMs = 10 * 60'000;
// retCode 10006 without a readable reset time: Bybit counts per second.
constexpr qint64 kLimitWindowMs = 1'000;

int retCodeOf(const QVariant &reply)
{
    const QVariant code = reply.toMap().value(QStringLiteral("retCode"));
    bool ok = false;
    const int value = code.toString().trimmed().toInt(&ok);
    return ok ? value : 0;
}

HttpServiceError limitRefusal(const QString &text)
{
    const QJsonObject body{{QStringLiteral("retCode"), 10006}, {QStringLiteral("retMsg"), text}};
    return RequestPause::refusalError(text, QJsonDocument(body).toJson(QJsonDocument::Compact));
}

std::optional<qint64> serverTimeOf(const QVariant &reply)
{
    const QVariantMap map = reply.toMap();
    bool ok = false;
    const qint64 time = map.value(QStringLiteral("time")).toLongLong(&ok);
    if (ok && time > 0)
        return time;
    const qint64 seconds =
        map.value(QStringLiteral("result")).toMap().value(QStringLiteral("timeSecond")).toLongLong(&ok);
    return ok ? std::optional<qint64>(seconds * 1000) : std::nullopt;
}

} // namespace

ByBitService::ByBitService() = default;

ByBitService::~ByBitService() = default;

QString ByBitService::buildSortedQueryString(const QMap<QString, QString> &params)
{
    // QMap iterates its keys in code-unit order. Plain symbols and
    // categories encode to themselves, so Bybit's documented examples hold.
    QStringList pairs;
    pairs.reserve(params.size());
    for (auto it = params.cbegin(); it != params.cend(); ++it)
        pairs.append(QString::fromLatin1(QUrl::toPercentEncoding(it.key())) + QLatin1Char('=')
                     + QString::fromLatin1(QUrl::toPercentEncoding(it.value())));
    return pairs.join(QLatin1Char('&'));
}

QString ByBitService::signRequest(const SecretText &apiKey, const QString &payload, const SecretText &apiSecret,
                                  const QString &timestamp)
{
    return hmacSha256Hex(apiSecret.reveal(), timestamp + apiKey.reveal() + QLatin1String(kRecvWindow) + payload);
}

QString ByBitService::signWsAuth(const QString &expires, const SecretText &apiSecret)
{
    return hmacSha256Hex(apiSecret.reveal(), QStringLiteral("GET/realtime") + expires);
}

qint64 ByBitService::serverNowMs()
{
    return ServerClock::nowMs(platformName());
}

QString ByBitService::restOrigin()
{
    // A missing address is a configuration error and reaches the caller.
    const QUrl base(TradePlatform::getPlatformValue(QStringLiteral("spot_http"), platformName()));
    QString origin = base.scheme() + QStringLiteral("://") + base.host();
    if (base.port() >= 0)
        origin += QLatin1Char(':') + QString::number(base.port());
    return origin;
}

QCoro::Task<HttpServiceResponse<QJsonObject>> ByBitService::signedGet(SecretText apiKey, SecretText apiSecret,
                                                                      QString path, QMap<QString, QString> query,
                                                                      std::shared_ptr<HttpStatusProbe> probe)
{
    const QString queryText = buildSortedQueryString(query);
    co_return co_await sendSigned(std::move(apiKey), std::move(apiSecret), QByteArrayLiteral("GET"), std::move(path),
                                  queryText.toUtf8(), std::move(probe));
}

QCoro::Task<HttpServiceResponse<QJsonObject>> ByBitService::signedPost(SecretText apiKey, SecretText apiSecret,
                                                                       QVariantMap body, QString path,
                                                                       std::shared_ptr<HttpStatusProbe> probe)
{
    // Encoded once: the bytes sent are the bytes signed.
    auto posting = signedPostJson(std::move(apiKey), std::move(apiSecret), CompactJson::object(body), std::move(path),
                                  std::move(probe));
    co_return co_await std::move(posting);
}

QCoro::Task<HttpServiceResponse<QJsonObject>> ByBitService::signedPostJson(SecretText apiKey, SecretText apiSecret,
                                                                           QByteArray json, QString path,
                                                                           std::shared_ptr<HttpStatusProbe> probe)
{
    co_return co_await sendSigned(std::move(apiKey), std::move(apiSecret), QByteArrayLiteral("POST"), std::move(path),
                                  std::move(json), std::move(probe));
}

QCoro::Task<HttpServiceResponse<QJsonObject>> ByBitService::sendSigned(SecretText apiKey, SecretText apiSecret,
                                                                       QByteArray method, QString path,
                                                                       QByteArray payload,
                                                                       std::shared_ptr<HttpStatusProbe> probe)
{
    const QString origin = restOrigin();
    const QString url = origin + path;
    const bool read = method == "GET";
    for (int attempt = 0;; ++attempt) {
        // Nothing leaves while Bybit asks for a pause.
        if (const std::optional<QString> paused = RequestPause::refusal(platformName()))
            throw limitRefusal(*paused);
        const QString timestamp = QString::number(serverNowMs());
        HttpRequestOptions options;
        options.headers = signedHeaders(apiKey, timestamp,
                                        signRequest(apiKey, QString::fromUtf8(payload), apiSecret, timestamp));
        options.signedTraffic = true;
        options.probe = probe;
        if (read)
            options.encodedQuery = QString::fromUtf8(payload);
        else
            options.data = payload; // encoded once: the bytes sent are the bytes signed
        std::exception_ptr failure;
        std::optional<HttpServiceResponse<QJsonObject>> answered;
        try {
            if (read)
                answered = co_await HttpService::to().get<QJsonObject>(url, options);
            else
                answered = co_await HttpService::to().post<QJsonObject>(url, options);
        } catch (...) {
            failure = std::current_exception();
        }
        QVariant reply;
        QMap<QString, QString> headers;
        int status = 0;
        if (answered) {
            reply = answered->data ? QVariant(answered->data->toVariantMap()) : QVariant();
            headers = answered->headers;
            status = answered->statusCode;
        } else {
            try {
                std::rethrow_exception(failure);
            } catch (const HttpServiceError &error) {
                if (error.kind() == HttpServiceError::Kind::badResponse) {
                    reply = GeneralUtils::decodeErrorBody(error.body());
                    headers = error.headers();
                    status = error.statusCode();
                }
            } catch (...) {
            }
        }
        // 10006 "Too many visits!": the window reopens at X-Bapi-Limit-Reset-Timestamp.
        if (retCodeOf(reply) == 10006) {
            const qint64 wait = RequestPause::resetHeaderMs(headers, QStringLiteral("X-Bapi-Limit-Reset-Timestamp"))
                                    .value_or(kLimitWindowMs);
            throw limitRefusal(RequestPause::pauseFor(platformName(), wait));
        }
        if (status == 403 && reply.toString().contains(QLatin1String("too frequent"), Qt::CaseInsensitive))
            throw limitRefusal(RequestPause::pauseFor(platformName(), kAddressBanMs, true));
        if (const std::optional<QString> paused = RequestPause::record(platformName(), status, headers, kLimitWindowMs))
            throw limitRefusal(*paused);
        // 10002: the timestamp is outside the receive window. The clock is
        // measured again; a read is sent once more, anything else is refused as it stands.
        if (attempt == 0 && retCodeOf(reply) == 10002) {
            debugPrint(QStringLiteral("[Bybit] %1 %2 refused for its timestamp: measuring the clock again%3")
                           .arg(QString::fromLatin1(method), path, read ? QString() : QStringLiteral(", not resent")));
            co_await ServerClock::resync(platformName(), origin + QStringLiteral("/v5/market/time"), serverTimeOf);
            if (read)
                continue;
        }
        if (answered)
            co_return std::move(*answered);
        std::rethrow_exception(failure);
    }
}

std::optional<int> ByBitService::triggerDirectionAskedBy(const QVariant &reply)
{
    const std::optional<QVariantMap> map = BybitRows::asMap(reply);
    if (!map)
        return std::nullopt;
    switch (retCodeOf(*map)) {
    case 110092:
        return 1;
    case 110093:
        return 2;
    default:
        return std::nullopt;
    }
}

bool ByBitService::isBybitOkResponse(const QVariant &reply)
{
    const std::optional<QVariantMap> map = BybitRows::asMap(reply);
    if (!map)
        return false;
    const QVariant code = map->value(QStringLiteral("retCode"));
    if (BybitRows::isNumber(code))
        return code.toDouble() == 0.0;
    return code.typeId() == QMetaType::QString && code.toString() == QLatin1String("0");
}

QString ByBitService::resolveApiError(const QVariant &reply)
{
    const QVariantMap map = BybitRows::asMap(reply).value_or(QVariantMap());
    for (const char *key : {"retMsg", "msg"}) {
        const QVariant message = map.value(QLatin1String(key));
        if (!BybitRows::isMissing(message))
            return message.toString();
    }
    return QStringLiteral("Bybit API error");
}

QVariant ByBitService::decodeWsPayload(const QVariant &frame)
{
    return OrderWsAdapterBase::decodeWsPayload(frame);
}
