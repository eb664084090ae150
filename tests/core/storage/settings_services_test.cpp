#include "core/shell/app_info_service.h"
#include "core/shell/log_service.h"
#include "core/storage/config_service.h"
#include "core/storage/db_config_service.h"
#include "core/storage/order_config_service.h"
#include "framework/clock.h"
#include "tests/core/storage/database_test_support.h"
#include "tests/support/fake_clock.h"

#include <QRegularExpression>

#include <sqlite3.h>

using testing_support::runTask;

namespace {

// ConfigService and DatabaseService registered over private folders.
class SettingsServicesTest : public DatabaseFixture {
protected:
    void SetUp() override { ServiceLocator::instance().reset(); }
    void TearDown() override { ServiceLocator::instance().reset(); }

    void registerServices(int busyTimeoutMs = 5000)
    {
        auto &locator = ServiceLocator::instance();
        config = &locator.put<ConfigService>(std::make_unique<ConfigService>(folders.directory()));
        database = &locator.put<DatabaseService>(std::make_unique<DatabaseService>(options(busyTimeoutMs)));
        runTask(database->init());
    }
    void setConfigRow(const QString &key, const QString &value) const
    {
        SqliteDatabase db;
        db.open(databasePath());
        db.execute(QStringLiteral("INSERT OR REPLACE INTO configs (key, value, updated_at) VALUES (?, ?, 0);"),
                   {key, value});
    }

