#pragma once

#include "core/net/socket_topics.h"
#include "framework/clock_driven_timer.h"
#include "framework/reactive.h"

#include <QAbstractSocket>
#include <QByteArray>
#include <QCoroTask>
#include <QNetworkProxy>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class CompletionEvent;
class QWebSocket;

// One item of a keyed connection's stream: a received frame, an error, or the
// end of the stream (the client was closed or replaced).
struct WsEvent {
    enum class Kind { text, binary, error, done };
    Kind kind = Kind::text;
    QString text;    // text frames; the description of an error
    QByteArray data; // binary frames

    bool isFrame() const { return kind == Kind::text || kind == Kind::binary; }
};

using WsStream = Broadcast<WsEvent>;

struct WsConnectOptions {
    std::optional<std::chrono::milliseconds> appPingInterval; // default 30 s when a ping text is set
    std::optional<QString> appPingMessage;                    // absent or blank: no application ping
    std::optional<QString> appPongMessage;
    std::optional<std::chrono::milliseconds> appPongTimeout; // default interval + 10 s, at least 10 s
    // Where the exchange's pong is JSON that varies (ids, times): which frames
    // answer the ping. Set, it replaces the comparison with appPongMessage;
    // it goes with appPingMessage, so it takes no part in sameConnectionSettings.
    std::function<bool(const WsEvent &)> isAppPong;
    bool forwardAppPongToStream = false;
    std::function<QCoro::Task<>()> onConnected; // after every successful connect
    std::chrono::milliseconds reconnectBaseDelay{2000};
    // Carries credentials or orders: never leaves a proxy the user configured.
    bool signedTraffic = false;
    // Past these the service opens another connection beside this one.
    WsTopicLimits topicLimits;

    // The settings that make a registered client unfit for a new connect.
    bool sameConnectionSettings(const WsConnectOptions &other) const
    {
        return appPingInterval == other.appPingInterval && appPingMessage == other.appPingMessage
               && appPongMessage == other.appPongMessage && appPongTimeout == other.appPongTimeout
               && forwardAppPongToStream == other.forwardAppPongToStream && signedTraffic == other.signedTraffic;
    }
};

// Why an open failed or a connection broke.
struct WsFailure {
    QAbstractSocket::SocketError error = QAbstractSocket::UnknownSocketError;
    QString text;
    bool localPeerOrProxy = false; // the refused address is this machine

    bool isLocalProxyRefusal() const;
    // Routine noise that is not shown to stream listeners.
    bool isIgnorable() const;
};

// One keyed connection of WebSocketService: opens the socket, keeps it alive
// (protocol ping every 15 s, optional application ping with a pong deadline,
// the pings an exchange answers through WebSocketPingAnswers), reconnects with
// exponential back-off for ever
// until disposed, and publishes incoming frames on its stream.
class WebSocketClient : public QObject, public std::enable_shared_from_this<WebSocketClient> {
public:
    struct Environment {
        std::function<QNetworkProxy(bool signedTraffic)> proxyForAttempt;
        std::function<void(const WsFailure &)> onConnectError;
        // After a connection that had been up is up again (its topics replayed).
        std::function<void(const QString &key, const QString &url)> onReconnected;
    };

    WebSocketClient(QString key, QString url, WsConnectOptions options, Environment environment);
    ~WebSocketClient() override;

    const QString &key() const { return m_key; }
    const QString &url() const { return m_url; }
    const WsConnectOptions &options() const { return m_options; }
    void setOnConnected(std::function<QCoro::Task<>()> onConnected) { m_options.onConnected = std::move(onConnected); }

    QCoro::Task<> ensureConnected();
    // True when the frame was handed to an open socket.
    QCoro::Task<bool> send(QVariant message);
    void dispose();

    bool isConnected() const { return m_socket != nullptr; }
    std::shared_ptr<WsStream> stream() const { return m_stream; }
    int reconnectAttempts() const { return m_reconnectAttempts; }
    bool isAwaitingProtocolPong() const { return m_awaitingProtocolPong; }

private:
    QCoro::Task<> open();
    QCoro::Task<bool> connectSocket();
    void listen(QWebSocket *socket);
    void handleFrame(const WsEvent &frame);
    // True when the frame was a ping the socket answers itself.
    bool answerPing(const WsEvent &frame);
    bool isAppPong(const WsEvent &frame) const;
    void handleSocketError(QWebSocket *socket);
    void handleDone();
    void closeSocket();
    void scheduleReconnect();
    void startAppPing();
    void startProtocolPing();
    void stopPings();
    void publishError(const WsFailure &failure);
    WsFailure describe(QWebSocket *socket, QAbstractSocket::SocketError error) const;

    QString m_key;
    QString m_url;
    WsConnectOptions m_options;
    Environment m_environment;
    std::shared_ptr<WsStream> m_stream;
    bool m_streamClosed = false;

    QWebSocket *m_socket = nullptr; // present exactly while connected
    QPointer<QWebSocket> m_openingSocket;
    std::shared_ptr<CompletionEvent> m_pendingConnect;
    bool m_connecting = false;
    bool m_stopped = false;
    bool m_disposed = false;
    bool m_everConnected = false;
    int m_reconnectAttempts = 0;

    ClockDrivenTimer m_reconnectTimer;
    ClockDrivenTimer m_appPingTimer;
    ClockDrivenTimer m_protocolPingTimer;
    std::optional<qint64> m_lastAppPongMs;
    bool m_awaitingProtocolPong = false;
};
