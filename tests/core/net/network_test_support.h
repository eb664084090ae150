#pragma once

#include "core/net/proxy_resolver.h"
#include "tests/support/fake_clock.h"
#include "tests/support/held_port.h"
#include "tests/support/qt_printers.h"
#include "tests/support/task_runner.h"

#include <QCoroTask>

#include <map>
#include <memory>
#include <ostream>

// Shared pieces of the network tests: a resolver that reads only what the test
// sets, a port that refuses connections, and a runner that advances a fake
// clock through the waits a task starts.
namespace network_test {

struct ProxyInputs {
    ProxyPreferences preferences{QString(), false};
    QMap<QString, QString> environment;
    SystemProxyRead system{true, std::nullopt};
    int systemReads = 0;
};

inline ProxyResolver resolverFor(const std::shared_ptr<ProxyInputs> &inputs)
{
    ProxyResolver::Sources sources;
    sources.preferences = [inputs]() { return inputs->preferences; };
    sources.environment = [inputs](const char *name) { return inputs->environment.value(QString::fromLatin1(name)); };
    sources.systemProxy = [inputs]() {
        ++inputs->systemReads;
        return inputs->system;
    };
    return ProxyResolver(sources);
}

// The refusing ports, by port.
inline std::map<quint16, std::unique_ptr<HeldPort>> &heldPorts()
{
    static std::map<quint16, std::unique_ptr<HeldPort>> held;
    return held;
}

// A port on 127.0.0.1 where nothing listens, held (see HeldPort) until
// releasePort or the end of the test process.
inline quint16 refusingPort()
{
    auto held = std::make_unique<HeldPort>();
    if (!held->hold(0))
        return 0;
    const quint16 port = held->port();
    heldPorts()[port] = std::move(held);
    return port;
}

// Frees a refusing port, for a server the test starts on it.
inline void releasePort(quint16 port)
{
    heldPorts().erase(port);
}

// Installs a FakeClock for the lifetime of the object.
class FakeClockScope {
public:
    FakeClockScope() : m_clock(std::make_shared<FakeClock>()) { m_previous = Clock::install(m_clock); }
    ~FakeClockScope() { Clock::install(m_previous); }
    FakeClock &clock() { return *m_clock; }

private:
    std::shared_ptr<FakeClock> m_clock;
    std::shared_ptr<Clock> m_previous;
};

// Runs a task; whenever it starts a wait shorter than `maxStep`, moves the fake
// clock over it. Longer waits (connection time-outs) never fire. Returns the
// waits it moved over.
template <class T>
T runAdvancing(QCoro::Task<T> task, FakeClock &clock, std::vector<qint64> *advanced = nullptr, qint64 maxStep = 10'000)
{
    // Shared with the wrapper and the task moved into it: a task that outlives
    // a failed wait finishes into these, not into this returned frame.
    struct State {
        bool finished = false;
        std::exception_ptr failure;
        std::optional<T> result;
    };
    const auto state = std::make_shared<State>();
    auto wrapper = [](std::shared_ptr<State> state, QCoro::Task<T> task) -> QCoro::Task<> {
        try {
            state->result = co_await std::move(task);
        } catch (...) {
            state->failure = std::current_exception();
        }
        state->finished = true;
    };
    auto running = wrapper(state, std::move(task));
    bool &finished = state->finished;
    size_t seen = clock.sleeps().size();
    while (!finished) {
        const bool progressed = testing_support::waitUntil([&]() { return finished || clock.sleeps().size() > seen; },
                                                           std::chrono::seconds(20));
        if (!progressed)
            throw std::runtime_error("task did not finish in time");
        while (seen < clock.sleeps().size()) {
            const qint64 step = clock.sleeps()[seen++];
            if (step <= maxStep) {
                if (advanced)
                    advanced->push_back(step);
                clock.advance(std::chrono::milliseconds(step));
            }
        }
    }
    if (state->failure)
        std::rethrow_exception(state->failure);
    return std::move(*state->result);
}

} // namespace network_test
