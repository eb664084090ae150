#include "core/storage/database_service.h"

#include "core/storage/app_database.h"
#include "core/storage/atomic_file.h"
#include "core/storage/secrets/keychain_master_key_provider.h"
#include "core/storage/startup_notices.h"
#include "framework/clock.h"
#include "framework/debug_printer.h"

#include <QDir>
#include <QFile>

#include <algorithm>

namespace {

const QString kTemplatePrefix = QStringLiteral("assets/bluePrints/");

QString fileNameFromPath(const QString &path)
{
    const QStringList parts = AppDataDirectory::splitPath(path);
    return parts.isEmpty() ? QString() : parts.last();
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

} // namespace

DatabaseService::DatabaseService(DatabaseOptions options) : m_options(std::move(options))
{
    if (!m_options.cipher)
        m_options.cipher = std::make_shared<CredentialCipher>(std::make_shared<KeychainMasterKeyProvider>());
    m_openedAhead = DatabaseOpenedAhead::take(m_options.directory, m_options.busyTimeoutMs);
    m_worker = std::make_unique<SqliteWorker>([directory = m_options.directory, busyTimeoutMs = m_options.busyTimeoutMs,
                                               ahead = m_openedAhead](SqliteDatabase &db) mutable {
        // The connection opened ahead serves the first opening only.
        if (const std::shared_ptr<DatabaseOpenedAhead> opened = std::exchange(ahead, nullptr))
            opened->handOver(db);
        else
            DatabaseOpening::open(db, directory, busyTimeoutMs);
    });
}

void DatabaseService::openAhead(const DatabaseOptions &options, const DatabaseOpenedAhead::RunElsewhere &runElsewhere)
{
    DatabaseOpenedAhead::start(options.directory, options.busyTimeoutMs, runElsewhere);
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
    // One job on the connection: its settings, then every table and default
    // row in one transaction; or what the opening ahead found when it did so.
    auto opening = m_worker->run<DatabaseOpened>(
        [busyTimeoutMs, now, ahead = std::exchange(m_openedAhead, nullptr)](SqliteDatabase &db) {
            return ahead ? ahead->checked() : DatabaseOpening::checkTables(db, busyTimeoutMs, now);
        });
    const DatabaseOpened opened = co_await std::move(opening);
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
