#include "core/i18n/translation.h"
#include "ui/windowing/app_window_registry.h"

#include <gtest/gtest.h>

namespace {

class WindowRegistryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Translation::ensureRegistered();
        subscription = registry.listen([this] { ++notifications; });
    }

    AppWindowEntry open(AppWindowSceneType scene, const QString &singletonKey = {})
    {
        AppWindowOpenRequest::Options options;
        if (!singletonKey.isNull())
            options.singletonKey = singletonKey;
        return registry.openWindow(AppWindowOpenRequest(scene, QString(), options));
    }
    QString idOfView(qint64 viewId) const
    {
        const auto entry = registry.findByViewId(viewId);
        return entry ? entry->id() : QString();
    }

    AppWindowRegistry registry;
    Subscription subscription;
    int notifications = 0;
};

TEST_F(WindowRegistryTest, FirstSyncMakesTheMainWindowAndAPlaceholderWithOneNotification)
{
    registry.syncViews(1, {1, 2});
    EXPECT_EQ(notifications, 1);
    const auto main = registry.findById(QStringLiteral("main_window"));
    ASSERT_TRUE(main);
    EXPECT_EQ(main->viewId(), 1);
    EXPECT_EQ(main->title(), QStringLiteral("Ombrix"));
    EXPECT_FALSE(main->chrome().showSystemTitleBar);
    EXPECT_EQ(idOfView(2), QStringLiteral("placeholder_2"));
    EXPECT_EQ(registry.findById(QStringLiteral("placeholder_2"))->title(), QStringLiteral("Idle window"));
    registry.syncViews(1, {1, 2});
    EXPECT_EQ(notifications, 1); // nothing changed
    registry.syncViews(1, {});
    EXPECT_EQ(registry.windows().size(), 2);
}

TEST_F(WindowRegistryTest, SingletonKeyYieldsTheExistingEntry)
{
    const AppWindowEntry first = open(AppWindowSceneType::Settings, QStringLiteral(" settings "));
    EXPECT_EQ(first.singletonKey(), QStringLiteral("settings"));
    const AppWindowEntry second = open(AppWindowSceneType::Settings, QStringLiteral("settings"));
    EXPECT_EQ(second.id(), first.id());
    EXPECT_EQ(registry.pendingWindows().size(), 1);
    EXPECT_EQ(notifications, 1);
}

TEST_F(WindowRegistryTest, NewViewsGoToPendingRequestsOldestFirst)
{
    registry.syncViews(1, {1});
    const AppWindowEntry older = open(AppWindowSceneType::Chart);
    const AppWindowEntry younger = open(AppWindowSceneType::Depth);
    registry.syncViews(1, {1, 5});
    EXPECT_EQ(idOfView(5), older.id());
    registry.syncViews(1, {1, 5, 6});
    EXPECT_EQ(idOfView(6), younger.id());
    EXPECT_TRUE(registry.pendingWindows().isEmpty());
    EXPECT_EQ(registry.findById(younger.id())->state(), AppWindowLifecycleState::Attached);
}

TEST_F(WindowRegistryTest, PendingWindowTakesAPlaceholderViewButNotAnotherWindowsView)
{
    registry.syncViews(1, {1, 2});
    const AppWindowEntry chart = open(AppWindowSceneType::Chart);
    EXPECT_TRUE(registry.attachPendingWindowToView(2, chart.id()));
    EXPECT_FALSE(registry.findById(QStringLiteral("placeholder_2")));
    EXPECT_EQ(idOfView(2), chart.id());

    const AppWindowEntry depth = open(AppWindowSceneType::Depth);
    const int before = notifications;
    EXPECT_FALSE(registry.attachPendingWindowToView(2, depth.id()));
    EXPECT_EQ(notifications, before);
    EXPECT_EQ(idOfView(2), chart.id());
    EXPECT_EQ(registry.findById(depth.id())->state(), AppWindowLifecycleState::Pending);
    EXPECT_FALSE(registry.attachPendingWindowToView(1, QStringLiteral("main_window")));
}

TEST_F(WindowRegistryTest, ClosingLeavesAPlaceholderAndTheMainWindowCannotBeClosed)
{
    registry.syncViews(1, {1});
    const AppWindowEntry chart = open(AppWindowSceneType::Chart);
    registry.syncViews(1, {1, 3});
    registry.closeWindow(chart.id());
    EXPECT_FALSE(registry.findById(chart.id()));
    EXPECT_EQ(idOfView(3), QStringLiteral("placeholder_3"));
    registry.closeWindow(QStringLiteral("main_window"));
    EXPECT_TRUE(registry.findById(QStringLiteral("main_window")));
    const int before = notifications;
    registry.closeWindow(QStringLiteral("unknown"));
    EXPECT_EQ(notifications, before);
}

TEST_F(WindowRegistryTest, VanishedViewsDetachWindowsThatComeBackToTheirView)
{
    registry.syncViews(1, {1});
    const AppWindowEntry chart = open(AppWindowSceneType::Chart);
    registry.syncViews(1, {1, 4});
    registry.syncViews(1, {1});
    const auto detached = registry.findById(chart.id());
    EXPECT_EQ(detached->state(), AppWindowLifecycleState::Detached);
    EXPECT_EQ(detached->viewId(), 4);
    registry.syncViews(1, {1, 4});
    EXPECT_EQ(registry.findById(chart.id())->state(), AppWindowLifecycleState::Attached);
    EXPECT_EQ(idOfView(4), chart.id());
}

TEST_F(WindowRegistryTest, WithoutPendingRequestsANewViewTakesTheDetachedWindowWithTheLowestFormerView)
{
    registry.syncViews(1, {1});
    const AppWindowEntry a = open(AppWindowSceneType::Chart);
    const AppWindowEntry b = open(AppWindowSceneType::Depth);
    registry.syncViews(1, {1, 8, 3}); // a -> 8, b -> 3
    registry.syncViews(1, {1});
    registry.syncViews(1, {1, 20});
    EXPECT_EQ(idOfView(20), b.id());
    registry.syncViews(1, {1, 20, 21});
    EXPECT_EQ(idOfView(21), a.id());
}

TEST_F(WindowRegistryTest, AVanishedPlaceholderIsRemoved)
{
    registry.syncViews(1, {1, 2});
    registry.syncViews(1, {1});
    EXPECT_FALSE(registry.findById(QStringLiteral("placeholder_2")));
    EXPECT_EQ(registry.windows().size(), 1);
}

TEST_F(WindowRegistryTest, ReattachMovesAKnownWindowAndIgnoresPendingOnes)
{
    registry.syncViews(1, {1});
    const AppWindowEntry chart = open(AppWindowSceneType::Chart);
    EXPECT_FALSE(registry.reattachWindowToView(2, chart.id()));
    registry.syncViews(1, {1, 2});
    EXPECT_FALSE(registry.reattachWindowToView(2, chart.id())); // already there
    registry.syncViews(1, {1, 2, 3});                           // 3 becomes a placeholder
    EXPECT_TRUE(registry.reattachWindowToView(3, chart.id()));
    EXPECT_EQ(idOfView(3), chart.id());
    EXPECT_EQ(idOfView(2), QString());
}

TEST_F(WindowRegistryTest, MainWindowMovesToANewPrimaryView)
{
    registry.syncViews(1, {1});
    registry.syncViews(7, {7});
    EXPECT_EQ(registry.findById(QStringLiteral("main_window"))->viewId(), 7);
    EXPECT_EQ(idOfView(7), QStringLiteral("main_window"));
    EXPECT_EQ(idOfView(1), QString());
}

} // namespace
