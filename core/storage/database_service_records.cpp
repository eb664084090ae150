// Record operations of DatabaseService: accounts, favourites, strategy live
// orders, symbols, log trimming and the settings rows.
#include "core/storage/database_service.h"

#include "core/storage/app_database.h"
#include "framework/clock.h"
#include "framework/debug_printer.h"
#include "framework/service_sleeps.h"

#include <QSet>

using namespace std::chrono_literals;

namespace {

constexpr qint64 kLogMaxAgeSeconds = 2'592'000; // 30 days
constexpr qint64 kLogMaxRows = 50'000;
constexpr int kLiveOrderReadLimit = 300;
constexpr int kSymbolDeleteChunk = 500;

// Columns of blueprint_live_orders merged on conflict: a new empty text
// keeps the stored value.
const QStringList &liveOrderTextColumns()
{
    static const QStringList columns{
        QStringLiteral("exchange_order_id"),
        QStringLiteral("request_id"),
        QStringLiteral("mount_id"),
        QStringLiteral("account_key"),
        QStringLiteral("platform"),
        QStringLiteral("market_type"),
        QStringLiteral("runtime_mode"),
        QStringLiteral("symbol"),
        QStringLiteral("side"),
        QStringLiteral("order_type"),
        QStringLiteral("intent_id"),
        QStringLiteral("source_node_id"),
        QStringLiteral("status"),
        QStringLiteral("reason"),
        QStringLiteral("raw_json"),
    };
    return columns;
}

QString liveOrderUpsertSql()
{
    QStringList merges;
    for (const QString &column : liveOrderTextColumns())
        merges << QStringLiteral("%1 = CASE WHEN excluded.%1 <> '' THEN excluded.%1 ELSE blueprint_live_orders.%1 END")
                      .arg(column);
    for (const QString &column : {QStringLiteral("quantity"), QStringLiteral("price")})
        merges << QStringLiteral("%1 = CASE WHEN excluded.%1 > 0 THEN excluded.%1 ELSE blueprint_live_orders.%1 END")
                      .arg(column);
    merges << QStringLiteral("updated_at_ms = excluded.updated_at_ms");
    return QStringLiteral(
               "INSERT INTO blueprint_live_orders (client_order_id, exchange_order_id, request_id, mount_id, "
               "account_key, platform, market_type, runtime_mode, symbol, side, order_type, quantity, price, "
               "intent_id, source_node_id, status, reason, raw_json, created_at_ms, updated_at_ms) "
               "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?) "
               "ON CONFLICT(client_order_id) DO UPDATE SET ")
           + merges.join(QStringLiteral(", ")) + u';';
}

QVariantMap liveOrderFromRow(const SqlRow &row)
{
    auto text = [&row](const char *column) { return row.value(QString::fromLatin1(column)).toString(); };
    return {
        {QStringLiteral("clientOrderId"), text("client_order_id")},
        {QStringLiteral("exchangeOrderId"), text("exchange_order_id")},
        {QStringLiteral("requestId"), text("request_id")},
        {QStringLiteral("mountId"), text("mount_id")},
        {QStringLiteral("accountKey"), text("account_key")},
        {QStringLiteral("platform"), text("platform")},
        {QStringLiteral("marketType"), text("market_type")},
        {QStringLiteral("runtimeMode"), text("runtime_mode")},
        {QStringLiteral("symbol"), text("symbol")},
        {QStringLiteral("side"), text("side")},
        {QStringLiteral("orderType"), text("order_type")},
        {QStringLiteral("quantity"), row.value(QStringLiteral("quantity")).toDouble()},
        {QStringLiteral("price"), row.value(QStringLiteral("price")).toDouble()},
        {QStringLiteral("intentId"), text("intent_id")},
        {QStringLiteral("sourceNodeId"), text("source_node_id")},
        {QStringLiteral("status"), text("status")},
        {QStringLiteral("reason"), text("reason")},
        {QStringLiteral("rawJson"), text("raw_json")},
        {QStringLiteral("createdAtMs"), row.value(QStringLiteral("created_at_ms")).toLongLong()},
        {QStringLiteral("updatedAtMs"), row.value(QStringLiteral("updated_at_ms")).toLongLong()},
    };
}

// Whether every optional column that the given row carries equals the
// stored value (numbers by value, texts exactly).
bool isSameSymbolRow(const SqlRow &stored, const ChangeSet &given)
{
    static const QStringList keys{QStringLiteral("platform"), QStringLiteral("type"), QStringLiteral("mode"),
                                  QStringLiteral("symbol")};
    for (const QString &key : keys)
        if (given.value(key).toString() != stored.value(key).toString())
            return false;
    static const QStringList optional{QStringLiteral("prefix"),      QStringLiteral("suffix"),
                                      QStringLiteral("base_asset"),  QStringLiteral("quote_asset"),
                                      QStringLiteral("price_place"), QStringLiteral("min_trade"),
                                      QStringLiteral("max_trade"),   QStringLiteral("min_lever"),
                                      QStringLiteral("max_lever"),   QStringLiteral("extra")};
    for (const QString &column : optional) {
        if (!given.isSet(column))
            continue;
        const QVariant mine = given.value(column);
        const QVariant theirs = stored.value(column);
        if (mine.isNull() || theirs.isNull()) {
            if (mine.isNull() != theirs.isNull())
                return false;
            continue;
        }
        const QString type = AppDatabase::symbols().column(column)->sqlType;
        if (type == u"TEXT" ? mine.toString() != theirs.toString() : mine.toDouble() != theirs.toDouble())
            return false;
    }
    return true;
}

QString normalizedSymbol(const QString &symbol)
{
    return symbol.trimmed().toUpper();
}

} // namespace

