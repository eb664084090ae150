#include "host/single_instance.h"

#include "app_main.h"
#include "common/framework/async.h"
#include "common/framework/method_channel.h"

#include <QDataStream>
#include <QLocalServer>
#include <QLocalSocket>

SingleInstance::SingleInstance(const QString &name, QObject *parent) : QObject(parent), m_name(name) {}

bool SingleInstance::forwardToRunningInstance(const QStringList &arguments)
{
    QLocalSocket socket;
    socket.connectToServer(m_name);
    if (!socket.waitForConnected(500))
        return false;
    QByteArray payload;
    QDataStream out(&payload, QIODevice::WriteOnly);
    out << arguments;
    socket.write(payload);
    socket.waitForBytesWritten(2000);
    socket.disconnectFromServer();
    return true;
}

void SingleInstance::listen()
{
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server->listen(m_name)) {
        QLocalServer::removeServer(m_name); // a stale socket of a crashed run
        m_server->listen(m_name);
    }
    connect(m_server, &QLocalServer::newConnection, this, &SingleInstance::receive);
}

void SingleInstance::receive()
{
    while (QLocalSocket *socket = m_server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, [socket] {
            QStringList arguments;
            QDataStream stream(socket->readAll());
            stream >> arguments;
            if (stream.status() == QDataStream::Ok) {
                for (const QString &argument : arguments)
                    runDetached(MethodChannelHub::instance().invokeApp(QString::fromLatin1(AppMain::kDeepLinkChannel),
                                                                       QStringLiteral("openUrl"), argument));
            }
            socket->deleteLater();
        });
    }
}
