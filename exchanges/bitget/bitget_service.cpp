#include "exchanges/bitget/bitget_service.h"

#include "core/exchange_kit/row_readers.h"
#include "core/net/http_service.h"
#include "core/net/trade_platform.h"
#include "core/net/web_socket_service.h"
#include "core/orders/service/order_ws_adapter_base.h"
#include "exchanges/bitget/signing/bitget_time_sync.h"
#include "framework/async.h"

#include <QUrl>

#include <openssl/evp.h>
#include <openssl/hmac.h>

namespace {

QString originOf(const QString &address)
{
    const QUrl url(address);
    return url.toString(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::RemoveUserInfo
                        | QUrl::StripTrailingSlash);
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
    const QByteArray prehash = (timestamp + method.toUpper() + requestPath + body).toUtf8();
    const QByteArray key = secret.reveal().toUtf8();
    // OpenSSL's one-shot HMAC: this runs for every order post.
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    HMAC(EVP_sha256(), key.constData(), static_cast<int>(key.size()),
         reinterpret_cast<const unsigned char *>(prehash.constData()), static_cast<size_t>(prehash.size()), digest,
         &length);
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(digest), static_cast<int>(length)).toBase64());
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
            {QStringLiteral("ACCESS-SIGN"), signRequest(QString::fromUtf8(body), QString::fromLatin1(method),
                                                        requestPath, credentials.apiSecret, timestamp)},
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
    // A refused POST (an order, a cancel) is never sent again on its own.
    const HttpServiceResponse<QJsonValue> response = co_await BitgetTimeSync::runSignedRequest(label, base, call,
                                                                                               method != "POST");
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
        return QStringLiteral("Bitget 接口请求失败");
    const QString message = RowReaders::text(hasMsg ? map.value(QStringLiteral("msg"))
                                                    : map.value(QStringLiteral("message")));
    return (QStringLiteral("Bitget 错误: ") + RowReaders::text(map.value(QStringLiteral("code"))) + QLatin1Char(' ')
            + message)
        .trimmed();
}

QVariant BitGetService::decodeWsPayload(const QVariant &frame)
{
    return OrderWsAdapterBase::decodeWsPayload(frame);
}
