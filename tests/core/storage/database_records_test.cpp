#include "core/storage/app_database.h"
#include "framework/clock.h"
#include "tests/core/storage/database_test_support.h"
#include "tests/support/debug_capture.h"
#include "tests/support/fake_clock.h"

#include <QFile>
#include <QFileInfo>
#include <QTimer>

#include <sqlite3.h>

using testing_support::runTask;

namespace {

class DatabaseRecordsTest : public DatabaseFixture {
protected:
    ApiAccount account(const QString &name) const
    {
        const QList<SqlRow> rows = query(QStringLiteral("SELECT * FROM api_accounts WHERE name = ?;"), {name});
        return rows.isEmpty() ? ApiAccount{} : ApiAccount::fromRow(rows.first());
    }
    static ChangeSet symbolRow(const QString &symbol, std::optional<qint64> pricePlace = std::nullopt)
    {
        ChangeSet row(AppDatabase::symbols());
        row.set(QStringLiteral("platform"), QStringLiteral("Binance"))
            .set(QStringLiteral("type"), QStringLiteral("Futures"))
            .set(QStringLiteral("mode"), QStringLiteral("USDT"))
            .set(QStringLiteral("symbol"), symbol);
        if (pricePlace)
            row.set(QStringLiteral("price_place"), *pricePlace);
        return row;
    }
    QStringList storedSymbols() const
    {
        QStringList symbols;
        for (const SqlRow &row : query(QStringLiteral("SELECT symbol FROM symbols ORDER BY symbol;")))
            symbols << row.value(QStringLiteral("symbol")).toString();
        return symbols;
    }
    qint64 totalChanges(DatabaseService &db) const
    {
        return runTask(db.database().run<qint64>([](SqliteDatabase &c) {
            return c.query(QStringLiteral("SELECT total_changes();")).first().values.first().toLongLong();
        }));
    }
};

TEST_F(DatabaseRecordsTest, AccountCredentialsAreStoredOnlyEncrypted)
{
    DatabaseService &db = start();
    runTask(db.upsertApiAccount(QStringLiteral("Binance"), QStringLiteral("main"), QStringLiteral("key-1"),
                                QStringLiteral("secret-1"), QString()));
    const ApiAccount stored = account(QStringLiteral("main"));
    EXPECT_EQ(stored.status, 1);
    EXPECT_EQ(stored.isDefault, 1);
    EXPECT_TRUE(stored.apiKey.isEmpty());
    EXPECT_TRUE(stored.apiSecret.isEmpty());
    EXPECT_NE(stored.apiKeyCipher, QStringLiteral("key-1"));
    EXPECT_EQ(runTask(cipher->decrypt({stored.apiKeyCipher, stored.apiKeyNonce, stored.apiKeyMac})),
              QStringLiteral("key-1"));
    EXPECT_EQ(runTask(cipher->decrypt({stored.apiSecretCipher, stored.apiSecretNonce, stored.apiSecretMac})),
              QStringLiteral("secret-1"));
    EXPECT_TRUE(stored.apiPassphraseCipher.isEmpty() && stored.apiPassphraseNonce.isEmpty()
                && stored.apiPassphraseMac.isEmpty());
    EXPECT_NE(stored.apiKeyNonce, stored.apiSecretNonce);

    const QString text = stored.toString();
    EXPECT_FALSE(text.contains(stored.apiKeyCipher));
    EXPECT_TRUE(text.contains(QStringLiteral("apiKeyCipher: <redacted>")));
}

TEST_F(DatabaseRecordsTest, DuplicateAccountFailsWithTheUniquenessError)
{
    DatabaseService &db = start();
    runTask(db.upsertApiAccount(QStringLiteral("OKX"), QStringLiteral("a"), QStringLiteral("k"), QStringLiteral("s"),
                                QStringLiteral("p")));
    try {
        runTask(db.upsertApiAccount(QStringLiteral("OKX"), QStringLiteral("a"), QStringLiteral("k2"),
                                    QStringLiteral("s2"), QString()));
        FAIL() << "expected the uniqueness error";
    } catch (const SqliteError &error) {
        EXPECT_EQ(error.extendedCode(), SQLITE_CONSTRAINT_UNIQUE);
        EXPECT_TRUE(error.message().contains(
            QStringLiteral("UNIQUE constraint failed: api_accounts.platform, api_accounts.name")));
        EXPECT_FALSE(error.message().contains(QStringLiteral("k2"))); // values are bound, never in the text
    }
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM api_accounts;")).toInt(), 1);
}

TEST_F(DatabaseRecordsTest, SwitchingLeavesExactlyOneCurrentAccount)
{
    DatabaseService &db = start();
    for (const QString &name : {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")})
        runTask(
            db.upsertApiAccount(QStringLiteral("Bitget"), name, QStringLiteral("k"), QStringLiteral("s"), QString()));
    runTask(db.switchLoggedInApiAccount(QStringLiteral("b"), QStringLiteral("Bitget")));
    EXPECT_EQ(scalar(QStringLiteral("SELECT group_concat(name) FROM api_accounts WHERE is_default = 1 AND status = 1;"))
                  .toString(),
              QStringLiteral("b"));
    runTask(db.switchLoggedInApiAccount(QStringLiteral("nobody"), QStringLiteral("Bitget")));
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM api_accounts WHERE is_default = 1 OR status = 1;")).toInt(),
              0);
}

TEST_F(DatabaseRecordsTest, AccountEditsTouchOnlyTheirColumns)
{
    auto fixedClock = std::make_shared<FakeClock>(1'700'000'000'000);
    auto previous = Clock::install(fixedClock);
    DatabaseService &db = start();
    runTask(db.upsertApiAccount(QStringLiteral("HTX"), QStringLiteral("old"), QStringLiteral("k"), QStringLiteral("s"),
                                QString()));
    runTask(db.updateApiAccountVerifyInfo(QStringLiteral("2024-01-02T03:04:05"), QStringLiteral("ok"),
                                          QStringLiteral("old"), QStringLiteral("HTX")));
    const ApiAccount before = account(QStringLiteral("old"));
    fixedClock->advance(std::chrono::seconds(10));
    runTask(db.updateApiAccountVerifyInfo(QStringLiteral("2024-01-02T03:05:00"), std::nullopt, QStringLiteral("old"),
                                          QStringLiteral("HTX")));
    ApiAccount after = account(QStringLiteral("old"));
    EXPECT_EQ(after.lastCheckedAt, QStringLiteral("2024-01-02T03:05:00"));
    EXPECT_EQ(after.updatedAt.toSecsSinceEpoch(), 1'700'000'010);
    after.lastCheckedAt = before.lastCheckedAt;
    after.updatedAt = before.updatedAt;
    EXPECT_TRUE(after == before);

    runTask(db.updateApiAccountVerifyInfo(QStringLiteral("t"), QStringLiteral("bad key"), QStringLiteral("old"),
                                          QStringLiteral("HTX"), 0));
    EXPECT_EQ(account(QStringLiteral("old")).status, 0);
    runTask(db.updateApiAccountName(QStringLiteral("new"), QStringLiteral("old"), QStringLiteral("HTX")));
    EXPECT_EQ(account(QStringLiteral("new")).message, QStringLiteral("bad key"));
    runTask(db.deleteApiAccount(QStringLiteral("new"), QStringLiteral("HTX")));
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM api_accounts;")).toInt(), 0);
    Clock::install(previous);
}

TEST_F(DatabaseRecordsTest, PlainTextCredentialsAreEncryptedOnFirstRead)
{
    DatabaseService &db = start();
    SqliteDatabase raw;
    raw.open(databasePath());
    raw.execute(QStringLiteral("INSERT INTO api_accounts (platform, name, api_key, api_secret, api_passphrase, "
                               "api_key_cipher, api_key_nonce, api_key_mac, api_secret_cipher, api_secret_nonce, "
                               "api_secret_mac) VALUES ('OKX', 'legacy', 'clear-key', 'clear-secret', 'clear-pass', "
                               "'', '', '', '', '', '');"));
    raw.close();
    DebugCapture debug;
    const QList<ApiAccount> accounts = runTask(db.getApiAccounts());
    ASSERT_EQ(accounts.size(), 1);
    const ApiAccount &a = accounts.first();
    EXPECT_TRUE(a.apiKey.isEmpty() && a.apiSecret.isEmpty() && a.apiPassphrase.isEmpty());
    EXPECT_EQ(runTask(cipher->decrypt({a.apiSecretCipher, a.apiSecretNonce, a.apiSecretMac})),
              QStringLiteral("clear-secret"));
    EXPECT_EQ(runTask(cipher->decrypt({a.apiPassphraseCipher, a.apiPassphraseNonce, a.apiPassphraseMac})),
              QStringLiteral("clear-pass"));
    EXPECT_TRUE(debug.contains(QStringLiteral("name=legacy")));
    for (const QString &line : debug.lines())
        EXPECT_FALSE(line.contains(QStringLiteral("clear-"))) << line.toStdString();
}

TEST_F(DatabaseRecordsTest, FavouritesAreNormalisedPerMode)
{
    DatabaseService &db = start();
    runTask(db.addFavoriteSymbol(QStringLiteral("Futures"), QStringLiteral("  btcusdt ")));
    runTask(db.addFavoriteSymbol(QStringLiteral(" Futures "), QStringLiteral("BTCUSDT")));
    runTask(db.addFavoriteSymbol(QStringLiteral("Futures"), QStringLiteral("ethusdt")));
    runTask(db.addFavoriteSymbol(QStringLiteral("futures"), QStringLiteral("xrpusdt")));
    runTask(db.addFavoriteSymbol(QStringLiteral(" "), QStringLiteral("solusdt")));
    EXPECT_EQ(runTask(db.getFavoriteSymbols(QStringLiteral("Futures"))),
              (QStringList{QStringLiteral("ETHUSDT"), QStringLiteral("BTCUSDT")}));
    EXPECT_TRUE(runTask(db.getFavoriteSymbols(QStringLiteral("  "))).isEmpty());
    runTask(db.removeFavoriteSymbol(QStringLiteral("Futures"), QStringLiteral(" ethusdt")));
    EXPECT_EQ(runTask(db.getFavoriteSymbols(QStringLiteral("Futures"))), QStringList{QStringLiteral("BTCUSDT")});
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM favorites;")).toInt(), 2);
}

TEST_F(DatabaseRecordsTest, LiveOrderEventsCompleteARowWithoutErasingIt)
{
    DatabaseService &db = start();
    BlueprintLiveOrderWrite first;
    first.clientOrderId = QStringLiteral(" c-1 ");
    first.mountId = QStringLiteral("m-1");
    first.accountKey = QStringLiteral("Binance:main");
    first.symbol = QStringLiteral("btcusdt");
    first.side = QStringLiteral("buy");
    first.quantity = 0.5;
    first.price = 100;
    first.requestId = QStringLiteral("r-1");
    first.timeMs = 1000;
    runTask(db.upsertBlueprintLiveOrder(first));

    BlueprintLiveOrderWrite event;
    event.clientOrderId = QStringLiteral("c-1");
    event.mountId = QStringLiteral("m-1");
    event.exchangeOrderId = QStringLiteral("x-9");
    event.status = QStringLiteral("FILLED");
    event.timeMs = 2000;
    runTask(db.upsertBlueprintLiveOrder(event));

    const QList<QVariantMap> orders = runTask(db.getBlueprintLiveOrders(QStringLiteral(" m-1 ")));
    ASSERT_EQ(orders.size(), 1);
    const QVariantMap &order = orders.first();
    EXPECT_EQ(order.value(QStringLiteral("clientOrderId")).toString(), QStringLiteral("c-1"));
    EXPECT_EQ(order.value(QStringLiteral("quantity")).toDouble(), 0.5);
    EXPECT_EQ(order.value(QStringLiteral("price")).toDouble(), 100.0);
    EXPECT_EQ(order.value(QStringLiteral("side")).toString(), QStringLiteral("BUY"));
    EXPECT_EQ(order.value(QStringLiteral("symbol")).toString(), QStringLiteral("BTCUSDT"));
    EXPECT_EQ(order.value(QStringLiteral("status")).toString(), QStringLiteral("FILLED"));
    EXPECT_EQ(order.value(QStringLiteral("createdAtMs")).toLongLong(), 1000);
    EXPECT_EQ(order.value(QStringLiteral("updatedAtMs")).toLongLong(), 2000);
    EXPECT_EQ(order.size(), 20);

    const auto identity = runTask(db.findBlueprintLiveOrderIdentity(QString(), QStringLiteral(" x-9 "), QString()));
    ASSERT_TRUE(identity.has_value());
    EXPECT_EQ(identity->value(QStringLiteral("mountId")).toString(), QStringLiteral("m-1"));
    EXPECT_EQ(identity->value(QStringLiteral("requestId")).toString(), QStringLiteral("r-1"));
    EXPECT_FALSE(runTask(db.findBlueprintLiveOrderIdentity(QStringLiteral(" "), QString(), QString())).has_value());
    EXPECT_FALSE(runTask(db.findBlueprintLiveOrderIdentity(QStringLiteral("none"), QString(), QString())).has_value());

    BlueprintLiveOrderWrite noMount = first;
    noMount.clientOrderId = QStringLiteral("c-2");
    noMount.mountId = QStringLiteral("  ");
    runTask(db.upsertBlueprintLiveOrder(noMount));
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM blueprint_live_orders;")).toInt(), 1);
}

TEST_F(DatabaseRecordsTest, LiveOrdersOfAMountAreCappedToTheNewest300)
{
    DatabaseService &db = start();
    SqliteDatabase raw;
    raw.open(databasePath());
    raw.transaction([&] {
        for (int i = 0; i < 301; ++i)
            raw.execute(QStringLiteral("INSERT INTO blueprint_live_orders (client_order_id, mount_id, account_key, "
                                       "platform, market_type, symbol, created_at_ms, updated_at_ms) VALUES (?, 'm', "
                                       "'a', 'p', 'spot', 'S', ?, ?);"),
                        {QStringLiteral("c%1").arg(i), i, i});
    });
    raw.close();
    const QList<QVariantMap> orders = runTask(db.getBlueprintLiveOrders(QStringLiteral("m")));
    ASSERT_EQ(orders.size(), 300);
    EXPECT_EQ(orders.first().value(QStringLiteral("clientOrderId")).toString(), QStringLiteral("c300"));
    EXPECT_EQ(orders.last().value(QStringLiteral("clientOrderId")).toString(), QStringLiteral("c1"));
}

TEST_F(DatabaseRecordsTest, SymbolReplacementWritesOnlyWhatChanged)
{
    DatabaseService &db = start();
    runTask(db.replaceSymbols({symbolRow(QStringLiteral("BTCUSDT"), 2), symbolRow(QStringLiteral("ETHUSDT"), 2),
                               symbolRow(QStringLiteral("O'QUOTE"), 1)},
                              QStringLiteral("Binance"), QStringLiteral("Futures"), QStringLiteral("USDT")));
    EXPECT_EQ(storedSymbols(),
              (QStringList{QStringLiteral("BTCUSDT"), QStringLiteral("ETHUSDT"), QStringLiteral("O'QUOTE")}));
    const qint64 btcId = scalar(QStringLiteral("SELECT id FROM symbols WHERE symbol = 'BTCUSDT';")).toLongLong();

    const qint64 before = totalChanges(db);
    runTask(db.replaceSymbols({symbolRow(QStringLiteral("BTCUSDT"), 2), symbolRow(QStringLiteral("ETHUSDT")),
                               symbolRow(QStringLiteral("O'QUOTE"), 1)},
                              QStringLiteral("Binance"), QStringLiteral("Futures"), QStringLiteral("USDT")));
    EXPECT_EQ(totalChanges(db), before); // same rows: no write at all

    runTask(db.replaceSymbols({symbolRow(QStringLiteral("BTCUSDT"), 4), symbolRow(QStringLiteral("SOLUSDT"), 3)},
                              QStringLiteral("Binance"), QStringLiteral("Futures"), QStringLiteral("USDT")));
    EXPECT_EQ(storedSymbols(), (QStringList{QStringLiteral("BTCUSDT"), QStringLiteral("SOLUSDT")}));
    EXPECT_EQ(scalar(QStringLiteral("SELECT price_place FROM symbols WHERE symbol = 'BTCUSDT';")).toInt(), 4);
    EXPECT_EQ(scalar(QStringLiteral("SELECT id FROM symbols WHERE symbol = 'BTCUSDT';")).toLongLong(), btcId);

    runTask(db.replaceSymbols({}, QStringLiteral("Binance"), QStringLiteral("Futures"), QStringLiteral("USDT")));
    EXPECT_TRUE(storedSymbols().isEmpty());
}

TEST_F(DatabaseRecordsTest, SymbolReplacementsRunInOrderAndAFailureBlocksNothing)
{
    DatabaseService &db = start();
    ChangeSet invalid(AppDatabase::symbols());
    invalid.set(QStringLiteral("symbol"), QStringLiteral("BROKEN")); // lacks platform, type and mode
    auto failing = db.replaceSymbols({invalid}, QStringLiteral("Binance"), QStringLiteral("Futures"),
                                     QStringLiteral("USDT"));
    auto first = db.replaceSymbols({symbolRow(QStringLiteral("AAA"))}, QStringLiteral("Binance"),
                                   QStringLiteral("Futures"), QStringLiteral("USDT"));
    auto second = db.replaceSymbols({symbolRow(QStringLiteral("BBB"))}, QStringLiteral("Binance"),
                                    QStringLiteral("Futures"), QStringLiteral("USDT"));
    runTask(std::move(failing));
    runTask(std::move(first));
    runTask(std::move(second));
    EXPECT_EQ(storedSymbols(), QStringList{QStringLiteral("BBB")});
}

TEST_F(DatabaseRecordsTest, LogCleanupKeepsTheNewest50000WithinThirtyDays)
{
    DatabaseService &db = start();
    const qint64 now = Clock::current().nowMs() / 1000;
    SqliteDatabase raw;
    raw.open(databasePath());
    raw.transaction([&] {
        raw.execute(QStringLiteral("INSERT INTO logs (type, message, create_at) VALUES ('t', 'ancient', ?);"),
                    {now - 31 * 86400});
        raw.execute(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 50010) "
                                   "INSERT INTO logs (type, message, create_at) SELECT 't', 'm' || i, ? + i FROM n;"),
                    {now - 86400});
    });
    raw.close();
    runTask(db.cleanupLogs());
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM logs;")).toInt(), 50000);
    EXPECT_EQ(scalar(QStringLiteral("SELECT MIN(message) FROM logs WHERE message = 'm10' OR message = 'm11';"))
                  .toString(),
              QStringLiteral("m11"));
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM logs WHERE message = 'ancient';")).toInt(), 0);
}

TEST_F(DatabaseRecordsTest, SettingsRowsAreUpserted)
{
    DatabaseService &db = start();
    runTask(db.upsertConfig(QStringLiteral("Spot")));
    runTask(db.upsertOrderConfig(QStringLiteral("lever"), QStringLiteral("25")));
    runTask(db.upsertOrderConfig(QStringLiteral("new_setting"), QStringLiteral("x")));
    EXPECT_EQ(scalar(QStringLiteral("SELECT value FROM configs WHERE key = 'marketMode';")).toString(),
              QStringLiteral("Spot"));
    QMap<QString, QString> values;
    for (const OrderConfig &row : runTask(db.getOrderConfigs()))
        values.insert(row.name, row.value);
    EXPECT_EQ(values.value(QStringLiteral("lever")), QStringLiteral("25"));
    EXPECT_EQ(values.value(QStringLiteral("new_setting")), QStringLiteral("x"));
    EXPECT_EQ(values.size(), 3);
}

TEST_F(DatabaseRecordsTest, ALockHeldBrieflyByAnotherConnectionIsWaitedFor)
{
    DatabaseService &db = start();
    auto other = std::make_shared<SqliteDatabase>();
    other->open(databasePath());
    other->exec(QStringLiteral("BEGIN EXCLUSIVE;"));
    QTimer::singleShot(50, [other] { other->exec(QStringLiteral("COMMIT;")); });
    runTask(db.upsertConfig(QStringLiteral("Spot")));
    EXPECT_EQ(scalar(QStringLiteral("SELECT value FROM configs WHERE key = 'marketMode';")).toString(),
              QStringLiteral("Spot"));
}

TEST_F(DatabaseRecordsTest, ALockHeldPastTheBusyTimeoutFailsAsLocked)
{
    DatabaseService &db = start(20);
    SqliteDatabase other;
    other.open(databasePath());
    other.exec(QStringLiteral("BEGIN EXCLUSIVE;"));
    try {
        runTask(db.upsertConfig(QStringLiteral("Spot")));
        FAIL() << "expected a busy failure";
    } catch (const SqliteError &error) {
        EXPECT_EQ(error.primaryCode(), SQLITE_BUSY);
        EXPECT_TRUE(error.message().contains(QStringLiteral("database is locked")));
    }
    other.exec(QStringLiteral("ROLLBACK;"));
}

TEST_F(DatabaseRecordsTest, DefaultRowsOnlyFillEmptyTables)
{
    seed(QStringLiteral("PRAGMA user_version = 0;"));
    start();
    service.reset();
    SqliteDatabase raw;
    raw.open(databasePath());
    raw.exec(
        QStringLiteral("DELETE FROM configs WHERE key <> 'marketMode'; DELETE FROM order_config WHERE name <> 'lever';"
                       "UPDATE order_config SET value = '33';"));
    raw.close();
    start();
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM configs;")).toInt(), 1);
    EXPECT_EQ(scalar(QStringLiteral("SELECT value FROM order_config WHERE name = 'acccount_model';")).toString(),
              QStringLiteral("0"));
    EXPECT_EQ(scalar(QStringLiteral("SELECT value FROM order_config WHERE name = 'lever';")).toString(),
              QStringLiteral("33"));
}

TEST_F(DatabaseRecordsTest, TemplatesAreCopiedOnlyWhenTheirBytesDiffer)
{
    start();
    const QDir folder(QDir(dataFolder()).filePath(QStringLiteral("blueprint/template")));
    EXPECT_EQ(folder.entryList(QDir::Files | QDir::Hidden, QDir::Name),
              (QStringList{QStringLiteral("Breakout Strategy.lmtb"), QStringLiteral("Grid Trading.json")}));
    EXPECT_TRUE(QFileInfo(QDir(dataFolder()).filePath(QStringLiteral("blueprint/market"))).isDir());

    const QString breakout = folder.filePath(QStringLiteral("Breakout Strategy.lmtb"));
    const QString grid = folder.filePath(QStringLiteral("Grid Trading.json"));
    const QDateTime old = QDateTime::fromSecsSinceEpoch(1'000'000'000);
    for (const QString &path : {breakout, grid}) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.setFileTime(old, QFileDevice::FileModificationTime));
    }
    writeAll(breakout, "template ONE"); // same length, other bytes
    QFile(breakout).open(QIODevice::ReadWrite);
    runTask(service->syncBundledBlueprintTemplates());
    EXPECT_EQ(readAll(breakout), QByteArray("template one"));
    EXPECT_EQ(QFileInfo(grid).lastModified(), old); // unchanged file left untouched
}

