#include "app/global.h"
#include "app/register_exchanges.h"

#include "core/accounts/account_user_ws_service.h"
#include "core/accounts/api_account_service.h"
#include "core/accounts/api_key_verify_service.h"
#include "core/accounts/auth_service.h"
#include "core/accounts/permission_service.h"
#include "core/market/stream_service.h"
#include "core/market/web_socket_stream_service.h"
#include "core/net/http_service.h"
#include "core/net/kline_ping_service.h"
#include "core/net/web_socket_service.h"
#include "core/orders/service/order_policy.h"
#include "core/orders/service/order_service.h"
#include "core/orders/service/position_price_links.h"
#include "core/shell/app_info_service.h"
#include "core/shell/app_update_service.h"
#include "core/shell/audio_service.h"
#include "core/shell/connection_log.h"
#include "core/shell/credential_key_notice.h"
#include "core/shell/log_service.h"
#include "core/shell/order_activity_log.h"
#include "core/shell/trading_snapshot_bridge_service.h"
#include "core/storage/config_service.h"
#include "core/storage/database_service.h"
#include "core/storage/db_config_service.h"
#include "core/storage/order_config_service.h"
#include "core/trading/futures_quantity_validation.h"
#include "core/trading/trade_line_mutation_gateway.h"
#include "framework/service_locator.h"
#include "framework/service_sleeps.h"
#include "strategy/editor/blueprint_controller.h"
#include "strategy/editor/blueprint_extension_hosts.h"
#include "strategy/extensions/extension_service.h"
#include "strategy/mounts/blueprint_live_runtime_manager.h"
#include "strategy/workspace/blueprint_workspace_service.h"
#include "ui/kit/market_mode_switch_panel.h"
#include "ui/kit/trading_feedback_presenters.h"
#include "ui/pages/blueprint/blueprint_dialog_presenter.h"
#include "ui/pages/blueprint/blueprint_qt_file_dialog.h"
#include "ui/pages/window/account/account_screens_widget.h"
#include "ui/shortcuts/window_shortcuts.h"
#include "ui/windowing/windowing_startup.h"

#include <exception>
#include <utility>

using namespace std::chrono_literals;

namespace {

bool g_backgroundStarted = false;

template <class T>
std::function<void()> putService(PutOptions options = {})
{
    return [options]() { ServiceLocator::instance().put<T>(std::make_unique<T>(), options); };
}

// The awaited init step of a registered service.
template <class T>
std::function<QCoro::Task<>()> initService()
{
    return []() -> QCoro::Task<> { co_await T::to().init(); };
}

} // namespace

