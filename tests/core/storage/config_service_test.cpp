#include "chart/src/localization/lumtra_chart_localizations.h"
#include "core/format/number_format_utils.h"
#include "core/format/time_format_utils.h"
#include "core/i18n/translation.h"
#include "core/net/vendor_endpoints.h"
#include "core/storage/config_service.h"
#include "core/storage/config_toml.h"
#include "core/storage/startup_notices.h"
#include "framework/clock.h"
#include "tests/core/storage/config_test_support.h"
#include "tests/support/debug_capture.h"
#include "tests/support/fake_clock.h"
#include "tests/support/task_runner.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QJsonValue>

#include <limits>

using testing_support::runTask;

namespace {

class ConfigServiceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        previousClock = Clock::install(clock);
        previousLocale = Translation::currentLocale();
        Translation::setCurrentLocale(QStringLiteral("en_US"));
        previousCwd = QDir::currentPath();
        QDir().mkpath(folders.root.filePath(QStringLiteral("cwd")));
        QDir::setCurrent(folders.root.filePath(QStringLiteral("cwd")));
        previousHome = qgetenv("HOME");
        qputenv("HOME", folders.root.filePath(QStringLiteral("home")).toUtf8());
    }
    void TearDown() override
    {
        QDir::setCurrent(previousCwd);
        qputenv("HOME", previousHome);
        Translation::setCurrentLocale(previousLocale);
        Clock::install(previousClock);
    }

    QString configPath() const { return QDir(folders.base()).filePath(QStringLiteral("config.toml")); }
    QVariantMap table(const QString &name) const
    {
        const QVariantMap map = ConfigToml::parse(QString::fromUtf8(readAll(configPath())));
        return ConfigToml::asMap(map.value(name));
    }
    QStringList backups() const
    {
        return QDir(folders.base()).entryList({QStringLiteral("config.invalid.*.toml")}, QDir::Files);
    }

    TempAppFolders folders;
    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>(1'700'000'000'123);
    std::shared_ptr<Clock> previousClock;
    std::optional<QString> previousLocale;
    QString previousCwd;
    QByteArray previousHome;
};

TEST_F(ConfigServiceTest, FirstStartWritesEveryKeyAtItsDefault)
{
    ConfigService config(folders.directory());
    runTask(config.init());

    const QByteArray text = readAll(configPath());
    EXPECT_LT(text.indexOf("[general]"), text.indexOf("[trading]"));
    EXPECT_LT(text.indexOf("[trading]"), text.indexOf("[chart]"));
    const QVariantMap general = table(QStringLiteral("general"));
    EXPECT_EQ(general.value(QStringLiteral("default_data_source")).toString(), QStringLiteral("Binance"));
    EXPECT_EQ(general.value(QStringLiteral("app_locale")).toString(), QStringLiteral("en_US"));
    EXPECT_EQ(general.value(QStringLiteral("time_zone")).toString(), QStringLiteral("Asia/Shanghai"));
    EXPECT_EQ(general.value(QStringLiteral("time_format")).toString(), QStringLiteral("yyyy_mm_dd"));
    EXPECT_EQ(table(QStringLiteral("trading")).value(QStringLiteral("auto_trading_enabled")), QVariant(true));
    const QVariantMap chart = table(QStringLiteral("chart"));
    EXPECT_EQ(chart.size(), 20);
    EXPECT_EQ(chart.value(QStringLiteral("base_color")).toString(), QStringLiteral("#FFFF5714"));
    EXPECT_EQ(chart.value(QStringLiteral("background_color")).toString(), QStringLiteral("#00000000"));
    EXPECT_EQ(chart.value(QStringLiteral("price_precision")).toLongLong(), 2);
    EXPECT_EQ(runTask(config.resolveConfigTomlPath()), configPath());
}

