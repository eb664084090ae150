#include "ui/windowing/windowing_startup.h"

#include "core/shell/home_presentation_bridge_service.h"
#include "core/shell/system_keep_alive_service.h"
#include "framework/service_locator.h"
#include "ui/pages/blueprint/project_parameters/blueprint_project_parameter_dialog.h"
#include "ui/pages/blueprint/trade_mount/blueprint_trade_mount_dialog.h"
#include "ui/pages/chart_window/chart_window_standalone_page.h"
#include "ui/pages/order/create_order_window.h"
#include "ui/pages/replay_window/replay_window_openers.h"
#include "ui/pages/window/settings_page.h"
#include "ui/shortcuts/command_service.h"
#include "ui/shortcuts/shortcut_service.h"
#include "ui/shortcuts/window_shortcuts.h"
#include "ui/windowing/app_command_windows.h"
#include "ui/windowing/app_window_collection_host.h"
#include "ui/windowing/app_window_command_bus.h"
#include "ui/windowing/app_window_manager_service.h"
#include "ui/windowing/app_window_scene_factory.h"
#include "ui/windowing/market_window_openers.h"
#include "ui/windowing/qt_window_platform.h"
#include "ui/windowing/stand_in_scene_page.h"

#include <QApplication>

namespace WindowingStartup {

namespace {

template <class T>
void putPermanent(std::function<std::unique_ptr<T>()> make = [] { return std::make_unique<T>(); })
{
    auto &locator = ServiceLocator::instance();
    if (!locator.isRegistered<T>())
        locator.put<T>(make(), PutOptions{true, {}});
}

} // namespace

void putCommandService()
{
    putPermanent<CommandService>();
}

void putShortcutService()
{
    putPermanent<ShortcutService>();
}

void registerShortcuts()
{
    CommandWindows::install(std::make_unique<AppCommandWindows>());
    registerWindowShortcuts();
}

void putAppWindowCommandBus()
{
    putPermanent<AppWindowCommandBus>();
}

void putAppWindowSceneFactory()
{
    putPermanent<AppWindowSceneFactory>();
}

void putAppWindowManagerService()
{
    // Native windows need a widget application; without one there is nothing to manage.
    if (!qobject_cast<QApplication *>(QCoreApplication::instance()))
        return;
    putPermanent<AppWindowManagerService>([] {
        return std::make_unique<AppWindowManagerService>(AppWindowCommandBus::to(), AppWindowSceneFactory::to(),
                                                         QtWindowPlatform::shared());
    });
    AppWindowCollectionHost::install();
    installDepthWindowAction();
}

void installDepthWindowAction()
{
    WindowShortcutActions &actions = WindowShortcutActions::instance();
    if (!actions.showDepth) {
        actions.showDepth = [](QWidget *context, ChartShortcutTarget target) {
            return MarketWindowOpeners::showDepth(context, target.symbol, target.marketType, target.mode);
        };
    }
}

void registerSceneBuilders()
{
    // Stand-ins until the scene pages are built; real pages replace them.
    StandInScenePage::registerForSecondaryScenes();
    SettingsStandalonePage::registerSceneBuilder();
    CreateOrderStandalonePage::registerSceneBuilder();
    ChartWindowStandalonePage::registerSceneBuilders();
    BlueprintTradeMountDialog::registerSceneBuilder();
    BlueprintProjectParameterDialog::registerSceneBuilder();
    ReplayWindowOpeners::registerSceneBuilders();
}

void putHomePresentationBridgeService()
{
    HomePresentationBridgeService::install();
}

void putSystemKeepAliveService()
{
    putPermanent<SystemKeepAliveService>();
}

QCoro::Task<> startSystemKeepAlive()
{
    if (SystemKeepAliveService *service = ServiceLocator::instance().find<SystemKeepAliveService>())
        co_await service->start();
}

} // namespace WindowingStartup
