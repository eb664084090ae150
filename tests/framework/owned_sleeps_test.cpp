#include "framework/owned_sleeps.h"

#include "framework/async.h"
#include "framework/service_locator.h"
#include "framework/service_sleeps.h"
#include "tests/support/fake_clock.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

namespace {

using namespace std::chrono_literals;

// When the owner goes relative to a 300 ms wait started by its follow-up.
enum class OwnerGoes { never, duringTheWait, beforeTheWait };

struct Case {
    const char *name;
    OwnerGoes owner;
    bool expected;            // what the wait reports
    size_t pendingAfterGoing; // sleeps left on the clock once the owner went
};

QCoro::Task<> followUp(std::weak_ptr<OwnedSleeps> sleeps, std::optional<bool> *result)
{
    *result = co_await OwnedSleeps::sleep(std::move(sleeps), 300ms);
}

class OwnedSleepsClock : public ::testing::Test {
protected:
    void SetUp() override { m_previous = Clock::install(clock); }
    void TearDown() override { Clock::install(m_previous); }

    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();

private:
    std::shared_ptr<Clock> m_previous;
};

class OwnedSleepsTest : public OwnedSleepsClock, public ::testing::WithParamInterface<Case> {};

TEST_P(OwnedSleepsTest, AWaitEndsWithItsOwner)
{
    const Case &c = GetParam();
    auto sleeps = std::make_shared<OwnedSleeps>();
    std::optional<bool> result;
    if (c.owner == OwnerGoes::beforeTheWait)
        sleeps.reset();
    runDetached(followUp(sleeps, &result));
    if (c.owner == OwnerGoes::duringTheWait) {
        clock->advance(100ms);
        EXPECT_FALSE(result.has_value());
        sleeps.reset();
    }
    // The owner going resumes its waits at once, time unmoved.
    EXPECT_EQ(clock->pendingCount(), c.pendingAfterGoing) << c.name;
    clock->advance(300ms);
    ASSERT_TRUE(result.has_value()) << c.name;
    EXPECT_EQ(*result, c.expected) << c.name;
    EXPECT_EQ(clock->pendingCount(), 0u) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Owners, OwnedSleepsTest,
                         ::testing::Values(Case{"OwnerStays", OwnerGoes::never, true, 1},
                                           Case{"OwnerGoesDuringTheWait", OwnerGoes::duringTheWait, false, 0},
                                           Case{"OwnerGoneBeforeTheWait", OwnerGoes::beforeTheWait, false, 0}),
                         [](const ::testing::TestParamInfo<Case> &info) { return std::string(info.param.name); });

// The early end: what was waited for came first, so the owner is there.
TEST_F(OwnedSleepsClock, AnEarlyEndIsNoOwnerGoing)
{
    auto sleeps = std::make_shared<OwnedSleeps>();
    SleepCancel replied;
    std::optional<bool> result;
    runDetached(
        [](std::weak_ptr<OwnedSleeps> sleeps, SleepCancel *early, std::optional<bool> *result) -> QCoro::Task<> {
            *result = co_await OwnedSleeps::sleep(std::move(sleeps), 3000ms, *early);
        }(sleeps, &replied, &result));
    clock->advance(100ms);
    replied.cancel();
    ASSERT_TRUE(result.has_value());
    EXPECT_TRUE(*result);
    EXPECT_EQ(clock->pendingCount(), 0u);
}

// Work for the services as a whole waits until they go in a reset; the next
// services' waits are their own.
TEST_F(OwnedSleepsClock, ServiceWaitsEndWhenTheServicesGo)
{
    const auto wait = [](std::optional<bool> *result) -> QCoro::Task<> {
        *result = co_await ServiceSleeps::sleep(300ms);
    };
    std::optional<bool> before;
    runDetached(wait(&before));
    clock->advance(100ms);
    ServiceLocator::instance().reset();
    ASSERT_TRUE(before.has_value());
    EXPECT_FALSE(*before);
    EXPECT_EQ(clock->pendingCount(), 0u);

    std::optional<bool> after;
    runDetached(wait(&after));
    clock->advance(300ms);
    ASSERT_TRUE(after.has_value());
    EXPECT_TRUE(*after);
}

} // namespace