TEST_F(ConfigServiceTest, SavedTimeZoneOfTheShippedListIsRestored)
{
    constexpr qint64 jan15_2025 = 1'736'899'200'000; // 2025-01-15T00:00:00Z
    // Legacy aliases and retired zones that newer tzdata packages move out or
    // drop: a zone saved on one machine comes back on another.
    const std::pair<const char *, const char *> saved[] = {
        {"Canada/Newfoundland", "2025-01-14 20:30"},
        {"US/Arizona", "2025-01-14 17:00"},
        {"America/Montreal", "2025-01-14 19:00"},
        {"Australia/Canberra", "2025-01-15 11:00"},
        {"Asia/Kathmandu", "2025-01-15 05:45"},
        {"GMT", "2025-01-15 00:00"},
        {"UTC", "2025-01-15 00:00"},
    };
    for (const auto &[id, wallClock] : saved) {
        writeAll(configPath(), QByteArray("[general]\ntime_zone = \"") + id + "\"\n");
        ConfigService config(folders.directory());
        runTask(config.init());
        EXPECT_EQ(config.timeZoneId(), QLatin1String(id));
        EXPECT_EQ(table(QStringLiteral("general")).value(QStringLiteral("time_zone")).toString(), QLatin1String(id));
        EXPECT_EQ(AppTimeFormatUtils::formatTimestamp(jan15_2025, QStringLiteral("yyyy-MM-dd HH:mm"),
                                                      config.timeFormatId(), config.timeZoneId()),
                  QLatin1String(wallClock))
            << id;
    }
}

TEST_F(ConfigServiceTest, StoredValuesAreAppliedAndRewrittenNormalised)
{
    writeAll(configPath(), "[general]\n"
                           "default_data_source = \"OKX\"\n"
                           "app_locale = \"zh-TW\"\n"
                           "time_zone = \"Nowhere/City\"\n"
                           "time_format = \"dd_mm_yyyy\"\n"
                           "extra_key = 1\n"
                           "[trading]\n"
                           "auto_trading_enabled = \"FALSE\"\n"
                           "[chart]\n"
                           "price_precision = 12\n"
                           "base_color = \"0X34CE81\"\n"
                           "chart_style = \"Candles\"\n"
                           "[unknown]\n"
                           "x = 1\n");
    ConfigService config(folders.directory());
    runTask(config.init());

    EXPECT_EQ(config.defaultDataSource(), QStringLiteral("OKX"));
    EXPECT_EQ(config.appLocaleId(), QStringLiteral("zh_CN"));
    EXPECT_EQ(Translation::currentLocale(), std::optional<QString>(QStringLiteral("zh_CN")));
    EXPECT_EQ(config.timeZoneId(), QStringLiteral("Asia/Shanghai"));
    EXPECT_EQ(config.timeFormatId(), QStringLiteral("dd_mm_yyyy"));
    EXPECT_FALSE(config.autoTradingEnabled());
    EXPECT_EQ(config.chartSettings().pricePrecision, 8);
    EXPECT_EQ(config.chartSettings().baseColor, 0xFF34CE81u);
    EXPECT_EQ(config.chartSettings().chartStyle, ChartStyle::hollowCandles);

    // The file now holds the normalised values and nothing else.
    EXPECT_EQ(table(QStringLiteral("general")).value(QStringLiteral("app_locale")).toString(), QStringLiteral("zh_CN"));
    EXPECT_FALSE(table(QStringLiteral("general")).contains(QStringLiteral("extra_key")));
    EXPECT_TRUE(table(QStringLiteral("unknown")).isEmpty());
    EXPECT_EQ(table(QStringLiteral("chart")).value(QStringLiteral("price_precision")).toLongLong(), 8);
    EXPECT_TRUE(backups().isEmpty());
}

TEST_F(ConfigServiceTest, UnknownDataSourceKeepsTheCurrentOne)
{
    writeAll(configPath(), "[general]\ndefault_data_source = \"binance\"\n");
    ConfigService config(folders.directory());
    config.defaultDataSource.set(QStringLiteral("HTX"));
    runTask(config.init());
    EXPECT_EQ(config.defaultDataSource(), QStringLiteral("HTX"));
}

TEST_F(ConfigServiceTest, BlankFileTakesDefaultsWithoutBackup)
{
    writeAll(configPath(), "\n   \n\t\n");
    ConfigService config(folders.directory());
    runTask(config.init());
    EXPECT_TRUE(backups().isEmpty());
    EXPECT_EQ(table(QStringLiteral("general")).value(QStringLiteral("time_format")).toString(),
              QStringLiteral("yyyy_mm_dd"));
}

