#pragma once

#include "framework/export.h"

#include <QObject>
#include <QStringList>

#include <chrono>
#include <functional>
#include <list>
#include <memory>
#include <optional>

class QLocalServer;
class QLocalSocket;

// One terminal per user. A lock file in the data folder decides who runs:
// the process holding it owns the local socket and receives the arguments of
// later launches; any other launch hands its arguments over and ends. Only
// the lock holder ever removes a left-over socket, so a live instance's
// socket is never deleted by a launch that could not reach it in time.
class OMBRIX_APP_EXPORT SingleInstance : public QObject {
public:
    enum class Outcome {
        Primary,     // this process holds the lock and listens
        HandedOver,  // the running instance took the arguments
        Unreachable, // another process holds the lock but took nothing in time
        TooLong,     // the argument list exceeds what a hand-over carries
    };

    // Receives the arguments that a later launch handed over.
    using Delivery = std::function<void(const QStringList &arguments)>;

    SingleInstance(QString lockPath, QString socketName, Delivery deliver, QObject *parent = nullptr);
    ~SingleInstance() override;

    // Takes the lock (and starts listening), or hands `arguments` to the
    // holder; retries both until `timeoutMs` has passed.
    Outcome start(const QStringList &arguments, int timeoutMs = 5000);
    // Stops listening and gives up the lock (a start-up that failed).
    void release();

    // The hand-over's wire form: the argument count, then each argument as
    // its UTF-16 byte length and bytes (big-endian). At most kMaxBytes in
    // all; a longer list is refused, never cut.
    static constexpr qsizetype kMaxBytes = 256 * 1024;
    static std::optional<QByteArray> encode(const QStringList &arguments);
    // None when the count or a length does not fit the bytes received.
    static std::optional<QStringList> decode(const QByteArray &bytes);

    // A real hand-over takes milliseconds. Any process of the same user can
    // connect, so idle or endless connections are bounded: beyond the limit
    // the oldest is closed, and each is closed after the timeout (on the
    // process clock), so a flood cannot use up the file descriptors.
    static constexpr int kMaxOpenHandOvers = 8;
    static constexpr std::chrono::milliseconds kHandOverTimeout{3000};
    int openHandOvers() const { return int(m_handOvers.size()); }

private:
    struct HandOver;

    bool tryLock();
    bool tryHandOver(const QByteArray &payload);
    void listen();
    void receive();
    void watch(QLocalSocket *socket);
    // Closes a hand-over without delivering it.
    void drop(const HandOver *handOver, const QString &why);
    std::shared_ptr<HandOver> take(const HandOver *handOver);

    QString m_lockPath;
    QString m_socketName;
    Delivery m_deliver;
    int m_lockFd = -1;
    QLocalServer *m_server = nullptr;
    std::list<std::shared_ptr<HandOver>> m_handOvers; // oldest first
};
