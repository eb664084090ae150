#pragma once

#include "framework/reactive.h"
#include "framework/service_locator.h"

#include <QCoroTask>
#include <QList>
#include <QString>

// One line of the runtime log shown in the home page's runtime-log tab.
struct RuntimeLogEntry {
    qint64 timeMs = 0;
    QString level; // "info", "warning" or "error"
    QString source;
    QString message;

    // "[time] LEVEL source: message", the time to the millisecond in the
    // given zone (the trader's setting; UTC when empty or unknown).
    QString text(const QString &timeZoneId = {}) const;
    bool operator==(const RuntimeLogEntry &) const = default;
};

// The runtime log: kept in memory for the runtime-log tab and written to the
// database's logs table, whose newest entries come back at start-up after the
// table is trimmed.
class LogService : public Service, public Locatable<LogService> {
public:
    RxList<RuntimeLogEntry> runtimeLogs;

    // Trims the logs table (never fails because of it), takes back its newest
    // entries, then the entries that arrived before the service was ready.
    QCoro::Task<> init();
    void onClose() override;

    // A snapshot of the entries whose text contains the search text
    // (trimmed, case-insensitive); all entries for a blank search.
    QList<RuntimeLogEntry> buildRuntimeLogs(const QString &search) const;
    void clearRuntimeLogs();

    // Appends to the initialised service (and the logs table), or queues
    // until init runs.
    static void add(const RuntimeLogEntry &entry);

private:
    QCoro::Task<> tryCleanupLogs();
    QCoro::Task<> restoreStoredLogs();
    void flushPendingRuntimeLogs();
};
