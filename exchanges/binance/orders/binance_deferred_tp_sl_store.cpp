#include "exchanges/binance/orders/binance_deferred_tp_sl_store.h"

#include "core/storage/database_service.h"
#include "framework/async.h"
#include "framework/clock.h"
#include "framework/debug_printer.h"

#include <QJsonArray>
#include <QJsonDocument>

QCoro::Task<QList<QVariantMap>> BinanceDeferredTpSlStore::load()
{
    auto reading = m_database.database().run<QString>([](SqliteDatabase &db) {
        const QList<SqlRow> rows = db.query(QStringLiteral("SELECT value FROM key_values WHERE key = ?;"),
                                            {QString::fromLatin1(kKey)});
        return rows.isEmpty() ? QString() : rows.first().value(QStringLiteral("value")).toString();
    });
    const QString text = co_await std::move(reading);
    QList<QVariantMap> groups;
    for (const QJsonValue &entry : QJsonDocument::fromJson(text.toUtf8()).array())
        if (entry.isObject())
            groups.append(entry.toObject().toVariantMap());
    co_return groups;
}

void BinanceDeferredTpSlStore::save(QList<QVariantMap> groups)
{
    if (!m_database.acceptsWrites(QStringLiteral("Deferred take-profit/stop-loss groups")))
        return;
    QJsonArray array;
    for (const QVariantMap &group : groups)
        array.append(QJsonObject::fromVariantMap(group));
    const QString value = QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Compact));
    const qint64 nowSeconds = Clock::current().nowMs() / 1000;
    runDetached([](DatabaseService &database, QString value, qint64 now) -> QCoro::Task<> {
        try {
            auto writing = database.database().run<void>([value, now](SqliteDatabase &db) {
                db.execute(QStringLiteral(
                               "INSERT INTO key_values (key, value, updated_at) VALUES (?, ?, ?) ON CONFLICT(key) "
                               "DO UPDATE SET value = excluded.value, updated_at = excluded.updated_at;"),
                           {QString::fromLatin1(kKey), value, now});
            });
            co_await std::move(writing);
        } catch (...) {
            debugPrint(QStringLiteral("[Binance][trigger-tpsl][store][error] %1\n")
                           .arg(UnhandledErrors::describe(std::current_exception())));
        }
    }(m_database, value, nowSeconds));
}