QCoro::Task<EncryptedText> DatabaseService::encryptCredential(const QString &plain)
{
    // An empty credential (a passphrase most often) is three empty columns.
    if (plain.isEmpty())
        co_return EncryptedText{};
    auto sealed = m_options.cipher->encrypt(plain);
    co_return co_await std::move(sealed);
}

namespace {
void setCredentials(ChangeSet &row, const EncryptedText &key, const EncryptedText &secret,
                    const EncryptedText &passphrase)
{
    const QString empty;
    row.set(QStringLiteral("api_key"), empty)
        .set(QStringLiteral("api_secret"), empty)
        .set(QStringLiteral("api_passphrase"), empty)
        .set(QStringLiteral("api_key_cipher"), key.cipher)
        .set(QStringLiteral("api_key_nonce"), key.nonce)
        .set(QStringLiteral("api_key_mac"), key.mac)
        .set(QStringLiteral("api_secret_cipher"), secret.cipher)
        .set(QStringLiteral("api_secret_nonce"), secret.nonce)
        .set(QStringLiteral("api_secret_mac"), secret.mac)
        .set(QStringLiteral("api_passphrase_cipher"), passphrase.cipher)
        .set(QStringLiteral("api_passphrase_nonce"), passphrase.nonce)
        .set(QStringLiteral("api_passphrase_mac"), passphrase.mac);
}
} // namespace

QCoro::Task<> DatabaseService::upsertApiAccount(QString platform, QString name, QString apiKey, QString apiSecret,
                                                QString apiPassphrase)
{
    const EncryptedText key = co_await encryptCredential(apiKey);
    const EncryptedText secret = co_await encryptCredential(apiSecret);
    const EncryptedText passphrase = co_await encryptCredential(apiPassphrase);
    ChangeSet row(AppDatabase::apiAccounts());
    row.set(QStringLiteral("platform"), platform)
        .set(QStringLiteral("name"), name)
        .set(QStringLiteral("status"), 1)
        .set(QStringLiteral("is_default"), 1)
        .set(QStringLiteral("last_checked_at"), QString())
        .set(QStringLiteral("message"), QString())
        .set(QStringLiteral("updated_at"), nowSeconds());
    setCredentials(row, key, secret, passphrase);
    row.validate(true);
    const auto statement = row.insertStatement();
    auto job1 = m_worker->run<void>([statement](SqliteDatabase &db) { db.execute(statement.first, statement.second); });
    co_await std::move(job1);
}

