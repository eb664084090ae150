#include "framework/clock_driven_timer.h"

#include "framework/clock.h"
#include "tests/core/net/network_test_support.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using namespace std::chrono_literals;

class ClockDrivenTimerTest : public ::testing::Test {
protected:
    network_test::FakeClockScope clockScope;
    int fired = 0;

    void advance(std::chrono::milliseconds step) { clockScope.clock().advance(step); }
};

namespace {

enum class Stop { Cancel, Destroy, Restart };

// A callback holding `held`, as callbacks hold the state of the request they guard.
std::function<void()> holding(std::shared_ptr<int> held, int &fired)
{
    return [held = std::move(held), &fired] { ++fired; };
}

} // namespace

TEST_F(ClockDrivenTimerTest, SingleShotFiresOnceAtItsDeadline)
{
    ClockDrivenTimer timer;
    timer.startSingleShot(300ms, [this] { ++fired; });
    EXPECT_TRUE(timer.isActive());
    advance(299ms);
    EXPECT_EQ(fired, 0);
    advance(1ms);
    EXPECT_EQ(fired, 1);
    EXPECT_FALSE(timer.isActive());
    advance(1s);
    EXPECT_EQ(fired, 1);
}

TEST_F(ClockDrivenTimerTest, RestartDropsThePendingShot)
{
    ClockDrivenTimer timer;
    timer.startSingleShot(100ms, [this] { fired += 1; });
    advance(50ms);
    timer.startSingleShot(100ms, [this] { fired += 10; });
    advance(50ms);
    EXPECT_EQ(fired, 0);
    advance(50ms);
    EXPECT_EQ(fired, 10);
}

TEST_F(ClockDrivenTimerTest, CancelledOrDestroyedTimerNeverFires)
{
    ClockDrivenTimer cancelled;
    cancelled.startSingleShot(100ms, [this] { ++fired; });
    cancelled.cancel();
    EXPECT_FALSE(cancelled.isActive());
    auto destroyed = std::make_unique<ClockDrivenTimer>();
    destroyed->startPeriodic(100ms, [this] { ++fired; });
    destroyed.reset();
    advance(1s);
    EXPECT_EQ(fired, 0);
}

TEST_F(ClockDrivenTimerTest, PeriodicRepeatsUntilItsCallbackCancelsIt)
{
    ClockDrivenTimer timer;
    timer.startPeriodic(100ms, [this, &timer] {
        if (++fired == 3)
            timer.cancel();
    });
    advance(100ms);
    advance(100ms);
    EXPECT_EQ(fired, 2);
    EXPECT_TRUE(timer.isActive());
    advance(100ms);
    advance(100ms);
    EXPECT_EQ(fired, 3);
    EXPECT_FALSE(timer.isActive());
}

TEST_F(ClockDrivenTimerTest, StoppedTimerLeavesNothingWaitingWithoutTheClockMoving)
{
    struct Case {
        const char *name;
        bool periodic;
        Stop stop;
        size_t sleepsLeft;
    };
    // clang-format off
    const Case cases[] = {
        {"cancelled single shot", false, Stop::Cancel,  0},
        {"cancelled periodic",    true,  Stop::Cancel,  0},
        {"destroyed single shot", false, Stop::Destroy, 0},
        {"destroyed periodic",    true,  Stop::Destroy, 0},
        {"restarted single shot", false, Stop::Restart, 1},
    };
    // clang-format on
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        fired = 0;
        auto held = std::make_shared<int>(0);
        const std::weak_ptr<int> watch = held;
        auto timer = std::make_unique<ClockDrivenTimer>();
        if (c.periodic)
            timer->startPeriodic(1h, holding(std::move(held), fired));
        else
            timer->startSingleShot(1h, holding(std::move(held), fired));
        ASSERT_EQ(clockScope.clock().pendingCount(), 1u);
        int restartedFired = 0;
        switch (c.stop) {
        case Stop::Cancel:
            timer->cancel();
            break;
        case Stop::Destroy:
            timer.reset();
            break;
        case Stop::Restart:
            timer->startSingleShot(2h, [&restartedFired] { ++restartedFired; });
            break;
        }
        EXPECT_TRUE(watch.expired()) << "the stopped wait still holds its callback";
        EXPECT_EQ(clockScope.clock().pendingCount(), c.sleepsLeft);
        advance(3h);
        EXPECT_EQ(fired, 0);
        EXPECT_EQ(restartedFired, c.stop == Stop::Restart ? 1 : 0);
        EXPECT_EQ(clockScope.clock().pendingCount(), 0u);
    }
}

TEST(ClockDrivenTimerSystemClockTest, CancelReleasesTheWaitBeforeItsDelay)
{
    ASSERT_NE(dynamic_cast<SystemClock *>(&Clock::current()), nullptr);
    int fired = 0;
    auto held = std::make_shared<int>(0);
    const std::weak_ptr<int> watch = held;
    ClockDrivenTimer timer;
    timer.startSingleShot(1h, holding(std::move(held), fired));
    EXPECT_FALSE(watch.expired());
    timer.cancel();
    EXPECT_TRUE(watch.expired()) << "the cancelled wait still holds its callback";
    EXPECT_EQ(fired, 0);
}
