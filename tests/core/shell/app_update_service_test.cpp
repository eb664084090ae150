#include "core/shell/app_update_service.h"

#include "core/net/http_service.h"
#include "core/net/vendor_endpoints.h"
#include "core/shell/app_info_service.h"
#include "framework/async.h"
#include "tests/core/net/network_test_support.h"
#include "tests/support/debug_capture.h"
#include "tests/support/fake_exchange_http_server.h"

#include <QUrlQuery>

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using testing_support::runTask;
using testing_support::waitUntil;

namespace {

struct UpdaterLog {
    QStringList feeds;
    QList<int> intervals;
    QList<bool> checks; // inBackground of every check
    std::optional<UpdaterListener> listener;
    bool available = true;
};

class RecordingUpdater final : public UpdaterBackend {
public:
    explicit RecordingUpdater(std::shared_ptr<UpdaterLog> log) : m_log(std::move(log)) {}
    bool isAvailable() const override { return m_log->available; }
    void setListener(std::optional<UpdaterListener> listener) override { m_log->listener = std::move(listener); }
    void setFeedUrl(const QString &url) override { m_log->feeds << url; }
    void setScheduledCheckInterval(int seconds) override { m_log->intervals << seconds; }
    QCoro::Task<> checkForUpdates(bool inBackground) override
    {
        m_log->checks << inBackground;
        co_return;
    }

private:
    std::shared_ptr<UpdaterLog> m_log;
};

const QString kFeed = QStringLiteral("https://downloads.example.com/appcast.xml");

QByteArray item(int shortVersion, const QByteArray &extra = {}, const char *platform = "macos")
{
    return QByteArray(R"({"version":" 2.)") + QByteArray::number(shortVersion) + R"( ","shortVersion":)"
           + QByteArray::number(shortVersion) + R"(,"platform":")" + platform + '"' + extra + "}";
}

// HttpService and the update service with a recording self-updater; the
// vendor service is a local server; local build 100.
class AppUpdateServiceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ServiceLocator::instance().reset();
        auto &locator = ServiceLocator::instance();
        locator.put<HttpService>(std::make_unique<HttpService>(network_test::resolverFor(proxyInputs)));
        runTask(HttpService::to().init());
        info = &locator.put<AppInfoService>(std::make_unique<AppInfoService>());
        info->version.set(QStringLiteral("2.0.0"));
        info->buildNumber.set(QStringLiteral("100"));
        service = &locator.put<AppUpdateService>(
            std::make_unique<AppUpdateService>(std::make_unique<RecordingUpdater>(updater), QStringLiteral("macos")));
        runTask(service->init());
        ASSERT_TRUE(vendor.start());
        ASSERT_TRUE(VendorEndpoints::setApiBaseUrl(vendor.baseUrl() + QStringLiteral("/api")));
    }
    void TearDown() override
    {
        VendorEndpoints::setApiBaseUrl(QString());
        ServiceLocator::instance().reset();
    }

    void reply(const QByteArray &body, int status = 200)
    {
        vendor.route("GET", QStringLiteral("/api/updater"), ScriptedHttpReply::json(body, status));
    }
    void replyItems(const QByteArray &items, const QByteArray &extraTop = {})
    {
        reply(R"({"code":0)" + extraTop + R"(,"data":{"items":)" + items + "}}");
    }
    void refresh() { runTask(service->refreshUpdateState()); }

    network_test::FakeClockScope clockScope;
    std::shared_ptr<network_test::ProxyInputs> proxyInputs = std::make_shared<network_test::ProxyInputs>();
    std::shared_ptr<UpdaterLog> updater = std::make_shared<UpdaterLog>();
    FakeHttpServer vendor;
    AppInfoService *info = nullptr;
    AppUpdateService *service = nullptr;
};

TEST_F(AppUpdateServiceTest, SendsThePlatformAndAFreshTimestamp)
{
    replyItems("[]");
    refresh();
    clockScope.clock().advance(5ms);
    refresh();
    ASSERT_EQ(vendor.requests().size(), 2);
    const RecordedHttpRequest &first = vendor.requests()[0];
    EXPECT_EQ(first.method, "GET");
    EXPECT_EQ(first.path, QStringLiteral("/api/updater"));
    EXPECT_EQ(first.rawQuery, QStringLiteral("platform=macos&t=1700000000000"));
    EXPECT_EQ(vendor.requests()[1].rawQueryValue(QStringLiteral("t")), QStringLiteral("1700000000005"));
    EXPECT_FALSE(service->checking());
}

