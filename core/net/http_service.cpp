#include "core/net/http_service.h"

#include "core/net/endpoint_override_policy.h"
#include "core/net/vendor_endpoints.h"
#include "framework/clock.h"
#include "framework/clock_driven_timer.h"
#include "framework/debug_printer.h"

#include <QCoroNetworkReply>
#include <QCoroTimer>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkProxyFactory>
#include <QNetworkReply>
#include <QPointer>
#include <QTimer>
#include <QUrl>

using namespace std::chrono_literals;

namespace {

constexpr int kAttempts = 3;
constexpr auto kConnectTimeout = 15s;
// A request that changes state is answered within this long of being sent,
// or given up: it then counts as an unknown outcome, never as a failure.
constexpr auto kStateChangeReplyTimeout = 20s;

// Whether the reply's body stopped short of its declared length. A body Qt
// decompressed has another length than the one on the wire: not judged.
bool isCutShort(const QNetworkReply &reply, qsizetype received)
{
    const int status = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QByteArray encoding = reply.rawHeader("Content-Encoding").trimmed().toLower();
    if (status == 204 || status == 304 || !(encoding.isEmpty() || encoding == "identity"))
        return false;
    bool ok = false;
    const qint64 declared = reply.rawHeader("Content-Length").trimmed().toLongLong(&ok);
    return ok && received < declared;
}

// Hands every request to the operating system's proxy settings (a proxy
// auto-configuration script on macOS).
class SystemProxyFactory final : public QNetworkProxyFactory {
public:
    QList<QNetworkProxy> queryProxy(const QNetworkProxyQuery &query) override { return systemProxyForQuery(query); }
};

// A call resumes inside its reply's finished signal: it leaves the signal
// (one turn of the event loop) before it deletes the reply, and it holds its
// client until then, so a network manager always outlives its replies.
QCoro::Task<> leaveReplySignal()
{
    co_await QCoro::sleepFor(std::chrono::milliseconds(0));
}

bool isProxyError(QNetworkReply::NetworkError error)
{
    return error >= QNetworkReply::ProxyConnectionRefusedError && error <= QNetworkReply::UnknownProxyError;
}

bool isRefusal(QNetworkReply::NetworkError error)
{
    return error == QNetworkReply::ConnectionRefusedError || error == QNetworkReply::ProxyConnectionRefusedError;
}

QString valueText(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::Bool:
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QMetaType::QVariantMap:
    case QMetaType::QVariantList:
    case QMetaType::QJsonObject:
    case QMetaType::QJsonArray:
        return QString::fromUtf8(QJsonDocument::fromVariant(value).toJson(QJsonDocument::Compact));
    default:
        return value.toString();
    }
}

QByteArray encodeBody(const QVariant &data)
{
    if (!data.isValid() || data.isNull())
        return {};
    switch (data.typeId()) {
    case QMetaType::QByteArray:
        return data.toByteArray();
    case QMetaType::QString:
        return data.toString().toUtf8();
    case QMetaType::QJsonObject:
        return QJsonDocument(data.toJsonObject()).toJson(QJsonDocument::Compact);
    case QMetaType::QJsonArray:
        return QJsonDocument(data.toJsonArray()).toJson(QJsonDocument::Compact);
    case QMetaType::QVariantMap:
    case QMetaType::QVariantList:
        return QJsonDocument::fromVariant(data).toJson(QJsonDocument::Compact);
    default:
        return data.toString().toUtf8();
    }
}

// Whether the address lies below the vendor's API base address.
bool isVendorUrl(const QString &url)
{
    const QString base = VendorEndpoints::apiBaseUrl();
    return !base.isEmpty()
           && (url == base || url.startsWith(base + QLatin1Char('/')) || url.startsWith(base + QLatin1Char('?')));
}

QString withoutQuery(const QUrl &url)
{
    return url.toString(QUrl::RemoveQuery | QUrl::RemoveUserInfo | QUrl::RemoveFragment);
}

} // namespace

std::optional<QJsonValue> http_detail::decodeOrRaw(const QString &body)
{
    if (body.isEmpty())
        return std::nullopt;
    // Wrapping lets a bare JSON scalar ("42", "\"x\"") decode as well.
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray("[") + body.toUtf8() + "]", &error);
    if (error.error != QJsonParseError::NoError || document.array().size() != 1)
        return QJsonValue(body);
    return document.array().first();
}

