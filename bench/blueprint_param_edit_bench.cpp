// One undoable parameter edit on a 300-node, 800-connection blueprint through
// the editor controller, the hand-off of the edited document to the file
// writer included, beside encoding the same document alone in the same loop.
// "vs_encode" should stay within about 2. The writes themselves run between
// the timed steps, as the event loop runs them after an edit.

#include "core/i18n/translation.h"
#include "strategy/editor/blueprint_controller.h"
#include "strategy/live/blueprint_runtime_gateway_snapshots.h"
#include "strategy/mounts/blueprint_live_runtime_manager.h"
#include "tests/strategy/blueprint_generated_document.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <ctime>

namespace {

class NoMarket final : public BlueprintRuntimeMarketSource {
public:
    std::optional<double> cachedPrice(const BlueprintRuntimeGatewayContext &, const QString &) override { return 1.0; }
    QCoro::Task<QList<KLineEntity>> fetchCandles(BlueprintRuntimeGatewayContext, QString, QString, int) override
    {
        co_return {};
    }
};

double cpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

void parameterEdit(benchmark::State &state)
{
    QTemporaryDir data;
    BlueprintTradeMountService mounts(data.filePath(QStringLiteral("blueprint")));
    BlueprintLiveRuntimeManager runtime(mounts, {.marketSource = std::make_shared<NoMarket>()});
    BlueprintController &controller = ServiceLocator::instance().put<BlueprintController>(
        std::make_unique<BlueprintController>(runtime, mounts,
                                              BlueprintController::Options{.dataFolder = data.path()}));
    const BlueprintDocument document = generatedBlueprintDocument(300, 800);
    controller.workspace()->addDocument(document);
    controller.openBlueprintTab(document.id());

    double seconds[2] = {0, 0};
    int edits = 0;
    int refused = 0;
    for (auto _ : state) {
        const BlueprintDocument current = *controller.documents().activeDocument();
        double t = cpuSeconds();
        benchmark::DoNotOptimize(current.encode());
        seconds[0] += cpuSeconds() - t;

        t = cpuSeconds();
        const bool edited = controller.documents().updateNodeParamValue(QStringLiteral("qty"), QStringLiteral("n_1"),
                                                                        QCborValue(edits % 2 ? 2.5 : 3.5));
        seconds[1] += cpuSeconds() - t;
        refused += !edited;
        ++edits;

        state.PauseTiming();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
    if (refused)
        state.SkipWithError("an edit was refused");
    state.counters["encode_ms"] = seconds[0] / edits * 1e3;
    state.counters["edit_ms"] = seconds[1] / edits * 1e3;
    state.counters["vs_encode"] = seconds[1] / seconds[0];
    ServiceLocator::instance().reset();
}

} // namespace

BENCHMARK(parameterEdit)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    Translation::ensureRegistered();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