TEST_F(AppUpdateServiceTest, NewerBuildWithFeedConfiguresAndChecksTheUpdaterOnce)
{
    replyItems("[" + item(101, R"(,"mandatory":"yes","feedUrl":")" + kFeed.toUtf8() + "\"") + "]");
    DebugCapture debug;
    refresh();
    EXPECT_TRUE(service->updateAvailable());
    EXPECT_EQ(service->availableVersion(), QStringLiteral("2.101"));
    EXPECT_TRUE(service->mandatory());
    EXPECT_EQ(service->remoteShortVersion(), 101);
    EXPECT_EQ(service->configuredFeedUrl(), kFeed);
    EXPECT_TRUE(service->canOpenUpdateFlow());
    refresh(); // the same feed is handed over only once
    EXPECT_EQ(updater->feeds, QStringList{kFeed});
    EXPECT_EQ(updater->intervals, QList<int>{0});
    EXPECT_EQ(updater->checks, (QList<bool>{true, true}));
    EXPECT_TRUE(debug.contains(QStringLiteral("[Updater][check][hit] version=2.101 shortVersion=101 mandatory=true")));
}

// The decision over a metadata reply, local build 100.
TEST(AppUpdateDecision, PicksTheNewestBuildOfThePlatform)
{
    const QString base = QStringLiteral("https://api.example.com/api");
    struct Case {
        const char *name;
        QByteArray body;
        std::optional<int> expectedShort;
        QString expectedFeed;
    };
    const QByteArray feedItem = item(105, R"(,"feed_url":"https://a.example.com/x.xml")");
    const std::vector<Case> cases = {
        {"newer", R"({"data":{"items":[)" + item(101) + "]}}", 101, {}},
        {"equal is not newer", R"({"data":{"items":[)" + item(100) + "]}}", std::nullopt, {}},
        {"other platform only", R"({"data":{"items":[)" + item(200, {}, "windows") + "]}}", std::nullopt, {}},
        {"empty platform counts as macos", R"({"data":{"items":[)" + item(101, {}, "") + "]}}", 101, {}},
        {"greatest wins, first of ties", R"({"data":{"items":[)" + item(103) + "," + feedItem + "," + item(105) + "]}}",
         105, QStringLiteral("https://a.example.com/x.xml")},
        {"single object items", R"({"data":{"items":)" + item(101) + "}}", 101, {}},
        {"payload without data", R"({"items":[)" + item(102) + "]}", 102, {}},
        {"non-object items skipped", R"({"data":{"items":[1,"x",)" + item(101) + "]}}", 101, {}},
        {"short version as text", R"({"data":{"items":[{"shortVersion":" 104 "}]}})", 104, {}},
        {"fractional short version truncates", R"({"data":{"items":[{"shortVersion":101.9}]}})", 101, {}},
        {"feed key order",
         R"({"data":{"items":[)"
             + item(101, R"(,"feed":"https://b.example.com/f","appcastUrl":"https://c.example.com/a")") + "]}}",
         101, QStringLiteral("https://c.example.com/a")},
        {"item feed beats data and top",
         R"({"feedUrl":"https://top.example.com/t.xml","data":{"feedUrl":"https://data.example.com/d.xml","items":[)"
             + item(101, R"(,"appcast":"https://item.example.com/i.xml")") + "]}}",
         101, QStringLiteral("https://item.example.com/i.xml")},
        {"data feed beats top",
         R"({"feedUrl":"https://top.example.com/t.xml","data":{"feedUrl":"https://data.example.com/d.xml","items":[)"
             + item(101) + "]}}",
         101, QStringLiteral("https://data.example.com/d.xml")},
        {"top feed when nothing else",
         R"({"appcast_url":"https://top.example.com/t.xml","data":{"items":[)" + item(101) + "]}}", 101,
         QStringLiteral("https://top.example.com/t.xml")},
        {"url ending .XML is a feed",
         R"({"data":{"items":[)" + item(101, R"(,"url":"https://x.example.com/A.XML")") + "]}}", 101,
         QStringLiteral("https://x.example.com/A.XML")},
        {"url ending .json is not",
         R"({"data":{"items":[)" + item(101, R"(,"url":"https://x.example.com/a.json")") + "]}}",
         101,
         {}},
        {"relative feed below the base",
         R"({"data":{"items":[)" + item(101, R"(,"feedUrl":"feeds/appcast.xml")") + "]}}", 101,
         QStringLiteral("https://api.example.com/api/feeds/appcast.xml")},
        {"rooted feed replaces the path",
         R"({"data":{"items":[)" + item(101, R"(,"feedUrl":"/feeds/appcast.xml")") + "]}}", 101,
         QStringLiteral("https://api.example.com/feeds/appcast.xml")},
        {"http feed is ignored",
         R"({"data":{"items":[)" + item(101, R"(,"feedUrl":"http://evil.example.com/a.xml")") + "]}}",
         101,
         {}},
        {"http item feed falls back to top https feed",
         R"({"feedUrl":"https://top.example.com/t.xml","data":{"items":[)"
             + item(101, R"(,"feedUrl":"ftp://x.example.com/a.xml")") + "]}}",
         101, QStringLiteral("https://top.example.com/t.xml")},
    };
    for (const Case &test : cases) {
        const auto candidate = AppUpdateService::resolveCandidate(test.body, QStringLiteral("macos"), 100, base);
        ASSERT_EQ(candidate.has_value(), test.expectedShort.has_value()) << test.name;
        if (candidate) {
            EXPECT_EQ(candidate->shortVersion, *test.expectedShort) << test.name;
            EXPECT_EQ(candidate->feedUrl, test.expectedFeed) << test.name;
        }
    }
}

TEST(AppUpdateDecision, MandatoryAndUnparsableLocalBuild)
{
    const QString base = QStringLiteral("https://api.example.com/api");
    for (const auto &[value, expected] : std::vector<std::pair<QByteArray, bool>>{{R"("yes")", true},
                                                                                  {"1", true},
                                                                                  {"true", true},
                                                                                  {R"(" TRUE ")", true},
                                                                                  {R"("no")", false},
                                                                                  {"0", false},
                                                                                  {"null", false}}) {
        const auto candidate = AppUpdateService::resolveCandidate(R"({"items":[{"shortVersion":1,"mandatory":)" + value
                                                                      + "}]}",
                                                                  QStringLiteral("macos"), 0, base);
        ASSERT_TRUE(candidate);
        EXPECT_EQ(candidate->mandatory, expected) << value.constData();
    }
    EXPECT_FALSE(AppUpdateService::resolveCandidate(R"({"items":[{"shortVersion":1}]})", "macos", 1, base));
}

TEST(AppUpdateDecision, MalformedRepliesFail)
{
    const QString base = QStringLiteral("https://api.example.com/api");
    for (const QByteArray &body : {QByteArray("not json"), QByteArray("null"), QByteArray("[1]"), QByteArray("\"x\"")})
        EXPECT_THROW(AppUpdateService::resolveCandidate(body, QStringLiteral("macos"), 0, base), AppError)
            << body.constData();
}

TEST_F(AppUpdateServiceTest, NoNewerBuildClearsStateButKeepsTheFeed)
{
    replyItems("[" + item(101, R"(,"feedUrl":")" + kFeed.toUtf8() + "\"") + "]");
    refresh();
    replyItems("[" + item(100) + "]");
    DebugCapture debug;
    refresh();
    EXPECT_FALSE(service->updateAvailable());
    EXPECT_EQ(service->availableVersion(), QString());
    EXPECT_EQ(service->remoteShortVersion(), 0);
    EXPECT_EQ(service->configuredFeedUrl(), kFeed);
    EXPECT_TRUE(debug.contains(QStringLiteral("[Updater][check][none] currentVersion=2.0.0 currentBuild=100")));
}

TEST_F(AppUpdateServiceTest, HitWithoutFeedShowsTheUpdateButCannotOpenTheFlow)
{
    replyItems("[" + item(101) + "]");
    DebugCapture debug;
    refresh();
    EXPECT_TRUE(service->updateAvailable());
    EXPECT_FALSE(service->canOpenUpdateFlow());
    EXPECT_TRUE(updater->checks.isEmpty());
    EXPECT_TRUE(
        debug.contains(QStringLiteral("[Updater][feed][missing] version=2.101 shortVersion=101 platform=macos")));
    EXPECT_FALSE(runTask(service->openUpdateFlow()));
}

TEST_F(AppUpdateServiceTest, FailedChecksKeepThePreviousState)
{
    replyItems("[" + item(101) + "]");
    refresh();
    for (const auto &[body, status] :
         std::vector<std::pair<QByteArray, int>>{{"{}", 500}, {"not json", 200}, {"[]", 200}}) {
        reply(body, status);
        DebugCapture debug;
        refresh();
        EXPECT_TRUE(service->updateAvailable()) << body.constData();
        EXPECT_FALSE(service->checking());
        EXPECT_TRUE(debug.contains(QStringLiteral("[Updater][check][error]"))) << body.constData();
    }
}

TEST_F(AppUpdateServiceTest, StatusZeroAfterNetworkFailureIsAnError)
{
    vendor.stop();
    VendorEndpoints::setApiBaseUrl(QStringLiteral("http://127.0.0.1:%1/api").arg(network_test::refusingPort()));
    DebugCapture debug;
    network_test::runAdvancing(
        [](AppUpdateService *updates) -> QCoro::Task<bool> {
            co_await updates->refreshUpdateState();
            co_return true;
        }(service),
        clockScope.clock());
    EXPECT_TRUE(debug.contains(QStringLiteral("更新检查请求失败: http 0")));
    EXPECT_FALSE(network_test::runAdvancing(service->openUpdateFlow(), clockScope.clock()));
}

TEST_F(AppUpdateServiceTest, OpenUpdateFlowAsksTheUpdaterInteractively)
{
    replyItems("[" + item(101, R"(,"feedUrl":")" + kFeed.toUtf8() + "\"") + "]");
    EXPECT_TRUE(runTask(service->openUpdateFlow()));
    EXPECT_EQ(updater->checks, QList<bool>{false});
    replyItems("[]");
    DebugCapture debug;
    EXPECT_FALSE(runTask(service->openUpdateFlow()));
    EXPECT_TRUE(debug.contains(QStringLiteral("[Updater][native-open][skip] no remote update config")));
}

TEST_F(AppUpdateServiceTest, UnavailableUpdaterRunsTheMetadataCheckButNeverTheFlow)
{
    updater->available = false;
    replyItems("[" + item(101, R"(,"feedUrl":")" + kFeed.toUtf8() + "\"") + "]");
    refresh();
    EXPECT_TRUE(service->updateAvailable());
    EXPECT_FALSE(service->canOpenUpdateFlow());
    EXPECT_FALSE(runTask(service->openUpdateFlow()));
    EXPECT_TRUE(updater->checks.isEmpty());
}

TEST_F(AppUpdateServiceTest, WatcherChecksAfterOneMinuteThenEveryTenOnce)
{
    replyItems("[]");
    DebugCapture debug;
    service->startWatcher();
    service->startWatcher();
    EXPECT_TRUE(debug.contains(QStringLiteral("[Updater][watcher][skip] already started")));
    clockScope.clock().advance(59'999ms);
    EXPECT_EQ(vendor.requests().size(), 0);
    clockScope.clock().advance(1ms);
    ASSERT_TRUE(waitUntil([&] { return vendor.requests().size() == 1 && !service->checking(); }, 5s));
    clockScope.clock().advance(600'000ms);
    ASSERT_TRUE(waitUntil([&] { return vendor.requests().size() == 2 && !service->checking(); }, 5s));
    service->onClose();
    clockScope.clock().advance(600'000ms);
    EXPECT_FALSE(waitUntil([&] { return vendor.requests().size() > 2; }, 300ms));
    EXPECT_FALSE(updater->listener.has_value());
}

TEST_F(AppUpdateServiceTest, WatcherTickDuringARunningCheckIsSkipped)
{
    vendor.route("GET", QStringLiteral("/api/updater"), ScriptedHttpReply::stall());
    runDetached(service->refreshUpdateState());
    ASSERT_TRUE(waitUntil([&] { return vendor.requests().size() == 1; }, 5s));
    DebugCapture debug;
    refresh();
    EXPECT_TRUE(debug.contains(QStringLiteral("[Updater][check][skip] metadata check already running")));
    EXPECT_EQ(vendor.requests().size(), 1);
    // The stalled check's connection breaks and its retry is answered: nothing waits past the test.
    replyItems("[]");
    vendor.dropConnections();
    EXPECT_TRUE(waitUntil([&] { return !service->checking(); }, 5s));
}

TEST_F(AppUpdateServiceTest, UpdaterEventsMoveTheState)
{
    ASSERT_TRUE(updater->listener.has_value());
    updater->listener->onUpdateAvailable(UpdaterItem{QStringLiteral("205"), QStringLiteral(" 2.5 "), kFeed});
    EXPECT_TRUE(service->updateAvailable());
    EXPECT_EQ(service->availableVersion(), QStringLiteral("2.5"));
    updater->listener->onDownloaded(UpdaterItem{QStringLiteral("206"), QString(), kFeed});
    EXPECT_EQ(service->availableVersion(), QStringLiteral("206"));
    updater->listener->onError(QString());
    updater->listener->onChecking(3);
    EXPECT_TRUE(service->updateAvailable());
    updater->listener->onNoUpdate(std::nullopt); // local 100 >= remote 0
    EXPECT_FALSE(service->updateAvailable());
}

TEST(AppUpdateLog, TruncatesLongAndMultiLineBodies)
{
    EXPECT_EQ(AppUpdateService::truncateForLog(QStringLiteral(" a\nb\r\nc ")), QStringLiteral("a b c"));
    const QString longText(1300, u'x');
    EXPECT_EQ(AppUpdateService::truncateForLog(longText), QString(1200, u'x') + QStringLiteral("..."));
    EXPECT_EQ(AppUpdateService::truncateForLog(QString(1200, u'y')), QString(1200, u'y'));
}

} // namespace