// One transport with its proxy. Calls keep the client they started on alive;
// a forced close aborts them so their own loops retry on a new client.
struct HttpService::Client {
    std::unique_ptr<QNetworkAccessManager> manager;
    QString key;
    std::optional<QString> rule;
    bool configuredProxy = false;
    bool closed = false;
    QList<QPointer<QNetworkReply>> inFlight;
    QList<SleepCancel *> retryWaits; // calls waiting to try again

    // Ends the calls waiting to try again, for a service going away: they
    // resume at once and end as the service is closing.
    void endRetryWaits()
    {
        for (SleepCancel *wait : std::exchange(retryWaits, {}))
            wait->cancel();
    }
    // Aborts the calls on the wire, for a service going away: each resumes,
    // leaves its reply's signal and ends as the service is closing.
    void abortInFlight()
    {
        for (const QPointer<QNetworkReply> &reply : QList(inFlight))
            if (reply)
                reply->abort();
    }
    void forceClose()
    {
        closed = true;
        // Queued: an abort finishes the reply at once and would resume its
        // caller in the middle of ours.
        for (const QPointer<QNetworkReply> &reply : std::as_const(inFlight))
            if (reply)
                QTimer::singleShot(0, reply.data(), &QNetworkReply::abort);
    }
    bool isLocalProxy() const
    {
        return key.startsWith(QLatin1String("proxy:")) && ProxyResolver::isLocalProxyUrl(key.mid(6));
    }
    bool isSystemProxy() const { return key == QLatin1String("system"); }
    bool hasProxyRule() const { return rule.has_value(); }
};

struct HttpService::Attempt {
    int statusCode = 0;
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    QString errorText;
    bool connectTimedOut = false;
    bool replyTimedOut = false; // a state change sent and left unanswered
    bool closedUnderneath = false;
    QMap<QString, QString> headers;
    QString body;

    // Through a proxy, a failure to connect means the proxy could not be reached.
    bool isProxyUnreachable(const Client &client) const
    {
        const bool connectFailure = isRefusal(error) || error == QNetworkReply::HostNotFoundError || connectTimedOut;
        return isProxyError(error) || (client.hasProxyRule() && connectFailure);
    }
    // The connection failed before a byte of the request could reach the server.
    bool failedBeforeSending() const
    {
        switch (error) {
        case QNetworkReply::ConnectionRefusedError:
        case QNetworkReply::HostNotFoundError:
        case QNetworkReply::SslHandshakeFailedError:
        case QNetworkReply::ProxyConnectionRefusedError:
        case QNetworkReply::ProxyNotFoundError:
        case QNetworkReply::ProxyAuthenticationRequiredError:
            return true;
        default:
            return false;
        }
    }
    bool isSuccess() const { return error == QNetworkReply::NoError && statusCode >= 200 && statusCode <= 299; }
    bool isBadResponse() const { return statusCode > 0 && (statusCode < 200 || statusCode > 299); }
    // Failures of the network layer: sockets, TLS, proxies, HTTP framing, time-outs.
    bool isRetriable() const
    {
        switch (error) {
        case QNetworkReply::ConnectionRefusedError:
        case QNetworkReply::RemoteHostClosedError:
        case QNetworkReply::HostNotFoundError:
        case QNetworkReply::TimeoutError:
        case QNetworkReply::SslHandshakeFailedError:
        case QNetworkReply::TemporaryNetworkFailureError:
        case QNetworkReply::NetworkSessionFailedError:
        case QNetworkReply::UnknownNetworkError:
        case QNetworkReply::ProtocolFailure:
            return true;
        case QNetworkReply::OperationCanceledError:
            return connectTimedOut || closedUnderneath;
        default:
            return isProxyError(error);
        }
    }
};

HttpService::HttpService() : HttpService(ProxyResolver()) {}

HttpService::HttpService(ProxyResolver resolver)
    : m_defaultHeaders{{QStringLiteral("Content-Type"), QStringLiteral("application/json")}},
      m_proxy(std::move(resolver))
{
}

HttpService::~HttpService()
{
    m_closing = true;
    for (const std::weak_ptr<Client> &client : QList(m_clients)) {
        if (const std::shared_ptr<Client> alive = client.lock()) {
            alive->endRetryWaits();
            alive->abortInFlight();
        }
    }
}

QCoro::Task<HttpService *> HttpService::init()
{
    m_baseUrl.clear();
    m_defaultHeaders = {{QStringLiteral("Content-Type"), QStringLiteral("application/json")}};
    rebuildClientIfNeeded(false, true);
    co_return this;
}

QString HttpService::currentClientKey() const
{
    return m_client ? m_client->key : QString();
}

