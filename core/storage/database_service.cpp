#include "core/storage/database_service.h"

#include "core/storage/app_database.h"
#include "core/storage/atomic_file.h"
#include "core/storage/config_service.h"
#include "core/storage/secrets/keychain_master_key_provider.h"
#include "core/storage/startup_notices.h"
#include "framework/clock.h"
#include "framework/debug_printer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <algorithm>

namespace {

const QString kTemplatePrefix = QStringLiteral("assets/bluePrints/");

// Settings that write nothing to the file.
void applySessionSettings(SqliteDatabase &db, int busyTimeoutMs)
{
    db.exec(QStringLiteral("PRAGMA foreign_keys = ON;"));
    // The busy timeout goes first so that switching the journal mode also
    // waits for another connection's lock.
    db.exec(QStringLiteral("PRAGMA busy_timeout = %1;").arg(busyTimeoutMs));
}

QString fileNameFromPath(const QString &path)
{
    const QStringList parts = AppDataDirectory::splitPath(path);
    return parts.isEmpty() ? QString() : parts.last();
}

// A database file whose mode gives nobody write permission (root included,
// who could write it anyway; the user flags would say so).
bool isWriteProtected(const QString &path)
{
    constexpr QFile::Permissions anyWrite = QFile::WriteOwner | QFile::WriteGroup | QFile::WriteOther;
    return QFileInfo::exists(path) && !(QFile::permissions(path) & anyWrite);
}

bool hasSameBytes(const QString &path, const QByteArray &bytes)
{
    // Opened first: a missing file fails the open, and the open file tells
    // its size without another look-up of the path.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() != bytes.size())
        return false;
    return file.readAll() == bytes;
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

} // namespace

DatabaseService::DatabaseService(DatabaseOptions options) : m_options(std::move(options))
{
    if (!m_options.cipher)
        m_options.cipher = std::make_shared<CredentialCipher>(std::make_shared<KeychainMasterKeyProvider>());
    const AppDataDirectory directory = m_options.directory;
    const int busyTimeoutMs = m_options.busyTimeoutMs;
    m_worker = std::make_unique<SqliteWorker>([directory, busyTimeoutMs](SqliteDatabase &db) {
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
    });
}

DatabaseService::~DatabaseService() = default;

void DatabaseService::onClose()
{
    m_worker->close();
}

qint64 DatabaseService::nowSeconds()
{
    return Clock::current().nowMs() / 1000;
}

QCoro::Task<> DatabaseService::init()
{
    const int busyTimeoutMs = m_options.busyTimeoutMs;
    const qint64 now = nowSeconds();
    struct Opened {
        bool readOnly = false;
        int version = 0;
        QString path;
    };
    // One job on the connection: its settings, then every table and default
    // row in one transaction, so a start that finds them in place writes
    // nothing and a first start commits once instead of once a statement.
    auto opening = m_worker->run<Opened>([busyTimeoutMs, now](SqliteDatabase &db) {
        db.exec(QStringLiteral("PRAGMA foreign_keys = ON;"));
        if (!db.isReadOnly())
            db.query(QStringLiteral("PRAGMA journal_mode = WAL;"));
        db.exec(QStringLiteral("PRAGMA busy_timeout = %1;").arg(busyTimeoutMs));
        QString path;
        for (const SqlRow &row : db.query(QStringLiteral("PRAGMA database_list;")))
            if (row.value(QStringLiteral("name")).toString() == u"main")
                path = row.value(QStringLiteral("file")).toString();
        if (db.isReadOnly())
            return Opened{true, AppDatabase::storedVersion(db), path};
        db.transaction([&] {
            AppDatabase::ensureCoreTablesExist(db);
            createPlainTables(db);
            insertConfigDefaults(db, now);
            insertOrderConfigDefaults(db, now);
        });
        return Opened{false, AppDatabase::kSchemaVersion, path};
    });
    const Opened opened = co_await std::move(opening);
    m_readOnly = opened.readOnly;
    if (opened.version > AppDatabase::kSchemaVersion) {
        m_openProblem = QStringLiteral("database.db has schema version %1, newer than version %2 that this "
                                       "version of the terminal supports; it is open read-only and nothing is saved")
                            .arg(opened.version)
                            .arg(AppDatabase::kSchemaVersion);
        debugPrint(m_openProblem);
        StartupNotices::add(QStringLiteral("startup_database_read_only"),
                            {{QStringLiteral("version"), QString::number(opened.version)}});
    } else if (opened.readOnly) {
        m_openProblem = QStringLiteral("%1 is read-only; it is open read-only and nothing is saved").arg(opened.path);
        debugPrint(m_openProblem);
        StartupNotices::add(QStringLiteral("startup_database_file_read_only"),
                            {{QStringLiteral("path"), QDir::toNativeSeparators(opened.path)}});
    }
    co_await ensureBlueprintWorkspaceDirectories();
    co_await syncBundledBlueprintTemplates();
}

bool DatabaseService::acceptsWrites(const QString &writer)
{
    if (!m_readOnly)
        return true;
    if (!m_refusedWriteLogged) {
        m_refusedWriteLogged = true;
        debugPrint(QStringLiteral("%1 not saved, nor any later change: database.db is open read-only").arg(writer));
    }
    return false;
}

QCoro::Task<QString> DatabaseService::resolveDataDirectory()
{
    co_return m_options.directory.dataFolder();
}

QCoro::Task<QString> DatabaseService::ensureDataSubdirectory(QString relativePath)
{
    const QString dataFolder = m_options.directory.dataFolder();
    QStringList segments{dataFolder};
    segments << AppDataDirectory::splitPath(relativePath);
    const QString target = AppDataDirectory::joinPathSegments(segments);
    if (!QDir().mkpath(target))
        throw AppError(QStringLiteral("Cannot create the folder %1").arg(target));
    co_return target;
}

QCoro::Task<> DatabaseService::ensureBlueprintWorkspaceDirectories()
{
    // Each is made with its parents, "blueprint" among them.
    const QStringList folders{QStringLiteral("blueprint/template"), QStringLiteral("blueprint/market")};
    for (const QString &folder : folders) {
        auto made = ensureDataSubdirectory(folder);
        co_await std::move(made);
    }
}

bool DatabaseService::isBlueprintTemplateAsset(const QString &assetName)
{
    if (!assetName.startsWith(kTemplatePrefix))
        return false;
    const QString fileName = fileNameFromPath(assetName);
    if (fileName.isEmpty() || fileName.startsWith(u'.'))
        return false;
    const QString lower = fileName.toLower();
    return lower.endsWith(QStringLiteral(".lmtb")) || lower.endsWith(QStringLiteral(".json"));
}

QCoro::Task<> DatabaseService::syncBundledBlueprintTemplates()
{
    try {
        const QString templatePath = QStringLiteral("blueprint/template");
        auto made = ensureDataSubdirectory(templatePath);
        const QString target = co_await std::move(made);
        const QDir source(m_options.templateFolder);
        QStringList assets;
        for (const QString &file : source.entryList(QDir::Files | QDir::Hidden))
            if (isBlueprintTemplateAsset(kTemplatePrefix + file))
                assets << kTemplatePrefix + file;
        std::sort(assets.begin(), assets.end());
        for (const QString &asset : assets) {
            const QString fileName = fileNameFromPath(asset);
            if (fileName.isEmpty())
                continue;
            QFile file(source.filePath(fileName));
            if (!file.open(QIODevice::ReadOnly))
                throw AppError(QStringLiteral("Cannot read the template %1").arg(asset));
            const QByteArray bytes = file.readAll();
            const QString targetFile = AppDataDirectory::joinPathSegments({target, fileName});
            if (hasSameBytes(targetFile, bytes))
                continue;
            AtomicFile::write(targetFile, bytes);
        }
    } catch (const std::exception &error) {
        debugPrint(QStringLiteral("sync bundled blueprint templates failed: %1").arg(QString::fromUtf8(error.what())));
    }
}
