#pragma once

#include "core/net/proxy_resolver.h"
#include "core/net/web_socket_client.h"
#include "framework/service_locator.h"

#include <QCoroTask>
#include <QHash>
#include <QString>
#include <QVariant>

#include <chrono>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

// Owns every WebSocket connection of the application, each a client under a
// key its owner chooses. A key whose venue limits the topics of a connection
// spreads its subscriptions over more connections as needed; its stream
// carries the frames of them all. Users never hold a socket: they connect, send, listen
// to the key's stream and close through the registry. Network failures never
// reach callers as errors; clients reconnect until their key is closed.
class WebSocketService : public Service, public Locatable<WebSocketService> {
public:
    WebSocketService();
    explicit WebSocketService(ProxyResolver resolver);
    ~WebSocketService() override;

    // Opens or reuses the keyed connection; a client whose URL or ping
    // settings differ is replaced (its stream ends). Completes once connected
    // or once the attempt has ended.
    QCoro::Task<> connect(QString key, QString url, WsConnectOptions options = {});
    // Sends text and bytes as they are, anything else as JSON text. True when
    // the frame went out; false when the key has no client or no connection
    // could be made, so callers of orders never lose a frame unnoticed.
    QCoro::Task<bool> send(QString key, QVariant message);
    std::shared_ptr<WsStream> stream(const QString &key) const;
    bool isConnected(const QString &key) const;
    QCoro::Task<> close(QString key);
    QCoro::Task<> closeAll();

    void onClose() override;

    ProxyResolver &proxyResolver() { return m_proxy; }
    // Every connection that came back after a drop: its key and URL.
    struct Reconnect {
        QString key;
        QString url;
    };
    const Broadcast<Reconnect> &reconnects() const { return m_reconnects; }
    QStringList keys() const;
    // The client of a key, for inspection.
    std::shared_ptr<const WebSocketClient> client(const QString &key) const { return find(key); }

    static QString normalizeWsUrl(const QString &url);

    // Frames a connection added for a venue's topic limits sends when it
    // replays its topics: under every venue's message rate.
    static constexpr int kReplayFramesPerWindow = 3;
    static constexpr std::chrono::milliseconds kReplayFrameWindow{1100};

private:
    // The connections of one key beyond its own, for the topics its limits
    // keep off the first; their frames reach the key's stream.
    struct TopicLanes {
        explicit TopicLanes(WsTopicLimits limits) : router(limits) {}
        SocketTopicRouter router;
        std::vector<std::shared_ptr<WebSocketClient>> added; // connection 1, 2, ...
        std::vector<Subscription> forwards;
    };

    WebSocketClient::Environment environment();
    std::shared_ptr<TopicLanes> lanesOf(const QString &key) const;
    void dropLanes(const QString &key);
    std::shared_ptr<WebSocketClient> addedClient(const QString &key, TopicLanes &lanes, int connection,
                                                 const WebSocketClient &first);
    static std::function<QCoro::Task<>()> resettingFirst(std::weak_ptr<TopicLanes> lanes,
                                                         std::function<QCoro::Task<>()> onConnected);

    std::shared_ptr<WebSocketClient> find(const QString &key) const;
    void remove(const QString &key);
    QNetworkProxy proxyForAttempt(bool signedTraffic);
    void handleClientConnectError(const WsFailure &failure);

    std::vector<std::pair<QString, std::shared_ptr<WebSocketClient>>> m_clients; // in insertion order
    ProxyResolver m_proxy;
    QHash<QString, std::shared_ptr<TopicLanes>> m_lanes;
    Broadcast<Reconnect> m_reconnects;
};
