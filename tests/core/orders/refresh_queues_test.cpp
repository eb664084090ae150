#include "core/orders/service/refresh_queues.h"
#include "framework/async_event.h"
#include "tests/support/task_runner.h"

#include <QHash>
#include <gtest/gtest.h>

#include <memory>

namespace {

// Queues that go while one refresh runs and another waits for the limiter
// (the order service closing under them) release every caller: none is
// left waiting for ever, the waiting refresh never starts, and the running
// one may still end afterwards without touching them.
TEST(RefreshQueuesTest, GoingReleasesEveryCallerAndStartsNothingMore)
{
    struct Runs {
        QHash<QString, int> started;
        AsyncEvent gate; // holds the running refresh
    };
    const auto runs = std::make_shared<Runs>();
    auto queues = std::make_unique<RefreshQueues>(1,
                                                  [runs](OrderAccount account, AccountRefreshDemand) -> QCoro::Task<> {
                                                      ++runs->started[account.accountKey];
                                                      co_await runs->gate.wait();
                                                  });

    auto callers = std::make_shared<QHash<QString, bool>>(); // finished, by account
    auto caller = [](RefreshQueues &queues, QString key,
                     std::shared_ptr<QHash<QString, bool>> callers) -> QCoro::Task<> {
        OrderAccount account;
        account.accountKey = key;
        co_await queues.enqueue(key + QStringLiteral("|F"), account, AccountRefreshDemand{});
        callers->insert(key, true);
    };
    auto running = caller(*queues, QStringLiteral("id:running"), callers);
    auto waiting = caller(*queues, QStringLiteral("id:waiting"), callers);
    ASSERT_TRUE(testing_support::waitUntil([&] { return runs->started.value(QStringLiteral("id:running")) == 1; }));

    queues.reset();

    EXPECT_TRUE(testing_support::waitUntil([&] { return callers->size() == 2; }));
    runs->gate.set();
    testing_support::waitUntil([] { return false; }, std::chrono::milliseconds(50));
    EXPECT_EQ(runs->started.value(QStringLiteral("id:waiting")), 0);
    EXPECT_EQ(runs->started.value(QStringLiteral("id:running")), 1);
}

} // namespace
