#include "exchanges/okx/okx_service.h"

#include "core/exchange_kit/keyed_hmac.h"
#include "core/exchange_kit/request_pause.h"
#include "core/exchange_kit/row_readers.h"
#include "core/exchange_kit/server_clock.h"
#include "core/exchange_kit/utc_text.h"
#include "core/format/general_utils.h"
#include "core/net/trade_platform.h"
#include "core/net/web_socket_service.h"
#include "framework/async.h"
#include "framework/clock.h"
#include "framework/debug_printer.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>

#include <algorithm>

namespace {

// RFC 3986 unreserved characters go out as they are; everything else is
// percent-encoded, so a value can neither add nor change a parameter.
QString encodeQueryValue(const QString &value)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(value));
}

HttpRequestOptions signedOptions(const ApiCredentials &credentials, const QString &method, const QString &requestPath,
                                 const QByteArray &body)
{
    const QString timestamp = OkxService::okxTimestamp(ServerClock::nowMs(OkxService::platformName()));
    const QString signature = OkxService::signRequest(body, method, requestPath, credentials.apiSecret, timestamp);
    HttpRequestOptions options;
    for (const auto &[name, value] :
         OkxService::buildHeaders(credentials.apiKey, credentials.apiPassphrase, signature, timestamp))
        options.headers.insert(name, value);
    options.signedTraffic = true;
    options.probe = credentials.statusProbe;
    return options;
}

// OKX counts its limits over 2 s windows and sends no Retry-After.
constexpr qint64 kLimitWindowMs = 2'000;

QString codeOf(const QVariant &reply)
{
    return RowReaders::trimmed(reply.toMap().value(QStringLiteral("code")));
}

// 50011: this endpoint's rate; 50061: the sub-account's order rate.
bool isRateLimitCode(const QString &code)
{
    return code == QLatin1String("50011") || code == QLatin1String("50061");
}

HttpServiceError limitRefusal(const QString &text)
{
    const QJsonObject body{{QStringLiteral("code"), QStringLiteral("50011")},
                           {QStringLiteral("msg"), text},
                           {QStringLiteral("data"), QJsonArray()}};
    return RequestPause::refusalError(text, QJsonDocument(body).toJson(QJsonDocument::Compact));
}

std::optional<qint64> serverTimeOf(const QVariant &reply)
{
    const QVariantList data = reply.toMap().value(QStringLiteral("data")).toList();
    if (data.isEmpty())
        return std::nullopt;
    bool ok = false;
    const qint64 ms = RowReaders::trimmed(data.first().toMap().value(QStringLiteral("ts"))).toLongLong(&ok);
    return ok ? std::optional<qint64>(ms) : std::nullopt;
}

} // namespace

OkxService::OkxService() = default;

OkxService::~OkxService() = default;

void OkxService::onClose()
{
    // The ticker sockets end with the service; candle and account sockets
    // are closed by their owners.
    if (WebSocketService *sockets = ServiceLocator::instance().find<WebSocketService>()) {
        runDetached(sockets->close(QLatin1String(kSpotTickerSocket)));
        runDetached(sockets->close(QLatin1String(kFuturesTickerSocket)));
    }
}

QString OkxService::okxTimestamp(qint64 epochMs)
{
    return UtcText::millisecondsZ(epochMs);
}

