#include "common/services/htx_service.h"

#include "common/framework/async.h"
#include "common/framework/clock.h"
#include "common/services/http_service.h"
#include "common/services/web_socket_service.h"
#include "common/utils/gzip_codec.h"
#include "common/utils/row_readers.h"
#include "common/values/trade_platform.h"

#include <QDateTime>
#include <QTimeZone>
#include <QJsonDocument>
#include <QStringDecoder>
#include <QUrl>

#include <openssl/evp.h>
#include <openssl/hmac.h>

HtxService::HtxService() = default;

HtxService::~HtxService() = default;

void HtxService::onClose()
{
    // Market sockets belong to the market-data fan-out, user sockets to the
    // account streams; only this service's own listeners end here.
    m_chartSymbolFollowers.clear();
    m_userWsPingGuards.clear();
    m_tpSlPollTimers.clear();
    m_tpSlPollRunning.clear();
    m_relationTpSlCache.clear();
    m_lastFilledByOrder.clear();
    m_spotAccountIdCache.clear();
}

QString HtxService::formatTimestampUtc()
{
    return QDateTime::fromMSecsSinceEpoch(Clock::current().nowMs(), QTimeZone::utc())
        .toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
}

QString HtxService::encodeQueryComponent(const QString &text)
{
    static const char hex[] = "0123456789ABCDEF";
    QString encoded;
    const QByteArray bytes = text.toUtf8();
    encoded.reserve(bytes.size() * 3);
    for (const char c : bytes) {
        const auto u = static_cast<unsigned char>(c);
        if ((u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '-' || u == '.'
            || u == '_' || u == '~') {
            encoded.append(QLatin1Char(c));
        } else if (u == ' ') {
            encoded.append(QLatin1Char('+'));
        } else {
            encoded.append(QLatin1Char('%'));
            encoded.append(QLatin1Char(hex[u >> 4]));
            encoded.append(QLatin1Char(hex[u & 0x0F]));
        }
    }
    return encoded;
}

QString HtxService::encodedSortedQuery(const QMap<QString, QString> &params)
{
    // QMap orders by QString::operator<, which compares UTF-16 code units.
    QStringList pairs;
    for (auto it = params.cbegin(); it != params.cend(); ++it)
        pairs << encodeQueryComponent(it.key()) + QLatin1Char('=') + encodeQueryComponent(it.value());
    return pairs.join(QLatin1Char('&'));
}

QString HtxService::buildSignature(const QString &host, const QString &method, const QMap<QString, QString> &params,
                                   const QString &path, const SecretText &secret)
{
    const QString payload = method + QLatin1Char('\n') + host + QLatin1Char('\n') + path + QLatin1Char('\n')
        + encodedSortedQuery(params);
    // OpenSSL's HMAC: several times quicker than Qt's own SHA-256 on every signed order.
    const QByteArray key = secret.reveal().toUtf8();
    const QByteArray message = payload.toUtf8();
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    HMAC(EVP_sha256(), key.constData(), static_cast<int>(key.size()),
         reinterpret_cast<const unsigned char *>(message.constData()), static_cast<size_t>(message.size()), digest, &length);
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(digest), static_cast<int>(length)).toBase64());
}

QMap<QString, QString> HtxService::signatureParams(const SecretText &apiKey)
{
    return {{QStringLiteral("AccessKeyId"), apiKey.reveal()},
            {QStringLiteral("SignatureMethod"), QStringLiteral("HmacSHA256")},
            {QStringLiteral("SignatureVersion"), QStringLiteral("2")},
            {QStringLiteral("Timestamp"), formatTimestampUtc()}};
}

QString HtxService::hostOf(const QString &address)
{
    return QUrl(address.trimmed()).host().toLower();
}

QCoro::Task<HttpServiceResponse<QJsonValue>> HtxService::signedGet(SecretText apiKey, SecretText apiSecret,
                                                                   QMap<QString, QString> params, QString path,
                                                                   std::shared_ptr<HttpStatusProbe> probe)
{
    const QString base = TradePlatform::getPlatformValue(QStringLiteral("spot_http"), platformName());
    co_return co_await sendSigned("GET", apiKey, apiSecret, base, path, params, {}, probe);
}

QCoro::Task<HttpServiceResponse<QJsonValue>> HtxService::signedPost(SecretText apiKey, SecretText apiSecret,
                                                                    QString baseUrl, QVariantMap body, QString path,
                                                                    std::shared_ptr<HttpStatusProbe> probe)
{
    co_return co_await sendSigned("POST", apiKey, apiSecret, baseUrl, path, {}, body, probe);
}

QCoro::Task<HttpServiceResponse<QJsonValue>> HtxService::sendSigned(QByteArray method, SecretText apiKey,
                                                                    SecretText apiSecret, QString baseUrl,
                                                                    QString path, QMap<QString, QString> params,
                                                                    QVariantMap body,
                                                                    std::shared_ptr<HttpStatusProbe> probe)
{
    // A request's own parameter of the same name replaces a signature one.
    QMap<QString, QString> signedParams = signatureParams(apiKey);
    signedParams.insert(params);
    const QString signature =
        buildSignature(hostOf(baseUrl), QString::fromLatin1(method), signedParams, path, apiSecret);

    // The query is encoded once: the text signed is the text sent.
    HttpRequestOptions options;
    options.encodedQuery = encodedSortedQuery(signedParams) + QStringLiteral("&Signature=")
        + encodeQueryComponent(signature);
    options.signedTraffic = true;
    options.probe = std::move(probe);
    HttpService &http = HttpService::to();
    const QString url = baseUrl + path;
    if (method == "POST") {
        options.data = body;
        co_return co_await http.post(url, options);
    }
    co_return co_await http.get(url, options);
}

