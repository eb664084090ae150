#pragma once

#include "framework/clock.h"
#include "framework/sleep_cancel.h"

#include <QCoroTask>
#include <QList>

#include <chrono>
#include <memory>
#include <utility>

// The delays an owner's follow-up work waits out, ended together when the
// owner goes. The owner holds it by shared_ptr and its coroutines by weak_ptr:
// a wait still running resumes inside the destructor and learns the owner is
// gone, so the work ends at once instead of waiting on a clock nobody turns.
class OwnedSleeps {
public:
    OwnedSleeps() = default;
    OwnedSleeps(const OwnedSleeps &) = delete;
    OwnedSleeps &operator=(const OwnedSleeps &) = delete;
    ~OwnedSleeps()
    {
        for (Wait *wait : std::exchange(m_waits, {})) {
            wait->ownerGone = true;
            wait->cancel->cancel();
        }
    }

    // Waits the duration through Clock::current(); false when the owner went
    // before or during the wait (then touch nothing of it).
    static QCoro::Task<bool> sleep(std::weak_ptr<OwnedSleeps> sleeps, std::chrono::milliseconds duration)
    {
        SleepCancel never;
        co_return co_await sleep(std::move(sleeps), duration, never);
    }

    // The same wait, which also ends as soon as `early` is cancelled (what it
    // waited for came first): true then, as the owner is still there.
    static QCoro::Task<bool> sleep(std::weak_ptr<OwnedSleeps> sleeps, std::chrono::milliseconds duration,
                                   SleepCancel &early)
    {
        OwnedSleeps *owner = nullptr;
        if (const std::shared_ptr<OwnedSleeps> held = sleeps.lock())
            owner = held.get();
        if (!owner)
            co_return false;
        Wait wait{&early};
        owner->m_waits.append(&wait);
        co_await Clock::current().sleep(duration, early);
        if (wait.ownerGone)
            co_return false;
        owner->m_waits.removeOne(&wait);
        co_return true;
    }

private:
    struct Wait {
        SleepCancel *cancel;
        bool ownerGone = false;
    };
    QList<Wait *> m_waits;
};