QCoro::Task<> DatabaseService::switchLoggedInApiAccount(QString name, QString platform)
{
    const qint64 now = nowSeconds();
    auto job2 = m_worker->run<void>([name, platform, now](SqliteDatabase &db) {
        db.transaction([&] {
            db.execute(QStringLiteral("UPDATE api_accounts SET status = 0, is_default = 0;"));
            db.execute(QStringLiteral("UPDATE api_accounts SET status = 1, is_default = 1, updated_at = ? "
                                      "WHERE platform = ? AND name = ?;"),
                       {now, platform, name});
        });
    });
    co_await std::move(job2);
}

QCoro::Task<> DatabaseService::updateApiAccountName(QString newName, QString oldName, QString platform)
{
    const qint64 now = nowSeconds();
    auto job3 = m_worker->run<void>([newName, oldName, platform, now](SqliteDatabase &db) {
        db.execute(QStringLiteral("UPDATE api_accounts SET name = ?, updated_at = ? WHERE platform = ? AND name = ?;"),
                   {newName, now, platform, oldName});
    });
    co_await std::move(job3);
}

QCoro::Task<> DatabaseService::deleteApiAccount(QString name, QString platform)
{
    auto job4 = m_worker->run<void>([name, platform](SqliteDatabase &db) {
        db.execute(QStringLiteral("DELETE FROM api_accounts WHERE platform = ? AND name = ?;"), {platform, name});
    });
    co_await std::move(job4);
}

QCoro::Task<> DatabaseService::updateApiAccountVerifyInfo(QString checkedAt, std::optional<QString> message,
                                                          QString name, QString platform, std::optional<qint64> status)
{
    ChangeSet row(AppDatabase::apiAccounts());
    row.set(QStringLiteral("last_checked_at"), checkedAt);
    if (message)
        row.set(QStringLiteral("message"), *message);
    if (status)
        row.set(QStringLiteral("status"), *status);
    row.set(QStringLiteral("updated_at"), nowSeconds());
    row.validate(false);
    const auto statement = row.updateStatement(QStringLiteral("platform = ? AND name = ?"), {platform, name});
    auto job5 = m_worker->run<void>([statement](SqliteDatabase &db) { db.execute(statement.first, statement.second); });
    co_await std::move(job5);
}

QCoro::Task<> DatabaseService::updateApiAccountCredentials(qint64 id, QString apiKey, QString apiSecret,
                                                           QString apiPassphrase)
{
    const EncryptedText key = co_await encryptCredential(apiKey);
    const EncryptedText secret = co_await encryptCredential(apiSecret);
    const EncryptedText passphrase = co_await encryptCredential(apiPassphrase);
    ChangeSet row(AppDatabase::apiAccounts());
    setCredentials(row, key, secret, passphrase);
    row.set(QStringLiteral("updated_at"), nowSeconds());
    row.validate(false);
    const auto statement = row.updateStatement(QStringLiteral("id = ?"), {id});
    auto job6 = m_worker->run<void>([statement](SqliteDatabase &db) { db.execute(statement.first, statement.second); });
    co_await std::move(job6);
}

