#include "app_main.h"

#include "common/framework/method_channel.h"
#include "common/framework/service_locator.h"
#include "global.h"
#include "pages/extension/extension_controller.h"
#include "pages/main/main_controller.h"
#include "support/debug_capture.h"
#include "support/fake_clock.h"
#include "support/task_runner.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using testing_support::runTask;

namespace {

// Records the window-control calls and answers like a window in a given state.
class FakeWindowHost {
public:
    explicit FakeWindowHost(bool fullscreen, bool maximized) : fullscreen(fullscreen), maximized(maximized)
    {
        MethodChannelHub::instance().setHostHandler(
            QStringLiteral("lumtra/window_control"), [this](const MethodCall &call) -> QCoro::Task<QVariant> {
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
        locator.put<ExtensionController>(std::make_unique<ExtensionController>());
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
    EXPECT_EQ(host.calls,
              (QStringList{"isCurrentWindowFullscreen", "isCurrentWindowMaximized", "focusCurrentWindow"}));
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
    const QVariant reply = runTask(MethodChannelHub::instance().invokeApp(
        QString::fromLatin1(AppMain::kDeepLinkChannel), QStringLiteral("openUrl"), QStringLiteral("ombrix://extension/42")));
    EXPECT_FALSE(reply.isValid());
    EXPECT_EQ(MainController::to().activeNavIndex.value(), 3);
    EXPECT_EQ(ExtensionController::to().selectedExtensionId.value(), QStringLiteral("42"));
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

TEST_F(AppMainTest, OnlyTheFirstStartupArgumentThatNamesAnExtensionOpens)
{
    registerControllers();
    runTask(AppMain::handleStartupDeepLinks({QStringLiteral("--no-sandbox"), QStringLiteral("--pid=1"),
                                             QStringLiteral("--pid=2")}));
    EXPECT_EQ(ExtensionController::to().selectedExtensionId.value(), QStringLiteral("1"));
}

} // namespace
