// Writes on a device that refuses bytes: the file-size limit of the process
// makes every write past it fail with EFBIG, as a full disk fails with
// ENOSPC, on the real file system and through the real components.
#include "core/i18n/translation.h"
#include "core/storage/app_data_directory.h"
#include "core/storage/atomic_file.h"
#include "core/storage/config_service.h"
#include "core/storage/secrets/master_key_file.h"
#include "core/storage/startup_notices.h"
#include "framework/app_error.h"
#include "tests/core/storage/config_test_support.h"
#include "tests/support/task_runner.h"

#include <QDir>
#include <QFileInfo>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <sys/resource.h>

using testing_support::runTask;

namespace {

// Limits the size of files this process writes to `bytes` for its lifetime.
class FullDevice {
public:
    explicit FullDevice(rlim_t bytes)
    {
        m_previousSignal = std::signal(SIGXFSZ, SIG_IGN);
        ::getrlimit(RLIMIT_FSIZE, &m_previous);
        rlimit limited = m_previous;
        limited.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limited);
    }
    ~FullDevice()
    {
        ::setrlimit(RLIMIT_FSIZE, &m_previous);
        std::signal(SIGXFSZ, m_previousSignal);
    }

private:
    rlimit m_previous{};
    void (*m_previousSignal)(int) = nullptr;
};

QStringList leftovers(const QString &folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
}

TEST(FullDisk, AtomicWriteFailsAndKeepsTheOldFile)
{
    QTemporaryDir root;
    const QString path = root.filePath(QStringLiteral("config.toml"));
    AtomicFile::write(path, "old = 1\n");
    // Fails in write (nothing fits) and when the last bytes do not fit.
    for (const rlim_t limit : {rlim_t(0), rlim_t(4)}) {
        {
            const FullDevice full(limit);
            EXPECT_THROW(AtomicFile::write(path, QByteArray(64, 'x')), AppError) << limit;
        }
        EXPECT_EQ(readAll(path), QByteArray("old = 1\n"));
        EXPECT_EQ(leftovers(root.path()), QStringList{QStringLiteral("config.toml")});
    }
}

TEST(FullDisk, SettingsChangeIsUndoneAndConfigTomlKept)
{
    TempAppFolders folders;
    ConfigService config(folders.directory());
    runTask(config.init());
    const QString path = QDir(folders.base()).filePath(QStringLiteral("config.toml"));
    const QByteArray before = readAll(path);
    ASSERT_FALSE(before.isEmpty());
    {
        const FullDevice full(0);
        EXPECT_THROW(runTask(config.updateTimeZoneId(QStringLiteral("UTC"))), AppError);
    }
    EXPECT_EQ(readAll(path), before);
    EXPECT_NE(config.timeZoneId(), QStringLiteral("UTC"));
}

TEST(FullDisk, NewMasterKeyIsNeverLeftEmpty)
{
    QTemporaryDir root;
    const QString path = root.filePath(QStringLiteral("keys/master.key"));
    {
        const FullDevice full(0);
        EXPECT_THROW(MasterKeyFile::loadOrCreate(path), AppError);
    }
    EXPECT_FALSE(QFileInfo::exists(path));
    EXPECT_EQ(MasterKeyFile::loadOrCreate(path).size(), 32);
}

TEST(FullDisk, WriteProbeNoticesIt)
{
    QTemporaryDir root;
    EXPECT_TRUE(AppDataDirectory::canWriteDirectory(root.path(), QStringLiteral(".probe")));
    const FullDevice full(0);
    EXPECT_FALSE(AppDataDirectory::canWriteDirectory(root.path(), QStringLiteral(".probe")));
    // The start-up notice names the user's folder and the system's reason
    // (here the size limit standing in for the full disk), not the
    // temporary folder the data went to.
    Translation::ensureRegistered();
    StartupNotices::take();
    QTemporaryDir temp;
    EXPECT_EQ(AppDataDirectory(root.path(), temp.path()).configFolder(),
              QDir(temp.path()).filePath(QStringLiteral("lumtra")));
    const QList<StartupNotices::Notice> notices = StartupNotices::take();
    ASSERT_EQ(notices.size(), 1);
    const QString text = StartupNotices::text(notices.first());
    EXPECT_TRUE(text.contains(root.path())) << text.toStdString();
    EXPECT_TRUE(text.contains(QString::fromLocal8Bit(std::strerror(EFBIG)))) << text.toStdString();
    EXPECT_FALSE(text.contains(temp.path())) << text.toStdString();
}

} // namespace
