#pragma once

#include <QObject>
#include <QStringList>

class QLocalServer;

// One terminal per user: a second process hands its arguments to the running
// one, which delivers them as "openUrl" calls on the deep-link channel.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    explicit SingleInstance(const QString &name, QObject *parent = nullptr);

    // True when another instance took the arguments; this process should exit.
    bool forwardToRunningInstance(const QStringList &arguments);
    // Starts listening for later instances.
    void listen();

private:
    void receive();
    QString m_name;
    QLocalServer *m_server = nullptr;
};
