// Start-up cost: Global::init with every service that exists, from the first
// call to completion, and the resident memory of the process after it.
#include "app/global.h"

#include "framework/service_locator.h"
#include "tests/support/task_runner.h"

#include <QCoreApplication>
#include <QFile>
#include <benchmark/benchmark.h>

namespace {

double residentMegabytes()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
    }
    return 0;
}

void BM_GlobalInit(benchmark::State &state)
{
    for (auto _ : state) {
        ServiceLocator::instance().reset();
        testing_support::runTask(Global::init());
    }
    state.counters["rss_mb"] = residentMegabytes();
}
BENCHMARK(BM_GlobalInit)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
