#pragma once

#include "core/i18n/translation.h"
#include "framework/reactive.h"
#include "framework/service_locator.h"

#include <QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>

// One line of the runtime log shown in the home page's runtime-log tab.
struct RuntimeLogEntry {
    qint64 timeMs = 0;
    QString level; // "info", "warning" or "error"
    QString source;
    QString message; // as written (all there is of a line stored without its text key)
    // A line written from a text key is shown in the language read when it
    // is shown: the key, its arguments, and which arguments are keys too.
    QString messageKey;
    TranslationParams messageParams;
    QStringList keyParams;

    // Sets the line's key and arguments, and its message as it reads now.
    void setMessage(const QString &key, const TranslationParams &params = {}, const QStringList &keyArguments = {});
    // The message in the current language (the stored text without a key).
    QString shownMessage() const;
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
