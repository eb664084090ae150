#include "tests/support/fake_exchange_http_server.h"

#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>

namespace {

QString routeKey(const QByteArray &method, const QString &path)
{
    return QString::fromLatin1(method) + QLatin1Char(' ') + path;
}

QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 429:
        return "Too Many Requests";
    case 500:
        return "Internal Server Error";
    case 503:
        return "Service Unavailable";
    default:
        return "Status";
    }
}

} // namespace

struct FakeHttpServer::Connection {
    QPointer<QTcpSocket> socket;
    QByteArray buffer;
    int id = 0;
};

FakeHttpServer::FakeHttpServer() = default;

FakeHttpServer::~FakeHttpServer()
{
    stop();
}

bool FakeHttpServer::start(quint16 port)
{
    stop();
    m_server = new QTcpServer(this);
    connect(m_server, &QTcpServer::newConnection, this, &FakeHttpServer::accept);
    const bool listening = m_server->listen(QHostAddress::LocalHost, port);
    m_heldWhileStopped.release();
    return listening;
}

void FakeHttpServer::dropConnections()
{
    for (const auto &connection : std::as_const(m_connections))
        if (connection->socket)
            connection->socket->abort();
    m_connections.clear();
}

void FakeHttpServer::stop()
{
    const quint16 stopped = port();
    dropConnections();
    delete m_server;
    m_server = nullptr;
    // Offline, the port refuses connections and stays this server's to start on again.
    if (stopped != 0)
        m_heldWhileStopped.hold(stopped);
}

quint16 FakeHttpServer::port() const
{
    return m_server ? m_server->serverPort() : 0;
}

QString FakeHttpServer::baseUrl() const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(port());
}

void FakeHttpServer::route(const QByteArray &method, const QString &path, QList<ScriptedHttpReply> replies)
{
    m_routes[routeKey(method, path)] = Route{std::move(replies), {}};
}

void FakeHttpServer::handle(const QByteArray &method, const QString &path,
                            std::function<ScriptedHttpReply(const RecordedHttpRequest &)> handler)
{
    m_routes[routeKey(method, path)] = Route{{}, std::move(handler)};
}

int FakeHttpServer::countOf(const QString &path) const
{
    return static_cast<int>(
        std::count_if(m_requests.cbegin(), m_requests.cend(),
                      [&path](const RecordedHttpRequest &request) { return request.path == path; }));
}

void FakeHttpServer::accept()
{
    while (QTcpSocket *socket = m_server->nextPendingConnection()) {
        socket->setSocketOption(QAbstractSocket::LowDelayOption, 1); // a reply's tail goes without Nagle's wait
        auto connection = std::make_shared<Connection>();
        connection->socket = socket;
        connection->id = ++m_connectionCount;
        m_connections.append(connection);
        std::weak_ptr<Connection> weak = connection;
        connect(socket, &QTcpSocket::readyRead, this, [this, weak]() {
            if (auto alive = weak.lock())
                readFrom(alive);
        });
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }
}

void FakeHttpServer::readFrom(const std::shared_ptr<Connection> &connection)
{
    if (!connection->socket)
        return;
    connection->buffer += connection->socket->readAll();
    while (true) {
        const qsizetype headerEnd = connection->buffer.indexOf("\r\n\r\n");
        if (headerEnd < 0)
            return;
        const QList<QByteArray> lines = connection->buffer.left(headerEnd).split('\n');
        const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
        RecordedHttpRequest request;
        request.method = requestLine.value(0);
        QByteArray target = requestLine.value(1);
        if (target.startsWith("http://") || target.startsWith("https://")) {
            request.viaProxy = true;
            const QUrl absolute = QUrl::fromEncoded(target);
            target = absolute.path(QUrl::FullyEncoded).toLatin1();
            if (absolute.hasQuery())
                target += "?" + absolute.query(QUrl::FullyEncoded).toLatin1();
        }
        const qsizetype questionMark = target.indexOf('?');
        request.path = QString::fromLatin1(questionMark < 0 ? target : target.left(questionMark));
        request.rawQuery = questionMark < 0 ? QString() : QString::fromLatin1(target.mid(questionMark + 1));
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const qsizetype colon = lines[i].indexOf(':');
            if (colon > 0)
                request.headers.insert(lines[i].left(colon).trimmed().toLower(), lines[i].mid(colon + 1).trimmed());
        }
        const qsizetype length = request.headers.value("content-length").toLongLong();
        if (connection->buffer.size() < headerEnd + 4 + length)
            return;
        request.body = connection->buffer.mid(headerEnd + 4, length);
        request.connection = connection->id;
        connection->buffer.remove(0, headerEnd + 4 + length);
        m_requests.append(request);
        answer(connection, request);
        if (!connection->socket || connection->socket->state() != QAbstractSocket::ConnectedState)
            return;
    }
}

void FakeHttpServer::answer(const std::shared_ptr<Connection> &connection, const RecordedHttpRequest &request)
{
    const ScriptedHttpReply reply = replyFor(request);
    if (reply.action == ScriptedHttpReply::Action::stall)
        return;
    if (reply.action == ScriptedHttpReply::Action::drop) {
        // Break off inside the body: a connection closed before the reply
        // began would be sent again by Qt's own transport.
        connection->socket->write("HTTP/1.1 200 OK\r\nContent-Length: 64\r\n\r\n{");
        connection->socket->flush();
        connection->socket->abort();
        return;
    }
    QByteArray bytes = "HTTP/1.1 " + QByteArray::number(reply.status) + " " + reasonPhrase(reply.status) + "\r\n";
    for (const auto &[name, value] : reply.headers)
        bytes += name + ": " + value + "\r\n";
    bytes += "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\n\r\n" + reply.body;
    QPointer<QTcpSocket> socket = connection->socket;
    const auto write = [socket, bytes]() {
        if (socket)
            socket->write(bytes);
    };
    if (reply.delayMs > 0)
        QTimer::singleShot(reply.delayMs, this, write);
    else
        write();
}

ScriptedHttpReply FakeHttpServer::replyFor(const RecordedHttpRequest &request)
{
    auto it = m_routes.find(routeKey(request.method, request.path));
    if (it == m_routes.end())
        return ScriptedHttpReply::json(R"({"code":-1,"msg":"no route"})", 404);
    if (it->handler)
        return it->handler(request);
    if (it->replies.isEmpty())
        return ScriptedHttpReply::json({}, 200);
    return it->replies.size() > 1 ? it->replies.takeFirst() : it->replies.first();
}
