#include "core/storage/switch_task_runner.h"

#include "framework/app_error.h"
#include "framework/async.h"
#include "framework/clock_driven_timer.h"
#include "framework/completion_event.h"

#include <algorithm>
#include <memory>

namespace {

constexpr double kRunningShare = 0.45;

// The outcome of one task run against its time limit.
struct TaskOutcome {
    CompletionEvent done;
    std::exception_ptr failure;
    bool timedOut = false;
};

} // namespace

QCoro::Task<SwitchTaskRunner::Outcome> SwitchTaskRunner::runWithTimeLimit(std::function<QCoro::Task<>()> work,
                                                                          QString id)
{
    auto outcome = std::make_shared<TaskOutcome>();
    ClockDrivenTimer limit;
    limit.startSingleShot(kTimeLimit, [outcome] {
        outcome->timedOut = true;
        outcome->done.complete();
    });
    runDetached([](std::function<QCoro::Task<>()> work, std::shared_ptr<TaskOutcome> outcome) -> QCoro::Task<> {
        try {
            co_await work();
        } catch (...) {
            outcome->failure = std::current_exception();
        }
        outcome->done.complete();
    }(std::move(work), outcome));
    co_await outcome->done;
    limit.cancel();
    if (outcome->timedOut && !outcome->failure)
        co_return Outcome{
            std::make_exception_ptr(AppError(QStringLiteral("TimeoutException after 0:00:20.000000: %1").arg(id)))};
    co_return Outcome{outcome->failure};
}

double SwitchTaskRunner::progressOf(const QList<SwitchTaskStatus> &statuses)
{
    if (statuses.isEmpty())
        return 0;
    double done = 0;
    for (SwitchTaskStatus status : statuses) {
        if (status == SwitchTaskStatus::success || status == SwitchTaskStatus::failed)
            done += 1;
        else if (status == SwitchTaskStatus::running)
            done += kRunningShare;
    }
    return std::clamp(done / statuses.size() * 100, 0.0, 100.0);
}
