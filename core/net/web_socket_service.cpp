#include "core/net/web_socket_service.h"

#include "framework/async.h"
#include "framework/debug_printer.h"

#include <QUrl>

WebSocketService::WebSocketService() : WebSocketService(ProxyResolver()) {}

WebSocketService::WebSocketService(ProxyResolver resolver) : m_proxy(std::move(resolver)) {}

WebSocketService::~WebSocketService()
{
    // Clients call back into the service: they must not outlive it.
    for (auto &[key, client] : std::exchange(m_clients, {}))
        client->dispose();
}

QCoro::Task<> WebSocketService::connect(QString key, QString url, WsConnectOptions options)
{
    const QString normalized = normalizeWsUrl(url);
    std::shared_ptr<WebSocketClient> client = find(key);
    if (client && (client->url() != normalized || !client->options().sameConnectionSettings(options))) {
        if (!options.onConnected)
            options.onConnected = client->options().onConnected;
        client->dispose();
        remove(key);
        client.reset();
    }
    if (!client) {
        WebSocketClient::Environment environment;
        environment.proxyForAttempt = [this](bool signedTraffic) { return proxyForAttempt(signedTraffic); };
        environment.onConnectError = [this](const WsFailure &failure) { handleClientConnectError(failure); };
        client = std::make_shared<WebSocketClient>(key, normalized, options, std::move(environment));
        m_clients.emplace_back(key, client);
    } else if (options.onConnected) {
        client->setOnConnected(options.onConnected);
    }
    co_await client->ensureConnected();
}

QCoro::Task<bool> WebSocketService::send(QString key, QVariant message)
{
    const std::shared_ptr<WebSocketClient> client = find(key);
    if (!client)
        co_return false;
    co_return co_await client->send(std::move(message));
}

std::shared_ptr<WsStream> WebSocketService::stream(const QString &key) const
{
    const std::shared_ptr<WebSocketClient> client = find(key);
    return client ? client->stream() : nullptr;
}

bool WebSocketService::isConnected(const QString &key) const
{
    const std::shared_ptr<WebSocketClient> client = find(key);
    return client && client->isConnected();
}

QCoro::Task<> WebSocketService::close(QString key)
{
    if (const std::shared_ptr<WebSocketClient> client = find(key)) {
        remove(key);
        client->dispose();
    }
    co_return;
}

QCoro::Task<> WebSocketService::closeAll()
{
    for (auto &[key, client] : m_clients)
        client->dispose();
    m_clients.clear();
    co_return;
}

void WebSocketService::onClose()
{
    runDetached(closeAll());
}

QStringList WebSocketService::keys() const
{
    QStringList result;
    for (const auto &[key, client] : m_clients)
        result.append(key);
    return result;
}

QString WebSocketService::normalizeWsUrl(const QString &url)
{
    QString text = url.trimmed();
    if (text.isEmpty())
        return text;
    text = text.section(QLatin1Char('#'), 0, 0);
    QUrl parsed(text, QUrl::StrictMode);
    if (!parsed.isValid())
        return text;
    if (parsed.scheme().isEmpty()) {
        // "host/path" parses as a relative path: read it again as an address.
        parsed = QUrl(QStringLiteral("wss://") + text, QUrl::StrictMode);
        if (!parsed.isValid())
            return text;
    }
    const QString scheme = parsed.scheme().toLower();
    if (scheme == QLatin1String("https"))
        parsed.setScheme(QStringLiteral("wss"));
    else if (scheme == QLatin1String("http"))
        parsed.setScheme(QStringLiteral("ws"));
    if (parsed.port() <= 0)
        parsed.setPort(-1);
    parsed.setFragment(QString());
    return parsed.toString(QUrl::RemoveFragment | QUrl::FullyEncoded);
}

std::shared_ptr<WebSocketClient> WebSocketService::find(const QString &key) const
{
    for (const auto &[name, client] : m_clients)
        if (name == key)
            return client;
    return nullptr;
}

void WebSocketService::remove(const QString &key)
{
    std::erase_if(m_clients, [&key](const auto &entry) { return entry.first == key; });
}

QNetworkProxy WebSocketService::proxyForAttempt(bool signedTraffic)
{
    return m_proxy.resolveWebSocketProxy(signedTraffic);
}

void WebSocketService::handleClientConnectError(const WsFailure &failure)
{
    if (!failure.isLocalProxyRefusal())
        return;
    debugPrint(
        QStringLiteral("[WebSocketService] local proxy refused (%1); local and automatic proxies are skipped for 20 s")
            .arg(failure.text));
    m_proxy.startBypass();
}
