#include "tests/support/fake_exchange_ws_server.h"

#include "core/net/gzip_codec.h"
#include "framework/clock.h"

#include <QEventLoop>
#include <QJsonDocument>
#include <QSet>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QWebSocket>
#include <QWebSocketServer>

QJsonObject RecordedWsFrame::json() const
{
    const QByteArray bytes = binary ? GzipCodec::decompress(data).value_or(data) : text.toUtf8();
    return QJsonDocument::fromJson(bytes).object();
}

ScriptedWsFrame ScriptedWsFrame::json(const QJsonObject &object)
{
    return {false, QJsonDocument(object).toJson(QJsonDocument::Compact), false};
}

ScriptedWsFrame ScriptedWsFrame::gzipJson(const QJsonObject &object)
{
    return {true, QJsonDocument(object).toJson(QJsonDocument::Compact), true};
}

FakeWsServer::FakeWsServer() = default;

FakeWsServer::~FakeWsServer()
{
    stop();
}

bool FakeWsServer::start(quint16 port)
{
    delete m_server;
    delete m_listener;
    m_server = new QWebSocketServer(QStringLiteral("fake-exchange"), QWebSocketServer::NonSecureMode, this);
    connect(m_server, &QWebSocketServer::newConnection, this, &FakeWsServer::accept);
    // The connections are taken here to send each frame at once: with
    // Nagle's delay a small frame after another waited for the peer's ACK.
    m_listener = new QTcpServer(this);
    connect(m_listener, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket *socket = m_listener->nextPendingConnection()) {
            socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
            m_server->handleConnection(socket);
        }
    });
    const bool listening = m_listener->listen(QHostAddress::LocalHost, port);
    m_heldWhileStopped.release();
    if (!listening)
        return false;
    m_port = m_listener->serverPort();
    return true;
}

void FakeWsServer::stop()
{
    const bool listening = m_listener != nullptr;
    dropAll();
    delete m_listener;
    m_listener = nullptr;
    delete m_server;
    m_server = nullptr;
    // Offline, the port refuses connections and stays this server's to start on again.
    if (listening)
        m_heldWhileStopped.hold(m_port);
}

QString FakeWsServer::url(const QString &path) const
{
    return QStringLiteral("ws://127.0.0.1:%1%2").arg(m_port).arg(path);
}

void FakeWsServer::replyWhenField(const QString &field, const QJsonValue &value, QList<ScriptedWsFrame> reply)
{
    addResponder([field, value, reply](const RecordedWsFrame &frame) {
        const QJsonObject object = frame.json();
        return object.contains(field) && object.value(field) == value ? reply : QList<ScriptedWsFrame>{};
    });
}

void FakeWsServer::answerTextPing(const QString &ping, const QString &pong)
{
    addResponder([ping, pong](const RecordedWsFrame &frame) {
        if (frame.binary || frame.text.trimmed().compare(ping, Qt::CaseInsensitive) != 0)
            return QList<ScriptedWsFrame>{};
        return QList{ScriptedWsFrame::text(pong.toUtf8())};
    });
}

void FakeWsServer::releaseHeld(bool newestFirst)
{
    QList<Held> held = std::exchange(m_held, {});
    if (newestFirst)
        std::reverse(held.begin(), held.end());
    for (const Held &item : held)
        if (item.socket)
            sendFrame(item.socket, item.frame);
}

void FakeWsServer::sendToAll(const ScriptedWsFrame &frame)
{
    for (const QPointer<QWebSocket> &socket : std::as_const(m_sockets))
        if (socket && socket->state() == QAbstractSocket::ConnectedState)
            sendFrame(socket, frame);
}

void FakeWsServer::sendTo(int connection, const ScriptedWsFrame &frame)
{
    const QPointer<QWebSocket> socket = m_sockets.value(connection - 1);
    if (socket && socket->state() == QAbstractSocket::ConnectedState)
        sendFrame(socket, frame);
}