QCoro::Task<QList<ApiAccount>> DatabaseService::getApiAccounts()
{
    auto load = [this]() {
        return m_worker->run<QList<ApiAccount>>([](SqliteDatabase &db) {
            QList<ApiAccount> accounts;
            for (const SqlRow &row : db.query(QStringLiteral("SELECT * FROM api_accounts;")))
                accounts << ApiAccount::fromRow(row);
            return accounts;
        });
    };
    QList<ApiAccount> accounts = co_await load();
    bool migrated = false;
    for (const ApiAccount &account : accounts) {
        if (account.apiKey.trimmed().isEmpty() && account.apiSecret.trimmed().isEmpty()
            && account.apiPassphrase.trimmed().isEmpty())
            continue;
        // A row holding any credential in plain text (an earlier version):
        // store it encrypted. A credential that is held only encrypted keeps
        // its value; when it cannot be read the row is left for a later read.
        try {
            auto plainOrStored = [this](const QString &plain, EncryptedText stored) -> QCoro::Task<QString> {
                if (!plain.trimmed().isEmpty())
                    co_return plain.trimmed();
                if (stored.cipher.isEmpty() || stored.nonce.isEmpty() || stored.mac.isEmpty())
                    co_return QString();
                co_return co_await m_options.cipher->decrypt(stored);
            };
            const QString key = co_await plainOrStored(account.apiKey,
                                                       {account.apiKeyCipher, account.apiKeyNonce, account.apiKeyMac});
            const QString secret = co_await plainOrStored(account.apiSecret,
                                                          {account.apiSecretCipher, account.apiSecretNonce,
                                                           account.apiSecretMac});
            const QString passphrase = co_await plainOrStored(account.apiPassphrase,
                                                              {account.apiPassphraseCipher, account.apiPassphraseNonce,
                                                               account.apiPassphraseMac});
            auto stored = updateApiAccountCredentials(account.id, key, secret, passphrase);
            co_await std::move(stored);
            debugPrint(QStringLiteral("[account][legacy-migrated] id=%1 platform=%2 name=%3")
                           .arg(account.id)
                           .arg(account.platform, account.name));
            migrated = true;
        } catch (const std::exception &error) {
            debugPrint(QStringLiteral("[account][legacy-migrate-failed] id=%1 platform=%2 name=%3 error=%4")
                           .arg(account.id)
                           .arg(account.platform, account.name, QString::fromUtf8(error.what())));
        }
    }
    if (migrated)
        accounts = co_await load();
    co_return accounts;
}

QCoro::Task<> DatabaseService::addFavoriteSymbol(QString mode, QString symbol)
{
    const QString s = normalizedSymbol(symbol);
    const QString m = mode.trimmed();
    if (s.isEmpty() || m.isEmpty())
        co_return;
    auto job7 = m_worker->run<void>([s, m](SqliteDatabase &db) {
        db.execute(QStringLiteral("INSERT OR IGNORE INTO favorites(symbol, mode) VALUES(?, ?);"), {s, m});
    });
    co_await std::move(job7);
}

QCoro::Task<> DatabaseService::removeFavoriteSymbol(QString mode, QString symbol)
{
    const QString s = normalizedSymbol(symbol);
    const QString m = mode.trimmed();
    if (s.isEmpty() || m.isEmpty())
        co_return;
    auto job8 = m_worker->run<void>([s, m](SqliteDatabase &db) {
        db.execute(QStringLiteral("DELETE FROM favorites WHERE symbol = ? AND mode = ?;"), {s, m});
    });
    co_await std::move(job8);
}

QCoro::Task<QStringList> DatabaseService::getFavoriteSymbols(QString mode)
{
    const QString m = mode.trimmed();
    if (m.isEmpty())
        co_return QStringList();
    auto job9 = m_worker->run<QStringList>([m](SqliteDatabase &db) {
        QStringList symbols;
        for (const SqlRow &row :
             db.query(QStringLiteral("SELECT symbol FROM favorites WHERE mode = ? ORDER BY id DESC;"), {m})) {
            const QString symbol = normalizedSymbol(row.value(QStringLiteral("symbol")).toString());
            if (!symbol.isEmpty())
                symbols << symbol;
        }
        return symbols;
    });
    co_return co_await std::move(job9);
}

QCoro::Task<> DatabaseService::upsertBlueprintLiveOrder(BlueprintLiveOrderWrite order)
{
    const QString clientOrderId = order.clientOrderId.trimmed();
    const QString mountId = order.mountId.trimmed();
    if (clientOrderId.isEmpty() || mountId.isEmpty())
        co_return;
    const qint64 time = order.timeMs.value_or(Clock::current().nowMs());
    const QVariantList params{
        clientOrderId,
        order.exchangeOrderId.trimmed(),
        order.requestId.trimmed(),
        mountId,
        order.accountKey.trimmed(),
        order.platform.trimmed(),
        order.marketType.trimmed(),
        order.runtimeMode.trimmed(),
        order.symbol.trimmed().toUpper(),
        order.side.trimmed().toUpper(),
        order.orderType.trimmed(),
        order.quantity,
        order.price,
        order.intentId.trimmed(),
        QString(), // source node id: not known to this operation
        order.status.trimmed(),
        order.reason.trimmed(),
        order.rawJson.trimmed(),
        time,
        time,
    };
    const QString sql = liveOrderUpsertSql();
    auto job10 = m_worker->run<void>([sql, params](SqliteDatabase &db) { db.execute(sql, params); });
    co_await std::move(job10);
}

