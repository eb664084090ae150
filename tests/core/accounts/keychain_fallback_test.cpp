// A desktop with a D-Bus session but no Secret Service (no keyring daemon):
// the keychain answers every job with an error, and the credentials must
// still be kept, sealed, in the files.
#include "core/accounts/api_account_service.h"
#include "core/accounts/secret_store.h"
#include "core/i18n/translation.h"
#include "core/shell/app_notification_service.h"
#include "core/shell/credential_key_notice.h"
#include "core/storage/config_service.h"
#include "core/storage/database_service.h"
#include "core/storage/secrets/keychain_master_key_provider.h"
#include "core/storage/secrets/master_key_file.h"
#include "framework/service_locator.h"
#include "tests/core/storage/config_test_support.h"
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

// One start of the terminal's account side in a private home: settings,
// database (its credentials under the keychain-or-file key), accounts and the
// key-file notice, built as the start-up table builds them.
class AccountStart {
public:
    explicit AccountStart(const TempAppFolders &folders)
    {
        ServiceLocator &locator = ServiceLocator::instance();
        locator.reset();
        config = &locator.put<ConfigService>(std::make_unique<ConfigService>(folders.directory()));
        DatabaseOptions options;
        options.directory = folders.directory();
        options.templateFolder = QStringLiteral(OMBRIX_TEST_DATA_DIR "/config/templates");
        locator.put<DatabaseService>(std::make_unique<DatabaseService>(options));
        accounts = &locator.put<ApiAccountService>(std::make_unique<ApiAccountService>());
        locator.putAlias<AccountCache>(*accounts);
        runTask(config->init());
        runTask(DatabaseService::to().init());
        locator.put<CredentialKeyNotice>(std::make_unique<CredentialKeyNotice>());
    }
    ~AccountStart()
    {
        ServiceLocator::instance().reset();
        testing_support::finishReleasedWork();
    }
    QList<AppNotificationRecord> notices() const { return AppNotificationService::to().records.value(); }

    ConfigService *config = nullptr;
    ApiAccountService *accounts = nullptr;
};

// A private home, so the user's config folder (where the key file goes) is
// this test's own.
class PrivateHome {
public:
    PrivateHome()
    {
        for (const char *variable : {"HOME", "XDG_CONFIG_HOME"}) {
            m_previous.append({variable, qgetenv(variable)});
            qputenv(variable, m_dir.filePath(QString::fromLatin1(variable).toLower()).toUtf8());
        }
    }
    ~PrivateHome()
    {
        for (const auto &[variable, value] : m_previous)
            value.isNull() ? qunsetenv(variable) : qputenv(variable, value);
    }

private:
    QTemporaryDir m_dir;
    QList<std::pair<const char *, QByteArray>> m_previous;
};

} // namespace

TEST(KeychainFallback, ASessionBusWithoutSecretServiceKeepsTheKeyAndSecretsInFiles)
{
    PrivateSessionBus bus;
    if (!bus.running())
        GTEST_SKIP() << "dbus-daemon is not installed";
    QTemporaryDir root;
    const QString keyFile = root.filePath(QStringLiteral("config/master.key"));
    QStringList served;
    const Subscription watch = KeychainMasterKeyProvider::keyFileServed().listen(
        [&](const QString &path) { served << path; });

    KeychainMasterKeyProvider first(keyFile);
    const QByteArray key = runTask(first.masterKey());
    EXPECT_EQ(key.size(), 32);
    EXPECT_TRUE(QFileInfo::exists(keyFile));
    EXPECT_EQ(runTask(first.masterKey()), key);
    EXPECT_EQ(served, QStringList{QDir::toNativeSeparators(keyFile)});

    // The next start (or the other store of this one) finds the key where it
    // was drawn.
    KeychainMasterKeyProvider next(keyFile);
    EXPECT_EQ(runTask(next.masterKey()), key);
    EXPECT_EQ(served.size(), 2);

    // The sign-in token and API keys are written and read back through the
    // sealed files.
    KeychainSecretStore store(root.filePath(QStringLiteral("secrets")));
    runTask(store.write(QStringLiteral("token"), QStringLiteral("t-123")));
    EXPECT_EQ(runTask(store.read(QStringLiteral("token"))), std::optional<QString>(QStringLiteral("t-123")));
    QFile sealed(root.filePath(QStringLiteral("secrets/token.secret")));
    ASSERT_TRUE(sealed.open(QIODevice::ReadOnly));
    EXPECT_FALSE(sealed.readAll().contains("t-123"));
}

