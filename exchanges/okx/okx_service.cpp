#include "exchanges/okx/okx_service.h"

#include "framework/async.h"
#include "framework/clock.h"
#include "framework/debug_printer.h"
#include "core/net/web_socket_service.h"
#include "core/net/trade_platform.h"

#include <QDateTime>
#include <QUrl>

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <algorithm>

namespace {

// RFC 3986 unreserved characters go out as they are; everything else is
// percent-encoded, so a value can neither add nor change a parameter.
QString encodeQueryValue(const QString &value)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(value));
}

HttpRequestOptions signedOptions(const ApiCredentials &credentials, const QString &method, const QString &requestPath,
                                 const QString &body)
{
    const QString timestamp = OkxService::okxTimestamp(Clock::current().nowMs());
    const QString signature =
        OkxService::signRequest(body, method, requestPath, credentials.apiSecret, timestamp);
    HttpRequestOptions options;
    for (const auto &[name, value] : OkxService::buildHeaders(credentials.apiKey, credentials.apiPassphrase, signature,
                                                              timestamp))
        options.headers.insert(name, value);
    options.signedTraffic = true;
    options.probe = credentials.statusProbe;
    return options;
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
    const QDateTime time = QDateTime::fromMSecsSinceEpoch(epochMs, Qt::UTC);
    const QDate date = time.date();
    const QTime clock = time.time();
    return QStringLiteral("%1-%2-%3T%4:%5:%6.%7Z")
        .arg(date.year())
        .arg(date.month(), 2, 10, QLatin1Char('0'))
        .arg(date.day(), 2, 10, QLatin1Char('0'))
        .arg(clock.hour(), 2, 10, QLatin1Char('0'))
        .arg(clock.minute(), 2, 10, QLatin1Char('0'))
        .arg(clock.second(), 2, 10, QLatin1Char('0'))
        .arg(clock.msec(), 3, 10, QLatin1Char('0'));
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
    // OpenSSL's HMAC directly: every order is signed on the way out.
    const QByteArray prehash = (timestamp + method + requestPath + body).toUtf8();
    const QByteArray key = apiSecret.reveal().toUtf8();
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    HMAC(EVP_sha256(), key.constData(), static_cast<int>(key.size()), reinterpret_cast<const unsigned char *>(prehash.constData()),
         static_cast<size_t>(prehash.size()), digest, &length);
    return QString::fromLatin1(QByteArray::fromRawData(reinterpret_cast<const char *>(digest), static_cast<int>(length)).toBase64());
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
    const QString base = TradePlatform::getPlatformValue(QStringLiteral("spot_http"), platformName());
    const QString queryText = buildSortedQueryString(query);
    const QString requestPath = queryText.isEmpty() ? path : path + QLatin1Char('?') + queryText;
    HttpRequestOptions options = signedOptions(credentials, QStringLiteral("GET"), requestPath, QString());
    // The query goes out exactly as it was signed.
    options.encodedQuery = queryText;
    co_return co_await HttpService::to().get(base + path, std::move(options));
}

QCoro::Task<HttpServiceResponse<QJsonValue>> OkxService::signedPost(ApiCredentials credentials, QString path,
                                                                    QString body)
{
    const QString base = TradePlatform::getPlatformValue(QStringLiteral("spot_http"), platformName());
    HttpRequestOptions options = signedOptions(credentials, QStringLiteral("POST"), path, body);
    options.data = body.toUtf8(); // bytes go out as they are: the signed text
    co_return co_await HttpService::to().post(base + path, std::move(options));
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
