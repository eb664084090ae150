#include "strategy/editor/blueprint_pending_edit.h"

#include "tests/support/fake_clock.h"

#include <gtest/gtest.h>

namespace {

class PendingEditTest : public ::testing::Test {
protected:
    void SetUp() override { previous = Clock::install(clock); }
    void TearDown() override { Clock::install(previous); }

    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
    std::shared_ptr<Clock> previous;
};

TEST_F(PendingEditTest, TheCommitLandsAfterTheTypingPause)
{
    BlueprintPendingEdit edit;
    int commits = 0;
    edit.schedule(QStringLiteral("n1.period"), [&] { ++commits; });
    clock->advance(BlueprintPendingEdit::kDelay - std::chrono::milliseconds(1));
    EXPECT_EQ(commits, 0);
    clock->advance(std::chrono::milliseconds(1));
    EXPECT_EQ(commits, 1);
    EXPECT_FALSE(edit.isPending());
}

// An editor closed while an edit waits ends the pause at once: nothing stays
// behind on the clock, and the commit never runs on the editor that went.
TEST_F(PendingEditTest, AnEditThatGoesEndsItsPauseAndCommitsNothing)
{
    int commits = 0;
    {
        BlueprintPendingEdit edit;
        edit.schedule(QStringLiteral("n1.period"), [&] { ++commits; });
        edit.schedule(QStringLiteral("n1.period"), [&] { ++commits; });
        ASSERT_EQ(clock->pendingCount(), 2u);
    }
    EXPECT_EQ(clock->pendingCount(), 0u);
    clock->advance(BlueprintPendingEdit::kDelay);
    EXPECT_EQ(commits, 0);
}

} // namespace
