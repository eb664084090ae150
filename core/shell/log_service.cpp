#include "core/shell/log_service.h"

#include "core/storage/database_service.h"
#include "framework/clock.h"

#include <QDateTime>

using namespace std::chrono_literals;

namespace {

LogService *g_instance = nullptr;

QList<RuntimeLogEntry> &pendingRuntimeLogs()
{
    static QList<RuntimeLogEntry> pending;
    return pending;
}

} // namespace

QString RuntimeLogEntry::text() const
{
    const QString time = QDateTime::fromMSecsSinceEpoch(timeMs, Qt::UTC).toString(Qt::ISODateWithMs);
    return QStringLiteral("[%1] %2 %3: %4").arg(time, level.toUpper(), source, message);
}

QCoro::Task<> LogService::init()
{
    g_instance = this;
    co_await tryCleanupLogs();
    flushPendingRuntimeLogs();
}

void LogService::onClose()
{
    if (g_instance == this)
        g_instance = nullptr;
}

QCoro::Task<> LogService::tryCleanupLogs()
{
    // A busy database is retried twice (after 300 and 600 ms); every other
    // failure leaves the table untrimmed until the next start.
    for (int attempt = 0;; ++attempt) {
        bool busy = false;
        try {
            co_await DatabaseService::to().cleanupLogs();
            co_return;
        } catch (const SqliteError &error) {
            busy = error.primaryCode() == 5;
        } catch (...) {
        }
        if (!busy || attempt >= 2)
            co_return;
        co_await Clock::current().sleep(std::chrono::milliseconds((attempt + 1) * 300));
    }
}

void LogService::flushPendingRuntimeLogs()
{
    QList<RuntimeLogEntry> &pending = pendingRuntimeLogs();
    if (pending.isEmpty())
        return;
    const QList<RuntimeLogEntry> queued = std::exchange(pending, {});
    runtimeLogs.mutate([&](QList<RuntimeLogEntry> &list) { list.append(queued); });
}

QList<RuntimeLogEntry> LogService::buildRuntimeLogs(const QString &search) const
{
    const QString needle = search.trimmed().toLower();
    if (needle.isEmpty())
        return runtimeLogs();
    QList<RuntimeLogEntry> matches;
    for (const RuntimeLogEntry &entry : runtimeLogs())
        if (entry.text().toLower().contains(needle))
            matches << entry;
    return matches;
}

void LogService::clearRuntimeLogs()
{
    runtimeLogs.set({});
}

void LogService::add(const RuntimeLogEntry &entry)
{
    if (g_instance)
        g_instance->runtimeLogs.mutate([&](QList<RuntimeLogEntry> &list) { list.append(entry); });
    else
        pendingRuntimeLogs().append(entry);
}
