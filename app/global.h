#pragma once

#include <QCoroTask>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

class OwnedSleeps;

// One registration of the start-up: the service's name and the call that puts
// it into the service locator (empty while that service is not part of the
// build).
struct StartupPut {
    QString name;
    std::function<void()> put;
};

// One initialisation step of the start-up, awaited in its turn; or, with
// awaitBefore naming a later step, one that mostly waits on another thread or
// process: it starts in its turn, the steps after it start while it waits, and
// it is awaited before the named step (before the last steps at the latest).
struct StartupInit {
    StartupInit(QString name, std::function<QCoro::Task<>()> run, QString awaitBefore = {})
        : name(std::move(name)), run(std::move(run)), awaitBefore(std::move(awaitBefore))
    {
    }

    QString name;
    std::function<QCoro::Task<>()> run;
    QString awaitBefore;
};

// One delayed start-up task; its failure is ignored.
struct BackgroundTask {
    QString name;
    std::chrono::milliseconds delay{0};
    std::function<QCoro::Task<>()> run;
};

// The whole start-up in its fixed order. standard() is the one place where a
// service joins the start-up.
struct StartupPlan {
    std::vector<StartupPut> infrastructure; // permanent window and command services
    std::vector<StartupPut> services;       // process-wide services, in put order
    std::vector<StartupInit> inits;         // started one after the other, each awaited in its turn or later
    std::vector<StartupPut> last;           // put after every init step
    std::vector<BackgroundTask> background; // started once after the first frame

    static StartupPlan standard();
};

// The process start-up: creates every service in its fixed order, awaits the
// initialisation the first screen needs, and later starts the background tasks.
class Global {
public:
    static QCoro::Task<> init();
    static QCoro::Task<> init(const StartupPlan &plan);

    // Starts the background tasks once per process; completes as soon as they
    // are scheduled. A task still waiting out its delay when the services go
    // (ServiceLocator::reset) does not start.
    static QCoro::Task<> startBackgroundTasks();
    static QCoro::Task<> startBackgroundTasks(const StartupPlan &plan);

    // Allows the background tasks to start again (tests only).
    static void resetBackgroundFlagForTests();

private:
    static QCoro::Task<> runBackgroundTask(std::function<QCoro::Task<>()> task, std::chrono::milliseconds delay,
                                           std::weak_ptr<OwnedSleeps> delays);
};