TEST(DataDirectory, PathSegmentsJoinAndSplit)
{
    EXPECT_EQ(AppDataDirectory::joinPathSegments({QStringLiteral(" "), QString()}), QString());
    EXPECT_EQ(AppDataDirectory::joinPathSegments({QStringLiteral("/a/"), QStringLiteral("/b/")}),
              QStringLiteral("/a/b"));
    EXPECT_EQ(AppDataDirectory::joinPathSegments({QStringLiteral("/a"), QStringLiteral("b\\c\\")}),
              QStringLiteral("/a/b\\c"));
    EXPECT_EQ(AppDataDirectory::joinPathSegments({QStringLiteral("/a"), QStringLiteral("//"), QStringLiteral("c")}),
              QStringLiteral("/a/c"));
    EXPECT_EQ(AppDataDirectory::splitPath(QStringLiteral("blueprint\\\\template/")),
              (QStringList{QStringLiteral("blueprint"), QStringLiteral("template")}));
}

TEST_F(DatabaseRecordsTest, SubdirectoriesResolveBelowTheDataFolder)
{
    DatabaseService db(options());
    EXPECT_EQ(runTask(db.ensureDataSubdirectory(QString())), dataFolder());
    EXPECT_EQ(runTask(db.ensureDataSubdirectory(QStringLiteral("//"))), dataFolder());
    const QString nested = runTask(db.ensureDataSubdirectory(QStringLiteral("blueprint\\template")));
    EXPECT_EQ(nested, QDir(dataFolder()).filePath(QStringLiteral("blueprint/template")));
    EXPECT_TRUE(QFileInfo(nested).isDir());
    EXPECT_FALSE(QFileInfo::exists(databasePath())); // nothing opened before the first statement
}

TEST_F(DatabaseRecordsTest, TemplateNamesAreFiltered)
{
    EXPECT_TRUE(DatabaseService::isBlueprintTemplateAsset(QStringLiteral("assets/bluePrints/Grid Trading.LMTB")));
    EXPECT_TRUE(DatabaseService::isBlueprintTemplateAsset(QStringLiteral("assets/bluePrints/a.json")));
    EXPECT_FALSE(DatabaseService::isBlueprintTemplateAsset(QStringLiteral("assets/bluePrints/.a.json")));
    EXPECT_FALSE(DatabaseService::isBlueprintTemplateAsset(QStringLiteral("assets/other/a.json")));
    EXPECT_FALSE(DatabaseService::isBlueprintTemplateAsset(QStringLiteral("assets/bluePrints/a.txt")));
}

} // namespace