TEST_F(ConfigServiceTest, BrokenFileIsMovedAsideAndReplaced)
{
    const QByteArray broken = "[general\napp_locale = \"zh_CN\"\n";
    writeAll(configPath(), broken);
    ConfigService config(folders.directory());
    runTask(config.init());

    const QString backup = QDir(folders.base()).filePath(QStringLiteral("config.invalid.1700000000123.toml"));
    EXPECT_EQ(backups(), QStringList{QStringLiteral("config.invalid.1700000000123.toml")});
    EXPECT_EQ(readAll(backup), broken);
    EXPECT_EQ(config.appLocaleId(), QStringLiteral("en_US"));
    EXPECT_EQ(table(QStringLiteral("general")).value(QStringLiteral("app_locale")).toString(), QStringLiteral("en_US"));
}

TEST_F(ConfigServiceTest, LegacyFileInTheWorkingFolderIsMovedIntoPlace)
{
    const QString legacy = QDir::current().filePath(QStringLiteral("config.toml"));
    writeAll(legacy, "[general]\ntime_format = \"english_date\"\n");
    ConfigService config(folders.directory());
    runTask(config.init());
    EXPECT_FALSE(QFileInfo::exists(legacy));
    EXPECT_EQ(config.timeFormatId(), QStringLiteral("english_date"));
    EXPECT_EQ(table(QStringLiteral("general")).value(QStringLiteral("time_format")).toString(),
              QStringLiteral("english_date"));
}

TEST_F(ConfigServiceTest, LegacyFileInTheSandboxContainerIsMovedIntoPlace)
{
    const QString legacy = folders.root.filePath(
        QStringLiteral("home/Library/Containers/app.ombrix.terminal/Data/Library/Application Support/"
                       "app.ombrix.terminal/config.toml"));
    writeAll(legacy, "[trading]\nauto_trading_enabled = false\n");
    ConfigService config(folders.directory());
    runTask(config.init());
    EXPECT_FALSE(QFileInfo::exists(legacy));
    EXPECT_FALSE(config.autoTradingEnabled());
}

// The launch folder may hold any program's config.toml: only this terminal's
// own file is moved, and no file is ever overwritten.
TEST_F(ConfigServiceTest, ForeignOrBrokenFileInTheWorkingFolderIsLeftAlone)
{
    const QString legacy = QDir::current().filePath(QStringLiteral("config.toml"));
    for (const QByteArray &foreign : {QByteArray("[package]\nname = \"tool\"\n"), QByteArray("title = \"x\"\n"),
                                      QByteArray("[general\nbroken"), QByteArray("")}) {
        writeAll(legacy, foreign);
        QFile::remove(configPath());
        ConfigService config(folders.directory());
        runTask(config.init());
        EXPECT_EQ(readAll(legacy), foreign);
        EXPECT_FALSE(table(QStringLiteral("general")).isEmpty());
        EXPECT_FALSE(QString::fromUtf8(readAll(configPath())).contains(QStringLiteral("package")));
        EXPECT_TRUE(backups().isEmpty());
    }
}

TEST_F(ConfigServiceTest, ExistingSettingsAreNeverReplacedByALegacyFile)
{
    writeAll(configPath(), "[general]\ntime_format = \"english_date\"\n");
    const QString legacy = QDir::current().filePath(QStringLiteral("config.toml"));
    writeAll(legacy, "[general]\ntime_format = \"yyyy_mm_dd\"\n");
    ConfigService config(folders.directory());
    runTask(config.init());
    EXPECT_EQ(config.timeFormatId(), QStringLiteral("english_date"));
    EXPECT_TRUE(QFileInfo::exists(legacy));
}

TEST_F(ConfigServiceTest, StartWithNormalisedSettingsDoesNotRewriteTheFile)
{
    {
        ConfigService first(folders.directory());
        runTask(first.init());
    }
    const QDateTime old = QDateTime::fromSecsSinceEpoch(1'600'000'000);
    {
        QFile file(configPath());
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.setFileTime(old, QFileDevice::FileModificationTime));
    }
    ConfigService second(folders.directory());
    runTask(second.init());
    EXPECT_EQ(QFileInfo(configPath()).fileTime(QFileDevice::FileModificationTime), old);
}