bool HtxService::isHtxOkResponse(const QVariantMap &reply)
{
    if (RowReaders::text(reply.value(QStringLiteral("status"))) == QLatin1String("ok")
        && reply.value(QStringLiteral("status")).typeId() == QMetaType::QString)
        return true;
    const QVariant code = reply.value(QStringLiteral("code"));
    // Only a number counts: the text "200" does not.
    const bool numeric = code.typeId() == QMetaType::Int || code.typeId() == QMetaType::LongLong
        || code.typeId() == QMetaType::Double;
    return numeric && code.toDouble() == 200.0;
}

QString HtxService::resolveApiError(const QVariantMap &reply)
{
    const QVariant code = RowReaders::firstPresent(
        reply, {QStringLiteral("code"), QStringLiteral("err_code"), QStringLiteral("err-code")});
    const QVariant message = RowReaders::firstPresent(reply, {QStringLiteral("err-msg"), QStringLiteral("err_msg"),
                                                              QStringLiteral("message"), QStringLiteral("errMessage")});
    if (!code.isValid() && !message.isValid())
        return QStringLiteral("HTX 接口请求失败");
    return (QStringLiteral("HTX 错误: ") + RowReaders::text(code) + QLatin1Char(' ') + RowReaders::text(message))
        .trimmed();
}

QStringList HtxService::extractPermissions(const QVariantMap &reply)
{
    QStringList permissions;
    const QVariant data = reply.value(QStringLiteral("data"));
    if (data.typeId() != QMetaType::QVariantList)
        return permissions;
    for (const QVariant &entry : data.toList()) {
        const QVariant list = entry.toMap().value(QStringLiteral("permissions"));
        if (entry.typeId() != QMetaType::QVariantMap || list.typeId() != QMetaType::QVariantList)
            continue;
        for (const QVariant &permission : list.toList())
            if (const QString text = RowReaders::text(permission); !text.isEmpty())
                permissions << text;
    }
    return permissions;
}

namespace {

std::optional<QVariant> parseJson(const QByteArray &bytes)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError)
        return std::nullopt;
    return document.toVariant();
}

} // namespace

QVariant HtxService::decodeWsPayload(const QVariant &frame)
{
    if (frame.typeId() == QMetaType::QString)
        return parseJson(frame.toString().toUtf8()).value_or(frame);
    if (frame.typeId() != QMetaType::QByteArray)
        return frame;
    const QByteArray bytes = frame.toByteArray();
    if (const std::optional<QByteArray> inflated = GzipCodec::decompress(bytes))
        if (std::optional<QVariant> parsed = parseJson(*inflated))
            return *parsed;
    QStringDecoder strict(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = strict.decode(bytes);
    if (!strict.hasError())
        if (std::optional<QVariant> parsed = parseJson(text.toUtf8()))
            return *parsed;
    return frame;
}

QVariant HtxService::decodeWsEvent(const WsEvent &event)
{
    if (event.kind == WsEvent::Kind::text)
        return decodeWsPayload(event.text);
    if (event.kind == WsEvent::Kind::binary)
        return decodeWsPayload(event.data);
    return {};
}

std::optional<QVariantMap> HtxService::pingAnswer(const QVariant &decoded)
{
    if (decoded.typeId() != QMetaType::QVariantMap)
        return std::nullopt;
    const QVariantMap frame = decoded.toMap();
    if (const QVariant ping = frame.value(QStringLiteral("ping")); !RowReaders::isMissing(ping))
        return QVariantMap{{QStringLiteral("pong"), ping}};
    if (RowReaders::text(frame.value(QStringLiteral("op"))) == QLatin1String("ping")) {
        const QVariant ts = frame.value(QStringLiteral("ts"));
        return QVariantMap{{QStringLiteral("op"), QStringLiteral("pong")},
                           {QStringLiteral("ts"), RowReaders::isMissing(ts) ? QVariant(Clock::current().nowMs()) : ts}};
    }
    if (RowReaders::text(frame.value(QStringLiteral("action"))) == QLatin1String("ping"))
        return QVariantMap{{QStringLiteral("action"), QStringLiteral("pong")},
                           {QStringLiteral("data"), frame.value(QStringLiteral("data"))}};
    return std::nullopt;
}

QCoro::Task<> HtxService::closeSpotWs()
{
    co_await WebSocketService::to().close(QLatin1String(kMarketWsKey));
}

QCoro::Task<> HtxService::closeFuturesWs()
{
    co_await WebSocketService::to().close(QLatin1String(kFuturesWsKey));
}

QCoro::Task<> HtxService::closeKlineWs()
{
    co_await WebSocketService::to().close(QLatin1String(kKlineWsKey));
}

QCoro::Task<> HtxService::closeFuturesKlineWs()
{
    co_await WebSocketService::to().close(QLatin1String(kFuturesKlineWsKey));
}

void HtxService::clearSpotOrderSubscriptions(const QString &userWsKey)
{
    if (const QString key = userWsKey.trimmed(); !key.isEmpty())
        m_spotOrderChannels.remove(key);
}

void HtxService::clearSpotTradeClearingSubscriptions(const QString &userWsKey)
{
    if (const QString key = userWsKey.trimmed(); !key.isEmpty())
        m_spotTradeClearingChannels.remove(key);
}
