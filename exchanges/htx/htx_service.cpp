#include "exchanges/htx/htx_service.h"

#include "core/exchange_kit/compact_json.h"
#include "core/exchange_kit/exchange_error_text.h"
#include "core/exchange_kit/keyed_hmac.h"
#include "core/exchange_kit/request_pause.h"
#include "core/exchange_kit/row_readers.h"
#include "core/exchange_kit/server_clock.h"
#include "core/exchange_kit/utc_text.h"
#include "core/format/general_utils.h"
#include "core/i18n/translation.h"
#include "core/net/gzip_codec.h"
#include "core/net/http_service.h"
#include "core/net/trade_platform.h"
#include "core/net/web_socket_service.h"
#include "framework/async.h"
#include "framework/clock.h"
#include "framework/debug_printer.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QStringDecoder>
#include <QUrl>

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

namespace {

bool isAscii(QStringView text)
{
    for (const QChar c : text)
        if (c.unicode() >= 0x80)
            return false;
    return true;
}

// HTX's query-component encoding of bytes, appended to out (written in place:
// every signed request encodes its whole query).
template <typename Byte>
void appendEncodedBytes(QByteArray &out, const Byte *bytes, qsizetype count)
{
    static const char hex[] = "0123456789ABCDEF";
    const qsizetype start = out.size();
    out.resize(start + 3 * count);
    char *cursor = out.data() + start;
    for (qsizetype i = 0; i < count; ++i) {
        const auto u = static_cast<unsigned char>(bytes[i]);
        if ((u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '-' || u == '.'
            || u == '_' || u == '~') {
            *cursor++ = static_cast<char>(u);
        } else if (u == ' ') {
            *cursor++ = '+';
        } else {
            *cursor++ = '%';
            *cursor++ = hex[u >> 4];
            *cursor++ = hex[u & 0x0F];
        }
    }
    out.truncate(cursor - out.constData());
}

// The encoding of text's UTF-8 bytes.
void appendEncoded(QByteArray &out, QStringView text)
{
    if (isAscii(text)) {
        appendEncodedBytes(out, text.utf16(), text.size());
        return;
    }
    const QByteArray utf8 = text.toUtf8();
    appendEncodedBytes(out, utf8.constData(), utf8.size());
}

QByteArray encodedSortedQueryBytes(const QMap<QString, QString> &params)
{
    // QMap orders by QString::operator<, which compares UTF-16 code units.
    QByteArray query;
    query.reserve(256);
    for (auto it = params.cbegin(); it != params.cend(); ++it) {
        if (!query.isEmpty())
            query.append('&');
        appendEncoded(query, it.key());
        query.append('=');
        appendEncoded(query, it.value());
    }
    return query;
}

// text as UTF-8 (ASCII copied straight).
void appendUtf8(QByteArray &out, QStringView text)
{
    if (!isAscii(text)) {
        out.append(text.toUtf8());
        return;
    }
    const qsizetype start = out.size();
    out.resize(start + text.size());
    std::copy(text.utf16(), text.utf16() + text.size(), out.data() + start);
}

// The four signature pairs, already in their sorted order, encoded.
QByteArray signaturePairsQuery(const SecretText &apiKey)
{
    QByteArray query;
    query.reserve(320);
    query.append("AccessKeyId=");
    appendEncoded(query, apiKey.reveal());
    query.append("&SignatureMethod=HmacSHA256&SignatureVersion=2&Timestamp=");
    appendEncoded(query, HtxService::formatTimestampUtc());
    return query;
}

// Base64 HMAC-SHA256 of "METHOD\nhost\npath\n" followed by the encoded query.
QByteArray signatureOf(const QString &host, const QString &method, const QString &path, const QByteArray &query,
                       const SecretText &secret)
{
    QByteArray message;
    message.reserve(method.size() + host.size() + path.size() + query.size() + 3);
    appendUtf8(message, method);
    message.append('\n');
    appendUtf8(message, host);
    message.append('\n');
    appendUtf8(message, path);
    message.append('\n');
    message.append(query);
    const KeyedHmac::Digest digest = KeyedHmac::sha256(secret.reveal().toUtf8(), message);
    return QByteArray::fromRawData(reinterpret_cast<const char *>(digest.data()), digest.size()).toBase64();
}

// query followed by "&Signature=" and its encoded signature: the text signed
// is the text sent.
void appendSignature(QByteArray &query, const QString &host, const QString &method, const QString &path,
                     const SecretText &secret)
{
    const QByteArray signature = signatureOf(host, method, path, query, secret);
    query.append("&Signature=");
    appendEncodedBytes(query, signature.constData(), signature.size());
}

QString errorCodeOf(const QVariantMap &reply)
{
    return RowReaders::trimmed(
        RowReaders::firstPresent(reply, {QStringLiteral("err-code"), QStringLiteral("err_code")}));
}

// HTX refuses a Timestamp outside its window as "api-signature-not-valid",
// the code it also gives a wrong key or secret: the clock is worth measuring
// again, and nothing more is known.
bool isSignatureRefusal(const QVariantMap &reply)
{
    return errorCodeOf(reply) == QLatin1String("api-signature-not-valid");
}

HttpServiceError limitRefusal(const QString &text, bool futures)
{
    QJsonObject body{{QStringLiteral("status"), QStringLiteral("error")}};
    if (futures) {
        body.insert(QStringLiteral("err_code"), 1032);
        body.insert(QStringLiteral("err_msg"), text);
    } else {
        body.insert(QStringLiteral("err-code"), QStringLiteral("too-many-requests"));
        body.insert(QStringLiteral("err-msg"), text);
    }
    return RequestPause::refusalError(text, QJsonDocument(body).toJson(QJsonDocument::Compact));
}

// Spot "/v1/common/timestamp" answers {"data": ms}; futures "/api/v1/timestamp" {"ts": ms}.
std::optional<qint64> serverTimeOf(const QVariant &reply)
{
    const QVariantMap map = reply.toMap();
    for (const char *key : {"data", "ts"}) {
        bool ok = false;
        const qint64 ms = map.value(QLatin1String(key)).toLongLong(&ok);
        if (ok && ms > 0)
            return ms;
    }
    return std::nullopt;
}

} // namespace

QString HtxService::formatTimestampUtc()
{
    return utcTimestampText(ServerClock::nowMs(platformName()));
}

QString HtxService::utcTimestampText(qint64 epochMs)
{
    return UtcText::seconds(epochMs);
}

QString HtxService::encodeQueryComponent(const QString &text)
{
    QByteArray encoded;
    encoded.reserve(text.size() * 3);
    appendEncoded(encoded, text);
    return QString::fromLatin1(encoded);
}

QString HtxService::encodedSortedQuery(const QMap<QString, QString> &params)
{
    return QString::fromLatin1(encodedSortedQueryBytes(params));
}

QString HtxService::buildSignature(const QString &host, const QString &method, const QMap<QString, QString> &params,
                                   const QString &path, const SecretText &secret)
{
    return QString::fromLatin1(signatureOf(host, method, path, encodedSortedQueryBytes(params), secret));
}

QString HtxService::signedQuery(const QString &host, const QString &method, const QMap<QString, QString> &params,
                                const QString &path, const SecretText &secret)
{
    QByteArray query = encodedSortedQueryBytes(params);
    appendSignature(query, host, method, path, secret);
    return QString::fromLatin1(query);
}

HtxService::SignedRequest HtxService::prepareSigned(const QString &method, const SecretText &apiKey,
                                                    const SecretText &apiSecret, const QString &host,
                                                    const QString &path, const QMap<QString, QString> &params,
                                                    const QVariantMap &body)
{
    QByteArray query;
    if (params.isEmpty()) {
        query = signaturePairsQuery(apiKey);
    } else {
        QMap<QString, QString> signedParams = signatureParams(apiKey);
        signedParams.insert(params);
        query = encodedSortedQueryBytes(signedParams);
    }
    appendSignature(query, host, method, path, apiSecret);
    return {QString::fromLatin1(query), method == QLatin1String("POST") ? CompactJson::object(body) : QByteArray()};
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
                                                                    SecretText apiSecret, QString baseUrl, QString path,
                                                                    QMap<QString, QString> params, QVariantMap body,
                                                                    std::shared_ptr<HttpStatusProbe> probe)
{
    // Spot paths are "/v1/…" and "/v2/…"; the futures API lives under its own prefixes.
    const bool futures = !path.startsWith(QLatin1String("/v1/")) && !path.startsWith(QLatin1String("/v2/"));
    const bool read = method != "POST";
    const QString url = baseUrl + path;
    for (int attempt = 0;; ++attempt) {
        // Nothing leaves while HTX asks for a pause.
        if (const std::optional<QString> paused = RequestPause::refusal(platformName()))
            throw limitRefusal(*paused, futures);
        const SignedRequest prepared = prepareSigned(QString::fromLatin1(method), apiKey, apiSecret, hostOf(baseUrl),
                                                     path, params, body);
        HttpRequestOptions options;
        options.encodedQuery = prepared.encodedQuery;
        options.signedTraffic = true;
        options.probe = probe;
        std::optional<HttpServiceResponse<QJsonValue>> answered;
        std::exception_ptr failure;
        try {
            if (read) {
                answered = co_await HttpService::to().get(url, options);
            } else {
                options.data = prepared.body;
                answered = co_await HttpService::to().post(url, options);
            }
        } catch (...) {
            failure = std::current_exception();
        }
        QVariantMap reply;
        QMap<QString, QString> headers;
        if (answered) {
            reply = answered->data ? answered->data->toVariant().toMap() : QVariantMap();
            headers = answered->headers;
        } else {
            if (const std::optional<QString> paused = RequestPause::recordError(platformName(), failure,
                                                                                kLimitWindowMs))
                throw limitRefusal(*paused, futures);
            try {
                std::rethrow_exception(failure);
            } catch (const HttpServiceError &error) {
                reply = GeneralUtils::decodeErrorBody(error.body()).toMap();
                headers = error.headers();
            } catch (...) {
            }
        }
        if (isRateLimitReply(reply)) {
            // The window's end: spot "X-HB-RateLimit-Requests-Expire", futures "ratelimit-reset".
            std::optional<qint64> wait = RequestPause::resetHeaderMs(headers, QStringLiteral("ratelimit-reset"));
            if (!wait)
                wait = RequestPause::resetHeaderMs(headers, QStringLiteral("X-HB-RateLimit-Requests-Expire"));
            throw limitRefusal(RequestPause::pauseFor(platformName(), wait.value_or(kLimitWindowMs)), futures);
        }
        // The clock is measured again; a read is sent once more, anything
        // else is refused as it stands.
        if (attempt == 0 && isSignatureRefusal(reply)) {
            debugPrint(QStringLiteral("[HTX] %1 %2 refused for its signature: measuring the clock again%3")
                           .arg(QString::fromLatin1(method), path, read ? QString() : QStringLiteral(", not resent")));
            const QString timePath = futures ? QStringLiteral("/api/v1/timestamp")
                                             : QStringLiteral("/v1/common/timestamp");
            co_await ServerClock::resync(platformName(), baseUrl + timePath, serverTimeOf);
            if (read)
                continue;
        }
        if (answered)
            co_return std::move(*answered);
        std::rethrow_exception(failure);
    }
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

bool HtxService::isRateLimitReply(const QVariantMap &reply)
{
    const QString code = errorCodeOf(reply);
    return code.startsWith(QLatin1String("too-many-request")) || code == QLatin1String("1032");
}

QString HtxService::resolveApiError(const QVariantMap &reply)
{
    const QVariant code = RowReaders::firstPresent(reply, {QStringLiteral("code"), QStringLiteral("err_code"),
                                                           QStringLiteral("err-code")});
    const QVariant message = RowReaders::firstPresent(reply, {QStringLiteral("err-msg"), QStringLiteral("err_msg"),
                                                              QStringLiteral("message"), QStringLiteral("errMessage")});
    if (!code.isValid() && !message.isValid())
        return i18n(QStringLiteral("platform_api_request_failed"),
                    {{QStringLiteral("platform"), QStringLiteral("HTX")}});
    if (isSignatureRefusal(reply))
        return i18n(QStringLiteral("htx_signature_refused"));
    return exchangeErrorText(QStringLiteral("HTX"), RowReaders::text(code), RowReaders::text(message));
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

void HtxService::forgetUserSocket(const QString &socketKey)
{
    if (socketKey.isEmpty())
        return;
    clearSpotOrderSubscriptions(socketKey);
    clearSpotTradeClearingSubscriptions(socketKey);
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
