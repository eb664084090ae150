#include "framework/clock_driven_timer.h"

#include "tests/core/net/network_test_support.h"

#include <gtest/gtest.h>

#include <memory>

using namespace std::chrono_literals;

class ClockDrivenTimerTest : public ::testing::Test {
protected:
    network_test::FakeClockScope clockScope;
    int fired = 0;

    void advance(std::chrono::milliseconds step) { clockScope.clock().advance(step); }
};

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
