#pragma once

#include "framework/app_error.h"

#include <QCoroTask>

// Starts a task without awaiting it. A failure is never lost: it goes to the
// process-wide handler.
template <class T>
void runDetached(QCoro::Task<T> task)
{
    [](QCoro::Task<T> inner) -> QCoro::Task<> {
        try {
            co_await std::move(inner);
        } catch (...) {
            UnhandledErrors::report(std::current_exception());
        }
    }(std::move(task));
}

// Awaits a task and drops any failure without a message (for best-effort
// work whose failure the caller deliberately ignores).
template <class T>
QCoro::Task<> ignoreFailure(QCoro::Task<T> task)
{
    try {
        co_await std::move(task);
    } catch (...) {
    }
}