QCoro::Task<QList<QVariantMap>> DatabaseService::getBlueprintLiveOrders(QString mountId)
{
    const QString id = mountId.trimmed();
    if (id.isEmpty())
        co_return QList<QVariantMap>();
    auto job11 = m_worker->run<QList<QVariantMap>>([id](SqliteDatabase &db) {
        QList<QVariantMap> orders;
        for (const SqlRow &row : db.query(QStringLiteral("SELECT * FROM blueprint_live_orders WHERE mount_id = ? "
                                                         "ORDER BY updated_at_ms DESC LIMIT ?;"),
                                          {id, kLiveOrderReadLimit}))
            orders << liveOrderFromRow(row);
        return orders;
    });
    co_return co_await std::move(job11);
}

QCoro::Task<std::optional<QVariantMap>> DatabaseService::findBlueprintLiveOrderIdentity(QString clientOrderId,
                                                                                        QString exchangeOrderId,
                                                                                        QString requestId)
{
    const QList<QPair<QString, QString>> candidates{{QStringLiteral("client_order_id"), clientOrderId.trimmed()},
                                                    {QStringLiteral("exchange_order_id"), exchangeOrderId.trimmed()},
                                                    {QStringLiteral("request_id"), requestId.trimmed()}};
    QStringList conditions;
    QVariantList params;
    for (const auto &[column, value] : candidates) {
        if (value.isEmpty())
            continue;
        conditions << column + QStringLiteral(" = ?");
        params << value;
    }
    if (conditions.isEmpty())
        co_return std::nullopt;
    const QString sql = QStringLiteral("SELECT client_order_id, exchange_order_id, request_id, mount_id FROM "
                                       "blueprint_live_orders WHERE ")
                        + conditions.join(QStringLiteral(" OR "))
                        + QStringLiteral(" ORDER BY updated_at_ms DESC LIMIT 1;");
    auto job12 = m_worker->run<std::optional<QVariantMap>>([sql, params](SqliteDatabase &db) {
        const QList<SqlRow> rows = db.query(sql, params);
        if (rows.isEmpty())
            return std::optional<QVariantMap>();
        const SqlRow &row = rows.first();
        return std::optional<QVariantMap>(QVariantMap{
            {QStringLiteral("clientOrderId"), row.value(QStringLiteral("client_order_id")).toString()},
            {QStringLiteral("exchangeOrderId"), row.value(QStringLiteral("exchange_order_id")).toString()},
            {QStringLiteral("requestId"), row.value(QStringLiteral("request_id")).toString()},
            {QStringLiteral("mountId"), row.value(QStringLiteral("mount_id")).toString()},
        });
    });
    co_return co_await std::move(job12);
}

QCoro::Task<> DatabaseService::replaceSymbols(QList<ChangeSet> rows, QString platform, QString type, QString mode)
{
    const AsyncMutex::Guard turn = co_await m_symbolQueue.lock();
    try {
        auto replacement = replaceSymbolsInternal(std::move(rows), platform, type, mode);
        co_await std::move(replacement);
    } catch (...) {
        // A failed replacement leaves the group as it was and never blocks
        // the replacements queued behind it.
    }
}

