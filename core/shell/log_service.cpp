#include "core/shell/log_service.h"

#include "core/format/time_format_utils.h"
#include "core/format/time_zone_utils.h"
#include "core/storage/database_service.h"
#include "framework/async.h"
#include "framework/clock.h"
#include "framework/service_sleeps.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>

using namespace std::chrono_literals;

namespace {

LogService *g_instance = nullptr;

// Entries taken back from the logs table at start-up.
constexpr int kRestoredEntries = 500;

QList<RuntimeLogEntry> &pendingRuntimeLogs()
{
    static QList<RuntimeLogEntry> pending;
    return pending;
}

// An entry as the logs table keeps it: the level as the row's type, the rest
// as a JSON message.
QString storedMessage(const RuntimeLogEntry &entry)
{
    QJsonObject object{{QStringLiteral("timeMs"), entry.timeMs},
                       {QStringLiteral("source"), entry.source},
                       {QStringLiteral("message"), entry.message}};
    if (!entry.messageKey.isEmpty()) {
        QJsonArray params;
        for (const auto &[name, value] : entry.messageParams)
            params.append(QJsonArray{name, value});
        object.insert(QStringLiteral("key"), entry.messageKey);
        object.insert(QStringLiteral("params"), params);
        object.insert(QStringLiteral("keyParams"), QJsonArray::fromStringList(entry.keyParams));
    }
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

RuntimeLogEntry restoredEntry(const QVariantMap &row)
{
    RuntimeLogEntry entry;
    entry.level = row.value(QStringLiteral("type")).toString();
    const QString message = row.value(QStringLiteral("message")).toString();
    const QJsonObject object = QJsonDocument::fromJson(message.toUtf8()).object();
    if (object.isEmpty()) { // a row written by something else
        entry.message = message;
        entry.timeMs = row.value(QStringLiteral("create_at")).toLongLong() * 1000;
        return entry;
    }
    entry.timeMs = object.value(QStringLiteral("timeMs")).toInteger();
    entry.source = object.value(QStringLiteral("source")).toString();
    entry.message = object.value(QStringLiteral("message")).toString();
    entry.messageKey = object.value(QStringLiteral("key")).toString();
    for (const QJsonValue &param : object.value(QStringLiteral("params")).toArray()) {
        const QJsonArray pair = param.toArray();
        if (pair.size() == 2)
            entry.messageParams.append({pair.at(0).toString(), pair.at(1).toString()});
    }
    for (const QJsonValue &name : object.value(QStringLiteral("keyParams")).toArray())
        entry.keyParams.append(name.toString());
    return entry;
}

void store(const RuntimeLogEntry &entry)
{
    if (DatabaseService *database = ServiceLocator::instance().find<DatabaseService>())
        runDetached(ignoreFailure(database->appendLog(entry.level, storedMessage(entry))));
}

} // namespace

void RuntimeLogEntry::setMessage(const QString &key, const TranslationParams &params, const QStringList &keyArguments)
{
    messageKey = key;
    messageParams = params;
    keyParams = keyArguments;
    message = shownMessage();
}

QString RuntimeLogEntry::shownMessage() const
{
    if (messageKey.isEmpty())
        return message;
    TranslationParams params = messageParams;
    for (auto &[name, value] : params)
        if (!value.isEmpty() && keyParams.contains(name))
            value = i18n(value);
    return i18n(messageKey, params);
}

QString RuntimeLogEntry::text(const QString &timeZoneId) const
{
    const QString zone = timeZoneId.isEmpty() ? AppTimeZoneUtils::utcTimeZoneId : timeZoneId;
    const qint64 milliseconds = ((timeMs % 1000) + 1000) % 1000;
    const QString time = AppTimeFormatUtils::formatTimestampExact(timeMs, QStringLiteral("yyyy-MM-dd HH:mm:ss"), zone)
                         + QStringLiteral(".%1").arg(milliseconds, 3, 10, QLatin1Char('0'));
    return QStringLiteral("[%1] %2 %3: %4").arg(time, level.toUpper(), source, shownMessage());
}

QCoro::Task<> LogService::init()
{
    g_instance = this;
    co_await tryCleanupLogs();
    co_await restoreStoredLogs();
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
        if (!co_await ServiceSleeps::sleep(std::chrono::milliseconds((attempt + 1) * 300)))
            co_return;
    }
}

QCoro::Task<> LogService::restoreStoredLogs()
{
    DatabaseService *database = ServiceLocator::instance().find<DatabaseService>();
    if (!database)
        co_return;
    // Entries added since init began were written before this read: the
    // newest rows are those and stay where they are.
    const qsizetype written = runtimeLogs().size();
    QList<QVariantMap> rows;
    try {
        rows = co_await database->recentLogs(kRestoredEntries + int(written));
    } catch (...) {
        co_return; // an unreadable table starts an empty log
    }
    rows.resize(std::max<qsizetype>(0, rows.size() - written));
    QList<RuntimeLogEntry> restored;
    for (const QVariantMap &row : rows)
        restored.append(restoredEntry(row));
    runtimeLogs.mutate([&](QList<RuntimeLogEntry> &list) { list = restored + list; });
}

void LogService::flushPendingRuntimeLogs()
{
    QList<RuntimeLogEntry> &pending = pendingRuntimeLogs();
    if (pending.isEmpty())
        return;
    const QList<RuntimeLogEntry> queued = std::exchange(pending, {});
    for (const RuntimeLogEntry &entry : queued)
        store(entry);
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
    if (DatabaseService *database = ServiceLocator::instance().find<DatabaseService>())
        runDetached(ignoreFailure(database->clearLogs()));
}

void LogService::add(const RuntimeLogEntry &entry)
{
    if (g_instance) {
        store(entry);
        g_instance->runtimeLogs.mutate([&](QList<RuntimeLogEntry> &list) { list.append(entry); });
    } else
        pendingRuntimeLogs().append(entry);
}