StartupPlan StartupPlan::standard()
{
    StartupPlan plan;
    // Window and command infrastructure: permanent, each put only when its
    // type is not registered yet.
    plan.infrastructure = {
        {QStringLiteral("CommandService"), WindowingStartup::putCommandService},
        {QStringLiteral("ShortcutService"), WindowingStartup::putShortcutService},
        {QStringLiteral("registerWindowShortcuts"), WindowingStartup::registerShortcuts},
        {QStringLiteral("AppWindowCommandBus"), WindowingStartup::putAppWindowCommandBus},
        {QStringLiteral("AppWindowSceneFactory"), WindowingStartup::putAppWindowSceneFactory},
        {QStringLiteral("AppWindowManagerService"), WindowingStartup::putAppWindowManagerService},
        {QStringLiteral("registerSceneBuilders"), WindowingStartup::registerSceneBuilders},
    };
    plan.services = {
        {QStringLiteral("ConfigService"), putService<ConfigService>()},
        {QStringLiteral("DatabaseService"), putService<DatabaseService>()},
        {QStringLiteral("DbConfigService"),
         [] {
             // The account cache is built by the account service, put later.
             ServiceLocator::instance().put<DbConfigService>(std::make_unique<DbConfigService>(
                 [](bool verifyNow) { return ApiAccountService::to().initAccountCache(verifyNow); }));
         }},
        {QStringLiteral("HttpService"), putService<HttpService>()},
        {QStringLiteral("WebSocketService"), putService<WebSocketService>()},
    };
    // The exchanges, each by its own registerExchange.
    for (StartupPut &row : exchangeStartupRows())
        plan.services.push_back(std::move(row));
    plan.services.insert(
        plan.services.end(),
        {
            {QStringLiteral("StreamService"),
             [] {
                 StreamServiceOptions options;
                 options.refreshSymbolNavList = [] { return ConfigService::getSymbolNavList(); };
                 StreamService &stream = ServiceLocator::instance().put<StreamService>(
                     std::make_unique<StreamService>(std::move(options)));
                 // The settings' symbol catalog and market-mode switch reload the list through it.
                 ServiceLocator::instance().putAlias<MarketSymbolList>(stream);
             }},
            {QStringLiteral("LogService"),
             [] {
                 putService<LogService>()();
                 // Sockets that come back after a drop go into the runtime log.
                 putService<ConnectionLog>()();
             }},
            {QStringLiteral("ApiAccountService"),
             [] {
                 ApiAccountService &accounts = ServiceLocator::instance().put<ApiAccountService>(
                     std::make_unique<ApiAccountService>());
                 ServiceLocator::instance().putAlias<AccountCache>(accounts);
             }},
            {QStringLiteral("ApiKeyVerifyService"),
             [] {
                 ApiKeyVerifyService &verify = ServiceLocator::instance().put<ApiKeyVerifyService>(
                     std::make_unique<ApiKeyVerifyService>());
                 ServiceLocator::instance().putAlias<AccountKeyChecker>(verify);
             }},
            {QStringLiteral("AppInfoService"), putService<AppInfoService>()},
            {QStringLiteral("AppUpdateService"), putService<AppUpdateService>()},
            {QStringLiteral("HomePresentationBridgeService"), WindowingStartup::putHomePresentationBridgeService},
            {QStringLiteral("SystemKeepAliveService"), WindowingStartup::putSystemKeepAliveService},
            {QStringLiteral("MarketModeSwitchPresenter"), MarketModeSwitchWidgetPresenter::install},
            {QStringLiteral("AudioService"), putService<AudioService>()},
            {QStringLiteral("KlinePingService"), putService<KlinePingService>()},
            {QStringLiteral("AccountUserWsService"),
             [] {
                 AccountUserWsService &streams = ServiceLocator::instance().put<AccountUserWsService>(
                     std::make_unique<AccountUserWsService>());
                 ServiceLocator::instance().putAlias<AccountStreamSync>(streams);
                 ServiceLocator::instance().putAlias<AccountUserWsReconnector>(streams);
             }},
            {QStringLiteral("OrderConfigService"), putService<OrderConfigService>()},
            {QStringLiteral("AuthService"),
             [] {
                 AuthService &auth = ServiceLocator::instance().put<AuthService>(std::make_unique<AuthService>());
                 ServiceLocator::instance().putAlias<SessionTokenSource>(auth);
                 auth.installSessionHook();
             }},
            {QStringLiteral("PermissionService"),
             [] {
                 putService<PermissionService>()();
                 // The sign-in, add-account and switch screens the account services raise.
                 AccountScreensWidgetPresenter::install();
                 // Window commands ask the gate: indicators need a sign-in; auto
                 // trading sends orders, so it needs a usable trading account too.
                 WindowShortcutActions::instance().ensurePermission = [](QWidget *context, ShortcutPermission feature) {
                     return PermissionService::to().ensure(context, feature == ShortcutPermission::Indicator
                                                                        ? PermissionFeature::indicator
                                                                        : PermissionFeature::transaction);
                 };
             }},
            {QStringLiteral("ExtensionService"), putService<ExtensionService>({.permanent = true})},
            {QStringLiteral("BlueprintWorkspaceService"), putService<BlueprintWorkspaceService>()},
            {QStringLiteral("OrderService"),
             []() {
                 putService<OrderService>()();
                 // Futures candle closes reprice positions.
                 ServiceLocator::instance().put<PositionPriceUpdater>(
                     std::make_unique<OrderServicePositionPriceUpdater>());
                 // Order rules (precision, limits) come from the symbol catalog.
                 OrderService::to().setSymbolCatalogLookup(
                     [](const QString &platform, const QString &symbol, const std::optional<QString> &mode) {
                         const ConfigService *config = ServiceLocator::instance().find<ConfigService>();
                         return config ? config->findSymbolCatalogItem(true, platform, symbol, mode) : std::nullopt;
                     });
                 OrderService::to().setSpotSymbolCatalogLookup([](const QString &platform, const QString &symbol) {
                     const ConfigService *config = ServiceLocator::instance().find<ConfigService>();
                     return config ? config->findSymbolCatalogItem(false, platform, symbol) : std::nullopt;
                 });
                 OrderService::to().setFuturesQuantityValidator(validateFuturesOrderQuantity);
                 // Its placements, refusals and cancels go into the runtime log.
                 putService<OrderActivityLog>()();
             }},
            {QStringLiteral("TradeLineMutationGateway"),
             [] {
                 // Chart gestures go to the order service's modification paths.
                 OrderServiceTradeLineMutationGateway::install();
                 TradingWidgetPresenters::install();
             }},
            {QStringLiteral("TradingSnapshotBridgeService"), putService<TradingSnapshotBridgeService>()},
            {QStringLiteral("BlueprintLiveRuntimeManager"),
             [] {
                 // The mount store and the live runtime, also under the interfaces the home page reads.
                 auto &locator = ServiceLocator::instance();
                 auto &mounts = locator.put<BlueprintTradeMountService>(std::make_unique<BlueprintTradeMountService>());
                 locator.putAlias<BlueprintTradeMountStore>(mounts);
                 auto &runtime = locator.put<BlueprintLiveRuntimeManager>(
                     std::make_unique<BlueprintLiveRuntimeManager>(mounts));
                 locator.putAlias<BlueprintMountRuntime>(runtime);
                 // The one editor controller; the home page's resource tree reaches it through its interface.
                 BlueprintController::Options options;
                 options.fileDialog = std::make_shared<BlueprintQtFileDialog>();
                 // Import, compile and candle failures reach the screen as alerts.
                 options.presenter = std::make_shared<BlueprintDialogPresenter>();
                 auto editor = std::make_unique<BlueprintController>(runtime, mounts, std::move(options));
                 // Templates, blueprints and the mount restore wait for the first frame.
                 editor->loadAfterFirstFrame();
                 auto &controller = locator.put<BlueprintController>(std::move(editor));
                 locator.putAlias<BlueprintResourceController>(controller);
                 // The extension market's view of the workspace and the mounts.
                 auto &hosts = locator.put<BlueprintExtensionHosts>(
                     std::make_unique<BlueprintExtensionHosts>(controller, mounts, runtime));
                 locator.putAlias<ExtensionWorkspace>(hosts);
                 locator.putAlias<ExtensionMounts>(hosts);
             }},
        });
    plan.inits = {
        {QStringLiteral("HttpService.init"), initService<HttpService>()},
        // The sign-in token's keychain read waits on the session bus and the
        // keychain service. The steps up to the account cache read neither the
        // sign-in nor the keychain, so they go on meanwhile; the account cache
        // may ask the keychain for the master key, after this read as before.
        {QStringLiteral("AuthService.initFromStorage"), []() { return AuthService::to().initFromStorage(); },
         QStringLiteral("DbConfigService.init")},
        {QStringLiteral("ConfigService.init"), initService<ConfigService>()},
        {QStringLiteral("AppInfoService.init"), initService<AppInfoService>()},
        {QStringLiteral("AppUpdateService.init"), initService<AppUpdateService>()},
        {QStringLiteral("DatabaseService.init"),
         []() -> QCoro::Task<> {
             co_await DatabaseService::to().init();
             // What the exchanges keep beside the order service (deferred
             // take-profit/stop-loss groups) lives in the database across restarts.
             for (const std::shared_ptr<OrderPolicy> &policy : OrderPolicies::all())
                 co_await policy->restore(OrderService::to(), DatabaseService::to());
         }},
        {QStringLiteral("LogService.init"), initService<LogService>()},
        {QStringLiteral("OrderConfigService.init"), initService<OrderConfigService>()},
        {QStringLiteral("DbConfigService.init"), initService<DbConfigService>()},
        // The sound engine (its module and the sound system) starts after the first frame.
        {QStringLiteral("AudioService.init"),
         []() -> QCoro::Task<> {
             AudioService::to().initAfterFirstFrame();
             co_return;
         }},
        {QStringLiteral("KlinePingService.init"), initService<KlinePingService>()},
    };
    plan.last = {
        {QStringLiteral("WebSocketStreamService"),
         [] {
             putService<WebSocketStreamService>()();
             // The market-mode switch reopens the market sockets through it.
             ServiceLocator::instance().putAlias<MarketStreamSwitch>(WebSocketStreamService::to());
             // Positions are priced from the latest candle closes of the streams.
             ServiceLocator::instance().put<PositionKlineFeed>(std::make_unique<StreamServicePositionKlineFeed>());
         }},
        // After the settings are read: they remember whether the trader was told.
        {QStringLiteral("CredentialKeyNotice"), putService<CredentialKeyNotice>()},
    };
    plan.background = {
        {QStringLiteral("SystemKeepAliveService.start"), 0ms, WindowingStartup::startSystemKeepAlive},
        {QStringLiteral("ConfigService.bootstrapSymbolCatalogFromDatabase"), 80ms,
         []() { return ConfigService::to().bootstrapSymbolCatalogFromDatabase(); }},
        {QStringLiteral("AccountUserWsService.init"), 120ms, []() { return AccountUserWsService::to().init(); }},
        {QStringLiteral("AuthService.startUserInfoWatcher"), 160ms,
         []() -> QCoro::Task<> {
             AuthService::to().startUserInfoWatcher();
             co_return;
         }},
        {QStringLiteral("ApiKeyVerifyService.startStatusWatcher"), 2000ms,
         []() { return ApiKeyVerifyService::to().startStatusWatcher(); }},
        {QStringLiteral("AppUpdateService.startWatcher"), 0ms,
         []() -> QCoro::Task<> {
             AppUpdateService::to().startWatcher();
             co_return;
         }},
        {QStringLiteral("WebSocketStreamService.initInBackground"), 120ms,
         []() { return WebSocketStreamService::to().initInBackground(); }},
        {QStringLiteral("ConfigService.syncSymbolsFromServer"), 180ms,
         []() { return ConfigService::to().syncSymbolsFromServer(); }},
    };
    return plan;
}

