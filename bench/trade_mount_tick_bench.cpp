// Cost of one paper tick of a running trade mount, for each built-in
// template: the manager's whole path (state copy, candle attach, engine,
// snapshot, log line, coalesced store write), fired by its own timer on the
// injectable clock. Beside it, in the same loop, the bare engine tick of the
// same compiled blueprint on the mount's carried state: "vs_engine" should
// stay within about 1.5.

#include "core/i18n/translation.h"
#include "core/orders/service/account_cache.h"
#include "strategy/compiler/blueprint_compiler_service.h"
#include "strategy/live/blueprint_runtime_live_trading.h"
#include "strategy/mounts/blueprint_live_runtime_manager.h"
#include "strategy/runtime/blueprint_runtime_service.h"
#include "strategy/scene/blueprint_runtime_chart_node_builder.h"
#include "strategy/templates/blueprint_template_library.h"
#include "tests/strategy/blueprint_test_support.h"
#include "tests/support/task_runner.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>

namespace {

constexpr qint64 kMinute = 60'000;

struct PaperAccounts : AccountCache {
    const RxList<QVariantMap> &apiAccounts() const override { return accounts; }
    std::optional<QVariantMap> currentLoggedInAccount() const override { return std::nullopt; }
    RxList<QVariantMap> accounts;
};

// One-minute candles on a wave that ends at the clock's minute, so the
// templates see a moving market.
class WaveSource final : public BlueprintRuntimeMarketSource {
public:
    std::optional<double> cachedPrice(const BlueprintRuntimeGatewayContext &, const QString &) override
    {
        return price(Clock::current().nowMs() / kMinute);
    }
    QCoro::Task<QList<KLineEntity>> fetchCandles(BlueprintRuntimeGatewayContext, QString, QString, int count) override
    {
        const qint64 last = Clock::current().nowMs() / kMinute;
        QList<KLineEntity> candles;
        candles.reserve(count);
        for (qint64 minute = last - count + 1; minute <= last; ++minute) {
            const double close = price(minute);
            candles.append(KLineEntity{close - 3, close + 12, close - 12, close, 5.0, minute * kMinute});
        }
        co_return candles;
    }

private:
    static double price(qint64 minute) { return 30000 + 400 * std::sin(double(minute) / 15.0); }
};

// Paper runs send nothing; a call here would be a fault of the bench.
class NoGateway final : public BlueprintRuntimeLiveGateway {
public:
    QCoro::Task<BlueprintRuntimeLiveOrderResult> submitLiveOrder(BlueprintRuntimeGatewayContext,
                                                                 BlueprintRuntimeLiveOrderSubmission) override
    {
        co_return refused();
    }
    QCoro::Task<BlueprintRuntimeLiveOrderResult> closeLivePosition(BlueprintRuntimeGatewayContext, QString, QString,
                                                                   double) override
    {
        co_return refused();
    }
    QCoro::Task<BlueprintRuntimeLiveOrderResult> cancelLiveOrder(BlueprintRuntimeGatewayContext,
                                                                 BlueprintRuntimeLiveCancelTarget, QString,
                                                                 QString) override
    {
        co_return refused();
    }
    QCoro::Task<BlueprintRuntimeLiveOrderResult> cancelAllLiveOrders(BlueprintRuntimeGatewayContext, QString,
                                                                     QString) override
    {
        co_return refused();
    }
    QCoro::Task<BlueprintRuntimeLiveOrderResult> updateLivePositionTpSl(BlueprintRuntimeGatewayContext, QString,
                                                                        std::optional<double>, QString,
                                                                        std::optional<double>) override
    {
        co_return refused();
    }

private:
    static BlueprintRuntimeLiveOrderResult refused()
    {
        return {false, QStringLiteral("BENCH"), QStringLiteral("paper"), QString(), QCborValue()};
    }
};

void mountTick(benchmark::State &bench, const BlueprintTemplate &entry)
{
    ScopedFakeClock clock(1'700'000'000'000);
    QTemporaryDir dir;
    ServiceLocator::instance().put<AccountCache, PaperAccounts>(std::make_unique<PaperAccounts>());
    auto source = std::make_shared<WaveSource>();
    auto gateway = std::make_shared<NoGateway>();
    BlueprintTradeMountService store(dir.path());
    BlueprintLiveRuntimeManager manager(store, BlueprintLiveRuntimeManager::Options{.gateway = gateway,
                                                                                    .marketSource = source});
    manager.onInit();

    const BlueprintDocument document = entry.build();
    BlueprintTradeMount mount;
    mount.id = QStringLiteral("bench_") + entry.id;
    mount.blueprintId = document.id();
    mount.blueprintName = document.name();
    mount.symbol = QStringLiteral("BTCUSDT");
    mount.runtimeMode = BlueprintTradeMountRuntimeMode::paper;
    if (!testing_support::runTask(manager.startMount(document, mount))) {
        bench.SkipWithError("the mount did not start");
        ServiceLocator::instance().reset();
        return;
    }
    int ticks = 0;
    const Subscription counting = manager.runtimeSnapshots().listen([&ticks](const auto &) { ++ticks; });

    const BlueprintCompileResult compiled = BlueprintCompilerService().compile(document);
    BlueprintRuntimeService engine(
        BlueprintRuntimeService::Options{.trading = std::make_shared<BlueprintRuntimeLiveTrading>(gateway, source),
                                         .chart = std::make_shared<BlueprintRuntimeChartNodeBuilder>()});
    const qint64 cadence = BlueprintLiveRuntimeManager::executionCadenceMs(mount.runtimeMode, QStringLiteral("1m"));

    double mountNs = 0;
    double engineNs = 0;
    for (auto _ : bench) {
        const BlueprintRuntimeState carried = manager.runtimeState(mount.id);
        const int before = ticks;
        const auto t0 = std::chrono::steady_clock::now();
        clock.clock().advance(std::chrono::milliseconds(cadence));
        while (ticks == before)
            QCoreApplication::processEvents();
        const auto t1 = std::chrono::steady_clock::now();
        const BlueprintRuntimeExecuteResult bare = testing_support::runTask(
            engine.executeOnce(compiled.compiled, false, QStringLiteral("paper"), carried));
        const auto t2 = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(bare.timeMs);
        mountNs += std::chrono::duration<double, std::nano>(t1 - t0).count();
        engineNs += std::chrono::duration<double, std::nano>(t2 - t1).count();
    }
    bench.counters["mount_us"] = benchmark::Counter(mountNs / 1000.0 / double(bench.iterations()));
    bench.counters["engine_us"] = benchmark::Counter(engineNs / 1000.0 / double(bench.iterations()));
    bench.counters["vs_engine"] = benchmark::Counter(engineNs > 0 ? mountNs / engineNs : 0.0);
    testing_support::runTask(manager.stopMount(mount.id));
    manager.onClose();
    ServiceLocator::instance().reset();
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    Translation::setCurrentLocale(QStringLiteral("en_US"));
    for (const BlueprintTemplate &entry : BlueprintTemplateLibrary::builtIns()) {
        const std::string name = "mountTick/" + entry.id.toStdString();
        benchmark::RegisterBenchmark(name.c_str(), [entry](benchmark::State &bench) { mountTick(bench, entry); })
            ->Unit(benchmark::kMicrosecond)
            ->Iterations(200);
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