TEST_F(ConfigServiceTest, UserIsToldWhereTheDataIsAndThatSettingsWereReset)
{
    Translation::ensureRegistered();
    StartupNotices::take();
    writeAll(configPath(), "[general\n");
    {
        ConfigService config(folders.directory());
        runTask(config.init());
    }
    QList<StartupNotices::Notice> notices = StartupNotices::take();
    ASSERT_EQ(notices.size(), 1);
    EXPECT_EQ(notices.first().key, QStringLiteral("startup_config_reset"));
    const QString backup = QDir(folders.base()).filePath(QStringLiteral("config.invalid.1700000000123.toml"));
    for (const QString &locale : {QStringLiteral("en_US"), QStringLiteral("zh_CN")}) {
        Translation::setCurrentLocale(locale);
        EXPECT_TRUE(StartupNotices::text(notices.first()).contains(backup)) << locale.toStdString();
    }
    Translation::setCurrentLocale(QStringLiteral("en_US"));

    writeAll(folders.root.filePath(QStringLiteral("blocker")), "x");
    QDir().mkpath(folders.temp());
    ConfigService fallback(AppDataDirectory(folders.root.filePath(QStringLiteral("blocker/base")), folders.temp()));
    runTask(fallback.init());
    notices = StartupNotices::take();
    ASSERT_EQ(notices.size(), 1);
    EXPECT_EQ(notices.first().key, QStringLiteral("startup_data_in_temp_folder"));
    // The user's own folder and why it failed, not the temporary stand-in.
    const QString text = StartupNotices::text(notices.first());
    EXPECT_TRUE(text.contains(folders.root.filePath(QStringLiteral("blocker/base")))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("(Not a directory)"))) << text.toStdString();
    EXPECT_FALSE(text.contains(QDir(folders.temp()).filePath(QStringLiteral("lumtra")))) << text.toStdString();
}

// A file of a newer version: its settings this version knows are used, and
// before the rewrite drops the others a copy of the file keeps them.
TEST_F(ConfigServiceTest, SettingsOfANewerVersionAreKeptInACopyAndTheUserIsTold)
{
    Translation::ensureRegistered();
    StartupNotices::take();
    const QByteArray newer = "[general]\napp_locale = \"zh_CN\"\nfuture_mode = true\n\n[cloud]\nsync = \"on\"\n";
    writeAll(configPath(), newer);
    {
        ConfigService config(folders.directory());
        runTask(config.init());
        EXPECT_EQ(config.appLocaleId(), QStringLiteral("zh_CN"));
    }
    const QString backup = QDir(folders.base()).filePath(QStringLiteral("config.before.1700000000123.toml"));
    EXPECT_EQ(readAll(backup), newer);
    EXPECT_NE(readAll(configPath()), newer);
    QList<StartupNotices::Notice> notices = StartupNotices::take();
    ASSERT_EQ(notices.size(), 1);
    EXPECT_EQ(notices.first().key, QStringLiteral("startup_config_unknown_settings"));
    for (const QString &locale : {QStringLiteral("en_US"), QStringLiteral("zh_CN")}) {
        Translation::setCurrentLocale(locale);
        const QString text = StartupNotices::text(notices.first());
        EXPECT_TRUE(text.contains(backup)) << locale.toStdString();
        EXPECT_TRUE(text.contains(QStringLiteral("cloud"))) << text.toStdString();
        EXPECT_TRUE(text.contains(QStringLiteral("general.future_mode"))) << text.toStdString();
    }
    Translation::setCurrentLocale(QStringLiteral("en_US"));

    // The rewritten file holds only known settings: the next start says nothing.
    ConfigService again(folders.directory());
    runTask(again.init());
    EXPECT_TRUE(StartupNotices::take().isEmpty());
    Translation::setCurrentLocale(QStringLiteral("en_US"));
}

TEST_F(ConfigServiceTest, VendorAddressComesFromTheFileHttpsOrLoopbackOnly)
{
    struct Case {
        QString written;
        QString used;
    };
    const QList<Case> cases{
        {QStringLiteral("https://vendor.example/api/"), QStringLiteral("https://vendor.example/api")},
        {QStringLiteral("http://127.0.0.1:8123/api"), QStringLiteral("http://127.0.0.1:8123/api")},
        {QStringLiteral("http://vendor.example/api"), VendorEndpoints::defaultApiBaseUrl},
    };
    for (const Case &c : cases) {
        writeAll(configPath(), QStringLiteral("[vendor]\napi_base_url = \"%1\"\n").arg(c.written).toUtf8());
        ConfigService config(folders.directory());
        runTask(config.init());
        EXPECT_EQ(VendorEndpoints::apiBaseUrl(), c.used);
        // Kept across the rewrite of the file.
        EXPECT_EQ(table(QStringLiteral("vendor")).value(QStringLiteral("api_base_url")).toString(), c.written);
    }
    VendorEndpoints::setApiBaseUrl(QString());
}