// The trader adds an account and trades with it; the message centre tells
// once where the key lives, in the trader's language, and a later start
// (which reads the key from the file again) says nothing.
TEST(KeychainFallback, AnAccountIsAddedAndUsedAndTheTraderIsToldOnceWhereTheKeyLives)
{
    PrivateSessionBus bus;
    if (!bus.running())
        GTEST_SKIP() << "dbus-daemon is not installed";
    PrivateHome home;
    Translation::ensureRegistered();
    const QString keyFile = QDir::toNativeSeparators(KeychainMasterKeyProvider::defaultKeyFile());
    ASSERT_TRUE(keyFile.startsWith(QDir::toNativeSeparators(QDir::homePath()))) << keyFile.toStdString();
    for (const QString &locale : {QStringLiteral("en_US"), QStringLiteral("zh_CN")}) {
        SCOPED_TRACE(locale.toStdString());
        TempAppFolders folders;
        QFile::remove(keyFile);
        Translation::setCurrentLocale(locale);
        {
            AccountStart start(folders);
            EXPECT_TRUE(start.notices().isEmpty());
            // The first keychain job of a process on this bus can block for
            // the bus's 25 s reply timeout before it fails.
            runTask(start.accounts->saveAccount(QStringLiteral("Binance"), QStringLiteral("main"),
                                                QStringLiteral("k-plain"), QStringLiteral("s-plain"), {}),
                    std::chrono::seconds(60));
            runTask(start.accounts->initAccountCache(false));
            EXPECT_EQ(start.accounts->currentLoggedInAccount()->value(QStringLiteral("apiSecret")).toString(),
                      QStringLiteral("s-plain"));
            ASSERT_TRUE(QFileInfo::exists(keyFile));
            const QList<AppNotificationRecord> notices = start.notices();
            ASSERT_EQ(notices.size(), 1);
            EXPECT_EQ(notices.first().title, i18n(QStringLiteral("credential_key_in_file_title")));
            EXPECT_EQ(notices.first().message,
                      i18n(QStringLiteral("credential_key_in_file_message"), {{QStringLiteral("path"), keyFile}}));
            EXPECT_TRUE(notices.first().message.contains(keyFile));
            EXPECT_EQ(notices.first().summary,
                      i18n(QStringLiteral("credential_key_in_file_summary"), {{QStringLiteral("path"), keyFile}}));
            EXPECT_FALSE(notices.first().message.contains(QString::fromLatin1(readAll(keyFile).trimmed())));
            EXPECT_EQ(notices.first().level, AppNotificationLevel::warning);
            EXPECT_TRUE(start.config->credentialKeyNoticeShown());
        }
        {
            AccountStart restart(folders);
            runTask(restart.accounts->initAccountCache(false));
            EXPECT_EQ(restart.accounts->currentLoggedInAccount()->value(QStringLiteral("apiKey")).toString(),
                      QStringLiteral("k-plain"));
            EXPECT_TRUE(restart.notices().isEmpty());
        }
    }
    Translation::setCurrentLocale(QStringLiteral("en_US"));
}

// A key kept in the file at an earlier start, before the trader could be
// told (or by a version that did not tell), is told at the next start.
TEST(KeychainFallback, AKeyFileFromAnEarlierStartIsToldAtTheNextStart)
{
    PrivateHome home;
    Translation::ensureRegistered();
    TempAppFolders folders;
    const QString keyFile = KeychainMasterKeyProvider::defaultKeyFile();
    MasterKeyFile::loadOrCreate(keyFile);
    {
        AccountStart start(folders);
        ASSERT_EQ(start.notices().size(), 1);
        EXPECT_TRUE(start.notices().first().message.contains(QDir::toNativeSeparators(keyFile)));
    }
    AccountStart restart(folders);
    EXPECT_TRUE(restart.notices().isEmpty());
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
