#include "strategy/runtime/blueprint_runtime_typed_ports.h"

#include <atomic>

// One count for the process: a stamp names one object's names, whichever
// thread's runtime made or renamed it.
quint64 BlueprintRuntimeTypedPorts::NamesStamp::next()
{
    static std::atomic<quint64> last{0};
    return last.fetch_add(1, std::memory_order_relaxed) + 1;
}