// Texts of 10 MB in config.toml are refused on read: each key takes its
// default, as an invalid value does, and nothing long reaches the log.
TEST_F(ConfigServiceTest, OverlongTextsFallBackToTheDefaults)
{
    writeAll(configPath(), "[general]\ndefault_data_source = \"OKX\"\n");
    ConfigService reference(folders.directory());
    runTask(reference.init());

    const QByteArray huge(10 * 1024 * 1024, 'a');
    writeAll(configPath(), "[general]\ndefault_data_source = \"OKX\"\napp_locale = \"" + huge + "\"\ntime_zone = \""
                               + huge + "\"\ntime_format = \"" + huge + "\"\n[chart]\nchart_style = \"" + huge
                               + "\"\n[vendor]\napi_base_url = \"http://" + huge + "\"\npublic_ip_url = \"http://"
                               + huge + "\"\n");
    DebugCapture debug;
    ConfigService config(folders.directory());
    runTask(config.init());
    EXPECT_EQ(config.defaultDataSource(), QStringLiteral("OKX"));
    EXPECT_EQ(config.appLocaleId(), reference.appLocaleId());
    EXPECT_EQ(config.timeZoneId(), reference.timeZoneId());
    EXPECT_EQ(config.timeFormatId(), reference.timeFormatId());
    EXPECT_EQ(config.chartSettings().chartStyle, reference.chartSettings().chartStyle);
    EXPECT_EQ(VendorEndpoints::apiBaseUrl(), VendorEndpoints::defaultApiBaseUrl);
    for (const QString &line : debug.lines())
        EXPECT_LT(line.size(), 4096) << line.left(80).toStdString();
    EXPECT_LT(readAll(configPath()).size(), 64 * 1024); // rewritten without them
}

TEST_F(ConfigServiceTest, UnwritableBaseFolderFallsBackToAPrivateTemporaryFolder)
{
    // A base folder below a regular file can never be created.
    writeAll(folders.root.filePath(QStringLiteral("blocker")), "x");
    QDir().mkpath(folders.temp());
    ConfigService config(AppDataDirectory(folders.root.filePath(QStringLiteral("blocker/base")), folders.temp()));
    runTask(config.init());
    const QString fallback = QDir(folders.temp()).filePath(QStringLiteral("lumtra"));
    EXPECT_TRUE(QFileInfo::exists(QDir(fallback).filePath(QStringLiteral("config.toml"))));
    EXPECT_EQ(QFileInfo(fallback).permissions()
                  & (QFileDevice::ReadGroup | QFileDevice::ReadOther | QFileDevice::WriteGroup
                     | QFileDevice::WriteOther),
              QFileDevice::Permissions());
}

TEST_F(ConfigServiceTest, UpdatesRewriteTheFileAndNotifyCharts)
{
    ConfigService config(folders.directory());
    runTask(config.init());
    int chartRebuilds = 0;
    const Subscription watch = config.chartSettings.listen([&](const AppChartSettings &) { ++chartRebuilds; });

    runTask(config.updateTimeZoneId(QStringLiteral(" Europe/Berlin ")));
    EXPECT_EQ(config.timeZoneId(), QStringLiteral("Europe/Berlin"));
    EXPECT_EQ(chartRebuilds, 1);
    runTask(config.updateTimeFormatId(QStringLiteral("bogus")));
    EXPECT_EQ(config.timeFormatId(), QStringLiteral("yyyy_mm_dd"));
    EXPECT_EQ(chartRebuilds, 2);

    AppChartSettings settings = config.chartSettings();
    settings.pricePrecision = 12; // written unchanged, clamped when read
    settings.showTradeLines = true;
    runTask(config.updateChartSettings(settings));
    EXPECT_EQ(chartRebuilds, 3);
    const QVariantMap chart = table(QStringLiteral("chart"));
    EXPECT_EQ(chart.value(QStringLiteral("price_precision")).toLongLong(), 12);
    EXPECT_EQ(chart.value(QStringLiteral("show_trade_lines")), QVariant(true));
    EXPECT_EQ(table(QStringLiteral("general")).value(QStringLiteral("time_zone")).toString(),
              QStringLiteral("Europe/Berlin"));
}

