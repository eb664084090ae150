#include "core/net/web_socket_client.h"

#include "core/net/proxy_resolver.h"
#include "core/net/web_socket_ping_answers.h"
#include "framework/async.h"
#include "framework/clock.h"
#include "framework/completion_event.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkRequest>
#include <QWebSocket>

using namespace std::chrono_literals;

namespace {

constexpr auto kProtocolPingInterval = 15s;
constexpr auto kOpenTimeout = 15s;
constexpr qint64 kReconnectCapMs = 30'000;
constexpr auto kDefaultAppPingInterval = 30s;

void discardSocket(QWebSocket *socket)
{
    QObject::disconnect(socket, nullptr, nullptr, nullptr);
    socket->abort();
    socket->deleteLater();
}

} // namespace

bool WsFailure::isLocalProxyRefusal() const
{
    const bool refused = error == QAbstractSocket::ConnectionRefusedError
                         || error == QAbstractSocket::ProxyConnectionRefusedError;
    return refused && localPeerOrProxy;
}

bool WsFailure::isIgnorable() const
{
    const QString lower = text.toLower();
    const bool closedSocketNoise = error == QAbstractSocket::RemoteHostClosedError
                                   || lower.contains(QLatin1String("closed socket"));
    const bool transientHandshake = error == QAbstractSocket::SslHandshakeFailedError
                                    && lower.contains(QLatin1String("connection terminated during handshake"));
    return closedSocketNoise || isLocalProxyRefusal() || transientHandshake;
}

WebSocketClient::WebSocketClient(QString key, QString url, WsConnectOptions options, Environment environment)
    : m_key(std::move(key)),
      m_url(std::move(url)),
      m_options(std::move(options)),
      m_environment(std::move(environment)),
      m_stream(std::make_shared<WsStream>())
{
}

WebSocketClient::~WebSocketClient()
{
    dispose();
}

QCoro::Task<> WebSocketClient::ensureConnected()
{
    const std::shared_ptr<WebSocketClient> self = shared_from_this();
    if (m_socket)
        co_return;
    if (!m_connecting) {
        m_stopped = false;
        runDetached(open());
    }
    if (const std::shared_ptr<CompletionEvent> pending = m_pendingConnect)
        co_await *pending;
}

QCoro::Task<bool> WebSocketClient::send(QVariant message)
{
    const std::shared_ptr<WebSocketClient> self = shared_from_this();
    if (!m_socket)
        co_await ensureConnected();
    if (!m_socket)
        co_return false;
    qint64 written = 0;
    qint64 expected = 0;
    if (message.typeId() == QMetaType::QByteArray) {
        const QByteArray bytes = message.toByteArray();
        expected = bytes.size();
        written = m_socket->sendBinaryMessage(bytes);
    } else {
        QString text;
        if (message.typeId() == QMetaType::QString)
            text = message.toString();
        else if (message.typeId() == QMetaType::QJsonObject)
            text = QString::fromUtf8(QJsonDocument(message.toJsonObject()).toJson(QJsonDocument::Compact));
        else if (message.typeId() == QMetaType::QJsonArray)
            text = QString::fromUtf8(QJsonDocument(message.toJsonArray()).toJson(QJsonDocument::Compact));
        else
            text = QString::fromUtf8(QJsonDocument::fromVariant(message).toJson(QJsonDocument::Compact));
        expected = text.toUtf8().size();
        written = m_socket->sendTextMessage(text);
    }
    co_return written == expected;
}

void WebSocketClient::dispose()
{
    if (m_disposed)
        return;
    m_stopped = true;
    m_disposed = true;
    m_reconnectTimer.cancel();
    stopPings();
    if (m_openingSocket)
        m_openingSocket->abort(); // ends the open in progress
    if (QWebSocket *socket = std::exchange(m_socket, nullptr)) {
        QObject::disconnect(socket, nullptr, this, nullptr);
        socket->close();
        socket->deleteLater();
    }
    if (!m_streamClosed) {
        m_streamClosed = true;
        m_stream->publish(WsEvent{WsEvent::Kind::done, {}, {}});
    }
    if (const std::shared_ptr<CompletionEvent> pending = std::exchange(m_pendingConnect, nullptr))
        pending->complete();
}

