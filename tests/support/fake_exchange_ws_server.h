#pragma once

#include "tests/support/held_port.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <chrono>
#include <functional>
#include <optional>

class QTcpServer;
class QWebSocket;
class QWebSocketServer;

// One frame a client sent to the fake exchange.
struct RecordedWsFrame {
    int connection = 0; // 1 for the first accepted connection, and so on
    bool binary = false;
    QString text;
    QByteArray data;
    qint64 atMs = 0; // the process clock when it arrived

    // The frame as a JSON object (empty when it is not one).
    QJsonObject json() const;
};

// A frame the fake exchange sends.
struct ScriptedWsFrame {
    bool binary = false;
    QByteArray payload;
    bool gzip = false; // compress the payload and send it as a binary frame

    static ScriptedWsFrame text(const QByteArray &text) { return {false, text, false}; }
    static ScriptedWsFrame json(const QJsonObject &object);
    static ScriptedWsFrame gzipJson(const QJsonObject &object);
    static ScriptedWsFrame bytes(const QByteArray &bytes) { return {true, bytes, false}; }
};

// A WebSocket server on 127.0.0.1 and a free port, standing in for an
// exchange's stream. It records every frame, answers requests through
// scripted responders, answers a text ping, can hold replies back and release
// them in any order, push frames (also gzip-compressed), close or drop
// connections and refuse new ones. Protocol pings are answered by the socket.
class FakeWsServer : public QObject {
public:
    using Responder = std::function<QList<ScriptedWsFrame>(const RecordedWsFrame &)>;

    FakeWsServer();
    ~FakeWsServer() override;

    bool start(quint16 port = 0);
    // Stops listening and drops every connection; the port then refuses.
    void stop();
    quint16 port() const { return m_port; }
    QString url(const QString &path = QStringLiteral("/ws")) const;

    // Responders are asked in order; the first that returns frames answers.
    void addResponder(Responder responder) { m_responders.append(std::move(responder)); }
    // Answers a JSON request whose field equals value.
    void replyWhenField(const QString &field, const QJsonValue &value, QList<ScriptedWsFrame> reply);
    // Answers a text frame equal to ping (ignoring case and spaces) with pong.
    void answerTextPing(const QString &ping, const QString &pong);
    // While held, replies are kept instead of sent; release sends them.
    void holdReplies(bool hold) { m_holdReplies = hold; }
    void releaseHeld(bool newestFirst = false);
    int heldCount() const { return static_cast<int>(m_held.size()); }

    void sendToAll(const ScriptedWsFrame &frame);
    // Pushes to one connection (numbered as its recorded frames are), while it is open.
    void sendTo(int connection, const ScriptedWsFrame &frame);
    // Pings every open connection and runs the event loop until each has
    // answered, so every peer has read what was sent before (a journey whose
    // fake clock runs far ahead of real time waits on this, not on a pause);
    // false when one had not answered within `limit` of real time.
    bool waitUntilPeersRead(std::chrono::milliseconds limit = std::chrono::seconds(2));
    void closeAll();           // clean close handshake
    void dropAll();            // abort the TCP connections
    void drop(int connection); // abort one (numbered as its recorded frames are)

    const QList<RecordedWsFrame> &frames() const { return m_frames; }
    QList<RecordedWsFrame> framesOf(int connection) const;
    int connectionCount() const { return m_connectionCount; }
    int openConnections() const;
    QStringList requestedPaths() const { return m_paths; }
    void clearFrames() { m_frames.clear(); }

private:
    struct Held {
        QPointer<QWebSocket> socket;
        ScriptedWsFrame frame;
    };
    void accept();
    void receive(QWebSocket *socket, int connection, const RecordedWsFrame &frame);
    static void sendFrame(QWebSocket *socket, const ScriptedWsFrame &frame);

    QTcpServer *m_listener = nullptr;
    QWebSocketServer *m_server = nullptr;
    quint16 m_port = 0;
    HeldPort m_heldWhileStopped;
    QList<QPointer<QWebSocket>> m_sockets;
    QList<Responder> m_responders;
    QList<RecordedWsFrame> m_frames;
    QList<Held> m_held;
    QStringList m_paths;
    bool m_holdReplies = false;
    int m_connectionCount = 0;
};