QCoro::Task<> Global::init()
{
    co_await init(StartupPlan::standard());
}

QCoro::Task<> Global::init(const StartupPlan &plan)
{
    // No step is guarded: the first failure ends the start-up (a step awaited
    // later fails when it is awaited).
    for (const auto *group : {&plan.infrastructure, &plan.services}) {
        for (const StartupPut &step : *group)
            if (step.put)
                step.put();
    }
    // The steps started and not awaited yet, each with the step it ends before.
    std::vector<std::pair<QString, QCoro::Task<>>> waiting;
    std::exception_ptr failure;
    try {
        for (const StartupInit &step : plan.inits) {
            for (auto it = waiting.begin(); it != waiting.end();) {
                if (it->first != step.name) {
                    ++it;
                    continue;
                }
                QCoro::Task<> task = std::move(it->second);
                it = waiting.erase(it);
                co_await task;
            }
            if (!step.run)
                continue;
            if (step.awaitBefore.isEmpty())
                co_await step.run();
            else
                waiting.emplace_back(step.awaitBefore, step.run());
        }
    } catch (...) {
        failure = std::current_exception();
    }
    // A step still waiting is awaited even when another failed, so that none
    // runs on after the start-up has ended; the first failure is the one raised.
    for (auto &[before, task] : waiting) {
        try {
            co_await task;
        } catch (...) {
            if (!failure)
                failure = std::current_exception();
        }
    }
    if (failure)
        std::rethrow_exception(failure);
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
    // Kept with the services they start: when those go (shutdown) a task still
    // waiting ends instead of starting on the next ones.
    const std::weak_ptr<OwnedSleeps> delays = ServiceSleeps::current();
    for (const BackgroundTask &task : plan.background) {
        if (task.run)
            runBackgroundTask(task.run, task.delay, delays); // detached; never fails
    }
}

void Global::resetBackgroundFlagForTests()
{
    g_backgroundStarted = false;
}

QCoro::Task<> Global::runBackgroundTask(std::function<QCoro::Task<>()> task, std::chrono::milliseconds delay,
                                        std::weak_ptr<OwnedSleeps> delays)
{
    try {
        if (delay.count() > 0 && !co_await OwnedSleeps::sleep(std::move(delays), delay))
            co_return;
        co_await task();
    } catch (...) {
        // Background start-up work is best effort: its failure leaves no message.
    }
}
