#include "core/net/frame_pacer.h"

#include "framework/async.h"
#include "tests/core/net/network_test_support.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace std::chrono_literals;

namespace {

// Takes a turn and notes its number once given.
QCoro::Task<> takeTurn(FramePacer &pacer, int number, std::vector<int> *given)
{
    co_await pacer.turn();
    given->push_back(number);
}

} // namespace

TEST(FramePacerTest, FramesBeyondTheBudgetWaitTheirTurnsInOrder)
{
    network_test::FakeClockScope clockScope;
    FramePacer pacer(2, 1000ms);
    std::vector<int> given;
    for (int number = 1; number <= 4; ++number)
        runDetached(takeTurn(pacer, number, &given));
    EXPECT_EQ(given, (std::vector<int>{1, 2}));
    clockScope.clock().advance(999ms);
    EXPECT_EQ(given, (std::vector<int>{1, 2}));
    clockScope.clock().advance(1ms);
    EXPECT_EQ(given, (std::vector<int>{1, 2, 3, 4}));
}

// A socket's owner that goes while frames wait for their turns leaves no wait
// behind on the clock: each ends at once.
TEST(FramePacerTest, APacerThatGoesEndsTheWaitsItGave)
{
    network_test::FakeClockScope clockScope;
    auto pacer = std::make_unique<FramePacer>(1, 1000ms);
    std::vector<int> given;
    for (int number = 1; number <= 3; ++number)
        runDetached(takeTurn(*pacer, number, &given));
    ASSERT_EQ(clockScope.clock().pendingCount(), 2u);
    pacer.reset();
    EXPECT_EQ(clockScope.clock().pendingCount(), 0u);
    EXPECT_EQ(given, (std::vector<int>{1, 2, 3}));
}
