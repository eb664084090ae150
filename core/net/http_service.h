#pragma once

#include "core/net/http_service_error.h"
#include "core/net/http_service_response.h"
#include "core/net/proxy_resolver.h"
#include "framework/service_locator.h"

#include <QCoroTask>
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
#include <QVariant>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

class QNetworkAccessManager;

// Query parameters in the order they are sent.
using HttpQuery = QList<std::pair<QString, QVariant>>;

// Collects the HTTP error statuses that the requests carrying it met.
struct HttpStatusProbe {
    QList<int> statuses;
};

struct HttpRequestOptions {
    QVariantMap headers; // values sent as text; a name here replaces a default header
    HttpQuery query;     // values sent as text, percent-encoded, order kept
    // A query the caller encoded itself (a signed query): appended exactly as given.
    QString encodedQuery;
    QVariant data; // post only: text and bytes as they are, maps and lists as JSON
    // Carries credentials or orders: never leaves a proxy the user configured.
    bool signedTraffic = false;
    // The enclosing runWithHttpStatusErrorProbe scope, if any.
    std::shared_ptr<HttpStatusProbe> probe;
};

// Bounds of a file download (HttpService::downloadBytes).
struct HttpDownloadLimits {
    std::chrono::milliseconds timeout{60000}; // the whole download
    qint64 maxBytes = 32 * 1024 * 1024;
};

// How a 401 reaches the sign-in session; installed by the sign-in service.
// Only replies from below the vendor's API base address (VendorEndpoints)
// clear the session: an exchange's 401 says nothing about the vendor sign-in.
struct SignInSessionHook {
    std::function<bool()> hasSession;
    std::function<QCoro::Task<>()> clearSession;
};

// The one HTTP client of the application. Network failures are tried three
// times in all (waits of 200 and 400 ms) and then answered with status 0; a
// reply outside 200 to 299 throws HttpServiceError carrying the reply. A proxy
// is resolved before every attempt; the client is rebuilt when it changes.
//
// A request that changes state (any method but GET and HEAD: orders, cancels,
// amendments) is tried again only when its connection provably failed before
// sending (refused, no such host, TLS handshake, proxy unreachable). Any other
// network failure, and no reply within 20 s of sending, throws HttpServiceError
// of kind outcomeUnknown: the request is never sent twice.
//
// Destroying the service ends its requests, none sent again: a caller waiting to try again resumes at once, one on
// the wire when its aborted reply is left (a turn of the event loop), each with an HttpServiceError of kind cancel.
class HttpService : public QObject, public Service, public Locatable<HttpService> {
public:
    HttpService();
    explicit HttpService(ProxyResolver resolver);
    ~HttpService() override;

    QCoro::Task<HttpService *> init();

    template <class T = QJsonValue>
    QCoro::Task<HttpServiceResponse<T>> get(QString url, HttpRequestOptions options = {})
    {
        options.data = QVariant();
        const QByteArray method("GET");
        co_return toResponse<T>(co_await request(method, std::move(url), std::move(options)));
    }

    template <class T = QJsonValue>
    QCoro::Task<HttpServiceResponse<T>> post(QString url, HttpRequestOptions options = {})
    {
        const QByteArray method("POST");
        co_return toResponse<T>(co_await request(method, std::move(url), std::move(options)));
    }

    template <class T = QJsonValue>
    QCoro::Task<HttpServiceResponse<T>> put(QString url, HttpRequestOptions options = {})
    {
        options.data = QVariant();
        const QByteArray method("PUT");
        co_return toResponse<T>(co_await request(method, std::move(url), std::move(options)));
    }

    template <class T = QJsonValue>
    QCoro::Task<HttpServiceResponse<T>> del(QString url, HttpRequestOptions options = {})
    {
        options.data = QVariant();
        const QByteArray method("DELETE");
        co_return toResponse<T>(co_await request(method, std::move(url), std::move(options)));
    }

    // One GET of a file through the application's proxy, with no default or
    // sign-in headers and no retry: the body when the reply is 200 to 299 and
    // within the limits (a larger Content-Length is refused before the body,
    // the body is counted as it arrives), none on any failure. Only https,
    // or http on this machine, is fetched.
    QCoro::Task<std::optional<QByteArray>> downloadBytes(QString url, HttpDownloadLimits limits = {});

    // Runs action with a fresh probe; requests that carry it record every
    // error status they meet, and status 0 when the network failed on every
    // attempt. onStatuses receives the statuses when
    // there were any, also when the action fails; the failure then propagates.
    template <class T>
    static QCoro::Task<T> runWithHttpStatusErrorProbe(
        std::function<QCoro::Task<T>(std::shared_ptr<HttpStatusProbe>)> action,
        std::function<void(const QList<int> &)> onStatuses)
    {
        auto probe = std::make_shared<HttpStatusProbe>();
        const auto report = [&]() {
            if (!probe->statuses.isEmpty() && onStatuses)
                onStatuses(probe->statuses);
        };
        try {
            if constexpr (std::is_void_v<T>) {
                co_await action(probe);
                report();
                co_return;
            } else {
                T result = co_await action(probe);
                report();
                co_return result;
            }
        } catch (...) {
            report();
            throw;
        }
    }

    void setSignInSessionHook(SignInSessionHook hook) { m_sessionHook = std::move(hook); }
    ProxyResolver &proxyResolver() { return m_proxy; }
    // The cache key of the current client's proxy setting ("" while there is none).
    QString currentClientKey() const;
    const QString &baseUrl() const { return m_baseUrl; }
    void setBaseUrl(const QString &baseUrl) { m_baseUrl = baseUrl; }

    // The raw reply of one call; public for the response templates only.
    struct RawReply {
        int statusCode = 0;
        QMap<QString, QString> headers;
        QString body;
    };

private:
    struct Client;
    struct Attempt;

    QCoro::Task<RawReply> request(QByteArray method, QString url, HttpRequestOptions options);
    QCoro::Task<Attempt> send(std::shared_ptr<Client> client, QByteArray method, QUrl url,
                              QMap<QString, QString> headers, QByteArray body);
    std::shared_ptr<Client> rebuildClientIfNeeded(bool signedTraffic, bool force = false);
    std::shared_ptr<Client> directClient();
    std::shared_ptr<Client> buildClient(const ResolvedProxySetting &setting);
    void handleRetriableNetworkError(const Attempt &attempt, const Client &client);
    QCoro::Task<> clearSessionOnUnauthorized(QString url);
    QUrl buildUrl(const QString &url, const HttpRequestOptions &options) const;
    QMap<QString, QString> mergeHeaders(const QVariantMap &headers) const;

    template <class T>
    static HttpServiceResponse<T> toResponse(const RawReply &raw)
    {
        return {http_detail::castData<T>(raw.body), raw.statusCode, raw.headers, raw.body};
    }

    QString m_baseUrl;
    QMap<QString, QString> m_defaultHeaders;
    std::shared_ptr<Client> m_client;
    std::shared_ptr<Client> m_directClient;
    ProxyResolver m_proxy;
    SignInSessionHook m_sessionHook;
    QList<std::weak_ptr<Client>> m_clients; // every client built, dropped ones while calls use them
    bool m_closing = false;                 // set by the destructor: the calls it resumes end
};
