#include "core/orders/service/refresh_limiter.h"

#include "framework/app_error.h"
#include "framework/async.h"

AccountRefreshDemand AccountRefreshDemand::merge(const AccountRefreshDemand &next) const
{
    AccountRefreshDemand merged{isFutures, {}};
    merged.options.skipOpenOrders = options.skipOpenOrders && next.options.skipOpenOrders;
    merged.options.skipPositions = options.skipPositions && next.options.skipPositions;
    merged.options.allowEmptyOpenOrders = options.allowEmptyOpenOrders || next.options.allowEmptyOpenOrders;
    merged.options.allowEmptyPositions = options.allowEmptyPositions || next.options.allowEmptyPositions;
    merged.options.includeHistory = options.includeHistory || next.options.includeHistory;
    merged.options.bypassGlobalLimiter = options.bypassGlobalLimiter || next.options.bypassGlobalLimiter;
    return merged;
}

RefreshLimiter::RefreshLimiter(int limit) : m_state(std::make_shared<State>())
{
    m_state->limit = limit;
}

RefreshLimiter::~RefreshLimiter()
{
    m_state->closed = true;
    for (const Task &task : std::exchange(m_state->queue, {}))
        fail(task);
}

void RefreshLimiter::fail(const Task &task)
{
    *task.error = std::make_exception_ptr(AppError(QStringLiteral("refresh limiter closed")));
    task.done->set();
}

QCoro::Task<> RefreshLimiter::run(std::function<QCoro::Task<>()> action)
{
    Task task{std::move(action), std::make_shared<AsyncEvent>(), std::make_shared<std::exception_ptr>()};
    const auto done = task.done;
    const auto error = task.error;
    m_state->queue.push_back(std::move(task));
    drain(m_state);
    co_await done->wait();
    if (*error)
        std::rethrow_exception(*error);
}

void RefreshLimiter::drain(const std::shared_ptr<State> &state)
{
    while (state->running < state->limit && !state->queue.empty()) {
        Task task = std::move(state->queue.front());
        state->queue.pop_front();
        ++state->running;
        QTimer::singleShot(0, [state, task]() { runDetached(execute(state, task)); });
    }
}

QCoro::Task<> RefreshLimiter::execute(std::shared_ptr<State> state, Task task)
{
    if (state->closed) { // gone before this task's turn came
        fail(task);
        co_return;
    }
    try {
        co_await task.action();
    } catch (...) {
        *task.error = std::current_exception();
    }
    --state->running;
    task.done->set();
    drain(state);
}