QCoro::Task<HttpService::RawReply> HttpService::request(QByteArray method, QString url, HttpRequestOptions options)
{
    QPointer<HttpService> self(this);
    const auto ensureAlive = [&self]() {
        if (!self || self->m_closing)
            throw HttpServiceError(HttpServiceError::Kind::cancel, QStringLiteral("HTTP service closed"));
    };
    const QUrl target = buildUrl(url, options);
    const QMap<QString, QString> headers = mergeHeaders(options.headers);
    const QByteArray body = encodeBody(options.data);
    // Sent again only when it provably never left: see the class comment.
    const bool changesState = method != "GET" && method != "HEAD";

    for (int attemptIndex = 0;; ++attemptIndex) {
        ensureAlive();
        std::shared_ptr<Client> client = rebuildClientIfNeeded(options.signedTraffic);
        Attempt attempt = co_await send(client, method, target, headers, body);
        ensureAlive();
        if (!attempt.isSuccess() && !attempt.isBadResponse() && attempt.isRetriable())
            handleRetriableNetworkError(attempt, *client);

        // The proxy rule's direct fallback; never taken from a proxy the user
        // configured when the call carries credentials.
        const bool mayLeaveProxy = !(client->configuredProxy && options.signedTraffic);
        const bool maySendAgain = !changesState || attempt.failedBeforeSending();
        if (attempt.isProxyUnreachable(*client) && ProxyResolver::ruleAllowsDirectFallback(client->rule)
            && mayLeaveProxy && maySendAgain) {
            debugPrint(QStringLiteral("[HttpService] proxy %1 failed (%2); sending %3 %4 directly")
                           .arg(ProxyResolver::redacted(client->key.mid(6)), attempt.errorText,
                                QString::fromLatin1(method), withoutQuery(target)));
            attempt = co_await send(directClient(), method, target, headers, body);
            ensureAlive();
        }

        if (attempt.isSuccess())
            co_return RawReply{attempt.statusCode, attempt.headers, attempt.body};
        if (attempt.isBadResponse()) {
            if (options.probe)
                options.probe->statuses.append(attempt.statusCode);
            if (attempt.statusCode == 401) {
                co_await clearSessionOnUnauthorized(target.toString());
                ensureAlive();
            }
            throw HttpServiceError(HttpServiceError::Kind::badResponse,
                                   QStringLiteral("HTTP status %1 for %2 %3")
                                       .arg(attempt.statusCode)
                                       .arg(QString::fromLatin1(method), withoutQuery(target)),
                                   attempt.statusCode, attempt.headers, attempt.body);
        }
        if (changesState && !attempt.failedBeforeSending()) {
            debugPrint(QStringLiteral("[HttpService] %1 %2 failed after sending (%3); outcome unknown, not sent again")
                           .arg(QString::fromLatin1(method), withoutQuery(target), attempt.errorText));
            throw HttpServiceError(HttpServiceError::Kind::outcomeUnknown,
                                   QStringLiteral("outcome unknown: %1 %2: %3")
                                       .arg(QString::fromLatin1(method), withoutQuery(target), attempt.errorText));
        }
        if (!attempt.isRetriable()) {
            const auto kind = attempt.error == QNetworkReply::OperationCanceledError ? HttpServiceError::Kind::cancel
                                                                                     : HttpServiceError::Kind::other;
            throw HttpServiceError(kind,
                                   QStringLiteral("%1 %2: %3")
                                       .arg(QString::fromLatin1(method), withoutQuery(target), attempt.errorText));
        }
        if (attemptIndex == kAttempts - 1) {
            // A lost connection is no answer either: a probe that keeps old
            // data on an error status keeps it on status 0 too.
            if (options.probe)
                options.probe->statuses.append(0);
            co_return RawReply{};
        }
        SleepCancel retryWait;
        client->retryWaits.append(&retryWait);
        co_await Clock::current().sleep(std::chrono::milliseconds(200 * (attemptIndex + 1)), retryWait);
        client->retryWaits.removeOne(&retryWait);
        ensureAlive();
    }
}