QCoro::Task<> WebSocketClient::open()
{
    if (m_connecting || m_disposed)
        co_return;
    const std::shared_ptr<WebSocketClient> self = shared_from_this();
    m_connecting = true;
    const auto pending = std::make_shared<CompletionEvent>();
    m_pendingConnect = pending;

    const bool opened = co_await connectSocket();
    if (opened && !m_disposed) {
        m_reconnectAttempts = 0;
        const bool reconnected = std::exchange(m_everConnected, true);
        startProtocolPing();
        startAppPing();
        if (const std::function<QCoro::Task<>()> onConnected = m_options.onConnected) {
            try {
                co_await onConnected();
            } catch (...) {
                // A failed resubscription leaves the connection up.
            }
        }
        if (reconnected && !m_disposed && m_environment.onReconnected)
            m_environment.onReconnected(m_key, m_url);
    }
    m_connecting = false;
    if (m_pendingConnect == pending)
        m_pendingConnect.reset();
    pending->complete();
}

QCoro::Task<bool> WebSocketClient::connectSocket()
{
    auto *socket = new QWebSocket();
    socket->setProxy(m_environment.proxyForAttempt ? m_environment.proxyForAttempt(m_options.signedTraffic)
                                                   : QNetworkProxy(QNetworkProxy::DefaultProxy));
    m_openingSocket = socket;
    const auto outcome = std::make_shared<CompletionEvent>();
    const auto failure = std::make_shared<std::optional<WsFailure>>();
    QObject::connect(socket, &QWebSocket::connected, socket, [outcome]() { outcome->complete(); });
    QObject::connect(socket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), socket,
                     [this, socket, outcome, failure](QAbstractSocket::SocketError error) {
                         if (!outcome->isComplete()) {
                             *failure = describe(socket, error);
                             outcome->complete();
                         }
                     });
    QObject::connect(socket, &QWebSocket::disconnected, socket, [this, socket, outcome, failure]() {
        if (!outcome->isComplete()) {
            *failure = describe(socket, socket->error());
            outcome->complete();
        }
    });
    ClockDrivenTimer openTimeout;
    openTimeout.startSingleShot(kOpenTimeout, [guard = QPointer<QWebSocket>(socket)]() {
        if (guard)
            guard->abort();
    });
    socket->open(QNetworkRequest(QUrl(m_url)));
    co_await *outcome;
    openTimeout.cancel();
    m_openingSocket.clear();

    if (m_disposed || failure->has_value()) {
        discardSocket(socket);
        if (m_disposed)
            co_return false;
        const WsFailure error = failure->value();
        if (m_environment.onConnectError)
            m_environment.onConnectError(error);
        publishError(error);
        scheduleReconnect();
        co_return false;
    }
    QObject::disconnect(socket, nullptr, nullptr, nullptr);
    m_socket = socket;
    listen(socket);
    co_return true;
}

void WebSocketClient::listen(QWebSocket *socket)
{
    QObject::connect(socket, &QWebSocket::textMessageReceived, this, [this](const QString &text) {
        handleFrame(WsEvent{WsEvent::Kind::text, text, {}});
    });
    QObject::connect(socket, &QWebSocket::binaryMessageReceived, this, [this](const QByteArray &data) {
        handleFrame(WsEvent{WsEvent::Kind::binary, {}, data});
    });
    QObject::connect(socket, &QWebSocket::pong, this, [this]() { m_awaitingProtocolPong = false; });
    QObject::connect(socket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), this,
                     [this, socket]() { handleSocketError(socket); });
    QObject::connect(socket, &QWebSocket::disconnected, this, [this, socket]() {
        if (socket == m_socket)
            handleDone();
    });
}

void WebSocketClient::handleFrame(const WsEvent &frame)
{
    if (m_streamClosed || m_disposed)
        return;
    const std::shared_ptr<WebSocketClient> self = shared_from_this(); // a listener may close the key
    if (answerPing(frame))
        return;
    if (isAppPong(frame)) {
        m_lastAppPongMs = Clock::current().nowMs();
        if (!m_options.forwardAppPongToStream)
            return;
    }
    m_stream->publish(frame);
}

bool WebSocketClient::answerPing(const WsEvent &frame)
{
    const std::optional<QString> answer = WebSocketPingAnswers::answerFor(m_key, frame);
    if (!answer)
        return false;
    if (!m_socket)
        return true; // nobody to answer: drop it
    return m_socket->sendTextMessage(*answer) == answer->toUtf8().size();
}

