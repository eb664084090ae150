#pragma once

#include "core/accounts/account_screens.h"
#include "core/accounts/api_account_service.h"
#include "core/accounts/auth_service.h"
#include "core/accounts/secret_store.h"
#include "core/storage/database_service.h"
#include "framework/app_error.h"
#include "framework/clock.h"
#include "framework/service_locator.h"
#include "tests/core/storage/config_test_support.h"
#include "tests/support/debug_capture.h"
#include "tests/support/fake_clock.h"
#include "tests/support/task_runner.h"

#include <QDir>

// A secret store in memory; `failReads` stands for a locked keychain.
class MemorySecretStore final : public SecretStore {
public:
    QCoro::Task<std::optional<QString>> read(QString name) override
    {
        if (failReads)
            throw AppError(QStringLiteral("The keychain is locked"));
        if (!entries.contains(name))
            co_return std::nullopt;
        co_return entries.value(name);
    }
    QCoro::Task<> write(QString name, QString value) override
    {
        entries.insert(name, value);
        co_return;
    }
    QCoro::Task<> remove(QString name) override
    {
        entries.remove(name);
        co_return;
    }

    QMap<QString, QString> entries;
    bool failReads = false;
};

// The account screens as a record: the switch views asked for and the alerts.
class RecordingAccountScreens final : public AccountScreens {
public:
    struct Alert {
        QObject *context;
        QString message;
        bool warning;
        QString titleKey;
    };
    QObject *buildAccountSwitchView(const QString &label) override
    {
        switchViews.append(label);
        return &view;
    }
    QCoro::Task<> showAlert(QObject *context, QString message, bool warning, QString titleKey) override
    {
        alerts.append({context, message, warning, titleKey});
        co_return;
    }

    QObject view;
    QStringList switchViews;
    QList<Alert> alerts;
};

// A clean locator holding a DatabaseService over a real SQLite file in a
// private folder (credentials under real AES-256-GCM with an in-memory master
// key) and the account service, on a fake clock.
class AccountFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        ServiceLocator::instance().reset();
        m_previousClock = Clock::install(clock);
        startDatabase(masterKey);
        accounts = &ServiceLocator::instance().put<ApiAccountService>(std::make_unique<ApiAccountService>());
        ServiceLocator::instance().putAlias<AccountCache>(*accounts);
    }

    void TearDown() override
    {
        ServiceLocator::instance().reset();
        testing_support::finishReleasedWork();
        Clock::install(m_previousClock);
    }

    // (Re)opens the database under the given master key.
    void startDatabase(const QByteArray &key)
    {
        ServiceLocator::instance().remove<DatabaseService>({}, true);
        DatabaseOptions options;
        options.directory = folders.directory();
        options.templateFolder = QStringLiteral(OMBRIX_TEST_DATA_DIR "/config/templates");
        options.cipher = std::make_shared<CredentialCipher>(std::make_shared<InMemoryMasterKeyProvider>(key));
        database = &ServiceLocator::instance().put<DatabaseService>(std::make_unique<DatabaseService>(options));
        testing_support::runTask(database->init());
    }

    // The sign-in service (signed out) with its token in memory.
    AuthService *putAuthService()
    {
        return &ServiceLocator::instance().put<AuthService>(
            std::make_unique<AuthService>(AuthServiceOptions{std::make_shared<MemorySecretStore>(),
                                                             folders.base() + QStringLiteral("/settings.ini")}));
    }
    QString databasePath() const { return QDir(folders.base()).filePath(QStringLiteral("data/database.db")); }
    QList<SqlRow> query(const QString &sql, const QVariantList &params = {}) const
    {
        SqliteDatabase db;
        db.open(databasePath());
        return db.query(sql, params);
    }
    void execute(const QString &sql, const QVariantList &params = {}) const
    {
        SqliteDatabase db;
        db.open(databasePath());
        db.execute(sql, params);
    }
    void save(const QString &platform, const QString &name, const QString &key, const QString &secret,
              const QString &passphrase = {})
    {
        testing_support::runTask(accounts->saveAccount(platform, name, key, secret, passphrase));
        clock->advance(std::chrono::seconds(2)); // updated_at has whole seconds
    }
    std::optional<QVariantMap> cached(const QString &name) const
    {
        for (const QVariantMap &map : accounts->apiAccounts().value())
            if (map.value(QStringLiteral("name")).toString() == name)
                return map;
        return std::nullopt;
    }

    // Fails for every captured line that holds one of the secrets.
    static void expectNoSecrets(const QStringList &lines, const QStringList &secrets)
    {
        for (const QString &line : lines)
            for (const QString &secret : secrets)
                EXPECT_FALSE(line.contains(secret)) << line.toStdString();
    }

    QByteArray masterKey = QByteArray(32, 'm');
    TempAppFolders folders;
    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
    DatabaseService *database = nullptr;
    ApiAccountService *accounts = nullptr;

private:
    std::shared_ptr<Clock> m_previousClock;
};
