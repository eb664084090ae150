#include "exchanges/bybit/bybit_service.h"

#include "framework/clock.h"
#include "exchanges/bybit/orders/bybit_rows.h"
#include "core/net/http_service.h"
#include "core/net/trade_platform.h"

#include <QJsonDocument>
#include <QUrl>

#include <openssl/evp.h>
#include <openssl/hmac.h>

namespace {

QString hmacSha256Hex(const QString &secret, const QString &payload)
{
    const QByteArray key = secret.toUtf8();
    const QByteArray message = payload.toUtf8();
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    HMAC(EVP_sha256(), key.constData(), static_cast<int>(key.size()),
         reinterpret_cast<const unsigned char *>(message.constData()), static_cast<size_t>(message.size()), digest,
         &length);
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(digest), static_cast<int>(length)).toHex());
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
    const QString url = restOrigin() + path;
    const QString queryText = buildSortedQueryString(query);
    const QString timestamp = QString::number(Clock::current().nowMs());
    HttpRequestOptions options;
    options.headers = signedHeaders(apiKey, timestamp, signRequest(apiKey, queryText, apiSecret, timestamp));
    options.encodedQuery = queryText;
    options.signedTraffic = true;
    options.probe = std::move(probe);
    auto request = HttpService::to().get<QJsonObject>(url, options);
    co_return co_await std::move(request);
}

QCoro::Task<HttpServiceResponse<QJsonObject>> ByBitService::signedPost(SecretText apiKey, SecretText apiSecret,
                                                                       QVariantMap body, QString path,
                                                                       std::shared_ptr<HttpStatusProbe> probe)
{
    // Encoded once: the bytes sent are the bytes signed.
    auto posting = signedPostJson(std::move(apiKey), std::move(apiSecret),
                                  QJsonDocument::fromVariant(body).toJson(QJsonDocument::Compact), std::move(path),
                                  std::move(probe));
    co_return co_await std::move(posting);
}

QCoro::Task<HttpServiceResponse<QJsonObject>> ByBitService::signedPostJson(SecretText apiKey, SecretText apiSecret,
                                                                           QByteArray json, QString path,
                                                                           std::shared_ptr<HttpStatusProbe> probe)
{
    const QString url = restOrigin() + path;
    const QString timestamp = QString::number(Clock::current().nowMs());
    HttpRequestOptions options;
    options.headers =
        signedHeaders(apiKey, timestamp, signRequest(apiKey, QString::fromUtf8(json), apiSecret, timestamp));
    options.data = json;
    options.signedTraffic = true;
    options.probe = std::move(probe);
    auto request = HttpService::to().post<QJsonObject>(url, options);
    co_return co_await std::move(request);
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
    QByteArray bytes;
    if (frame.typeId() == QMetaType::QString)
        bytes = frame.toString().toUtf8();
    else if (frame.typeId() == QMetaType::QByteArray)
        bytes = frame.toByteArray();
    else
        return frame;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError)
        return frame;
    return document.toVariant();
}
