#include "core/storage/database_opening.h"

#include "core/storage/app_database.h"
#include "core/storage/config_service.h"
#include "framework/app_error.h"
#include "framework/clock.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <mutex>

namespace {

// Settings that write nothing to the file.
void applySessionSettings(SqliteDatabase &db, int busyTimeoutMs)
{
    db.exec(QStringLiteral("PRAGMA foreign_keys = ON;"));
    // The busy timeout goes first so that switching the journal mode also
    // waits for another connection's lock.
    db.exec(QStringLiteral("PRAGMA busy_timeout = %1;").arg(busyTimeoutMs));
}

// A database file whose mode gives nobody write permission (root included,
// who could write it anyway; the user flags would say so).
bool isWriteProtected(const QString &path)
{
    constexpr QFile::Permissions anyWrite = QFile::WriteOwner | QFile::WriteGroup | QFile::WriteOther;
    return QFileInfo::exists(path) && !(QFile::permissions(path) & anyWrite);
}

// The two tables kept by plain SQL beside the typed schema, made at every
// start when missing.
void createPlainTables(SqliteDatabase &db)
{
    db.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS favorites (id INTEGER PRIMARY KEY AUTOINCREMENT, "
                           "symbol TEXT NOT NULL, mode TEXT NOT NULL, UNIQUE(symbol, mode));"));
    db.exec(QStringLiteral("CREATE INDEX IF NOT EXISTS idx_favorites_mode ON favorites(mode);"));
    db.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS blueprint_live_orders ("
                           "client_order_id TEXT PRIMARY KEY, "
                           "exchange_order_id TEXT NOT NULL DEFAULT '', "
                           "request_id TEXT NOT NULL DEFAULT '', "
                           "mount_id TEXT NOT NULL, "
                           "account_key TEXT NOT NULL, "
                           "platform TEXT NOT NULL, "
                           "market_type TEXT NOT NULL, "
                           "runtime_mode TEXT NOT NULL DEFAULT '', "
                           "symbol TEXT NOT NULL, "
                           "side TEXT NOT NULL DEFAULT '', "
                           "order_type TEXT NOT NULL DEFAULT '', "
                           "quantity REAL NOT NULL DEFAULT 0, "
                           "price REAL NOT NULL DEFAULT 0, "
                           "intent_id TEXT NOT NULL DEFAULT '', "
                           "source_node_id TEXT NOT NULL DEFAULT '', "
                           "status TEXT NOT NULL DEFAULT '', "
                           "reason TEXT NOT NULL DEFAULT '', "
                           "raw_json TEXT NOT NULL DEFAULT '', "
                           "created_at_ms INTEGER NOT NULL, "
                           "updated_at_ms INTEGER NOT NULL);"));
    db.exec(QStringLiteral(
        "CREATE INDEX IF NOT EXISTS idx_blueprint_live_orders_mount ON blueprint_live_orders(mount_id);"));
    db.exec(QStringLiteral("CREATE INDEX IF NOT EXISTS idx_blueprint_live_orders_account_symbol ON "
                           "blueprint_live_orders(account_key, symbol);"));
    db.exec(QStringLiteral("CREATE INDEX IF NOT EXISTS idx_blueprint_live_orders_exchange_order ON "
                           "blueprint_live_orders(exchange_order_id);"));
}

// The default settings, only into a configs table that holds no row at all.
void insertConfigDefaults(SqliteDatabase &db, qint64 now)
{
    if (!db.query(QStringLiteral("SELECT key FROM configs LIMIT 1;")).isEmpty())
        return;
    const QList<QPair<QString, QString>> defaults{
        {QStringLiteral("marketMode"), QStringLiteral("Futures")},
        {QStringLiteral("defaultDataSource"), ConfigService::builtInDataSource()},
        {QStringLiteral("defaultInterval"), QStringLiteral("15m")},
        {QStringLiteral("chartSymbols"), QStringLiteral("['BTCUSDT', 'ETHUSDT', 'SOLUSDT', 'XRPUSDT']")},
        {QStringLiteral("futuresChartSymbols"),
         QStringLiteral("[{'symbol':'BTCUSDT','mode':'USDT'},{'symbol':'ETHUSDT','mode':'USDT'},"
                        "{'symbol':'SOLUSDT','mode':'USDT'},{'symbol':'XRPUSDT','mode':'USDT'}]")},
    };
    for (const auto &[key, value] : defaults)
        db.execute(QStringLiteral("INSERT INTO configs (key, value, updated_at) VALUES (?, ?, ?);"), {key, value, now});
}

// Each default order setting whose name has no row yet.
void insertOrderConfigDefaults(SqliteDatabase &db, qint64 now)
{
    QSet<QString> present;
    for (const SqlRow &row : db.query(QStringLiteral("SELECT name FROM order_config;")))
        present.insert(row.value(QStringLiteral("name")).toString());
    const QList<QPair<QString, QString>> defaults{{QStringLiteral("acccount_model"), QStringLiteral("0")},
                                                  {QStringLiteral("lever"), QStringLiteral("10")}};
    for (const auto &[name, value] : defaults)
        if (!present.contains(name))
            db.execute(QStringLiteral("INSERT INTO order_config (name, value, updated_at) VALUES (?, ?, ?);"),
                       {name, value, now});
}

