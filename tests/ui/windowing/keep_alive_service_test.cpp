#include "core/shell/keep_alive_inhibitor.h"
#include "core/shell/system_keep_alive_service.h"
#include "framework/method_channel.h"
#include "tests/support/fake_clock.h"
#include "tests/support/task_runner.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <gtest/gtest.h>

using testing_support::runTask;

namespace {

const QString kChannel = QStringLiteral("lumtra/system_keep_alive");

class KeepAliveTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        previous = Clock::install(clock);
        service.onInit();
    }
    void TearDown() override
    {
        service.onClose();
        MethodChannelHub::instance().setHostHandler(kChannel, {});
        Clock::install(previous);
    }
    void hostAnswers(QVariant reply)
    {
        MethodChannelHub::instance().setHostHandler(kChannel,
                                                    [this, reply](const MethodCall &call) -> QCoro::Task<QVariant> {
                                                        hostCalls << call.method;
                                                        co_return reply;
                                                    });
    }
    void hostSays(const char *method)
    {
        runTask(MethodChannelHub::instance().invokeApp(kChannel, QString::fromLatin1(method)));
    }

    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>(1'700'000'000'123);
    std::shared_ptr<Clock> previous;
    SystemKeepAliveService service;
    QStringList hostCalls;
};

TEST_F(KeepAliveTest, RepliesSetActiveAndStatus)
{
    struct Case {
        QVariant reply;
        bool active;
        QString status;
    };
    const QList<Case> cases = {
        {QVariantMap{{"active", true}}, true, QString()},
        {QVariantMap{{"active", QStringLiteral("true")}, {"detail", 42}}, false, QStringLiteral("42")},
        {QVariantMap{{"active", true}, {"detail", QStringLiteral("inhibitor")}}, true, QStringLiteral("inhibitor")},
        {QVariant(false), false, QStringLiteral("系统保活未启用")},
        {QVariant(true), true, QStringLiteral("系统保活已启用")},
        {QVariant(), true, QStringLiteral("系统保活已启用")}, // an empty reply keeps the last state
    };
    for (const Case &c : cases) {
        hostAnswers(c.reply);
        runTask(service.start());
        EXPECT_EQ(service.keepAliveActive.value(), c.active) << c.reply.toString().toStdString();
        EXPECT_EQ(service.keepAliveStatus.value(), c.status);
    }
}

TEST_F(KeepAliveTest, EmptyReplyRightAfterConstructionIsOff)
{
    hostAnswers(QVariant());
    runTask(service.start());
    EXPECT_FALSE(service.keepAliveActive.value());
    EXPECT_EQ(service.keepAliveStatus.value(), QStringLiteral("系统保活未启用"));
}

TEST_F(KeepAliveTest, MissingHostAndFailuresNeverLeaveStart)
{
    runTask(service.start());
    EXPECT_FALSE(service.keepAliveActive.value());
    EXPECT_EQ(service.keepAliveStatus.value(), QStringLiteral("当前平台暂未接入系统保活"));

    MethodChannelHub::instance().setHostHandler(kChannel, [](const MethodCall &) -> QCoro::Task<QVariant> {
        throw PlatformCallError(QStringLiteral("DENIED"), QStringLiteral("no inhibitor"));
    });
    runTask(service.start());
    EXPECT_EQ(service.keepAliveStatus.value(),
              QStringLiteral("系统保活启动失败: PlatformException(DENIED, no inhibitor)"));
}

TEST_F(KeepAliveTest, SleepAndWakeBecomeEventsAndWakeAsksAgain)
{
    hostAnswers(QVariant(true));
    std::vector<SystemPowerEvent> events;
    QStringList callsWhenWakeArrived;
    const Subscription subscription = service.listenEvents([&](const SystemPowerEvent &event) {
        events.push_back(event);
        callsWhenWakeArrived = hostCalls;
    });
    hostSays("systemWillSleep");
    hostSays("systemDidWake");
    hostSays("somethingElse");
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].kind, SystemPowerEventKind::WillSleep);
    EXPECT_EQ(events[1].kind, SystemPowerEventKind::DidWake);
    EXPECT_EQ(events[1].timeMs, 1'700'000'000'123);
    EXPECT_TRUE(callsWhenWakeArrived.isEmpty()); // the event comes first
    EXPECT_EQ(hostCalls, QStringList{"startKeepAlive"});
    EXPECT_TRUE(service.keepAliveActive.value());
}

TEST_F(KeepAliveTest, LateListenersMissEarlierEventsAndCloseEndsTheStream)
{
    hostSays("systemWillSleep");
    int seen = 0;
    const Subscription subscription = service.listenEvents([&](const SystemPowerEvent &) { ++seen; });
    EXPECT_EQ(seen, 0);
    service.onClose();
    EXPECT_FALSE(MethodChannelHub::instance().hasAppHandler(kChannel));
    EXPECT_EQ(seen, 0);
}

TEST_F(KeepAliveTest, StoppedKeepAliveSaysSo)
{
    hostAnswers(QVariantMap{{"active", true}, {"detail", QStringLiteral("systemd-inhibit")}});
    runTask(service.start());
    ASSERT_TRUE(service.keepAliveActive.value());
    runTask(MethodChannelHub::instance().invokeApp(kChannel, QStringLiteral("keepAliveStopped"),
                                                   QVariantMap{{"detail", QStringLiteral("systemd-inhibit exited")}}));
    EXPECT_FALSE(service.keepAliveActive.value());
    EXPECT_EQ(service.keepAliveStatus.value(), QStringLiteral("系统保活启动失败: systemd-inhibit exited"));
}

// The inhibitor counts as holding only while its process runs: one that
// exits at once (as systemd-inhibit does without a system bus) fails the
// start with its message; one that exits later is reported.
TEST(KeepAliveInhibitorTest, ActiveOnlyWhileTheProcessRuns)
{
    KeepAliveInhibitor failing(QStringLiteral("/bin/sh"),
                               {QStringLiteral("-c"), QStringLiteral("echo Failed to connect to bus; exit 1")});
    EXPECT_EQ(failing.start(), QStringLiteral("exited with code 1: Failed to connect to bus"));
    EXPECT_FALSE(failing.isRunning());

    KeepAliveInhibitor missing(QStringLiteral("/nonexistent/systemd-inhibit"), {});
    EXPECT_FALSE(missing.start().isEmpty());

    KeepAliveInhibitor later(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("sleep 1; exit 3")});
    QString stopped;
    later.onStopped = [&](const QString &reason) { stopped = reason; };
    EXPECT_EQ(later.start(), QString());
    EXPECT_TRUE(later.isRunning());
    EXPECT_EQ(later.start(), QString()) << "a running inhibitor is kept";
    QElapsedTimer waited;
    waited.start();
    while (stopped.isEmpty() && waited.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    EXPECT_EQ(stopped, QStringLiteral("exited with code 3"));
    EXPECT_FALSE(later.isRunning());
}

} // namespace
