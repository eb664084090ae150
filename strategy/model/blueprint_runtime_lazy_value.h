#pragma once

#include <QCborValue>

#include <atomic>
#include <mutex>

// A value made on its first read and kept after: what a producer would make
// every bar is made only for the bars someone reads it. The producer is
// immutable (whoever holds it gets the same value, on any thread), so holders
// share it freely.
class BlueprintRuntimeLazyValue {
public:
    virtual ~BlueprintRuntimeLazyValue() = default;

    const QCborValue &value() const
    {
        // A plain lock rather than std::call_once, whose first call costs a
        // system call: most values are made once and dropped a bar later.
        if (!m_made.load(std::memory_order_acquire)) {
            const std::lock_guard lock(m_making);
            if (!m_made.load(std::memory_order_relaxed)) {
                m_value = make();
                m_made.store(true, std::memory_order_release);
            }
        }
        return m_value;
    }

protected:
    virtual QCborValue make() const = 0;

private:
    mutable std::mutex m_making;
    mutable std::atomic<bool> m_made{false};
    mutable QCborValue m_value;
};
