#include "tests/support/task_runner.h"

#include <QCoroTimer>

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

using namespace std::chrono_literals;

QCoro::Task<int> answerAfter(std::chrono::milliseconds delay, bool *answered)
{
    co_await QCoro::sleepFor(delay);
    *answered = true;
    co_return 42;
}

TEST(TaskRunnerTest, ATaskFinishesWithItsResult)
{
    bool answered = false;
    EXPECT_EQ(testing_support::runTask(answerAfter(1ms, &answered)), 42);
    EXPECT_TRUE(answered);
}

// A wait that gives up returns while the task still runs; the task finishes
// later into the runner's shared state, not into the returned wait (under
// AddressSanitizer: a stack use after return).
TEST(TaskRunnerTest, ATaskThatOutlivesAFailedWaitFinishesLaterWithoutIt)
{
    bool answered = false;
    EXPECT_THROW(testing_support::runTask(answerAfter(200ms, &answered), 1ms), std::runtime_error);
    EXPECT_FALSE(answered);
    EXPECT_TRUE(testing_support::waitUntil([&] { return answered; }));
    // The late finish left the event loop working.
    EXPECT_EQ(testing_support::runTask(answerAfter(1ms, &answered)), 42);
}

} // namespace
