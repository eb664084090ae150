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

    // "[time] LEVEL source: message", time in ISO form (UTC).
    QString text() const;
    bool operator==(const RuntimeLogEntry &) const = default;
};

// The in-memory runtime log, and the trimming of the database's logs table
// at start-up.
class LogService : public Service, public Locatable<LogService> {
public:
    RxList<RuntimeLogEntry> runtimeLogs;

    // Trims the logs table (never fails because of it), then takes in the
    // entries that arrived before the service was ready.
    QCoro::Task<> init();
    void onClose() override;

    // A snapshot of the entries whose text contains the search text
    // (trimmed, case-insensitive); all entries for a blank search.
    QList<RuntimeLogEntry> buildRuntimeLogs(const QString &search) const;
    void clearRuntimeLogs();

    // Appends to the initialised service, or queues until init runs.
    static void add(const RuntimeLogEntry &entry);

private:
    QCoro::Task<> tryCleanupLogs();
    void flushPendingRuntimeLogs();
};
