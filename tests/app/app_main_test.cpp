#include "app/app_main.h"

#include "app/global.h"
#include "framework/method_channel.h"
#include "framework/service_locator.h"
#include "strategy/extensions/extension_controller.h"
#include "tests/support/debug_capture.h"
#include "tests/support/fake_clock.h"
#include "tests/support/task_runner.h"
#include "ui/pages/main/main_controller.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using testing_support::runTask;

namespace {

// Records the window-control calls and answers like a window in a given state.
class FakeWindowHost {
public:
    explicit FakeWindowHost(bool fullscreen, bool maximized) : fullscreen(fullscreen), maximized(maximized)
    {
        MethodChannelHub::instance().setHostHandler(QStringLiteral("lumtra/window_control"),
                                                    [this](const MethodCall &call) -> QCoro::Task<QVariant> {
                                                        calls << call.method;
                                                        if (call.method == u"isCurrentWindowFullscreen")
                                                            co_return this->fullscreen;
                                                        if (call.method == u"isCurrentWindowMaximized")
                                                            co_return this->maximized;
                                                        co_return QVariant();
                                                    });
    }
    ~FakeWindowHost() { MethodChannelHub::instance().clear(); }
    bool fullscreen;
    bool maximized;
    QStringList calls;
};

// Records the extensions deep links open (the market itself is tested on its own).
class DeepLinkRecorder : public ExtensionController {
public:
    QCoro::Task<> openExtensionDetailById(QString id) override
    {
        id = id.trimmed();
        if (!id.isEmpty())
            opened = id;
        co_return;
    }
    QString opened;
};

QString openedExtension()
{
    return static_cast<DeepLinkRecorder &>(ExtensionController::to()).opened;
}

class AppMainTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        previous = Clock::install(clock);
        ServiceLocator::instance().reset();
        Global::resetBackgroundFlagForTests();
    }
    void TearDown() override
    {
        Clock::install(previous);
        ServiceLocator::instance().reset();
        MethodChannelHub::instance().clear();
        Global::resetBackgroundFlagForTests();
    }
    void registerControllers()
    {
        auto &locator = ServiceLocator::instance();
        locator.put<MainController>(std::make_unique<MainController>());
        locator.put<ExtensionController>(std::make_unique<DeepLinkRecorder>());
    }

    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
    std::shared_ptr<Clock> previous;
};

TEST_F(AppMainTest, FullScreenWindowLeavesFullScreenWaitsThenMaximisesAndFocuses)
{
    FakeWindowHost host(true, false);
    auto task = AppMain::handleStartupWindow();
    EXPECT_EQ(host.calls, (QStringList{"isCurrentWindowFullscreen", "setCurrentWindowFullscreen"}));
    clock->advance(239ms);
    EXPECT_EQ(host.calls.size(), 2);
    clock->advance(1ms);
    runTask(std::move(task));
    EXPECT_EQ(host.calls, (QStringList{"isCurrentWindowFullscreen", "setCurrentWindowFullscreen",
                                       "isCurrentWindowMaximized", "maximizeCurrentWindow", "focusCurrentWindow"}));
}

TEST_F(AppMainTest, MaximisedWindowIsOnlyFocused)
{
    FakeWindowHost host(false, true);
    runTask(AppMain::handleStartupWindow());
    EXPECT_EQ(host.calls, (QStringList{"isCurrentWindowFullscreen", "isCurrentWindowMaximized", "focusCurrentWindow"}));
}

TEST_F(AppMainTest, WindowStepsWithoutAHostChannelStillComplete)
{
    runTask(AppMain::handleStartupWindow());
}

TEST_F(AppMainTest, OpenUrlSwitchesToTheMarketTabAndOpensTheExtension)
{
    FakeWindowHost host(false, true);
    registerControllers();
    AppMain::configureDeepLinkChannel();
    const QVariant reply = runTask(
        MethodChannelHub::instance().invokeApp(QString::fromLatin1(AppMain::kDeepLinkChannel),
                                               QStringLiteral("openUrl"), QStringLiteral("ombrix://extension/42")));
    EXPECT_FALSE(reply.isValid());
    EXPECT_EQ(MainController::to().activeNavIndex.value(), 3);
    EXPECT_EQ(openedExtension(), QStringLiteral("42"));
    EXPECT_TRUE(host.calls.contains(QStringLiteral("focusCurrentWindow")));
}

