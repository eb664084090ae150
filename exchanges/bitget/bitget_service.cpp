#include "exchanges/bitget/bitget_service.h"

#include "core/exchange_kit/exchange_error_text.h"
#include "core/exchange_kit/keyed_hmac.h"
#include "core/exchange_kit/request_pause.h"
#include "core/exchange_kit/row_readers.h"
#include "core/format/general_utils.h"
#include "core/i18n/translation.h"
#include "core/net/http_service.h"
#include "core/net/trade_platform.h"
#include "core/net/web_socket_service.h"
#include "core/orders/service/order_ws_adapter_base.h"
#include "exchanges/bitget/signing/bitget_time_sync.h"
#include "framework/async.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>

namespace {

QString originOf(const QString &address)
{
    const QUrl url(address);
    return url.toString(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::RemoveUserInfo
                        | QUrl::StripTrailingSlash);
}

// Bitget counts its limits per second and sends no Retry-After.
constexpr qint64 kLimitWindowMs = 1'000;

// "429" in the reply: too many requests (also sent with HTTP 200 by some endpoints).
bool isRateLimitReply(const QVariant &reply)
{
    return RowReaders::trimmed(reply.toMap().value(QStringLiteral("code"))) == QLatin1String("429");
}

HttpServiceError limitRefusal(const QString &text)
{
    const QJsonObject body{{QStringLiteral("code"), QStringLiteral("429")}, {QStringLiteral("msg"), text}};
    return RequestPause::refusalError(text, QJsonDocument(body).toJson(QJsonDocument::Compact));
}

} // namespace

BitGetService::BitGetService() = default;

BitGetService::~BitGetService() = default;

void BitGetService::onClose()
{
    // The ticker shards end with the service; candle and user sockets are
    // closed by their owners.
    if (ServiceLocator::instance().find<WebSocketService>()) {
        runDetached(closeSpotWs());
        runDetached(closeFuturesWs());
    }
}

QString BitGetService::buildSortedQueryString(const QMap<QString, QString> &query)
{
    QStringList pairs;
    for (auto it = query.cbegin(); it != query.cend(); ++it) // QMap: keys ascending by code unit
        pairs << QString::fromLatin1(QUrl::toPercentEncoding(it.key())) + QLatin1Char('=')
                     + QString::fromLatin1(QUrl::toPercentEncoding(it.value()));
    return pairs.join(QLatin1Char('&'));
}

QString BitGetService::buildRequestPath(const QString &path, const QMap<QString, QString> &query)
{
    const QString normalized = path.startsWith(QLatin1Char('/')) ? path : QLatin1Char('/') + path;
    return query.isEmpty() ? normalized : normalized + QLatin1Char('?') + buildSortedQueryString(query);
}

QString BitGetService::signRequest(const QString &body, const QString &method, const QString &requestPath,
                                   const SecretText &secret, const QString &timestamp)
{
    return signRequest(body.toUtf8(), method, requestPath, secret, timestamp);
}

QString BitGetService::signRequest(const QByteArray &body, const QString &method, const QString &requestPath,
                                   const SecretText &secret, const QString &timestamp)
{
    return KeyedHmac::sha256Base64(secret.reveal().toUtf8(),
                                   {timestamp.toUtf8(), method.toUpper().toUtf8(), requestPath.toUtf8(), body});
}

QCoro::Task<BitGetService::Reply> BitGetService::signedGet(ApiCredentials credentials, QString path,
                                                           QMap<QString, QString> query)
{
    co_return co_await sendSigned(std::move(credentials), QByteArrayLiteral("GET"), std::move(path), std::move(query),
                                  {});
}

QCoro::Task<BitGetService::Reply> BitGetService::signedPost(ApiCredentials credentials, QByteArray jsonBody,
                                                            QString path)
{
    co_return co_await sendSigned(std::move(credentials), QByteArrayLiteral("POST"), std::move(path), {},
                                  std::move(jsonBody));
}