QCoro::Task<HttpService::Attempt> HttpService::send(std::shared_ptr<Client> client, QByteArray method, QUrl url,
                                                    QMap<QString, QString> headers, QByteArray body)
{
    QNetworkRequest request(url);
    for (auto it = headers.cbegin(); it != headers.cend(); ++it)
        request.setRawHeader(it.key().toUtf8(), it.value().toUtf8());
    std::unique_ptr<QNetworkReply> reply(client->manager->sendCustomRequest(request, method, body));
    reply->setParent(nullptr); // deleted by this call, before the client it holds
    client->inFlight.append(reply.get());

    // Connect time-out: the request must be on the wire within 15 s.
    struct Progress {
        bool sent = false;
        bool timedOut = false;
        bool replyTimedOut = false;
    };
    auto progress = std::make_shared<Progress>();
    // Reply time-out of a state change, counted from the moment it was sent.
    auto replyTimer = std::make_shared<ClockDrivenTimer>();
    const bool changesState = method != "GET" && method != "HEAD";
    QObject::connect(reply.get(), &QNetworkReply::requestSent, reply.get(),
                     [progress, replyTimer, changesState, guard = QPointer<QNetworkReply>(reply.get())]() {
                         progress->sent = true;
                         if (!changesState || replyTimer->isActive())
                             return;
                         replyTimer->startSingleShot(kStateChangeReplyTimeout, [progress, guard]() {
                             if (guard && guard->isRunning()) {
                                 progress->replyTimedOut = true;
                                 guard->abort();
                             }
                         });
                     });
    ClockDrivenTimer connectTimer;
    connectTimer.startSingleShot(kConnectTimeout, [progress, guard = QPointer<QNetworkReply>(reply.get())]() {
        if (guard && !progress->sent && guard->isRunning()) {
            progress->timedOut = true;
            guard->abort();
        }
    });

    co_await qCoro(reply.get()).waitForFinished();
    connectTimer.cancel();
    replyTimer->cancel();
    client->inFlight.removeAll(QPointer<QNetworkReply>(reply.get()));

    Attempt attempt;
    attempt.statusCode = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    attempt.error = reply->error();
    attempt.errorText = progress->replyTimedOut
                            ? QStringLiteral("no reply within %1 s").arg(kStateChangeReplyTimeout.count())
                            : reply->errorString();
    attempt.connectTimedOut = progress->timedOut;
    attempt.replyTimedOut = progress->replyTimedOut;
    attempt.closedUnderneath = client->closed && attempt.error == QNetworkReply::OperationCanceledError;
    for (const auto &[name, value] : reply->rawHeaderPairs()) {
        if (value.isEmpty())
            continue;
        const QString key = QString::fromLatin1(name).toLower();
        QString &joined = attempt.headers[key];
        joined = joined.isEmpty() ? QString::fromUtf8(value) : joined + QLatin1Char(',') + QString::fromUtf8(value);
    }
    const QByteArray received = reply->readAll();
    // A connection cut inside the body can end the reply without an error:
    // a body shorter than the length its headers declared is no answer.
    if (attempt.error == QNetworkReply::NoError && method != "HEAD" && isCutShort(*reply, received.size())) {
        attempt.error = QNetworkReply::RemoteHostClosedError;
        attempt.errorText = QStringLiteral("connection closed inside the reply's body");
    }
    attempt.body = QString::fromUtf8(received);
    co_await leaveReplySignal();
    co_return attempt;
}

QCoro::Task<std::optional<QByteArray>> HttpService::downloadBytes(QString url, HttpDownloadLimits limits)
{
    const QUrl target(url.trimmed());
    if (!target.isValid() || !EndpointOverridePolicy::accepts(target.toString(), EndpointOverridePolicy::Kind::Http))
        co_return std::nullopt;
    std::shared_ptr<Client> client = rebuildClientIfNeeded(false);
    std::unique_ptr<QNetworkReply> reply(client->manager->get(QNetworkRequest(target)));
    reply->setParent(nullptr); // deleted by this call, before the client it holds
    client->inFlight.append(reply.get());

    struct Progress {
        qint64 received = 0;
        bool refused = false;
    };
    auto progress = std::make_shared<Progress>();
    const QPointer<QNetworkReply> guard(reply.get());
    const auto refuse = [progress, guard]() {
        progress->refused = true;
        if (guard && guard->isRunning())
            guard->abort();
    };
    QObject::connect(reply.get(), &QNetworkReply::metaDataChanged, reply.get(), [guard, limits, refuse]() {
        const QVariant length = guard->header(QNetworkRequest::ContentLengthHeader);
        if (length.isValid() && length.toLongLong() > limits.maxBytes)
            refuse();
    });
    QObject::connect(reply.get(), &QNetworkReply::downloadProgress, reply.get(),
                     [progress, limits, refuse](qint64 received, qint64) {
                         progress->received = received;
                         if (received > limits.maxBytes)
                             refuse();
                     });
    ClockDrivenTimer deadline;
    deadline.startSingleShot(limits.timeout, refuse);

    co_await qCoro(reply.get()).waitForFinished();
    deadline.cancel();
    client->inFlight.removeAll(QPointer<QNetworkReply>(reply.get()));

    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const bool failed = progress->refused || reply->error() != QNetworkReply::NoError || status < 200 || status > 299;
    QByteArray body = failed ? QByteArray() : reply->readAll();
    co_await leaveReplySignal();
    if (failed || body.size() > limits.maxBytes)
        co_return std::nullopt;
    co_return body;
}