    ConfigService *config = nullptr;
    DatabaseService *database = nullptr;
};

TEST_F(SettingsServicesTest, StoredConfigRowsReachTheSettingsAndTheAccountCache)
{
    registerServices();
    setConfigRow(QStringLiteral("marketMode"), QStringLiteral("anything"));
    setConfigRow(QStringLiteral("defaultDataSource"), QStringLiteral("OKX"));
    QList<bool> cacheLoads;
    DbConfigService service([&](bool verifyNow) -> QCoro::Task<> {
        cacheLoads << verifyNow;
        co_return;
    });
    runTask(service.init());
    EXPECT_EQ(config->marketMode(), QStringLiteral("anything"));
    EXPECT_EQ(config->defaultDataSource(), QStringLiteral("OKX"));
    EXPECT_EQ(config->chartSymbols(), (QStringList{QStringLiteral("BTCUSDT"), QStringLiteral("ETHUSDT"),
                                                   QStringLiteral("SOLUSDT"), QStringLiteral("XRPUSDT")}));
    ASSERT_EQ(config->futuresChartSymbols().size(), 4);
    EXPECT_EQ(config->futuresChartSymbols().first().value(QStringLiteral("mode")), QStringLiteral("USDT"));
    EXPECT_EQ(cacheLoads, QList<bool>{false});
}

// The home board's stored tiles are read per market mode and written back
// over the same row.
TEST_F(SettingsServicesTest, HomeTileRowsAreReadAndReplaced)
{
    registerServices();
    setConfigRow(QStringLiteral("homeTiles.Futures"), QStringLiteral(R"({"tiles":[]})"));
    runTask(database->upsertConfigEntry(QStringLiteral("homeTiles.Spot"), QStringLiteral("first")));
    runTask(database->upsertConfigEntry(QStringLiteral("homeTiles.Spot"), QStringLiteral("second")));
    setConfigRow(QStringLiteral("homeTiles.Other"), QStringLiteral("not read"));
    DbConfigService service;
    runTask(service.init());
    EXPECT_EQ(config->homeTileLayouts,
              (QMap<QString, QString>{{QStringLiteral("homeTiles.Futures"), QStringLiteral(R"({"tiles":[]})")},
                                      {QStringLiteral("homeTiles.Spot"), QStringLiteral("second")}}));
}

// A stored value of 10 MB is no real setting: it is ignored on read and the
// setting keeps its default, as an unusable value does.
TEST_F(SettingsServicesTest, OverlongStoredValuesAreIgnored)
{
    registerServices();
    const QString huge(10 * 1024 * 1024, u'a');
    setConfigRow(QStringLiteral("marketMode"), huge);
    setConfigRow(QStringLiteral("defaultDataSource"), QStringLiteral("OKX"));
    setConfigRow(QStringLiteral("chartSymbols"), QStringLiteral("['") + huge + QStringLiteral("']"));
    DbConfigService service;
    runTask(service.init());
    EXPECT_EQ(config->marketMode(), QStringLiteral("Futures"));
    EXPECT_EQ(config->defaultDataSource(), QStringLiteral("OKX"));
    EXPECT_TRUE(config->chartSymbols().isEmpty()); // never set
}

TEST_F(SettingsServicesTest, AnEmptyConfigsTableAppliesNothing)
{
    registerServices();
    SqliteDatabase db;
    db.open(databasePath());
    db.exec(QStringLiteral("DELETE FROM configs;"));
    db.close();
    config->marketMode.set(QStringLiteral("Spot"));
    bool cacheLoaded = false;
    DbConfigService service([&](bool) -> QCoro::Task<> {
        cacheLoaded = true;
        co_return;
    });
    runTask(service.init());
    EXPECT_EQ(config->marketMode(), QStringLiteral("Spot"));
    EXPECT_FALSE(cacheLoaded);
}

// A runtime log line reads its time in the zone the trader chose; without a
// zone it reads UTC.
TEST(RuntimeLogText, TimesReadInTheChosenZone)
{
    RuntimeLogEntry entry;
    entry.timeMs = 1'767'225'600'123; // 2026-01-01 00:00:00.123 UTC
    entry.level = QStringLiteral("info");
    entry.source = QStringLiteral("order");
    entry.message = QStringLiteral("placed");
    struct Case {
        QString zone;
        QString line;
    };
    for (const Case &c : {Case{"", "[2026-01-01 00:00:00.123] INFO order: placed"},
                          Case{"UTC", "[2026-01-01 00:00:00.123] INFO order: placed"},
                          Case{"Asia/Shanghai", "[2026-01-01 08:00:00.123] INFO order: placed"},
                          Case{"America/New_York", "[2025-12-31 19:00:00.123] INFO order: placed"}})
        EXPECT_EQ(entry.text(c.zone), c.line) << c.zone.toStdString();
}

TEST(DbConfigParsing, StoredListsAreReadLeniently)
{
    EXPECT_EQ(DbConfigService::parseStringList(QStringLiteral("['BTCUSDT', 'ETHUSDT']")),
              (QStringList{QStringLiteral("BTCUSDT"), QStringLiteral("ETHUSDT")}));
    EXPECT_EQ(DbConfigService::parseStringList(QStringLiteral("[1, null, 2.5]")),
              (QStringList{QStringLiteral("1"), QStringLiteral("null"), QStringLiteral("2.5")}));
    for (const QString &unusable :
         {QStringLiteral(""), QStringLiteral("[]"), QStringLiteral("not json"), QStringLiteral("{'a': 1}")})
        EXPECT_TRUE(DbConfigService::parseStringList(unusable).isEmpty()) << unusable.toStdString();

    const auto maps = DbConfigService::parseMapList(QStringLiteral(
        "[{'symbol':'BTCUSDT','mode':'USDT'}, {'symbol':'ETHUSDT'}, 'text', {'symbol': 42, 'mode': 'COIN'},"
        " {'symbol':' ','mode':'USDT','extra':1}]"));
    ASSERT_EQ(maps.size(), 3);
    EXPECT_EQ(maps.at(1).value(QStringLiteral("symbol")), QStringLiteral("42"));
    EXPECT_EQ(maps.at(2).value(QStringLiteral("symbol")), QStringLiteral(" "));
    EXPECT_EQ(maps.at(2).size(), 2);
    EXPECT_TRUE(DbConfigService::parseMapList(QStringLiteral("{")).isEmpty());
}

TEST_F(SettingsServicesTest, OrderSettingsLoadAndUpdate)
{
    registerServices();
    {
        SqliteDatabase db;
        db.open(databasePath());
        db.execute(QStringLiteral("UPDATE order_config SET value = 'abc' WHERE name = 'lever';"));
        db.execute(QStringLiteral("UPDATE order_config SET value = '1' WHERE name = 'acccount_model';"));
    }
    OrderConfigService orders;
    runTask(orders.init());
    EXPECT_EQ(orders.lever(), 10);
    EXPECT_EQ(orders.accountModel(), 1);
    EXPECT_EQ(orders.values().value(QStringLiteral("lever")), QStringLiteral("abc"));

    runTask(orders.updateLever(25));
    EXPECT_EQ(orders.lever(), 25);
    EXPECT_EQ(orders.values().value(QStringLiteral("lever")), QStringLiteral("25"));
    EXPECT_EQ(scalar(QStringLiteral("SELECT value FROM order_config WHERE name = 'lever';")).toString(),
              QStringLiteral("25"));
    runTask(orders.updateAccountModel(0));
    EXPECT_EQ(scalar(QStringLiteral("SELECT value FROM order_config WHERE name = 'acccount_model';")).toString(),
              QStringLiteral("0"));
}

TEST_F(SettingsServicesTest, FailedOrderSettingWriteRestoresTheValue)
{
    registerServices(20);
    OrderConfigService orders;
    runTask(orders.init());
    SqliteDatabase other;
    other.open(databasePath());
    other.exec(QStringLiteral("BEGIN EXCLUSIVE;"));
    EXPECT_THROW(runTask(orders.updateLever(50)), SqliteError);
    other.exec(QStringLiteral("ROLLBACK;"));
    EXPECT_EQ(orders.lever(), 10);
    EXPECT_EQ(orders.values().value(QStringLiteral("lever")), QStringLiteral("10"));
}

TEST_F(SettingsServicesTest, LogServiceTrimsTheTableAndTakesQueuedEntries)
{
    registerServices();
    LogService::add({.timeMs = 1,
                     .level = QStringLiteral("info"),
                     .source = QStringLiteral("start"),
                     .message = QStringLiteral("queued before init")});
    auto &logs = ServiceLocator::instance().put<LogService>(std::make_unique<LogService>());
    runTask(logs.init());
    ASSERT_EQ(logs.runtimeLogs().size(), 1);
    LogService::add({.timeMs = 2,
                     .level = QStringLiteral("error"),
                     .source = QStringLiteral("order"),
                     .message = QStringLiteral("Rejected by exchange")});
    EXPECT_EQ(logs.runtimeLogs().size(), 2);

    const QList<RuntimeLogEntry> all = logs.buildRuntimeLogs(QStringLiteral("   "));
    EXPECT_EQ(all.size(), 2);
    EXPECT_EQ(logs.buildRuntimeLogs(QStringLiteral(" REJECTED ")).size(), 1);
    logs.clearRuntimeLogs();
    EXPECT_TRUE(logs.runtimeLogs().isEmpty());
    EXPECT_EQ(all.size(), 2); // an earlier snapshot does not change
    EXPECT_TRUE(logs.buildRuntimeLogs(QString()).isEmpty());
    ServiceLocator::instance().remove<LogService>();
    LogService::add(
        {.timeMs = 3, .level = QStringLiteral("info"), .message = QStringLiteral("after close")}); // queued again
    LogService fresh;
    runTask(fresh.init());
    EXPECT_EQ(fresh.runtimeLogs().size(), 1);
    fresh.onClose();
}

TEST_F(SettingsServicesTest, LogServiceStartsEvenWhenTheTableStaysLocked)
{
    auto fake = std::make_shared<FakeClock>();
    registerServices(10);
    auto previous = Clock::install(fake);
    SqliteDatabase other;
    other.open(databasePath());
    other.exec(QStringLiteral("BEGIN EXCLUSIVE;"));
    LogService logs;
    auto init = logs.init();
    // Each retry waits on the fake clock; move it on until init completes.
    EXPECT_TRUE(testing_support::waitUntil([&] {
        fake->advance(std::chrono::milliseconds(1000));
        return init.isReady();
    }));
    runTask(std::move(init));
    other.exec(QStringLiteral("ROLLBACK;"));
    Clock::install(previous);
    logs.onClose();
    // Four attempts per cleanup, three cleanups: waits of 100/300/800 ms, then 300 and 600 ms.
    EXPECT_EQ(std::count(fake->sleeps().begin(), fake->sleeps().end(), 300), 4);
    EXPECT_EQ(std::count(fake->sleeps().begin(), fake->sleeps().end(), 600), 1);
}

TEST(AppInfo, BuildNumberIsSetByTheBuild)
{
    AppInfoService service;
    testing_support::runTask(service.init());
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9]+$")).match(service.buildNumber()).hasMatch())
        << service.buildNumber().toStdString();
}

