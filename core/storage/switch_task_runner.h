#pragma once

#include <QCoroTask>
#include <QList>
#include <QString>

#include <chrono>
#include <exception>
#include <functional>

// A task of a multi-step switch (market mode, trading account), as its
// progress card shows it.
enum class SwitchTaskStatus { pending, running, success, failed };

// What the market-mode and account switches share: each task runs under the
// same time limit, and progress counts finished tasks.
class SwitchTaskRunner {
public:
    SwitchTaskRunner() = delete;

    static constexpr std::chrono::milliseconds kTimeLimit{20000};
    // How long the final state stays on screen before the mask goes.
    static constexpr std::chrono::milliseconds kMaskLingers{450};

    // How a task run ended: its failure, or null after success.
    struct Outcome {
        std::exception_ptr failure;
    };

    // Awaits the work for at most kTimeLimit on the process clock. The limit
    // only ends the waiting, the work goes on. The failure is the work's own
    // or a time-out naming `id`.
    static QCoro::Task<Outcome> runWithTimeLimit(std::function<QCoro::Task<>()> work, QString id);

    // Share of finished tasks in percent; a failed task counts as finished,
    // a running one as 0.45.
    static double progressOf(const QList<SwitchTaskStatus> &statuses);
};
