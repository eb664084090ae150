// A desktop with a D-Bus session but no Secret Service (no keyring daemon):
// the keychain answers every job with an error, and the credentials must
// still be kept, sealed, in the files.
#include "core/accounts/secret_store.h"
#include "core/i18n/translation.h"
#include "core/storage/secrets/keychain_master_key_provider.h"
#include "core/storage/startup_notices.h"
#include "tests/support/task_runner.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <qt6keychain/keychain.h>
#include <gtest/gtest.h>

using testing_support::runTask;

namespace {

// A session bus of its own on a private socket, with no service to start on
// demand: every name but its own is unknown on it.
class PrivateSessionBus {
public:
    PrivateSessionBus()
    {
        const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
        if (daemon.isEmpty())
            return;
        const QString config = m_dir.filePath(QStringLiteral("bus.conf"));
        QFile file(config);
        if (!file.open(QIODevice::WriteOnly))
            return;
        file.write(QStringLiteral("<busconfig><type>session</type><listen>unix:path=%1</listen>"
                                  "<policy context=\"default\"><allow send_destination=\"*\"/><allow own=\"*\"/>"
                                  "</policy></busconfig>")
                       .arg(m_dir.filePath(QStringLiteral("bus")))
                       .toUtf8());
        file.close();
        m_daemon.start(daemon, {QStringLiteral("--config-file=") + config, QStringLiteral("--nofork"),
                                QStringLiteral("--print-address")});
        if (!m_daemon.waitForReadyRead(10'000))
            return;
        m_address = QString::fromUtf8(m_daemon.readLine()).trimmed();
        m_previous = qgetenv("DBUS_SESSION_BUS_ADDRESS");
        qputenv("DBUS_SESSION_BUS_ADDRESS", m_address.toUtf8());
    }
    ~PrivateSessionBus()
    {
        if (m_address.isEmpty())
            return;
        qputenv("DBUS_SESSION_BUS_ADDRESS", m_previous);
        m_daemon.kill();
        m_daemon.waitForFinished();
    }
    bool running() const { return !m_address.isEmpty(); }

private:
    QTemporaryDir m_dir;
    QProcess m_daemon;
    QString m_address;
    QByteArray m_previous;
};

} // namespace

TEST(KeychainFallback, ASessionBusWithoutSecretServiceKeepsTheKeyAndSecretsInFiles)
{
    PrivateSessionBus bus;
    if (!bus.running())
        GTEST_SKIP() << "dbus-daemon is not installed";
    QTemporaryDir root;
    const QString keyFile = root.filePath(QStringLiteral("config/master.key"));
    Translation::ensureRegistered();
    StartupNotices::take();

    KeychainMasterKeyProvider first(keyFile);
    const QByteArray key = runTask(first.masterKey());
    EXPECT_EQ(key.size(), 32);
    EXPECT_TRUE(QFileInfo::exists(keyFile));
    const QList<StartupNotices::Notice> notices = StartupNotices::take();
    ASSERT_EQ(notices.size(), 1);
    EXPECT_EQ(notices.first().key, QStringLiteral("startup_credential_key_in_file"));
    EXPECT_TRUE(StartupNotices::text(notices.first()).contains(QDir::toNativeSeparators(keyFile)));

    // The next start (or the other store of this one) finds the key where it
    // was drawn, and says nothing again.
    KeychainMasterKeyProvider next(keyFile);
    EXPECT_EQ(runTask(next.masterKey()), key);
    EXPECT_TRUE(StartupNotices::take().isEmpty());

    // The sign-in token and API keys are written and read back through the
    // sealed files.
    KeychainSecretStore store(root.filePath(QStringLiteral("secrets")));
    runTask(store.write(QStringLiteral("token"), QStringLiteral("t-123")));
    EXPECT_EQ(runTask(store.read(QStringLiteral("token"))), std::optional<QString>(QStringLiteral("t-123")));
    QFile sealed(root.filePath(QStringLiteral("secrets/token.secret")));
    ASSERT_TRUE(sealed.open(QIODevice::ReadOnly));
    EXPECT_FALSE(sealed.readAll().contains("t-123"));
    StartupNotices::take();
}

TEST(KeychainFallback, EveryKeychainFailureButAMissingEntryLeavesTheWorkToTheFiles)
{
    for (const QKeychain::Error error :
         {QKeychain::NoBackendAvailable, QKeychain::NotImplemented, QKeychain::OtherError, QKeychain::AccessDenied,
          QKeychain::AccessDeniedByUser, QKeychain::CouldNotDeleteEntry})
        EXPECT_TRUE(KeychainMasterKeyProvider::keychainFailed(error)) << int(error);
    EXPECT_FALSE(KeychainMasterKeyProvider::keychainFailed(QKeychain::NoError));
    EXPECT_FALSE(KeychainMasterKeyProvider::keychainFailed(QKeychain::EntryNotFound));
}