TEST_F(ConfigServiceTest, UnchangedAutoTradingFlagDoesNotTouchTheFile)
{
    ConfigService config(folders.directory());
    runTask(config.init());
    QFile::remove(configPath());
    runTask(config.updateAutoTradingEnabled(true));
    EXPECT_FALSE(QFileInfo::exists(configPath()));
    runTask(config.updateAutoTradingEnabled(false));
    EXPECT_EQ(table(QStringLiteral("trading")).value(QStringLiteral("auto_trading_enabled")), QVariant(false));
}

TEST_F(ConfigServiceTest, FailedWriteRestoresTheSettingAndReportsTheError)
{
    ConfigService config(folders.directory());
    runTask(config.init());
    const QByteArray before = readAll(configPath());
    // A folder in place of the file makes the atomic rename fail.
    ASSERT_TRUE(QFile::remove(configPath()));
    ASSERT_TRUE(QDir().mkpath(configPath()));

    int notifications = 0;
    const Subscription watch = config.autoTradingEnabled.listen([&](bool) { ++notifications; });
    EXPECT_THROW(runTask(config.updateAutoTradingEnabled(false)), AppError);
    EXPECT_TRUE(config.autoTradingEnabled());
    EXPECT_EQ(notifications, 2); // the change and its undoing

    EXPECT_THROW(runTask(config.updateTimeZoneId(QStringLiteral("UTC"))), AppError);
    EXPECT_EQ(config.timeZoneId(), QStringLiteral("Asia/Shanghai"));
    EXPECT_THROW(runTask(config.updateAppLocaleId(QStringLiteral("zh_CN"))), AppError);
    EXPECT_EQ(config.appLocaleId(), QStringLiteral("en_US"));
    EXPECT_EQ(Translation::currentLocale(), std::optional<QString>(QStringLiteral("en_US")));
    EXPECT_FALSE(before.isEmpty());
}

TEST_F(ConfigServiceTest, LanguageChangeRebuildsOnlyWhenTheLanguageDiffers)
{
    ConfigService config(folders.directory());
    runTask(config.init());
    int rebuilds = 0;
    const int listener = Translation::addLocaleListener([&] { ++rebuilds; });
    runTask(config.updateAppLocaleId(QStringLiteral("en-us")));
    EXPECT_EQ(rebuilds, 0);
    runTask(config.updateAppLocaleId(QStringLiteral("zh")));
    EXPECT_EQ(rebuilds, 1);
    EXPECT_EQ(config.appLocaleId(), QStringLiteral("zh_CN"));
    EXPECT_EQ(table(QStringLiteral("general")).value(QStringLiteral("app_locale")).toString(), QStringLiteral("zh_CN"));
    Translation::removeLocaleListener(listener);
}

TEST_F(ConfigServiceTest, ChartStyleFollowsTheSettingsAndTheLanguage)
{
    ConfigService config(folders.directory());
    runTask(config.init());
    AppChartSettings settings = config.chartSettings();
    settings.chartStyle = ChartStyle::line;
    settings.pricePrecision = 5;
    settings.upColor = 0xFF010203;
    settings.priceAxisAlignment = PriceAxisAlignment::left;
    runTask(config.updateChartSettings(settings));
    runTask(config.updateTimeZoneId(QStringLiteral("UTC")));

    const auto style = config.buildDefaultChartStyle();
    EXPECT_EQ(style->chartStyle(), ChartStyle::line);
    EXPECT_EQ(style->pricePrecision(), 5);
    EXPECT_EQ(style->upColor(), 0xFF010203u);
    EXPECT_EQ(style->priceAxisAlignment(), PriceAxisAlignment::left);
    EXPECT_FALSE(style->hasDefaultTimeFormatter());
    // 2023-11-14 22:13:20 UTC in the crosshair pattern of yyyy_mm_dd.
    EXPECT_EQ(style->timeFormatter()(1'700'000'000'000), QStringLiteral("2023-11-14 22:13:20"));
    const QString english = style->localizations().open();

    runTask(config.updateAppLocaleId(QStringLiteral("zh_CN")));
    EXPECT_NE(config.buildDefaultChartStyle()->localizations().open(), english);
    EXPECT_EQ(style->timeFormatter()(1'700'000'000'000), QStringLiteral("2023-11-14 22:13:20")); // built earlier
}

