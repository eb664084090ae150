#pragma once

#include "tests/support/held_port.h"

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
#include <QUrlQuery>

#include <functional>
#include <memory>

class QTcpServer;
class QTcpSocket;

// One request as it reached the fake exchange.
struct RecordedHttpRequest {
    QByteArray method;
    QString path;
    QString rawQuery;                     // exactly as sent, without "?"
    QMap<QByteArray, QByteArray> headers; // names lower-cased
    QByteArray body;
    bool viaProxy = false; // sent in absolute form, as to a proxy
    int connection = 0;    // which TCP connection carried it

    QUrlQuery query() const { return QUrlQuery(rawQuery); }
    // One parameter exactly as sent (still percent-encoded).
    QString rawQueryValue(const QString &key) const
    {
        for (const QString &pair : rawQuery.split(QLatin1Char('&')))
            if (pair.section(QLatin1Char('='), 0, 0) == key)
                return pair.section(QLatin1Char('='), 1);
        return {};
    }
    // The raw query without one parameter: the payload a query signature covers.
    QString rawQueryWithout(const QString &key) const
    {
        QStringList kept;
        for (const QString &pair : rawQuery.split(QLatin1Char('&'), Qt::SkipEmptyParts))
            if (pair.section(QLatin1Char('='), 0, 0) != key)
                kept.append(pair);
        return kept.join(QLatin1Char('&'));
    }
    QByteArray header(const QByteArray &name) const { return headers.value(name.toLower()); }
};

// What the fake exchange does with a request of a route.
struct ScriptedHttpReply {
    // stall: never answer; drop: break the connection off inside the reply.
    enum class Action { reply, stall, drop };
    Action action = Action::reply;
    int status = 200;
    QByteArray body;
    QList<std::pair<QByteArray, QByteArray>> headers;
    int delayMs = 0; // wait this long (real time) before answering

    static ScriptedHttpReply json(const QByteArray &body, int status = 200)
    {
        return {Action::reply, status, body, {{"Content-Type", "application/json"}}, 0};
    }
    static ScriptedHttpReply text(const QByteArray &body, int status = 200)
    {
        return {Action::reply, status, body, {{"Content-Type", "text/plain"}}, 0};
    }
    static ScriptedHttpReply stall() { return {Action::stall, 0, {}, {}, 0}; }
    static ScriptedHttpReply drop() { return {Action::drop, 0, {}, {}, 0}; }
};

// A plain HTTP/1.1 server on 127.0.0.1 and a free port, standing in for an
// exchange's REST interface (or a forward proxy: requests in absolute form are
// recorded with viaProxy). Replies are scripted per method and path; each
// route plays its replies in order and repeats the last one. Unscripted
// routes answer 404.
//
// In a connector test:
//   FakeHttpServer rest;  rest.start();
//   TradePlatform::redirectEndpoints("Binance", rest.baseUrl(), ws.url(""));
//   rest.route("POST", "/api/v3/order", ScriptedHttpReply::json(R"({"orderId":1})"));
//   ... place the order ...
//   const RecordedHttpRequest &sent = rest.requests().first();
//   EXPECT_TRUE(FakeExchangeSignature::verify(secret, sent.rawQueryWithout("signature").toLatin1(),
//                                             sent.rawQueryValue("signature").toLatin1()));
class FakeHttpServer : public QObject {
public:
    FakeHttpServer();
    ~FakeHttpServer() override;

    bool start(quint16 port = 0);
    void stop();
    // Aborts the open connections; the server keeps listening for new ones.
    void dropConnections();
    quint16 port() const;
    QString baseUrl() const; // "http://127.0.0.1:<port>"

    void route(const QByteArray &method, const QString &path, QList<ScriptedHttpReply> replies);
    void route(const QByteArray &method, const QString &path, ScriptedHttpReply reply)
    {
        route(method, path, QList{reply});
    }
    // Computes the reply from the request (signature checks, echoes).
    void handle(const QByteArray &method, const QString &path,
                std::function<ScriptedHttpReply(const RecordedHttpRequest &)> handler);

    const QList<RecordedHttpRequest> &requests() const { return m_requests; }
    int countOf(const QString &path) const;
    int connectionCount() const { return m_connectionCount; }
    void clearRequests() { m_requests.clear(); }

private:
    struct Connection;
    struct Route {
        QList<ScriptedHttpReply> replies;
        std::function<ScriptedHttpReply(const RecordedHttpRequest &)> handler;
    };

    void accept();
    void readFrom(const std::shared_ptr<Connection> &connection);
    void answer(const std::shared_ptr<Connection> &connection, const RecordedHttpRequest &request);
    ScriptedHttpReply replyFor(const RecordedHttpRequest &request);

    QTcpServer *m_server = nullptr;
    HeldPort m_heldWhileStopped;
    QMap<QString, Route> m_routes;
    QList<RecordedHttpRequest> m_requests;
    QList<std::shared_ptr<Connection>> m_connections;
    int m_connectionCount = 0;
};
