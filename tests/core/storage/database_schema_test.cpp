#include "core/i18n/translation.h"
#include "core/storage/app_database.h"
#include "core/storage/change_set.h"
#include "core/storage/startup_notices.h"
#include "tests/core/storage/database_test_support.h"
#include "tests/support/debug_capture.h"

#include <QFile>
#include <QFileInfo>

using testing_support::runTask;

namespace {

class DatabaseSchemaTest : public DatabaseFixture {
protected:
    // Columns added by an upgrade come last, so a migrated file is compared
    // by its column set.
    void expectCurrentSchema(bool migrated = false)
    {
        EXPECT_EQ(scalar(QStringLiteral("PRAGMA user_version;")).toInt(), 14);
        for (const TableDefinition *table : AppDatabase::tables()) {
            QStringList actual = columnsOf(table->name);
            QStringList expected = table->columnNames();
            if (migrated) {
                actual.sort();
                expected.sort();
            }
            EXPECT_EQ(actual.join(u','), expected.join(u',')) << table->name.toStdString();
        }
    }
};

TEST_F(DatabaseSchemaTest, NewFileGetsEveryTableDefaultRowsAndConnectionSettings)
{
    DatabaseService &db = start();
    expectCurrentSchema();
    for (const QString &table : {QStringLiteral("favorites"), QStringLiteral("blueprint_live_orders")})
        EXPECT_FALSE(columnsOf(table).isEmpty()) << table.toStdString();
    EXPECT_EQ(scalar(QStringLiteral("PRAGMA journal_mode;")).toString(), QStringLiteral("wal"));
    const auto settings = runTask(db.database().run<QVariantList>([](SqliteDatabase &c) {
        return QVariantList{c.query(QStringLiteral("PRAGMA foreign_keys;")).first().values.first(),
                            c.query(QStringLiteral("PRAGMA busy_timeout;")).first().values.first()};
    }));
    EXPECT_EQ(settings, (QVariantList{QVariant::fromValue<qint64>(1), QVariant::fromValue<qint64>(5000)}));

    QMap<QString, QString> configs;
    for (const SqlRow &row : query(QStringLiteral("SELECT key, value FROM configs;")))
        configs.insert(row.value(QStringLiteral("key")).toString(), row.value(QStringLiteral("value")).toString());
    EXPECT_EQ(configs.value(QStringLiteral("marketMode")), QStringLiteral("Futures"));
    EXPECT_EQ(configs.value(QStringLiteral("defaultInterval")), QStringLiteral("15m"));
    EXPECT_EQ(configs.value(QStringLiteral("chartSymbols")),
              QStringLiteral("['BTCUSDT', 'ETHUSDT', 'SOLUSDT', 'XRPUSDT']"));
    EXPECT_EQ(configs.size(), 5);
    EXPECT_EQ(scalar(QStringLiteral("SELECT value FROM order_config WHERE name = 'acccount_model';")).toString(),
              QStringLiteral("0"));
    EXPECT_EQ(scalar(QStringLiteral("SELECT value FROM order_config WHERE name = 'lever';")).toString(),
              QStringLiteral("10"));
}

TEST_F(DatabaseSchemaTest, SecondStartChangesNothing)
{
    start();
    runTask(service->upsertConfig(QStringLiteral("Spot")));
    service.reset();
    start();
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM configs;")).toInt(), 5);
    EXPECT_EQ(scalar(QStringLiteral("SELECT value FROM configs WHERE key = 'marketMode';")).toString(),
              QStringLiteral("Spot"));
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM order_config;")).toInt(), 2);
}

TEST_F(DatabaseSchemaTest, StartThatFindsEverythingInPlaceWritesNothing)
{
    start();
    service.reset(); // the last connection folds the journal into the file
    start();
    // Nothing written: the write-ahead journal holds no frame.
    EXPECT_EQ(QFileInfo(databasePath() + QStringLiteral("-wal")).size(), 0);
}

class DatabaseMigrationTest : public DatabaseSchemaTest, public ::testing::WithParamInterface<int> {};

TEST_P(DatabaseMigrationTest, OlderFileIsUpgradedKeepingItsRows)
{
    const int from = GetParam();
    const QString script = schemaScript(from);
    ASSERT_FALSE(script.isEmpty());
    seed(script);
    start();
    expectCurrentSchema(true);

    if (from >= 2) {
        const QList<SqlRow> rows = query(QStringLiteral("SELECT * FROM symbols WHERE id = 7;"));
        ASSERT_EQ(rows.size(), 1);
        EXPECT_EQ(rows.first().value(QStringLiteral("symbol")).toString(), QStringLiteral("BTCUSDT"));
        // Before version 7 the mode was kept in the type column.
        EXPECT_EQ(rows.first().value(QStringLiteral("mode")).toString(), QStringLiteral("USDT"));
        EXPECT_EQ(rows.first().value(QStringLiteral("price_place")).isNull(), from < 13);
    }
    if (from >= 4) {
        EXPECT_EQ(scalar(QStringLiteral("SELECT message FROM logs;")).toString(), QStringLiteral("old failure"));
    }
    if (from >= 5) {
        const QList<SqlRow> rows = query(QStringLiteral("SELECT * FROM api_accounts;"));
        ASSERT_EQ(rows.size(), 1);
        const ApiAccount account = ApiAccount::fromRow(rows.first());
        EXPECT_EQ(account.status, 1);
        EXPECT_EQ(account.isDefault, 0);
        EXPECT_EQ(account.apiKeyCipher, QStringLiteral("c1"));
        EXPECT_EQ(account.apiPassphraseMac, QString());
        EXPECT_EQ(account.lastCheckedAt, QString());
        EXPECT_EQ(account.apiKey, QString());
    }
    if (from >= 8) {
        EXPECT_EQ(scalar(QStringLiteral("SELECT value FROM configs WHERE key = 'marketMode';")).toString(),
                  QStringLiteral("Spot"));
    }
    if (from >= 12) {
        EXPECT_EQ(scalar(QStringLiteral("SELECT value FROM order_config WHERE name = 'lever';")).toString(),
                  QStringLiteral("20"));
    }
}

INSTANTIATE_TEST_SUITE_P(EveryOlderVersion, DatabaseMigrationTest, ::testing::Range(1, 14));

TEST_F(DatabaseSchemaTest, FailedUpgradeLeavesTheFileAtItsVersion)
{
    // A version-13 file that already has a column the upgrade adds: the
    // addition fails, and nothing of the upgrade stays applied.
    seed(schemaScript(13) + QStringLiteral("ALTER TABLE api_accounts ADD COLUMN api_secret TEXT NOT NULL DEFAULT '';"));
    service = std::make_unique<DatabaseService>(options());
    EXPECT_THROW(runTask(service->init()), SqliteError);
    EXPECT_THROW(runTask(service->getConfigs()), SqliteError); // the opening error is kept
    service.reset();
    EXPECT_EQ(scalar(QStringLiteral("PRAGMA user_version;")).toInt(), 13);
    EXPECT_FALSE(columnsOf(QStringLiteral("api_accounts")).contains(QStringLiteral("api_key")));
}

TEST_F(DatabaseSchemaTest, NewerFileIsOpenedReadOnlyAndNeverDowngraded)
{
    seed(schemaScript(13) + QStringLiteral("PRAGMA user_version = 15;"));
    DatabaseService &db = start();
    EXPECT_TRUE(db.openProblem().contains(QStringLiteral("version 15")));
    EXPECT_EQ(runTask(db.getConfigs()).size(), 1);
    EXPECT_THROW(runTask(db.upsertConfig(QStringLiteral("Futures"))), SqliteError);
    service.reset();
    EXPECT_EQ(scalar(QStringLiteral("PRAGMA user_version;")).toInt(), 15);
    EXPECT_EQ(scalar(QStringLiteral("SELECT value FROM configs WHERE key = 'marketMode';")).toString(),
              QStringLiteral("Spot"));
}

// A file of a newer version is not touched at all (the journal-mode switch
// rewrites the header), and the user is told why nothing is saved.
TEST_F(DatabaseSchemaTest, NewerFileKeepsEveryByteAndTheUserIsTold)
{
    seed(schemaScript(13) + QStringLiteral("PRAGMA user_version = 15;"));
    const QByteArray before = readAll(databasePath());
    Translation::ensureRegistered();
    StartupNotices::take();
    start();
    EXPECT_EQ(runTask(service->getConfigs()).size(), 1);
    service.reset();
    EXPECT_EQ(readAll(databasePath()), before);

    const QList<StartupNotices::Notice> notices = StartupNotices::take();
    ASSERT_EQ(notices.size(), 1);
    EXPECT_EQ(notices.first().key, QStringLiteral("startup_database_read_only"));
    EXPECT_TRUE(StartupNotices::text(notices.first()).contains(QStringLiteral("15")));
}

// Writers that keep state of their own (deferred take-profit/stop-loss
// groups) ask before writing to a newer file: refused, and logged once.
TEST_F(DatabaseSchemaTest, NewerFileRefusesEveryWriterAndSaysSoOnce)
{
    seed(schemaScript(13) + QStringLiteral("PRAGMA user_version = 15;"));
    const QByteArray before = readAll(databasePath());
    DatabaseService &db = start();
    DebugCapture debug;
    EXPECT_FALSE(db.acceptsWrites(QStringLiteral("Pending groups")));
    EXPECT_FALSE(db.acceptsWrites(QStringLiteral("Pending groups")));
    EXPECT_EQ(debug.lines().size(), 1);
    service.reset();
    EXPECT_EQ(readAll(databasePath()), before);
}

// A database file the user made read-only is opened read-only: no write is
// tried (the file keeps every byte, nothing fails), and the user is told once.
TEST_F(DatabaseSchemaTest, ReadOnlyFileIsOpenedReadOnlyAndTheUserIsToldOnce)
{
    start();
    service.reset();
    QFile::setPermissions(databasePath(), QFile::ReadOwner | QFile::ReadUser | QFile::ReadGroup | QFile::ReadOther);
    const QByteArray before = readAll(databasePath());
    Translation::ensureRegistered();
    StartupNotices::take();
    DebugCapture debug;
    DatabaseService &db = start();
    EXPECT_FALSE(runTask(db.getConfigs()).isEmpty());
    const QString problem = db.openProblem();
    EXPECT_TRUE(problem.contains(QStringLiteral("read-only")));
    service.reset(); // db is gone from here on
    EXPECT_EQ(readAll(databasePath()), before);
    EXPECT_EQ(debug.lines(), QStringList{problem});

    const QList<StartupNotices::Notice> notices = StartupNotices::take();
    ASSERT_EQ(notices.size(), 1);
    EXPECT_EQ(notices.first().key, QStringLiteral("startup_database_file_read_only"));
    EXPECT_TRUE(StartupNotices::text(notices.first()).contains(databasePath()));
    QFile::setPermissions(databasePath(), QFile::ReadOwner | QFile::WriteOwner);
}

TEST_F(DatabaseSchemaTest, MissingTableIsRecreatedAndUpperCaseNamesCount)
{
    start();
    service.reset();
    SqliteDatabase db;
    db.open(databasePath());
    db.exec(QStringLiteral("DROP TABLE order_config; DROP TABLE logs; CREATE TABLE LOGS (x TEXT);"));
    db.close();
    start();
    EXPECT_EQ(columnsOf(QStringLiteral("order_config")).join(u','),
              AppDatabase::orderConfigs().columnNames().join(u','));
    EXPECT_EQ(columnsOf(QStringLiteral("logs")).join(u','), QStringLiteral("x")); // columns are not compared
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM order_config;")).toInt(), 2);
}

TEST(DatabaseSchemaSql, CreateStatementsFollowTheColumnDefinitions)
{
    EXPECT_EQ(AppDatabase::configs().createSql(),
              QStringLiteral("CREATE TABLE IF NOT EXISTS configs (key TEXT NOT NULL, value TEXT NOT NULL, updated_at "
                             "INTEGER NOT NULL DEFAULT (CAST(strftime('%s', CURRENT_TIMESTAMP) AS INTEGER)), PRIMARY "
                             "KEY (key));"));
    const QString accounts = AppDatabase::apiAccounts().createSql();
    EXPECT_TRUE(accounts.contains(QStringLiteral("id INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT")));
    EXPECT_TRUE(accounts.contains(QStringLiteral("status INTEGER NOT NULL DEFAULT 1")));
    EXPECT_TRUE(accounts.contains(QStringLiteral("last_checked_at TEXT NOT NULL DEFAULT ''")));
    EXPECT_TRUE(accounts.endsWith(QStringLiteral(", UNIQUE (platform, name));")));
    EXPECT_FALSE(accounts.contains(QStringLiteral("PRIMARY KEY (id)")));
    EXPECT_EQ(AppDatabase::apiAccounts().addColumnSql(QStringLiteral("message")),
              QStringLiteral("ALTER TABLE api_accounts ADD COLUMN message TEXT NOT NULL DEFAULT '';"));
}

TEST(ChangeSetIntegrity, MissingRequiredValueIsRefusedWithItsField)
{
    ChangeSet row(AppDatabase::apiAccounts());
    row.set(QStringLiteral("platform"), QStringLiteral("Binance")).set(QStringLiteral("name"), QStringLiteral("main"));
    for (const QString &column :
         {QStringLiteral("api_key_nonce"), QStringLiteral("api_key_mac"), QStringLiteral("api_secret_cipher"),
          QStringLiteral("api_secret_nonce"), QStringLiteral("api_secret_mac")})
        row.set(column, QStringLiteral("secret-part"));
    try {
        row.validate(true);
        FAIL() << "expected a refusal";
    } catch (const InvalidDataError &error) {
        const QString text = error.message();
        EXPECT_TRUE(text.startsWith(QStringLiteral("Sorry, ApiAccountsCompanion(")));
        EXPECT_TRUE(text.endsWith(QStringLiteral(" cannot be used for that because: \n• apiKeyCipher: This value was "
                                                 "required, but isn't present\n")))
            << text.toStdString();
        EXPECT_FALSE(text.contains(QStringLiteral("secret-part")));
    }
    EXPECT_NO_THROW(row.validate(false));
}

TEST(ChangeSetIntegrity, NullInANotNullColumnIsRefused)
{
    ChangeSet update(AppDatabase::apiAccounts());
    update.set(QStringLiteral("name"), QVariant());
    try {
        update.validate(false);
        FAIL() << "expected a refusal";
    } catch (const InvalidDataError &error) {
        EXPECT_TRUE(error.message().contains(
            QStringLiteral("• name: This column is not nullable and doesn't have a default value. Null fields thus "
                           "can't be inserted.\n")));
    }
    ChangeSet symbol(AppDatabase::symbols());
    symbol.set(QStringLiteral("prefix"), QVariant());
    EXPECT_NO_THROW(symbol.validate(false));
}

TEST(ChangeSetIntegrity, TextFormShowsEntriesAndRowId)
{
    ChangeSet row(AppDatabase::configs());
    row.set(QStringLiteral("key"), QStringLiteral("marketMode"));
    EXPECT_EQ(row.toString(), QStringLiteral("ConfigsCompanion(key: Value(marketMode), value: Value.absent(), "
                                             "updatedAt: Value.absent(), rowid: Value.absent())"));
    Config config{QStringLiteral("k"), QStringLiteral("v"), QDateTime::fromSecsSinceEpoch(0)};
    EXPECT_TRUE(config.toString().startsWith(QStringLiteral("Config(key: k, value: v, updatedAt: ")));
}

} // namespace
