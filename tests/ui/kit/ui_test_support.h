#pragma once

#include "framework/clock.h"
#include "tests/support/fake_clock.h"

#include <QApplication>
#include <QCoroTask>
#include <QWidget>

#include <memory>
#include <optional>

// A shown top-level window on a fake clock, for widget tests.
class UiFixtureWindow {
public:
    explicit UiFixtureWindow(QSize size = QSize(800, 600))
        : clock(std::make_shared<FakeClock>()), previous(Clock::install(clock)), window(std::make_unique<QWidget>())
    {
        window->resize(size);
        window->show();
        QApplication::setActiveWindow(window.get());
        QCoreApplication::processEvents();
    }
    ~UiFixtureWindow()
    {
        window.reset();
        QCoreApplication::processEvents();
        Clock::install(previous);
    }

    // Lets queued work run, then moves the clock.
    void settle(int advanceMs = 0)
    {
        flush();
        if (advanceMs > 0)
            clock->advance(std::chrono::milliseconds(advanceMs));
        flush();
    }

    // Runs queued events and pending deletions.
    static void flush()
    {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }

    std::shared_ptr<FakeClock> clock;
    std::shared_ptr<Clock> previous;
    std::unique_ptr<QWidget> window;
};

// Holds the outcome of a task the test drives by hand.
template <class T>
struct Captured {
    std::optional<T> value;
    bool done = false;
};

template <class T>
QCoro::Task<> capture(QCoro::Task<T> task, Captured<T> *out)
{
    out->value = co_await std::move(task);
    out->done = true;
}
