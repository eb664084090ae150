#include "app/single_instance.h"

#include "framework/clock_driven_timer.h"
#include "framework/debug_printer.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>
#include <QtEndian>

#include <algorithm>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#if defined(Q_OS_LINUX)
#include <cstring>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#endif

namespace {

#if defined(Q_OS_LINUX)
// The socket file QLocalServer and QLocalSocket use for `name`.
QString socketPath(const QString &name)
{
    return name.startsWith(u'/') ? name : QDir::cleanPath(QDir::tempPath()) + u'/' + name;
}

// Makes `server` listen at `name` for its owner only, or returns false with
// nothing left behind. Linux gives a bound socket's file the socket's own
// mode (less the umask), so the mode is set before the bind and the file is
// owner-only from the start. Qt's owner-only listen binds in a private folder
// instead and removes that after: an rmdir that waits for the disk where
// freed blocks are discarded (0.4-1.9 ms of the launch).
bool listenOwnerOnly(QLocalServer &server, const QString &name)
{
    const QByteArray path = QFile::encodeName(socketPath(name));
    sockaddr_un address{};
    if (path.isEmpty() || std::size_t(path.size()) >= sizeof address.sun_path)
        return false;
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.constData(), std::size_t(path.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    if (::fchmod(fd, S_IRWXU) != 0 || ::bind(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0) {
        ::close(fd);
        return false;
    }
    // The bind took the umask off the mode; the owner keeps every right
    // whatever the umask took.
    if (::chmod(path.constData(), S_IRWXU) != 0) {
        ::close(fd);
        ::unlink(path.constData());
        return false;
    }
    if (::listen(fd, server.maxPendingConnections()) != 0 || !server.listen(fd)) {
        ::close(fd);
        ::unlink(path.constData());
        return false;
    }
    return true;
}
#endif

} // namespace

struct SingleInstance::HandOver {
    QLocalSocket *socket = nullptr;
    QByteArray received;
    ClockDrivenTimer idle;
};

SingleInstance::SingleInstance(QString lockPath, QString socketName, Delivery deliver, QObject *parent)
    : QObject(parent),
      m_lockPath(std::move(lockPath)),
      m_socketName(std::move(socketName)),
      m_deliver(std::move(deliver))
{
}

SingleInstance::~SingleInstance()
{
    release();
}

SingleInstance::Outcome SingleInstance::start(const QStringList &arguments, int timeoutMs)
{
    const std::optional<QByteArray> payload = encode(arguments);
    const QDeadlineTimer deadline(timeoutMs);
    while (true) {
        if (tryLock()) {
            listen();
            return Outcome::Primary;
        }
        // The holder may still be starting (not listening yet) or ending.
        if (!payload)
            return Outcome::TooLong;
        if (tryHandOver(*payload))
            return Outcome::HandedOver;
        if (deadline.hasExpired())
            return Outcome::Unreachable;
        QThread::msleep(50);
    }
}

void SingleInstance::release()
{
    while (!m_handOvers.empty())
        drop(m_handOvers.front().get(), QString());
    if (m_server) {
        m_server->close();
        delete m_server;
        m_server = nullptr;
    }
    if (m_lockFd >= 0) {
        ::flock(m_lockFd, LOCK_UN);
        ::close(m_lockFd);
        m_lockFd = -1;
    }
}

bool SingleInstance::tryLock()
{
    if (m_lockFd >= 0)
        return true;
    QDir().mkpath(QFileInfo(m_lockPath).absolutePath());
    const int fd = ::open(QFile::encodeName(m_lockPath).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return false;
    }
    m_lockFd = fd;
    return true;
}

bool SingleInstance::tryHandOver(const QByteArray &payload)
{
    QLocalSocket socket;
    socket.connectToServer(m_socketName);
    if (!socket.waitForConnected(500))
        return false;
    socket.write(payload);
    while (socket.bytesToWrite() > 0)
        if (!socket.waitForBytesWritten(2000))
            return false;
    socket.disconnectFromServer();
    return true;
}

void SingleInstance::listen()
{
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    // Holding the lock, no live process owns a socket of this name: one
    // that is left belongs to a run that crashed.
    QLocalServer::removeServer(m_socketName);
    connect(m_server, &QLocalServer::newConnection, this, &SingleInstance::receive);
#if defined(Q_OS_LINUX)
    if (listenOwnerOnly(*m_server, m_socketName))
        return;
#endif
    // Qt's own way, which also says why a socket cannot be made.
    if (!m_server->listen(m_socketName))
        debugPrint(QStringLiteral("[single-instance] cannot listen: %1").arg(m_server->errorString()));
}

void SingleInstance::receive()
{
    while (QLocalSocket *socket = m_server->nextPendingConnection())
        watch(socket);
}

void SingleInstance::watch(QLocalSocket *socket)
{
    auto handOver = std::make_shared<HandOver>();
    handOver->socket = socket;
    m_handOvers.push_back(handOver);
    if (int(m_handOvers.size()) > kMaxOpenHandOvers)
        drop(m_handOvers.front().get(),
             QStringLiteral("[single-instance] too many open hand-overs: the oldest closed"));
    const HandOver *key = handOver.get();
    handOver->idle.startSingleShot(kHandOverTimeout, [this, key] {
        drop(key, QStringLiteral("[single-instance] idle hand-over closed"));
    });
    connect(socket, &QLocalSocket::readyRead, this, [this, key, socket] {
        const auto found = std::find_if(m_handOvers.begin(), m_handOvers.end(),
                                        [key](const std::shared_ptr<HandOver> &open) { return open.get() == key; });
        if (found == m_handOvers.end())
            return;
        (*found)->received.append(socket->readAll());
        if ((*found)->received.size() > kMaxBytes)
            drop(key, QStringLiteral("[single-instance] hand-over larger than %1 bytes dropped").arg(kMaxBytes));
    });
    connect(socket, &QLocalSocket::disconnected, this, [this, key, socket] {
        const std::shared_ptr<HandOver> closed = take(key);
        if (!closed)
            return;
        closed->received.append(socket->readAll());
        if (closed->received.isEmpty() || closed->received.size() > kMaxBytes)
            return;
        if (const std::optional<QStringList> arguments = decode(closed->received))
            m_deliver(*arguments);
        else
            debugPrint(QStringLiteral("[single-instance] malformed hand-over dropped"));
    });
}

std::shared_ptr<SingleInstance::HandOver> SingleInstance::take(const HandOver *handOver)
{
    const auto found = std::find_if(m_handOvers.begin(), m_handOvers.end(),
                                    [handOver](const std::shared_ptr<HandOver> &open) {
                                        return open.get() == handOver;
                                    });
    if (found == m_handOvers.end())
        return nullptr;
    std::shared_ptr<HandOver> taken = *found;
    m_handOvers.erase(found);
    // Its signals are this object's no more; the socket goes with the next event loop turn.
    taken->socket->disconnect(this);
    taken->socket->deleteLater();
    return taken;
}

void SingleInstance::drop(const HandOver *handOver, const QString &why)
{
    const std::shared_ptr<HandOver> dropped = take(handOver);
    if (!dropped)
        return;
    if (!why.isEmpty())
        debugPrint(why);
    dropped->socket->abort(); // the descriptor is free at once
}

std::optional<QByteArray> SingleInstance::encode(const QStringList &arguments)
{
    QByteArray bytes;
    const auto appendLength = [&bytes](quint32 value) {
        const quint32 big = qToBigEndian(value);
        bytes.append(reinterpret_cast<const char *>(&big), sizeof big);
    };
    appendLength(quint32(arguments.size()));
    for (const QString &argument : arguments) {
        if (bytes.size() + 4 + argument.size() * 2 > kMaxBytes)
            return std::nullopt;
        appendLength(quint32(argument.size() * 2));
        for (const QChar c : argument) {
            const quint16 big = qToBigEndian(c.unicode());
            bytes.append(reinterpret_cast<const char *>(&big), sizeof big);
        }
    }
    return bytes;
}

std::optional<QStringList> SingleInstance::decode(const QByteArray &bytes)
{
    qsizetype offset = 0;
    const auto readLength = [&bytes, &offset]() -> std::optional<quint32> {
        if (bytes.size() - offset < 4)
            return std::nullopt;
        const quint32 value = qFromBigEndian<quint32>(bytes.constData() + offset);
        offset += 4;
        return value;
    };
    const std::optional<quint32> count = readLength();
    // Every argument takes at least its 4-byte length.
    if (!count || qint64(*count) * 4 > bytes.size() - offset)
        return std::nullopt;
    QStringList arguments;
    arguments.reserve(qsizetype(*count));
    for (quint32 i = 0; i < *count; ++i) {
        const std::optional<quint32> length = readLength();
        if (!length || *length % 2 != 0 || qint64(*length) > bytes.size() - offset)
            return std::nullopt;
        QString argument(qsizetype(*length / 2), Qt::Uninitialized);
        for (qsizetype c = 0; c < argument.size(); ++c)
            argument[c] = QChar(qFromBigEndian<quint16>(bytes.constData() + offset + c * 2));
        offset += *length;
        arguments << argument;
    }
    if (offset != bytes.size())
        return std::nullopt;
    return arguments;
}