QCoro::Task<> DatabaseService::replaceSymbolsInternal(QList<ChangeSet> rows, QString platform, QString type,
                                                      QString mode)
{
    for (const ChangeSet &row : rows)
        row.validate(true);
    for (int attempt = 0;; ++attempt) {
        std::exception_ptr busy;
        try {
            auto job13 = m_worker->run<void>([rows, platform, type, mode](SqliteDatabase &db) {
                const QVariantList group{platform, type, mode};
                QHash<QString, SqlRow> stored;
                for (const SqlRow &row :
                     db.query(QStringLiteral("SELECT * FROM symbols WHERE platform = ? AND type = ? AND mode = ?;"),
                              group))
                    stored.insert(row.value(QStringLiteral("symbol")).toString(), row);
                QSet<QString> given;
                QList<const ChangeSet *> inserts;
                QList<const ChangeSet *> updates;
                for (const ChangeSet &row : rows) {
                    const QString symbol = row.value(QStringLiteral("symbol")).toString();
                    given.insert(symbol);
                    const auto found = stored.constFind(symbol);
                    if (found == stored.constEnd())
                        inserts << &row;
                    else if (!isSameSymbolRow(*found, row))
                        updates << &row;
                }
                QStringList stale;
                for (auto it = stored.constBegin(); it != stored.constEnd(); ++it)
                    if (!given.contains(it.key()))
                        stale << it.key();
                if (stale.isEmpty() && inserts.isEmpty() && updates.isEmpty())
                    return;
                db.transaction([&] {
                    for (qsizetype from = 0; from < stale.size(); from += kSymbolDeleteChunk) {
                        const QStringList chunk = stale.mid(from, kSymbolDeleteChunk);
                        QVariantList params = group;
                        for (const QString &symbol : chunk)
                            params << symbol;
                        const QString marks = QStringList(chunk.size(), QStringLiteral("?")).join(QStringLiteral(", "));
                        db.execute(QStringLiteral("DELETE FROM symbols WHERE platform = ? AND type = ? AND mode = ? "
                                                  "AND symbol IN (%1);")
                                       .arg(marks),
                                   params);
                    }
                    for (const ChangeSet *row : inserts) {
                        const auto statement = row->insertStatement();
                        db.execute(statement.first, statement.second);
                    }
                    for (const ChangeSet *row : updates) {
                        const auto statement =
                            row->updateStatement(QStringLiteral(
                                                     "platform = ? AND type = ? AND mode = ? AND symbol = ?"),
                                                 {platform, type, mode, row->value(QStringLiteral("symbol"))});
                        db.execute(statement.first, statement.second);
                    }
                });
            });
            co_await std::move(job13);
            co_return;
        } catch (const std::exception &error) {
            if (!QString::fromUtf8(error.what()).contains(QStringLiteral("database is locked")) || attempt >= 3)
                throw;
            busy = std::current_exception();
        }
        // With the services gone the database is not tried again: the write did not happen.
        if (!co_await ServiceSleeps::sleep(std::chrono::milliseconds((attempt + 1) * 300)))
            std::rethrow_exception(busy);
    }
}

QCoro::Task<> DatabaseService::appendLog(QString type, QString message)
{
    const qint64 at = nowSeconds();
    auto job = m_worker->run<void>([type, message, at](SqliteDatabase &db) {
        db.execute(QStringLiteral("INSERT INTO logs (type, message, create_at) VALUES (?, ?, ?);"),
                   {type, message, at});
    });
    co_await std::move(job);
}

QCoro::Task<> DatabaseService::clearLogs()
{
    auto job = m_worker->run<void>([](SqliteDatabase &db) { db.execute(QStringLiteral("DELETE FROM logs;")); });
    co_await std::move(job);
}

QCoro::Task<QList<QVariantMap>> DatabaseService::recentLogs(int limit)
{
    auto job = m_worker->run<QList<QVariantMap>>([limit](SqliteDatabase &db) {
        QList<QVariantMap> rows;
        const QList<SqlRow> found =
            db.query(QStringLiteral("SELECT type, message, create_at FROM logs ORDER BY id DESC LIMIT ?;"), {limit});
        for (auto it = found.crbegin(); it != found.crend(); ++it) {
            QVariantMap row;
            for (const QString &column :
                 {QStringLiteral("type"), QStringLiteral("message"), QStringLiteral("create_at")})
                row.insert(column, it->value(column));
            rows.append(row);
        }
        return rows;
    });
    co_return co_await std::move(job);
}