QCoro::Task<BitGetService::Reply> BitGetService::sendSigned(ApiCredentials credentials, QByteArray method, QString path,
                                                            QMap<QString, QString> query, QByteArray body)
{
    // A missing base address is a configuration error and reaches the caller.
    const QString base = TradePlatform::getPlatformValue(restBaseKey(), platformName());
    const QString requestPath = buildRequestPath(path, query);
    const QString normalizedPath = requestPath.section(QLatin1Char('?'), 0, 0);
    const QString url = originOf(base) + normalizedPath;
    const QString label = QString::fromLatin1(method) + QLatin1Char(' ') + path;

    auto call = [credentials, method, requestPath, url, query,
                 body](QString timestamp) -> QCoro::Task<HttpServiceResponse<QJsonValue>> {
        HttpRequestOptions options;
        options.headers = {
            {QStringLiteral("ACCESS-KEY"), credentials.apiKey.reveal()},
            {QStringLiteral("ACCESS-SIGN"),
             signRequest(body, QString::fromLatin1(method), requestPath, credentials.apiSecret, timestamp)},
            {QStringLiteral("ACCESS-TIMESTAMP"), timestamp},
            {QStringLiteral("ACCESS-PASSPHRASE"), credentials.apiPassphrase.reveal()},
            {QStringLiteral("Content-Type"), QStringLiteral("application/json")},
            {QStringLiteral("locale"), QStringLiteral("en-US")},
        };
        options.encodedQuery = buildSortedQueryString(query);
        options.signedTraffic = true;
        options.probe = credentials.statusProbe;
        if (method == "POST") {
            options.data = body;
            co_return co_await HttpService::to().post(url, options);
        }
        co_return co_await HttpService::to().get(url, options);
    };
    // Nothing leaves while Bitget asks for a pause.
    if (const std::optional<QString> paused = RequestPause::refusal(platformName()))
        throw limitRefusal(*paused);
    // A refused POST (an order, a cancel) is never sent again on its own.
    std::optional<HttpServiceResponse<QJsonValue>> answered;
    std::exception_ptr failure;
    try {
        answered = co_await BitgetTimeSync::runSignedRequest(label, base, call, method != "POST");
    } catch (...) {
        failure = std::current_exception();
    }
    if (!answered) {
        if (const std::optional<QString> paused = RequestPause::recordError(platformName(), failure, kLimitWindowMs))
            throw limitRefusal(*paused);
        try {
            std::rethrow_exception(failure);
        } catch (const HttpServiceError &error) {
            if (error.kind() == HttpServiceError::Kind::badResponse
                && isRateLimitReply(GeneralUtils::decodeErrorBody(error.body())))
                throw limitRefusal(RequestPause::pauseFor(platformName(), kLimitWindowMs));
            throw;
        }
    }
    const HttpServiceResponse<QJsonValue> &response = *answered;
    if (response.data && isRateLimitReply(response.data->toVariant()))
        throw limitRefusal(RequestPause::pauseFor(platformName(), kLimitWindowMs));
    Reply reply;
    reply.statusCode = response.statusCode;
    reply.body = response.body;
    if (response.data && (response.data->isObject() || response.data->isArray()))
        reply.data = response.data->toVariant();
    co_return reply;
}

bool BitGetService::isOkResponse(const QVariant &reply)
{
    if (reply.typeId() != QMetaType::QVariantMap)
        return false;
    const QVariantMap map = reply.toMap();
    if (RowReaders::text(map.value(QStringLiteral("code"))) == QLatin1String("00000"))
        return true;
    const QVariant message = map.contains(QStringLiteral("msg")) ? map.value(QStringLiteral("msg"))
                                                                 : map.value(QStringLiteral("message"));
    return RowReaders::text(message).toLower() == QLatin1String("success");
}

QString BitGetService::resolveApiError(const QVariant &reply)
{
    const QVariantMap map = reply.toMap();
    const bool hasMsg = map.contains(QStringLiteral("msg"));
    if (!map.contains(QStringLiteral("code")) && !hasMsg && !map.contains(QStringLiteral("message")))
        return i18n(QStringLiteral("platform_api_request_failed"),
                    {{QStringLiteral("platform"), QStringLiteral("Bitget")}});
    const QString message = RowReaders::text(hasMsg ? map.value(QStringLiteral("msg"))
                                                    : map.value(QStringLiteral("message")));
    return exchangeErrorText(QStringLiteral("Bitget"), RowReaders::text(map.value(QStringLiteral("code"))), message);
}

QVariant BitGetService::decodeWsPayload(const QVariant &frame)
{
    return OrderWsAdapterBase::decodeWsPayload(frame);
}