TEST_F(ConfigServiceTest, FullMaskHasOneElementForTheProcess)
{
    ServiceLocator::instance().reset();
    auto &config = ServiceLocator::instance().put<ConfigService>(std::make_unique<ConfigService>(folders.directory()));
    QObject first;
    QObject second;
    ConfigService::showFullMask(&first);
    ConfigService::showFullMask(&second);
    EXPECT_TRUE(config.fullMaskVisible());
    EXPECT_EQ(config.fullMaskWidget().data(), &second);
    ConfigService::hideFullMask();
    EXPECT_FALSE(config.fullMaskVisible());
    EXPECT_TRUE(config.fullMaskWidget().isNull());
    ServiceLocator::instance().reset();
}

// Timestamps as the screens show them, in the configured zone and format.
class ConfigTimestampTest : public ::testing::Test {
protected:
    void SetUp() override { ServiceLocator::instance().reset(); }
    void TearDown() override { ServiceLocator::instance().reset(); }

    ConfigService &putConfig()
    {
        return ServiceLocator::instance().put<ConfigService>(std::make_unique<ConfigService>());
    }

    static constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    static constexpr double infinity = std::numeric_limits<double>::infinity();
};

TEST_F(ConfigTimestampTest, FormatTimestampReadsSecondsAndMilliseconds)
{
    // Defaults without ConfigService: Asia/Shanghai, yyyy_mm_dd.
    EXPECT_EQ(ConfigService::formatTimestamp(Q_INT64_C(1700000000)), QStringLiteral("2023-11-15 06:13:20"));
    EXPECT_EQ(ConfigService::formatTimestamp(Q_INT64_C(1700000000000)), QStringLiteral("2023-11-15 06:13:20"));
    EXPECT_EQ(ConfigService::formatTimestamp(QStringLiteral("1700000000")), QStringLiteral("2023-11-15 06:13:20"));
    EXPECT_EQ(ConfigService::formatTimestamp(1700000000999.9), QStringLiteral("2023-11-15 06:13:20"));
    EXPECT_EQ(ConfigService::formatTimestamp(QVariant(QJsonValue(1700000000.0))),
              QStringLiteral("2023-11-15 06:13:20"));

    ConfigService &config = putConfig();
    config.timeZoneId.set(QStringLiteral("UTC"));
    config.timeFormatId.set(QStringLiteral("dd_mm_yyyy"));
    EXPECT_EQ(ConfigService::formatTimestamp(Q_INT64_C(1700000000000), QStringLiteral("MM-dd HH:mm")),
              QStringLiteral("14/11/2023 22:13"));
}

// Without the year, the month and day keep the configured date order.
TEST_F(ConfigTimestampTest, MonthDayTimeFollowsTheDateOrderWithoutTheYear)
{
    EXPECT_EQ(ConfigService::formatMonthDayTime(Q_INT64_C(1700000000000)), QStringLiteral("11-15 06:13:20"));
    EXPECT_EQ(ConfigService::formatMonthDayTime(0), QString());
    ConfigService &config = putConfig();
    config.timeZoneId.set(QStringLiteral("UTC"));
    const struct {
        const char *format;
        const char *shown;
    } cases[] = {{"yyyy_mm_dd", "11-14 22:13:20"},
                 {"mm_dd_yyyy", "11/14 22:13:20"},
                 {"dd_mm_yyyy", "14/11 22:13:20"},
                 {"english_date", "Nov 14 22:13:20"}};
    for (const auto &c : cases) {
        config.timeFormatId.set(QString::fromLatin1(c.format));
        EXPECT_EQ(ConfigService::formatMonthDayTime(Q_INT64_C(1700000000000)), QString::fromLatin1(c.shown))
            << c.format;
    }
    EXPECT_EQ(ConfigService::formatMonthDayTime(Q_INT64_C(1700000000000), QStringLiteral("HH:mm")),
              QStringLiteral("Nov 14 22:13"));
}

TEST_F(ConfigTimestampTest, FormatTimestampGivesEmptyTextForUnusableValues)
{
    for (const QVariant &value : {QVariant(0), QVariant(-5), QVariant(QStringLiteral("soon")), QVariant(true),
                                  QVariant(), QVariant(0.5), QVariant(1e300)})
        EXPECT_EQ(ConfigService::formatTimestamp(value), QString()) << value.toString().toStdString();
    EXPECT_THROW(ConfigService::formatTimestamp(nan), ValueFormatError);
    EXPECT_THROW(ConfigService::formatTimestamp(-infinity), ValueFormatError);
}

} // namespace