QCoro::Task<> DatabaseService::cleanupLogs()
{
    if (m_cleanupRunning)
        co_return;
    m_cleanupRunning = true;
    static constexpr std::chrono::milliseconds kWaits[] = {100ms, 300ms, 800ms};
    for (int attempt = 0;; ++attempt) {
        const qint64 cutoff = nowSeconds() - kLogMaxAgeSeconds;
        try {
            auto job14 = m_worker->run<void>([cutoff](SqliteDatabase &db) {
                db.execute(QStringLiteral("DELETE FROM logs WHERE create_at < ?;"), {cutoff});
                const QList<SqlRow> rows = db.query(QStringLiteral("SELECT COUNT(*) AS c FROM logs"));
                const qint64 count = rows.isEmpty() ? 0 : rows.first().value(QStringLiteral("c")).toLongLong();
                if (count > kLogMaxRows)
                    db.execute(QStringLiteral("DELETE FROM logs WHERE id IN (SELECT id FROM logs ORDER BY create_at "
                                              "ASC LIMIT ?)"),
                               {count - kLogMaxRows});
            });
            co_await std::move(job14);
            break;
        } catch (const SqliteError &) {
            if (attempt >= 3) {
                m_cleanupRunning = false;
                throw;
            }
        } catch (...) {
            m_cleanupRunning = false;
            throw;
        }
        if (!co_await ServiceSleeps::sleep(kWaits[attempt]))
            co_return; // the services went, this one with them
    }
    m_cleanupRunning = false;
}

QCoro::Task<> DatabaseService::upsertConfig(QString value)
{
    const qint64 now = nowSeconds();
    auto job15 = m_worker->run<void>([value, now](SqliteDatabase &db) {
        db.execute(QStringLiteral("INSERT INTO configs (key, value, updated_at) VALUES (?, ?, ?) ON CONFLICT(key) "
                                  "DO UPDATE SET value = excluded.value, updated_at = excluded.updated_at;"),
                   {QStringLiteral("marketMode"), value, now});
    });
    co_await std::move(job15);
}

QCoro::Task<> DatabaseService::upsertConfigEntry(QString key, QString value)
{
    if (!acceptsWrites(QStringLiteral("configs")))
        co_return;
    const qint64 now = nowSeconds();
    auto job = m_worker->run<void>([key, value, now](SqliteDatabase &db) {
        db.execute(QStringLiteral("INSERT INTO configs (key, value, updated_at) VALUES (?, ?, ?) ON CONFLICT(key) "
                                  "DO UPDATE SET value = excluded.value, updated_at = excluded.updated_at;"),
                   {key, value, now});
    });
    co_await std::move(job);
}

QCoro::Task<> DatabaseService::upsertOrderConfig(QString name, QString value)
{
    const qint64 now = nowSeconds();
    auto job16 = m_worker->run<void>([name, value, now](SqliteDatabase &db) {
        db.execute(QStringLiteral("INSERT INTO order_config (name, value, updated_at) VALUES (?, ?, ?) ON "
                                  "CONFLICT(name) DO UPDATE SET value = excluded.value, updated_at = "
                                  "excluded.updated_at;"),
                   {name, value, now});
    });
    co_await std::move(job16);
}

QCoro::Task<QList<OrderConfig>> DatabaseService::getOrderConfigs()
{
    auto job17 = m_worker->run<QList<OrderConfig>>([](SqliteDatabase &db) {
        QList<OrderConfig> rows;
        for (const SqlRow &row : db.query(QStringLiteral("SELECT * FROM order_config;")))
            rows << OrderConfig::fromRow(row);
        return rows;
    });
    co_return co_await std::move(job17);
}

QCoro::Task<QList<Config>> DatabaseService::getConfigs()
{
    auto job18 = m_worker->run<QList<Config>>([](SqliteDatabase &db) {
        QList<Config> rows;
        for (const SqlRow &row : db.query(QStringLiteral("SELECT * FROM configs;")))
            rows << Config::fromRow(row);
        return rows;
    });
    co_return co_await std::move(job18);
}