QString OkxService::buildSortedQueryString(const OkxQuery &query)
{
    OkxQuery sorted = query;
    std::stable_sort(sorted.begin(), sorted.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    QStringList pairs;
    for (const auto &[key, value] : sorted)
        pairs << encodeQueryValue(key) + QLatin1Char('=') + encodeQueryValue(value);
    return pairs.join(QLatin1Char('&'));
}

QString OkxService::signRequest(const QString &body, const QString &method, const QString &requestPath,
                                const SecretText &apiSecret, const QString &timestamp)
{
    return signRequest(body.toUtf8(), method, requestPath, apiSecret, timestamp);
}

QString OkxService::signRequest(const QByteArray &body, const QString &method, const QString &requestPath,
                                const SecretText &apiSecret, const QString &timestamp)
{
    return KeyedHmac::sha256Base64(apiSecret.reveal().toUtf8(),
                                   {timestamp.toUtf8(), method.toUtf8(), requestPath.toUtf8(), body});
}

QList<std::pair<QString, QString>> OkxService::buildHeaders(const SecretText &apiKey, const SecretText &apiPassphrase,
                                                            const QString &signature, const QString &timestamp)
{
    return {{QStringLiteral("OK-ACCESS-KEY"), apiKey.reveal()},
            {QStringLiteral("OK-ACCESS-SIGN"), signature},
            {QStringLiteral("OK-ACCESS-TIMESTAMP"), timestamp},
            {QStringLiteral("OK-ACCESS-PASSPHRASE"), apiPassphrase.reveal()},
            {QStringLiteral("Content-Type"), QStringLiteral("application/json")}};
}

QCoro::Task<HttpServiceResponse<QJsonValue>> OkxService::signedGet(ApiCredentials credentials, QString path,
                                                                   OkxQuery query)
{
    co_return co_await sendSigned(std::move(credentials), QStringLiteral("GET"), std::move(path),
                                  buildSortedQueryString(query), QByteArray());
}

QCoro::Task<HttpServiceResponse<QJsonValue>> OkxService::signedPost(ApiCredentials credentials, QString path,
                                                                    QByteArray body)
{
    co_return co_await sendSigned(std::move(credentials), QStringLiteral("POST"), std::move(path), QString(),
                                  std::move(body));
}

QCoro::Task<HttpServiceResponse<QJsonValue>> OkxService::sendSigned(ApiCredentials credentials, QString method,
                                                                    QString path, QString queryText, QByteArray body)
{
    const QString base = TradePlatform::getPlatformValue(QStringLiteral("spot_http"), platformName());
    const QString requestPath = queryText.isEmpty() ? path : path + QLatin1Char('?') + queryText;
    const bool read = method == QLatin1String("GET");
    for (int attempt = 0;; ++attempt) {
        // Nothing leaves while OKX asks for a pause.
        if (const std::optional<QString> paused = RequestPause::refusal(platformName()))
            throw limitRefusal(*paused);
        HttpRequestOptions options = signedOptions(credentials, method, requestPath, body);
        std::exception_ptr failure;
        std::optional<HttpServiceResponse<QJsonValue>> answered;
        try {
            if (read) {
                options.encodedQuery = queryText; // the query goes out exactly as it was signed
                answered = co_await HttpService::to().get(base + path, std::move(options));
            } else {
                options.data = body; // bytes go out as they are: the signed text
                answered = co_await HttpService::to().post(base + path, std::move(options));
            }
        } catch (...) {
            failure = std::current_exception();
        }
        if (answered) {
            if (isRateLimitCode(codeOf(answered->data ? answered->data->toVariant() : QVariant())))
                throw limitRefusal(RequestPause::pauseFor(platformName(), kLimitWindowMs));
            co_return std::move(*answered);
        }
        if (const std::optional<QString> paused = RequestPause::recordError(platformName(), failure, kLimitWindowMs))
            throw limitRefusal(*paused);
        // 50102: "Timestamp request expired". The clock is measured again; a
        // read is sent once more, anything else is refused as it stands.
        QVariant refusal;
        try {
            std::rethrow_exception(failure);
        } catch (const HttpServiceError &error) {
            refusal = GeneralUtils::decodeErrorBody(error.body());
        } catch (...) {
        }
        if (attempt > 0 || codeOf(refusal) != QLatin1String("50102"))
            std::rethrow_exception(failure);
        debugPrint(QStringLiteral("[OKX] %1 %2 refused for its timestamp: measuring the clock again%3")
                       .arg(method, path, read ? QString() : QStringLiteral(", not resent")));
        co_await ServerClock::resync(platformName(), base + QStringLiteral("/api/v5/public/time"), serverTimeOf);
        if (!read)
            std::rethrow_exception(failure);
    }
}

QCoro::Task<QList<QVariantMap>> OkxService::fetchList(ApiCredentials credentials, QString path, OkxQuery query,
                                                      QString failurePrefix)
{
    try {
        const HttpServiceResponse<QJsonValue> response = co_await signedGet(credentials, path, std::move(query));
        co_return extractListOrThrow(response);
    } catch (...) {
        debugPrint(failurePrefix + UnhandledErrors::describe(std::current_exception()) + QLatin1Char('\n'));
        throw;
    }
}