TEST_F(AppMainTest, OtherMethodsAndNonTextArgumentsAreIgnored)
{
    registerControllers();
    AppMain::configureDeepLinkChannel();
    auto &hub = MethodChannelHub::instance();
    const QString channel = QString::fromLatin1(AppMain::kDeepLinkChannel);
    runTask(hub.invokeApp(channel, QStringLiteral("openURL"), QStringLiteral("ombrix://extension/42")));
    runTask(hub.invokeApp(channel, QStringLiteral("openUrl"), 42));
    EXPECT_EQ(MainController::to().activeNavIndex.value(), 0);
}

TEST_F(AppMainTest, LinkWithoutControllersIsDroppedAfterEightSeconds)
{
    DebugCapture capture;
    auto task = AppMain::openMarketExtensionFromDeepLink(QStringLiteral("42"));
    clock->advance(7950ms);
    EXPECT_FALSE(capture.contains(QStringLiteral("Ignore market deep link")));
    clock->advance(50ms);
    runTask(std::move(task));
    EXPECT_EQ(capture.lines(), QStringList{QStringLiteral("Ignore market deep link before controllers are ready.")});
}

TEST_F(AppMainTest, MalformedLinksAreDroppedWithADebugLineAndLaterArgumentsStillCount)
{
    registerControllers();
    DebugCapture capture;
    runTask(AppMain::handleStartupDeepLinks({QStringLiteral("--pid=%zz"), QStringLiteral("--extension-id=%E0"),
                                             QStringLiteral("ombrix://extension/%zz"), QStringLiteral("--pid=2")}));
    EXPECT_EQ(openedExtension(), QStringLiteral("2"));
    EXPECT_EQ(capture.lines().size(), 3);
    EXPECT_TRUE(capture.contains(QStringLiteral("Ignore malformed deep link")));

    AppMain::configureDeepLinkChannel();
    runTask(MethodChannelHub::instance().invokeApp(QString::fromLatin1(AppMain::kDeepLinkChannel),
                                                   QStringLiteral("openUrl"), QStringLiteral("--extension-id=%g1")));
    EXPECT_EQ(capture.lines().size(), 4);
}

// A corrupt database ends the start-up: the user is shown why (and the host
// then gives up the single-instance lock and ends the process) instead of a
// process living on without a window. A foreign config.toml in the launch
// folder is left as it is.
TEST_F(AppMainTest, FailedStartupIsShownToTheUser)
{
    QTemporaryDir home;
    const QByteArray previousHome = qgetenv("HOME");
    const QString previousCwd = QDir::currentPath();
    qputenv("HOME", home.path().toUtf8());
    QDir::setCurrent(home.path());
    const QByteArray foreign = "[package]\nname = \"other\"\n";
    {
        QFile file(home.filePath(QStringLiteral("config.toml")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(foreign);
    }
    const QString data = QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)).filePath("data");
    ASSERT_TRUE(QDir().mkpath(data));
    {
        QFile file(QDir(data).filePath(QStringLiteral("database.db")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(4096, 'x'));
    }

    QStringList shown;
    AppMain::setStartupFailureHandler([&shown](const QString &message) { shown << message; });
    DebugCapture capture;
    runTask(AppMain::main({}));
    AppMain::setStartupFailureHandler({});
    QDir::setCurrent(previousCwd);
    qputenv("HOME", previousHome);

    ASSERT_EQ(shown.size(), 1);
    EXPECT_TRUE(shown.first().startsWith(QStringLiteral("Ombrix could not start")));
    EXPECT_TRUE(shown.first().contains(QStringLiteral("not a database")));
    EXPECT_TRUE(capture.contains(QStringLiteral("Unhandled error: ")));
    QFile kept(home.filePath(QStringLiteral("config.toml")));
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), foreign);
}

TEST_F(AppMainTest, OnlyTheFirstStartupArgumentThatNamesAnExtensionOpens)
{
    registerControllers();
    runTask(AppMain::handleStartupDeepLinks(
        {QStringLiteral("--no-sandbox"), QStringLiteral("--pid=1"), QStringLiteral("--pid=2")}));
    EXPECT_EQ(openedExtension(), QStringLiteral("1"));
}

} // namespace
