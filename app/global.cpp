#include "global.h"

#include "common/framework/clock.h"
#include "common/framework/service_locator.h"
#include "common/services/config_service.h"
#include "common/services/order/order_service.h"

using namespace std::chrono_literals;

namespace {

bool g_backgroundStarted = false;

template <class T>
std::function<void()> putService(PutOptions options = {})
{
    return [options]() { ServiceLocator::instance().put<T>(std::make_unique<T>(), options); };
}

} // namespace

StartupPlan StartupPlan::standard()
{
    StartupPlan plan;
    // Window and command infrastructure: permanent, each put only when its
    // type is not registered yet.
    plan.infrastructure = {
        {QStringLiteral("CommandService"), {}},
        {QStringLiteral("ShortcutService"), {}},
        {QStringLiteral("registerWindowShortcuts"), {}},
        {QStringLiteral("AppWindowCommandBus"), {}},
        {QStringLiteral("AppWindowSceneFactory"), {}},
        {QStringLiteral("AppWindowManagerService"), {}},
        {QStringLiteral("registerSceneBuilders"), {}},
    };
    plan.services = {
        {QStringLiteral("ConfigService"), putService<ConfigService>()},
        {QStringLiteral("DatabaseService"), {}},
        {QStringLiteral("DbConfigService"), {}},
        {QStringLiteral("HttpService"), {}},
        {QStringLiteral("WebSocketService"), {}},
        {QStringLiteral("BinanceService"), {}},
        {QStringLiteral("ByBitService"), {}},
        {QStringLiteral("OkxService"), {}},
        {QStringLiteral("HtxService"), {}},
        {QStringLiteral("BitGetService"), {}},
        {QStringLiteral("StreamService"), {}},
        {QStringLiteral("LogService"), {}},
        {QStringLiteral("ApiAccountService"), {}},
        {QStringLiteral("ApiKeyVerifyService"), {}},
        {QStringLiteral("AppInfoService"), {}},
        {QStringLiteral("AppUpdateService"), {}},
        {QStringLiteral("HomePresentationBridgeService"), {}},
        {QStringLiteral("SystemKeepAliveService"), {}},
        {QStringLiteral("AudioService"), {}},
        {QStringLiteral("KlinePingService"), {}},
        {QStringLiteral("AccountUserWsService"), {}},
        {QStringLiteral("OrderConfigService"), {}},
        {QStringLiteral("AuthService"), {}},
        {QStringLiteral("PermissionService"), {}},
        {QStringLiteral("ExtensionService"), {}},
        {QStringLiteral("BlueprintWorkspaceService"), {}},
        {QStringLiteral("OrderService"), putService<OrderService>()},
        {QStringLiteral("TradeLineMutationGateway"), {}},
        {QStringLiteral("TradingSnapshotBridgeService"), {}},
    };
    plan.inits = {
        {QStringLiteral("HttpService.init"), {}},
        {QStringLiteral("AuthService.initFromStorage"), {}},
        {QStringLiteral("ConfigService.init"), {}},
        {QStringLiteral("AppInfoService.init"), {}},
        {QStringLiteral("AppUpdateService.init"), {}},
        {QStringLiteral("DatabaseService.init"), {}},
        {QStringLiteral("LogService.init"), {}},
        {QStringLiteral("OrderConfigService.init"), {}},
        {QStringLiteral("DbConfigService.init"), {}},
        {QStringLiteral("AudioService.init"), {}},
        {QStringLiteral("KlinePingService.init"), {}},
    };
    plan.last = {
        {QStringLiteral("WebSocketStreamService"), {}},
    };
    plan.background = {
        {QStringLiteral("SystemKeepAliveService.start"), 0ms, {}},
        {QStringLiteral("ConfigService.bootstrapSymbolCatalogFromDatabase"), 80ms, {}},
        {QStringLiteral("AccountUserWsService.init"), 120ms, {}},
        {QStringLiteral("AuthService.startUserInfoWatcher"), 160ms, {}},
        {QStringLiteral("ApiKeyVerifyService.startStatusWatcher"), 2000ms, {}},
        {QStringLiteral("AppUpdateService.startWatcher"), 0ms, {}},
        {QStringLiteral("WebSocketStreamService.initInBackground"), 120ms, {}},
        {QStringLiteral("ConfigService.syncSymbolsFromServer"), 180ms, {}},
    };
    return plan;
}

QCoro::Task<> Global::init()
{
    co_await init(StartupPlan::standard());
}

QCoro::Task<> Global::init(const StartupPlan &plan)
{
    // No step is guarded: the first failure ends the start-up.
    for (const auto *group : {&plan.infrastructure, &plan.services}) {
        for (const StartupPut &step : *group)
            if (step.put)
                step.put();
    }
    for (const StartupInit &step : plan.inits)
        if (step.run)
            co_await step.run();
    for (const StartupPut &step : plan.last)
        if (step.put)
            step.put();
}

QCoro::Task<> Global::startBackgroundTasks()
{
    co_await startBackgroundTasks(StartupPlan::standard());
}

QCoro::Task<> Global::startBackgroundTasks(const StartupPlan &plan)
{
    if (g_backgroundStarted)
        co_return;
    g_backgroundStarted = true;
    for (const BackgroundTask &task : plan.background) {
        if (task.run)
            runBackgroundTask(task.run, task.delay); // detached; never fails
    }
}

void Global::resetBackgroundFlagForTests()
{
    g_backgroundStarted = false;
}

QCoro::Task<> Global::runBackgroundTask(std::function<QCoro::Task<>()> task, std::chrono::milliseconds delay)
{
    try {
        if (delay.count() > 0)
            co_await Clock::current().sleep(delay);
        co_await task();
    } catch (...) {
        // Background start-up work is best effort: its failure leaves no message.
    }
}
