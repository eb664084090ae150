#include "core/shell/window_control_service.h"
#include "framework/method_channel.h"
#include "tests/support/task_runner.h"
#include "tests/ui/windowing/window_test_support.h"
#include "ui/windowing/window_focus_service.h"

#include <gtest/gtest.h>

using testing_support::runTask;

namespace {

const QString kChannel = QStringLiteral("lumtra/window_control");

void answerWith(std::function<QVariant(const MethodCall &)> answer)
{
    MethodChannelHub::instance().setHostHandler(kChannel, [answer](const MethodCall &call) -> QCoro::Task<QVariant> {
        co_return answer(call);
    });
}

class WindowControlTest : public ::testing::Test {
protected:
    void TearDown() override { MethodChannelHub::instance().setHostHandler(kChannel, {}); }
};

TEST_F(WindowControlTest, WithoutAHostQueriesAnswerFalseAndActionsEndQuietly)
{
    MethodChannelHub::instance().setHostHandler(kChannel, {});
    EXPECT_FALSE(runTask(WindowControlService::isCurrentWindowMaximized()));
    EXPECT_FALSE(runTask(WindowControlService::isCurrentWindowFullscreen()));
    EXPECT_FALSE(runTask(WindowControlService::isWindowMaximizedByViewId(3)));
    runTask(WindowControlService::maximizeCurrentWindow());
    runTask(WindowControlService::closeCurrentWindow());
    runTask(WindowFocusService::focusCurrentWindow());
}

TEST_F(WindowControlTest, EmptyAndNonBooleanRepliesCountAsFalse)
{
    answerWith([](const MethodCall &call) -> QVariant {
        return call.method == u"isCurrentWindowMaximized" ? QVariant() : QVariant(QStringLiteral("true"));
    });
    EXPECT_FALSE(runTask(WindowControlService::isCurrentWindowMaximized()));
    EXPECT_FALSE(runTask(WindowControlService::isCurrentWindowFullscreen()));
    answerWith([](const MethodCall &) { return QVariant(true); });
    EXPECT_TRUE(runTask(WindowControlService::isWindowFullscreenByViewId(2)));
}

TEST_F(WindowControlTest, UnavailableIsQuietOtherPlatformErrorsReachTheCaller)
{
    MethodChannelHub::instance().setHostHandler(kChannel, [](const MethodCall &call) -> QCoro::Task<QVariant> {
        if (call.method == u"activateWindowByViewId")
            throw PlatformCallError(QStringLiteral("UNAVAILABLE"));
        throw PlatformCallError(QStringLiteral("BUSY"), QStringLiteral("window is animating"));
    });
    runTask(WindowControlService::activateWindowByViewId(5));
    EXPECT_THROW(runTask(WindowControlService::minimizeWindowByViewId(5)), PlatformCallError);
    EXPECT_THROW(runTask(WindowControlService::isCurrentWindowMaximized()), PlatformCallError);
}

TEST_F(WindowControlTest, ChromeMapRoundsSizesAndLeavesOutAMissingMinimum)
{
    window_testing::RecordingWindowHost host;
    WindowChromeHints hints;
    hints.showSystemTitleBar = false;
    hints.preferredSize = QSizeF(600.5, 499.5);
    runTask(WindowControlService::prepareNextWindowChrome(hints));
    hints.minSize = QSizeF(-0.5, 10.4);
    runTask(WindowControlService::configureWindowChromeByViewId(hints, 4));
    ASSERT_EQ(host.calls.size(), 2);
    EXPECT_EQ(host.calls[0].arguments, (QVariantMap{{"fixedSize", false},
                                                    {"disableMaximizeButton", false},
                                                    {"showSystemTitleBar", false},
                                                    {"darkWindowTitleBar", false},
                                                    {"linuxUseDialogTypeHint", false},
                                                    {"preferredWidth", 601},
                                                    {"preferredHeight", 500}}));
    EXPECT_EQ(host.calls[1].arguments.value("targetViewId"), qint64(4));
    EXPECT_EQ(host.calls[1].arguments.value("minWidth"), -1);
    EXPECT_EQ(host.calls[1].arguments.value("minHeight"), 10);
}

TEST_F(WindowControlTest, MethodsCarryTheirArgumentMaps)
{
    window_testing::RecordingWindowHost host;
    runTask(WindowControlService::startWindowDragByViewId(2, 10.5, 20.25));
    runTask(WindowControlService::startCurrentWindowDrag(1.0, 2.0));
    runTask(WindowControlService::setWindowFullscreenByViewId(2, true));
    runTask(WindowControlService::centerWindowOnParentByViewId(0, 2));
    runTask(WindowControlService::prepareNextWindowSpawnOnParentByViewId(0));
    runTask(WindowControlService::focusCurrentWindow());
    ASSERT_EQ(host.calls.size(), 6);
    EXPECT_EQ(host.calls[0].arguments,
              (QVariantMap{{"targetViewId", qint64(2)}, {"globalX", 10.5}, {"globalY", 20.25}}));
    EXPECT_EQ(host.calls[1].arguments, (QVariantMap{{"globalX", 1.0}, {"globalY", 2.0}}));
    EXPECT_EQ(host.calls[2].arguments, (QVariantMap{{"targetViewId", qint64(2)}, {"fullscreen", true}}));
    EXPECT_EQ(host.calls[3].arguments, (QVariantMap{{"targetViewId", qint64(2)}, {"parentViewId", qint64(0)}}));
    EXPECT_EQ(host.calls[4].arguments, (QVariantMap{{"parentViewId", qint64(0)}}));
    EXPECT_EQ(host.calls[5].method, QStringLiteral("focusCurrentWindow"));
    EXPECT_FALSE(host.calls[5].arguments.contains("targetViewId"));
}

} // namespace
