#pragma once

#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>

// A one-shot timer on the process clock (so tests drive it with a fake
// clock). Restarting or cancelling drops the pending shot; the callback never
// runs after its owner is gone.
class ClockTimer {
public:
    explicit ClockTimer(QObject *owner);
    ~ClockTimer();
    ClockTimer(const ClockTimer &) = delete;
    ClockTimer &operator=(const ClockTimer &) = delete;

    void start(int delayMs, std::function<void()> callback);
    void cancel();
    bool isActive() const { return m_active; }

private:
    QPointer<QObject> m_owner;
    std::shared_ptr<quint64> m_generation;
    bool m_active = false;
};