TEST(AppInfo, VersionTextsFromThePackageInformation)
{
    struct Case {
        AppInfoService::PackageInfo info;
        QString displayVersion;
    };
    const Case cases[] = {
        {{QStringLiteral(" Ombrix "), QStringLiteral("1.4.0"), QStringLiteral("27")}, QStringLiteral("1.4.0+27")},
        {{QStringLiteral("Ombrix"), QStringLiteral("1.4.0"), QStringLiteral("  ")}, QStringLiteral("1.4.0")},
        {{QString(), QString(), QStringLiteral("27")}, QStringLiteral("--")},
    };
    for (const Case &c : cases) {
        AppInfoService service([info = c.info] { return info; });
        EXPECT_EQ(service.displayVersion(), QStringLiteral("--"));
        runTask(service.init());
        EXPECT_EQ(service.displayVersion(), c.displayVersion);
    }
    AppInfoService named([] { return AppInfoService::PackageInfo{QStringLiteral(" Ombrix "), QString(), QString()}; });
    runTask(named.init());
    EXPECT_EQ(named.appName(), QStringLiteral("Ombrix"));
    EXPECT_EQ(named.version(), QStringLiteral("--"));
    EXPECT_EQ(named.buildNumber(), QStringLiteral("--"));
}

} // namespace
