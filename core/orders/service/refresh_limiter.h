#pragma once

#include "framework/async_event.h"

#include <QCoroTask>

#include <deque>
#include <exception>
#include <functional>
#include <memory>

// What one refresh of an account's rows fetches and how it treats an empty
// answer.
struct OrderRefreshOptions {
    bool skipOpenOrders = false;
    bool skipPositions = false;
    bool allowEmptyOpenOrders = false;
    bool allowEmptyPositions = false;
    bool includeHistory = true;
    bool bypassGlobalLimiter = false;
};

// One refresh wish of one account and market. Two wishes that wait together
// merge into one that fetches everything either wanted.
struct AccountRefreshDemand {
    bool isFutures = true;
    OrderRefreshOptions options;

    AccountRefreshDemand merge(const AccountRefreshDemand &next) const;
};

// Lets at most `limit` refreshes run at once; the others wait in arrival
// order. Each task starts on a later turn of the event loop. When the
// limiter goes, the tasks still waiting never start: their callers resume
// with an error on a later turn instead of waiting for ever.
class RefreshLimiter {
public:
    explicit RefreshLimiter(int limit);
    ~RefreshLimiter();
    RefreshLimiter(const RefreshLimiter &) = delete;
    RefreshLimiter &operator=(const RefreshLimiter &) = delete;

    // Runs the action when a slot is free; completes with its outcome (an
    // error of the action is passed on).
    QCoro::Task<> run(std::function<QCoro::Task<>()> action);

    int running() const { return m_state->running; }
    int waiting() const { return int(m_state->queue.size()); }

private:
    struct Task {
        std::function<QCoro::Task<>()> action;
        std::shared_ptr<AsyncEvent> done;
        std::shared_ptr<std::exception_ptr> error;
    };
    struct State {
        int limit = 3;
        int running = 0;
        bool closed = false; // the limiter is gone
        std::deque<Task> queue;
    };

    static void drain(const std::shared_ptr<State> &state);
    static void fail(const Task &task);
    static QCoro::Task<> execute(std::shared_ptr<State> state, Task task);

    // Shared with the running tasks, so a task that ends after the limiter
    // is gone touches nothing freed.
    std::shared_ptr<State> m_state;
};
