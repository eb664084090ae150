#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

class QProcess;

// The process that keeps the machine awake while it runs (on Linux,
// systemd-inhibit holding a logind inhibitor lock). It counts as active only
// while the process actually runs: one that exits at once (no system bus,
// access denied) is a failed start with its own message, and one that exits
// later is reported through onStopped.
class KeepAliveInhibitor : public QObject {
public:
    // How long a fresh inhibitor may take to fail before it counts as holding.
    static constexpr int kSettleMs = 400;

    KeepAliveInhibitor(QString program, QStringList arguments, QObject *parent = nullptr);

    // Starts the process unless it runs; empty when it runs, else why not.
    QString start();
    bool isRunning() const;
    // Called with the reason when a started inhibitor ends on its own.
    std::function<void(const QString &reason)> onStopped;

private:
    QString exitReason() const;

    QString m_program;
    QStringList m_arguments;
    QProcess *m_process = nullptr;
};