bool FakeWsServer::waitUntilPeersRead(std::chrono::milliseconds limit)
{
    QEventLoop loop;
    QSet<QWebSocket *> waiting;
    const auto answered = [&](QWebSocket *socket) {
        waiting.remove(socket);
        if (waiting.isEmpty())
            loop.quit();
    };
    QList<QMetaObject::Connection> links;
    for (const QPointer<QWebSocket> &socket : std::as_const(m_sockets)) {
        if (!socket || socket->state() != QAbstractSocket::ConnectedState)
            continue;
        QWebSocket *peer = socket.data();
        waiting.insert(peer);
        links << connect(peer, &QWebSocket::pong, &loop, [&answered, peer] { answered(peer); });
        links << connect(peer, &QWebSocket::disconnected, &loop, [&answered, peer] { answered(peer); });
        peer->ping();
    }
    if (!waiting.isEmpty()) {
        QTimer::singleShot(limit, &loop, &QEventLoop::quit);
        loop.exec();
    }
    for (const QMetaObject::Connection &link : std::as_const(links))
        disconnect(link);
    return waiting.isEmpty();
}

void FakeWsServer::closeAll()
{
    for (const QPointer<QWebSocket> &socket : std::as_const(m_sockets))
        if (socket)
            socket->close();
}

void FakeWsServer::dropAll()
{
    for (const QPointer<QWebSocket> &socket : std::as_const(m_sockets))
        if (socket)
            socket->abort();
}

void FakeWsServer::drop(int connection)
{
    if (const QPointer<QWebSocket> socket = m_sockets.value(connection - 1))
        socket->abort();
}

QList<RecordedWsFrame> FakeWsServer::framesOf(int connection) const
{
    QList<RecordedWsFrame> result;
    for (const RecordedWsFrame &frame : m_frames)
        if (frame.connection == connection)
            result.append(frame);
    return result;
}

int FakeWsServer::openConnections() const
{
    return static_cast<int>(std::count_if(m_sockets.cbegin(), m_sockets.cend(), [](const QPointer<QWebSocket> &socket) {
        return socket && socket->state() == QAbstractSocket::ConnectedState;
    }));
}

void FakeWsServer::accept()
{
    while (QWebSocket *socket = m_server->nextPendingConnection()) {
        socket->setParent(this);
        const int connection = ++m_connectionCount;
        m_sockets.append(socket);
        m_paths.append(socket->requestUrl().path());
        connect(socket, &QWebSocket::textMessageReceived, this, [this, socket, connection](const QString &text) {
            receive(socket, connection, RecordedWsFrame{connection, false, text, {}});
        });
        connect(socket, &QWebSocket::binaryMessageReceived, this, [this, socket, connection](const QByteArray &data) {
            receive(socket, connection, RecordedWsFrame{connection, true, {}, data});
        });
        connect(socket, &QWebSocket::disconnected, socket, &QObject::deleteLater);
    }
}

void FakeWsServer::receive(QWebSocket *socket, int connection, const RecordedWsFrame &frame)
{
    Q_UNUSED(connection);
    m_frames.append(frame);
    m_frames.last().atMs = Clock::current().nowMs();
    for (const Responder &responder : std::as_const(m_responders)) {
        const QList<ScriptedWsFrame> reply = responder(frame);
        if (reply.isEmpty())
            continue;
        for (const ScriptedWsFrame &item : reply) {
            if (m_holdReplies)
                m_held.append(Held{socket, item});
            else
                sendFrame(socket, item);
        }
        return;
    }
}

void FakeWsServer::sendFrame(QWebSocket *socket, const ScriptedWsFrame &frame)
{
    if (frame.gzip)
        socket->sendBinaryMessage(GzipCodec::compress(frame.payload));
    else if (frame.binary)
        socket->sendBinaryMessage(frame.payload);
    else
        socket->sendTextMessage(QString::fromUtf8(frame.payload));
}
