#include "core/shell/app_notification_service.h"
#include "core/shell/route_pages.h"
#include "core/shell/title_bar_double_click_tracker.h"
#include "framework/clock.h"
#include "framework/service_locator.h"
#include "tests/support/debug_capture.h"
#include "tests/support/fake_clock.h"

#include <gtest/gtest.h>

namespace {

AppNotificationInput message(qint64 timeMs, QString text = QStringLiteral("body"), QString summary = {})
{
    AppNotificationInput input;
    input.level = AppNotificationLevel::success;
    input.message = std::move(text);
    input.summary = std::move(summary);
    input.timeMs = timeMs;
    input.title = QStringLiteral("title");
    return input;
}

class MessageCentreTest : public ::testing::Test {
protected:
    void SetUp() override { ServiceLocator::instance().reset(); }
    void TearDown() override { ServiceLocator::instance().reset(); }
    AppNotificationService centre;
};

TEST_F(MessageCentreTest, KeepsTheNewest200WithIdsThatStayUnique)
{
    for (int i = 0; i < 201; ++i)
        centre.push(message(1000));
    const auto &records = centre.records.value();
    ASSERT_EQ(records.size(), 200);
    EXPECT_EQ(records.front().id, QStringLiteral("1000_200"));
    EXPECT_EQ(records.back().id, QStringLiteral("1000_1")); // "1000_0" was dropped
    // Pushed past the cap at the same time: still a fresh id, so a tap marks only its own record.
    const AppNotificationRecord latest = centre.push(message(1000));
    EXPECT_EQ(latest.id, QStringLiteral("1000_201"));
    centre.markRead(latest.id);
    EXPECT_EQ(centre.unreadCount(), 199);
    EXPECT_FALSE(centre.records.value()[1].read);
}

TEST_F(MessageCentreTest, FirstIdsEndInZeroAndOne)
{
    EXPECT_EQ(centre.push(message(5)).id, QStringLiteral("5_0"));
    EXPECT_EQ(centre.push(message(7)).id, QStringLiteral("7_1"));
    EXPECT_EQ(centre.records.value().front().timeMs, 7); // newest first
}

TEST_F(MessageCentreTest, ResolvesSummaries)
{
    const QString longLine(150, u'x');
    const struct {
        QString message;
        QString summary;
        QString expected;
    } cases[] = {
        {QStringLiteral("first\n\n  last  "), QStringLiteral("   "), QStringLiteral("first last")},
        {longLine, {}, QString(96, u'x') + QStringLiteral("...")},
        {QStringLiteral("ignored"), QStringLiteral("  ") + longLine + QStringLiteral(" "), longLine},
        {QString(96, u'y'), {}, QString(96, u'y')},
        {QString(), QString(), QString()},
    };
    for (const auto &c : cases)
        EXPECT_EQ(AppNotificationService::resolveSummary(c.message, c.summary), c.expected) << c.message.toStdString();
}

TEST_F(MessageCentreTest, ReadStateOnlyMovesForwardAndNotifiesPerChange)
{
    centre.push(message(1));
    centre.push(message(2));
    centre.push(message(3));
    int notifications = 0;
    auto subscription = centre.records.listen([&](const auto &) { ++notifications; });
    centre.markRead(QStringLiteral("2_1"));
    EXPECT_EQ(centre.unreadCount(), 2);
    centre.markRead(QStringLiteral("2_1"));       // already read
    centre.markRead(QStringLiteral("unknown_9")); // no such record
    EXPECT_EQ(notifications, 1);
    centre.markAllRead();
    EXPECT_EQ(notifications, 3); // one per record it changed
    EXPECT_EQ(centre.unreadCount(), 0);
    centre.clear();
    EXPECT_TRUE(centre.records.value().isEmpty());
}

TEST_F(MessageCentreTest, ToCreatesAndRegistersTheCentreOnce)
{
    AppNotificationService &first = AppNotificationService::to();
    first.push(message(1));
    EXPECT_EQ(&AppNotificationService::to(), &first);
    EXPECT_EQ(AppNotificationService::to().records.value().size(), 1);
}

TEST(RouteObserversTest, HistoryFollowsPushPopRemoveAndReplace)
{
    DebugCapture capture;
    QStringList &history = RoutePages::history();
    history.clear();
    RouteObservers::didPush(QStringLiteral("/home"));
    RouteObservers::didPush(QStringLiteral("/home"));
    EXPECT_EQ(history, QStringList({QStringLiteral("/home"), QStringLiteral("/home")}));
    RouteObservers::didPop(QStringLiteral("/home"));
    EXPECT_EQ(history, QStringList({QStringLiteral("/home")}));
    RouteObservers::didReplace(QStringLiteral("/market"), QStringLiteral("/home"));
    EXPECT_EQ(history, QStringList({QStringLiteral("/market")}));
    RouteObservers::didReplace(QStringLiteral("/analysis"), QStringLiteral("/absent"));
    EXPECT_EQ(history, QStringList({QStringLiteral("/market"), QStringLiteral("/analysis")}));
    RouteObservers::didPush(QString());
    RouteObservers::didRemove(QStringLiteral("/market"));
    EXPECT_EQ(history, QStringList({QStringLiteral("/analysis")}));
    EXPECT_TRUE(capture.contains(QStringLiteral("[/home, /home]")));
    EXPECT_TRUE(capture.contains(QStringLiteral("didReplace")));
    EXPECT_EQ(RoutePages::list().size(), 6);
    EXPECT_EQ(RoutePages::initialRoute, QStringLiteral("/home"));
    history.clear();
}

class DoubleClickTrackerTest : public ::testing::Test {
protected:
    void SetUp() override { previous = Clock::install(clock); }
    void TearDown() override { Clock::install(previous); }
    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
    std::shared_ptr<Clock> previous;
    TitleBarDoubleClickTracker tracker;
};

TEST_F(DoubleClickTrackerTest, TwoCloseQuickPrimaryPressesOnFreeSpace)
{
    EXPECT_FALSE(tracker.isDoubleClick(1, false, QPointF(100, 10)));
    clock->advance(std::chrono::milliseconds(420));
    EXPECT_TRUE(tracker.isDoubleClick(1, false, QPointF(106, 15))); // 7.8 px away
    // The pair was consumed: a third press starts over.
    clock->advance(std::chrono::milliseconds(100));
    EXPECT_FALSE(tracker.isDoubleClick(1, false, QPointF(106, 15)));
}

TEST_F(DoubleClickTrackerTest, RejectsSlowFarSecondaryOrInteractivePresses)
{
    tracker.isDoubleClick(1, false, QPointF(0, 0));
    clock->advance(std::chrono::milliseconds(421));
    EXPECT_FALSE(tracker.isDoubleClick(1, false, QPointF(0, 0))); // too slow, becomes the last press
    clock->advance(std::chrono::milliseconds(50));
    EXPECT_FALSE(tracker.isDoubleClick(1, false, QPointF(9, 0))); // too far
    clock->advance(std::chrono::milliseconds(50));
    EXPECT_FALSE(tracker.isDoubleClick(2, false, QPointF(9, 0))); // secondary button resets
    EXPECT_FALSE(tracker.isDoubleClick(1, false, QPointF(9, 0)));
    EXPECT_FALSE(tracker.isDoubleClick(1, true, QPointF(9, 0))); // on a control: resets
    EXPECT_FALSE(tracker.isDoubleClick(1, false, QPointF(9, 0)));
    EXPECT_TRUE(tracker.isDoubleClick(1, false, QPointF(9, 0)));
}

} // namespace
