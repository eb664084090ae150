#include "core/shell/keep_alive_inhibitor.h"

#include <QProcess>

KeepAliveInhibitor::KeepAliveInhibitor(QString program, QStringList arguments, QObject *parent)
    : QObject(parent), m_program(std::move(program)), m_arguments(std::move(arguments))
{
}

bool KeepAliveInhibitor::isRunning() const
{
    return m_process && m_process->state() != QProcess::NotRunning;
}

QString KeepAliveInhibitor::start()
{
    if (isRunning())
        return {};
    if (m_process)
        m_process->deleteLater();
    m_process = new QProcess(this);
    m_process->setProcessChannelMode(QProcess::MergedChannels);
    m_process->start(m_program, m_arguments);
    if (!m_process->waitForStarted(2000))
        return m_process->errorString();
    if (m_process->waitForFinished(kSettleMs))
        return exitReason();
    QProcess *process = m_process;
    connect(process, &QProcess::finished, this, [this, process] {
        if (process == m_process && onStopped)
            onStopped(exitReason());
    });
    return {};
}

QString KeepAliveInhibitor::exitReason() const
{
    const QString output = QString::fromLocal8Bit(m_process->readAll()).trimmed();
    const QString exit = m_process->exitStatus() == QProcess::CrashExit
                             ? QStringLiteral("stopped by a signal")
                             : QStringLiteral("exited with code %1").arg(m_process->exitCode());
    return output.isEmpty() ? exit : exit + QStringLiteral(": ") + output;
}