std::shared_ptr<HttpService::Client> HttpService::rebuildClientIfNeeded(bool signedTraffic, bool force)
{
    const ResolvedProxySetting setting = m_proxy.resolveHttpSetting(signedTraffic);
    if (!force && m_client && m_client->key == setting.cacheKey())
        return m_client;
    m_client = buildClient(setting); // the old client is dropped, not closed
    return m_client;
}

std::shared_ptr<HttpService::Client> HttpService::directClient()
{
    if (!m_directClient)
        m_directClient = buildClient(ResolvedProxySetting::direct());
    return m_directClient;
}

std::shared_ptr<HttpService::Client> HttpService::buildClient(const ResolvedProxySetting &setting)
{
    auto client = std::make_shared<Client>();
    m_clients.removeIf([](const std::weak_ptr<Client> &built) { return built.expired(); });
    m_clients.append(client);
    client->manager = std::make_unique<QNetworkAccessManager>();
    client->manager->setTransferTimeout(0);
    client->key = setting.cacheKey();
    client->configuredProxy = setting.configured;
    if (setting.useSystem) {
        client->manager->setProxyFactory(new SystemProxyFactory);
    } else if (setting.url) {
        client->rule = ProxyResolver::buildFindProxyDirective(setting.url);
        client->manager->setProxy(
            ProxyResolver::withCredentials(ProxyResolver::toNetworkProxy(client->rule), *setting.url));
    } else {
        client->manager->setProxy(QNetworkProxy(QNetworkProxy::NoProxy));
    }
    return client;
}

void HttpService::handleRetriableNetworkError(const Attempt &attempt, const Client &client)
{
    const bool timedOut = attempt.connectTimedOut || attempt.error == QNetworkReply::ProxyTimeoutError;
    const bool localProxyRefused = isRefusal(attempt.error) && client.isLocalProxy();
    if (!localProxyRefused && !(timedOut && (client.isLocalProxy() || client.isSystemProxy())))
        return;
    debugPrint(QStringLiteral("[HttpService] proxy %1 unreachable; local and automatic proxies are skipped for 20 s")
                   .arg(ProxyResolver::redacted(client.key)));
    m_proxy.startBypass();
    if (m_client) {
        std::shared_ptr<Client> dropped = std::exchange(m_client, nullptr);
        dropped->forceClose();
    }
}

QCoro::Task<> HttpService::clearSessionOnUnauthorized(QString url)
{
    const SignInSessionHook hook = m_sessionHook;
    if (!hook.hasSession || !hook.clearSession || !isVendorUrl(url) || !hook.hasSession())
        co_return;
    try {
        co_await hook.clearSession();
    } catch (...) {
        // Signing out locally is best effort; the caller still gets its 401.
    }
}

QUrl HttpService::buildUrl(const QString &url, const HttpRequestOptions &options) const
{
    const bool absolute = url.startsWith(QLatin1String("http://")) || url.startsWith(QLatin1String("https://"));
    QString text = absolute ? url : m_baseUrl + url;
    QStringList parts;
    for (const auto &[key, value] : options.query)
        parts << QString::fromLatin1(QUrl::toPercentEncoding(key)) + QLatin1Char('=')
                     + QString::fromLatin1(QUrl::toPercentEncoding(valueText(value)));
    if (!options.encodedQuery.isEmpty())
        parts << options.encodedQuery;
    if (!parts.isEmpty())
        text += (text.contains(QLatin1Char('?')) ? QLatin1Char('&') : QLatin1Char('?')) + parts.join(QLatin1Char('&'));
    // Parsed as already encoded, so a query the caller encoded (and signed) is sent byte for byte.
    QUrl result = QUrl::fromEncoded(text.toUtf8(), QUrl::StrictMode);
    if (!result.isValid())
        result = QUrl(text, QUrl::TolerantMode);
    return result;
}

QMap<QString, QString> HttpService::mergeHeaders(const QVariantMap &headers) const
{
    QMap<QString, QString> merged = m_defaultHeaders;
    for (auto it = headers.cbegin(); it != headers.cend(); ++it)
        merged.insert(it.key(), valueText(it.value()));
    return merged;
}
