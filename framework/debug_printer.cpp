#include "framework/debug_printer.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QTimer>

#include <cstdio>
#include <deque>
#include <mutex>

namespace {

constexpr qsizetype kBytesPerSecond = 12 * 1024;

struct PrinterState {
    std::function<void(const QString &)> sink;
    std::deque<QString> queue;
    qint64 windowStartMs = 0;
    qsizetype windowBytes = 0;
    bool drainScheduled = false;
};

PrinterState &state()
{
    static PrinterState s;
    return s;
}

// A line may come from any thread (the database and backtest workers print
// their failures), and the sink may be swapped meanwhile: every use of the
// state holds this lock. Recursive, so a sink that prints again cannot deadlock.
std::recursive_mutex &stateLock()
{
    static std::recursive_mutex lock;
    return lock;
}

void writeToConsole(const QString &line)
{
    const QByteArray bytes = line.toUtf8();
    std::fwrite(bytes.constData(), 1, bytes.size(), stderr);
    std::fputc('\n', stderr);
    std::fflush(stderr);
}

bool takeBudget(qsizetype size)
{
    auto &s = state();
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    if (now - s.windowStartMs >= 1000) {
        s.windowStartMs = now;
        s.windowBytes = 0;
    }
    if (s.windowBytes > 0 && s.windowBytes + size > kBytesPerSecond)
        return false;
    s.windowBytes += size;
    return true;
}

void drain()
{
    const std::lock_guard guard(stateLock());
    auto &s = state();
    s.drainScheduled = false;
    while (!s.queue.empty() && takeBudget(s.queue.front().size())) {
        writeToConsole(s.queue.front());
        s.queue.pop_front();
    }
    if (!s.queue.empty() && QCoreApplication::instance()) {
        s.drainScheduled = true;
        QTimer::singleShot(1000, QCoreApplication::instance(), drain);
    }
}

} // namespace

void DebugPrinter::print(const QString &line)
{
    const std::lock_guard guard(stateLock());
    auto &s = state();
    if (s.sink) {
        s.sink(line);
        return;
    }
    if (s.queue.empty() && takeBudget(line.size())) {
        writeToConsole(line);
        return;
    }
    s.queue.push_back(line);
    if (!QCoreApplication::instance()) {
        // No event loop to drain later: print now rather than lose lines.
        while (!s.queue.empty()) {
            writeToConsole(s.queue.front());
            s.queue.pop_front();
        }
        return;
    }
    if (!s.drainScheduled) {
        s.drainScheduled = true;
        QTimer::singleShot(1000, QCoreApplication::instance(), drain);
    }
}

void DebugPrinter::setSink(std::function<void(const QString &)> sink)
{
    const std::lock_guard guard(stateLock());
    state().sink = std::move(sink);
}
