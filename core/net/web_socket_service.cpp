#include "core/net/web_socket_service.h"

#include "core/net/frame_pacer.h"
#include "framework/async.h"
#include "framework/debug_printer.h"

#include <QSet>
#include <QUrl>

WebSocketService::WebSocketService() : WebSocketService(ProxyResolver()) {}

WebSocketService::WebSocketService(ProxyResolver resolver) : m_proxy(std::move(resolver)) {}

WebSocketService::~WebSocketService()
{
    // Clients call back into the service: they must not outlive it.
    for (auto &[key, client] : std::exchange(m_clients, {}))
        client->dispose();
    for (const QString &key : m_lanes.keys())
        dropLanes(key);
}

WebSocketClient::Environment WebSocketService::environment()
{
    WebSocketClient::Environment environment;
    environment.proxyForAttempt = [this](bool signedTraffic) { return proxyForAttempt(signedTraffic); };
    environment.onConnectError = [this](const WsFailure &failure) { handleClientConnectError(failure); };
    environment.onReconnected = [this](const QString &key, const QString &url) {
        m_reconnects.publish(Reconnect{key, url});
    };
    return environment;
}

std::function<QCoro::Task<>()> WebSocketService::resettingFirst(std::weak_ptr<TopicLanes> lanes,
                                                                std::function<QCoro::Task<>()> onConnected)
{
    // The server forgot the first connection's topics: the owner's replay
    // places them again, beside those the added connections still hold.
    return [lanes = std::move(lanes), onConnected = std::move(onConnected)]() -> QCoro::Task<> {
        if (const std::shared_ptr<TopicLanes> held = lanes.lock())
            held->router.reset(0);
        if (onConnected)
            co_await onConnected();
    };
}

QCoro::Task<> WebSocketService::connect(QString key, QString url, WsConnectOptions options)
{
    const QString normalized = normalizeWsUrl(url);
    std::shared_ptr<WebSocketClient> client = find(key);
    if (client
        && (client->url() != normalized || !client->options().sameConnectionSettings(options)
            || client->options().topicLimits != options.topicLimits)) {
        if (!options.onConnected)
            options.onConnected = client->options().onConnected;
        client->dispose();
        remove(key);
        dropLanes(key);
        client.reset();
    }
    const WsTopicLimits &limits = options.topicLimits;
    if (!client) {
        if (limits.capsConnections() || limits.topicsPerFrame > 0) {
            auto lanes = std::make_shared<TopicLanes>(limits);
            options.onConnected = resettingFirst(lanes, std::move(options.onConnected));
            m_lanes.insert(key, lanes);
        }
        client = std::make_shared<WebSocketClient>(key, normalized, options, environment());
        m_clients.emplace_back(key, client);
    } else if (options.onConnected) {
        if (const std::shared_ptr<TopicLanes> lanes = lanesOf(key))
            options.onConnected = resettingFirst(lanes, std::move(options.onConnected));
        client->setOnConnected(options.onConnected);
    }
    co_await client->ensureConnected();
}

QCoro::Task<bool> WebSocketService::send(QString key, QVariant message)
{
    const std::shared_ptr<WebSocketClient> client = find(key);
    if (!client)
        co_return false;
    const std::shared_ptr<TopicLanes> lanes = lanesOf(key);
    std::optional<QList<SocketTopicRouter::Part>> parts;
    if (lanes)
        parts = lanes->router.route(message);
    if (!parts)
        co_return co_await client->send(std::move(message));
    bool sent = true;
    QSet<int> replayed; // connections opened here: their replay carried this frame's topics
    for (const SocketTopicRouter::Part &part : std::as_const(*parts)) {
        if (part.connection == 0) {
            sent = co_await client->send(part.frame) && sent;
            continue;
        }
        if (replayed.contains(part.connection))
            continue;
        const std::shared_ptr<WebSocketClient> added = addedClient(key, *lanes, part.connection, *client);
        if (!added->isConnected()) {
            replayed.insert(part.connection);
            co_await added->ensureConnected();
            sent = added->isConnected() && sent;
            continue;
        }
        sent = co_await added->send(part.frame) && sent;
    }
    co_return sent;
}

std::shared_ptr<WebSocketClient> WebSocketService::addedClient(const QString &key, TopicLanes &lanes, int connection,
                                                               const WebSocketClient &first)
{
    while (std::ssize(lanes.added) < connection) {
        const int index = static_cast<int>(lanes.added.size()) + 1;
        WsConnectOptions options = first.options();
        auto pacer = std::make_shared<FramePacer>(kReplayFramesPerWindow, kReplayFrameWindow);
        std::weak_ptr<TopicLanes> weak = m_lanes.value(key);
        options.onConnected = [weak, index, pacer]() -> QCoro::Task<> {
            const std::shared_ptr<TopicLanes> held = weak.lock();
            if (!held || std::ssize(held->added) < index)
                co_return;
            const std::shared_ptr<WebSocketClient> self = held->added.at(static_cast<size_t>(index - 1));
            for (const QVariantMap &frame : held->router.replay(index)) {
                co_await pacer->turn();
                if (!self->isConnected())
                    co_return;
                co_await self->send(frame);
            }
        };
        auto client = std::make_shared<WebSocketClient>(key + QStringLiteral("#") + QString::number(index + 1),
                                                        first.url(), options, environment());
        std::weak_ptr<WsStream> into = first.stream();
        lanes.forwards.push_back(client->stream()->listen([into](const WsEvent &event) {
            // Errors and the end of an added connection stay its own: it reconnects by itself.
            if (!event.isFrame())
                return;
            if (const std::shared_ptr<WsStream> stream = into.lock())
                stream->publish(event);
        }));
        lanes.added.push_back(std::move(client));
    }
    return lanes.added.at(static_cast<size_t>(connection - 1));
}

std::shared_ptr<WebSocketService::TopicLanes> WebSocketService::lanesOf(const QString &key) const
{
    return m_lanes.value(key);
}

void WebSocketService::dropLanes(const QString &key)
{
    const std::shared_ptr<TopicLanes> lanes = m_lanes.take(key);
    if (!lanes)
        return;
    lanes->forwards.clear();
    for (const std::shared_ptr<WebSocketClient> &client : lanes->added)
        client->dispose();
    lanes->added.clear();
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
    dropLanes(key);
    co_return;
}

QCoro::Task<> WebSocketService::closeAll()
{
    for (auto &[key, client] : m_clients)
        client->dispose();
    m_clients.clear();
    for (const QString &key : m_lanes.keys())
        dropLanes(key);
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