bool WebSocketClient::isAppPong(const WsEvent &frame) const
{
    if (m_options.isAppPong)
        return frame.isFrame() && m_options.isAppPong(frame);
    const QString pong = m_options.appPongMessage.value_or(QString()).trimmed().toLower();
    return !pong.isEmpty() && frame.kind == WsEvent::Kind::text && frame.text.trimmed().toLower() == pong;
}

void WebSocketClient::handleSocketError(QWebSocket *socket)
{
    if (socket != m_socket)
        return;
    const WsFailure failure = describe(socket, socket->error());
    if (!m_stopped)
        publishError(failure);
    handleDone();
}

void WebSocketClient::handleDone()
{
    if (!m_socket)
        return;
    discardSocket(std::exchange(m_socket, nullptr));
    stopPings();
    // An order socket (keyed "order_ws_…" by the order adapters and trade
    // sockets) may have an order or cancel waiting for its reply: it learns at
    // once that the connection is gone, a quiet close included, instead of
    // waiting out its timeout. Other streams reconnect quietly as before.
    if (m_key.startsWith(QLatin1String("order_ws_")) && !m_stopped && !m_streamClosed)
        m_stream->publish(WsEvent{WsEvent::Kind::error, QStringLiteral("connection closed"), {}});
    if (!m_stopped)
        scheduleReconnect();
}

void WebSocketClient::closeSocket()
{
    handleDone();
}

void WebSocketClient::scheduleReconnect()
{
    if (m_streamClosed || m_disposed || m_reconnectTimer.isActive())
        return;
    ++m_reconnectAttempts;
    const int exponent = std::min(m_reconnectAttempts - 1, 20);
    const qint64 delay = std::min<qint64>(kReconnectCapMs,
                                          m_options.reconnectBaseDelay.count() * (qint64(1) << exponent));
    m_reconnectTimer.startSingleShot(std::chrono::milliseconds(delay), [this]() {
        if (m_stopped || m_disposed || m_streamClosed || m_socket)
            return;
        runDetached(open());
    });
}

void WebSocketClient::startAppPing()
{
    m_appPingTimer.cancel();
    m_lastAppPongMs.reset();
    const QString ping = m_options.appPingMessage.value_or(QString()).trimmed();
    if (ping.isEmpty())
        return;
    const std::chrono::milliseconds interval = m_options.appPingInterval.value_or(kDefaultAppPingInterval);
    const std::chrono::milliseconds deadline = m_options.appPongTimeout.value_or(
        std::max<std::chrono::milliseconds>(10s, std::chrono::duration_cast<std::chrono::seconds>(interval) + 10s));
    m_lastAppPongMs = Clock::current().nowMs();
    m_appPingTimer.startPeriodic(interval, [this, ping, deadline]() {
        if (!m_socket)
            return;
        if (Clock::current().nowMs() - m_lastAppPongMs.value_or(0) <= deadline.count())
            m_socket->sendTextMessage(ping);
        else
            closeSocket(); // pong overdue: the connection is taken for dead
    });
}

void WebSocketClient::startProtocolPing()
{
    m_awaitingProtocolPong = false;
    m_protocolPingTimer.startPeriodic(kProtocolPingInterval, [this]() {
        if (!m_socket)
            return;
        if (m_awaitingProtocolPong) {
            closeSocket();
            return;
        }
        m_awaitingProtocolPong = true;
        m_socket->ping();
    });
}

void WebSocketClient::stopPings()
{
    m_appPingTimer.cancel();
    m_lastAppPongMs.reset();
    m_protocolPingTimer.cancel();
    m_awaitingProtocolPong = false;
}

void WebSocketClient::publishError(const WsFailure &failure)
{
    if (failure.isIgnorable() || m_stopped || m_disposed || m_streamClosed || !m_stream->hasListeners())
        return;
    m_stream->publish(WsEvent{WsEvent::Kind::error, failure.text, {}});
}

WsFailure WebSocketClient::describe(QWebSocket *socket, QAbstractSocket::SocketError error) const
{
    const QNetworkProxy proxy = socket->proxy();
    const bool viaProxy = proxy.type() == QNetworkProxy::HttpProxy || proxy.type() == QNetworkProxy::Socks5Proxy;
    const QString peer = viaProxy ? proxy.hostName() : QUrl(m_url).host();
    return WsFailure{error, socket->errorString(), viaProxy ? ProxyResolver::isLocalProxyUrl(peer) : false};
}
