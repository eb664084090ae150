#pragma once

#include <QCoreApplication>
#include <QCoroTask>
#include <QEventLoop>
#include <QTimer>

#include <chrono>
#include <memory>
#include <optional>
#include <stdexcept>

// Runs a coroutine to completion on a local event loop, so the loop keeps
// turning while the task waits. Fails the wait after `timeout` instead of
// hanging the suite; a failure of the task is rethrown.
namespace testing_support {

template <class T>
T runTask(QCoro::Task<T> task, std::chrono::milliseconds timeout = std::chrono::seconds(20))
{
    // Shared with the wrapper and the task moved into it: a task that outlives
    // a failed wait finishes into these, not into this returned frame.
    struct State {
        bool finished = false;
        std::exception_ptr failure;
        std::optional<std::conditional_t<std::is_void_v<T>, bool, T>> result;
        QEventLoop *loop = nullptr;
    };
    const auto state = std::make_shared<State>();
    auto wrapper = [](std::shared_ptr<State> state, QCoro::Task<T> task) -> QCoro::Task<> {
        try {
            if constexpr (std::is_void_v<T>) {
                co_await std::move(task);
                state->result = true;
            } else {
                state->result = co_await std::move(task);
            }
        } catch (...) {
            state->failure = std::current_exception();
        }
        state->finished = true;
        if (state->loop)
            state->loop->quit();
    };
    auto running = wrapper(state, std::move(task));
    if (!state->finished) {
        QEventLoop loop;
        state->loop = &loop;
        QTimer::singleShot(timeout, &loop, [&loop] { loop.quit(); });
        loop.exec();
        state->loop = nullptr;
    }
    if (!state->finished)
        throw std::runtime_error("task did not finish in time");
    if (state->failure)
        std::rethrow_exception(state->failure);
    if constexpr (!std::is_void_v<T>)
        return std::move(*state->result);
}

// Turns the event loop a few rounds (zero-time timers and posted events,
// and those they start in turn): coroutines that services released when
// they were destroyed resume and end here, not in a later test or never
// (after the last test).
inline void finishReleasedWork()
{
    for (int round = 0; round < 8; ++round)
        QCoreApplication::processEvents();
}

// Processes pending events until `condition` holds or the timeout passes.
template <class Condition>
bool waitUntil(Condition condition, std::chrono::milliseconds timeout = std::chrono::seconds(10))
{
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (condition())
            loop.quit();
    });
    poll.start(5);
    QTimer::singleShot(timeout, &loop, [&loop] { loop.quit(); });
    if (!condition())
        loop.exec();
    return condition();
}

// Moves a fake `clock` on a second at a time, processing events between the
// steps, until `condition` holds or `seconds` have passed on the clock.
template <class FakeClockT, class Condition>
bool advanceClockUntil(FakeClockT &clock, Condition condition, int seconds = 30)
{
    for (int second = 0; second < seconds; ++second) {
        if (waitUntil(condition, std::chrono::milliseconds(200)))
            return true;
        clock.advance(std::chrono::seconds(1));
    }
    return condition();
}

// Processes events until `count` (e.g. the requests a fake server has seen)
// has stayed the same for `quiet`, or the limit passes: lets detached work
// such as a refresh after an order run out before the services go.
template <class Count>
void waitUntilQuiet(Count count, std::chrono::milliseconds quiet = std::chrono::milliseconds(300),
                    std::chrono::milliseconds limit = std::chrono::seconds(5))
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    auto seen = count();
    auto stableSince = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() < deadline) {
        waitUntil([] { return false; }, std::chrono::milliseconds(20));
        const auto now = count();
        if (now != seen) {
            seen = now;
            stableSince = std::chrono::steady_clock::now();
        } else if (std::chrono::steady_clock::now() - stableSince >= quiet) {
            return;
        }
    }
}

} // namespace testing_support