bool sameOptions(const AppDataDirectory &a, int aBusyTimeoutMs, const AppDataDirectory &b, int bBusyTimeoutMs)
{
    return a.baseFolder() == b.baseFolder() && a.tempRoot() == b.tempRoot() && aBusyTimeoutMs == bBusyTimeoutMs;
}

std::mutex g_aheadMutex;
std::shared_ptr<DatabaseOpenedAhead> g_ahead;

} // namespace

void DatabaseOpening::open(SqliteDatabase &db, const AppDataDirectory &directory, int busyTimeoutMs)
{
    const QString folder = directory.dataFolder();
    if (!QDir().mkpath(folder))
        throw AppError(QStringLiteral("Cannot create the data folder %1").arg(folder));
    const QString path = AppDataDirectory::joinPathSegments({folder, QStringLiteral("database.db")});
    // A file the user made read-only is opened read-only: nothing here
    // tries to write to it.
    db.open(path, isWriteProtected(path));
    applySessionSettings(db, busyTimeoutMs);
    if (db.isReadOnly())
        return;
    // The version is read before anything is written: switching the
    // journal mode already rewrites the file's header.
    if (AppDatabase::storedVersion(db) > AppDatabase::kSchemaVersion) {
        // Never downgrade a file written by a newer version: open it
        // read-only so nothing here can damage it.
        db.open(path, true);
        applySessionSettings(db, busyTimeoutMs);
        return;
    }
    db.query(QStringLiteral("PRAGMA journal_mode = WAL;"));
    AppDatabase::createOrUpgrade(db);
}

DatabaseOpened DatabaseOpening::checkTables(SqliteDatabase &db, int busyTimeoutMs, qint64 nowSeconds)
{
    db.exec(QStringLiteral("PRAGMA foreign_keys = ON;"));
    if (!db.isReadOnly())
        db.query(QStringLiteral("PRAGMA journal_mode = WAL;"));
    db.exec(QStringLiteral("PRAGMA busy_timeout = %1;").arg(busyTimeoutMs));
    QString path;
    for (const SqlRow &row : db.query(QStringLiteral("PRAGMA database_list;")))
        if (row.value(QStringLiteral("name")).toString() == u"main")
            path = row.value(QStringLiteral("file")).toString();
    if (db.isReadOnly())
        return DatabaseOpened{true, AppDatabase::storedVersion(db), path};
    db.transaction([&] {
        AppDatabase::ensureCoreTablesExist(db);
        createPlainTables(db);
        insertConfigDefaults(db, nowSeconds);
        insertOrderConfigDefaults(db, nowSeconds);
    });
    return DatabaseOpened{false, AppDatabase::kSchemaVersion, path};
}

void DatabaseOpenedAhead::start(const AppDataDirectory &directory, int busyTimeoutMs, const RunElsewhere &runElsewhere)
{
    auto ahead = std::make_shared<DatabaseOpenedAhead>(directory, busyTimeoutMs);
    // The default rows' stamp is read from the caller's clock, as init reads it.
    runElsewhere([ahead, now = Clock::current().nowMs() / 1000] { ahead->run(now); });
    const std::lock_guard lock(g_aheadMutex);
    g_ahead = std::move(ahead);
}

std::shared_ptr<DatabaseOpenedAhead> DatabaseOpenedAhead::take(const AppDataDirectory &directory, int busyTimeoutMs)
{
    const std::lock_guard lock(g_aheadMutex);
    std::shared_ptr<DatabaseOpenedAhead> ahead = std::move(g_ahead);
    g_ahead.reset();
    if (ahead && !sameOptions(ahead->m_directory, ahead->m_busyTimeoutMs, directory, busyTimeoutMs))
        return nullptr;
    return ahead;
}

DatabaseOpenedAhead::DatabaseOpenedAhead(AppDataDirectory directory, int busyTimeoutMs)
    : m_directory(std::move(directory)), m_busyTimeoutMs(busyTimeoutMs)
{
}

void DatabaseOpenedAhead::run(qint64 nowSeconds)
{
    m_notices = StartupNotices::heldWhile([&] {
        try {
            DatabaseOpening::open(m_db, m_directory, m_busyTimeoutMs);
        } catch (...) {
            m_db.close();
            m_openError = std::current_exception();
            return;
        }
        try {
            m_checked = DatabaseOpening::checkTables(m_db, m_busyTimeoutMs, nowSeconds);
        } catch (...) {
            m_checkError = std::current_exception();
        }
    });
    m_finished.set_value();
}

void DatabaseOpenedAhead::handOver(SqliteDatabase &db)
{
    m_done.wait();
    for (const StartupNotices::Notice &notice : std::as_const(m_notices))
        StartupNotices::add(notice.key, notice.params);
    if (m_openError)
        std::rethrow_exception(m_openError);
    db = std::move(m_db);
}

DatabaseOpened DatabaseOpenedAhead::checked() const
{
    m_done.wait();
    if (m_checkError)
        std::rethrow_exception(m_checkError);
    return *m_checked;
}
