#include "ui/shortcuts/window_shortcuts.h"

#include "core/i18n/translation.h"
#include "core/shell/chart_window_model.h"
#include "core/shell/home_presentation_bridge_service.h"
#include "core/storage/config_service.h"
#include "framework/app_error.h"
#include "framework/debug_printer.h"
#include "framework/service_locator.h"
#include "ui/kit/app_alert_dialog.h"
#include "ui/shortcuts/command_bridge.h"
#include "ui/shortcuts/command_service.h"
#include "ui/shortcuts/command_windows.h"
#include "ui/shortcuts/shortcut_hint_service.h"
#include "ui/shortcuts/shortcut_service.h"

namespace {

const QString kMeasureTool = QStringLiteral("Measure");
const QString kVolumeOption = QStringLiteral("Volume");
constexpr double kZoomStep = 1.1;

using Execute = std::function<QCoro::Task<>(const CommandContext &)>;

QCoro::Task<bool> refusePermission(QWidget *, ShortcutPermission feature)
{
    debugPrint(QStringLiteral("Permission gate not available yet: refused %1")
                   .arg(feature == ShortcutPermission::AutoTrading ? QStringLiteral("auto trading")
                                                                   : QStringLiteral("indicator")));
    co_return false;
}

QCoro::Task<bool> confirmAutoTrading(QWidget *context)
{
    AppAlertDialog::Options options;
    options.title = QStringLiteral("auto_trading");
    const QString message = QStringLiteral("blueprint_trade_mount_enable_auto_trading");
    const std::optional<bool> answer = co_await AppAlertDialog::show(context, message, AppAlertType::Caution, options);
    co_return answer.value_or(false);
}

QCoro::Task<> openSettings(QWidget *, QString title, int initialTabIndex)
{
    co_await openSettingsWindowRequest(std::move(title), initialTabIndex);
}

WindowShortcutActions builtInActions()
{
    WindowShortcutActions actions;
    actions.openSettingsWindow = openSettings;
    actions.ensurePermission = refusePermission;
    actions.confirmAutoTradingOn = confirmAutoTrading;
    return actions;
}

WindowShortcutActions &actions()
{
    return WindowShortcutActions::instance();
}

// The secondary window a command runs in, as the windowing layer reads it;
// none in the main window.
std::optional<CommandWindow> commandWindowOf(const CommandContext &context)
{
    const CommandWindows *windows = CommandWindows::installed();
    return windows ? windows->windowOf(context) : std::nullopt;
}

std::optional<ChartShortcutTarget> homeTileTarget()
{
    const ChartTile tile = activeHomeChartTile();
    if (!tile || !actions().targetForHomeTile)
        return std::nullopt;
    return actions().targetForHomeTile(tile);
}

// The chart a chart command acts on: the active home tile in the main
// window, the window's own chart in a chart window, none elsewhere.
std::optional<ChartShortcutTarget> chartTargetFor(const CommandContext &context)
{
    const auto window = commandWindowOf(context);
    if (!window)
        return homeTileTarget();
    if (window->isChart && actions().targetForChartWindow)
        return actions().targetForChartWindow(window->id);
    return std::nullopt;
}

bool inMainWindow(const CommandContext &context)
{
    return !commandWindowOf(context).has_value();
}

// A chart command that runs a plain action of its target.
Execute onTarget(std::function<void(const ChartShortcutTarget &)> action)
{
    return [action](const CommandContext &context) -> QCoro::Task<> {
        if (const auto target = chartTargetFor(context))
            action(*target);
        co_return;
    };
}

void call(const std::function<void()> &action)
{
    if (action)
        action();
}

QCoro::Task<> toggleIndicator(QWidget *context, ChartShortcutTarget target, QString option)
{
    auto ensure = actions().ensurePermission;
    if (!ensure || !co_await ensure(context, ShortcutPermission::Indicator))
        co_return;
    if (target.hasIndicator && target.hasIndicator(option)) {
        if (target.removeIndicator)
            target.removeIndicator(option);
        co_return;
    }
    if (target.indicatorCount && target.indicatorCount() >= 4) {
        const QString message = QStringLiteral("max_four_indicators");
        co_await AppAlertDialog::show(context, message, AppAlertType::Warning);
        co_return;
    }
    if (target.addIndicator)
        target.addIndicator(option);
}

QCoro::Task<> orderCreate(const CommandContext &context)
{
    const auto window = commandWindowOf(context);
    if (window && !window->isChart)
        co_return;
    std::optional<ChartShortcutTarget> target;
    if (window && actions().targetForChartWindow)
        target = actions().targetForChartWindow(window->id);
    if (!target)
        target = homeTileTarget();
    if (target && actions().showCreateOrder)
        co_await actions().showCreateOrder(context.context, *target);
}

QCoro::Task<> chartTargetTask(const CommandContext &context,
                              std::function<QCoro::Task<>(QWidget *, ChartShortcutTarget)> action)
{
    const auto target = chartTargetFor(context);
    if (target && action)
        co_await action(context.context, *target);
}

QCoro::Task<> toggleMeasure(const CommandContext &context)
{
    const auto target = chartTargetFor(context);
    if (!target)
        co_return;
    const QString active = target->activeToolId ? target->activeToolId() : QString();
    if (active == kMeasureTool) {
        call(target->clearChartTool);
        if (target->setActiveToolId)
            target->setActiveToolId(QString());
    } else {
        call(target->setMeasureTool);
        if (target->setActiveToolId)
            target->setActiveToolId(kMeasureTool);
    }
}

QCoro::Task<> toggleVolume(const CommandContext &context)
{
    const auto target = chartTargetFor(context);
    if (!target || !target->hasIndicatorOption || !target->hasIndicatorOption(kVolumeOption))
        co_return;
    co_await toggleIndicator(context.context, *target, kVolumeOption);
}

QCoro::Task<> openIndicators(const CommandContext &context)
{
    const auto target = chartTargetFor(context);
    if (!target || !actions().showIndicators)
        co_return;
    QPointer<QWidget> widget = context.context;
    const ChartShortcutTarget chosenTarget = *target;
    auto choose = [widget, chosenTarget](QString option) { return toggleIndicator(widget, chosenTarget, option); };
    co_await actions().showIndicators(context.context, *target, choose);
}

QCoro::Task<> refreshChart(const CommandContext &context)
{
    const auto target = chartTargetFor(context);
    if (target && target->refresh)
        co_await target->refresh();
}

// Switching automatic trading on passes the permission gate and a
// confirmation; switching it off does not.
QCoro::Task<> toggleAutoTrading(const CommandContext &context)
{
    const auto window = commandWindowOf(context);
    if (window && !window->isChart)
        co_return;
    ConfigService *config = ServiceLocator::instance().find<ConfigService>();
    if (!config)
        co_return;
    const bool enable = !config->autoTradingEnabled.value();
    QPointer<QWidget> widget = context.context;
    if (enable) {
        auto ensure = actions().ensurePermission;
        if (!ensure || !co_await ensure(widget, ShortcutPermission::AutoTrading))
            co_return;
        auto confirm = actions().confirmAutoTradingOn;
        if (!confirm || !co_await confirm(widget))
            co_return;
    }
    config = ServiceLocator::instance().find<ConfigService>();
    if (config)
        co_await config->updateAutoTradingEnabled(enable);
}

QCoro::Task<> openChartSettings(const CommandContext &context)
{
    if (actions().openSettingsWindow)
        co_await actions().openSettingsWindow(context.context, i18n(QStringLiteral("settings")), 1);
}

struct Row {
    const char *id;
    Qt::Key key;
    ShortcutModifiers modifiers;
    ShortcutScope scope;
    Execute execute; // empty: a bridged command
    CommandBridge *bridge = nullptr;
    bool repeatable = true;
};

QList<Row> commandTable()
{
    const ShortcutScope global = ShortcutScope::global();
    const ShortcutScope chart = ShortcutScope::chart();
    const ShortcutScope page = ShortcutScope::page();
    const ShortcutScope resource = ShortcutScope::resourceManagement();
    const ShortcutScope market = ShortcutScope::marketPrice();
    const ShortcutScope myBlueprint = ShortcutScope::myBlueprint();
    const ShortcutScope toolbar = ShortcutScope::blueprintToolbar();
    CommandBridge *resources = &ResourceManagementShortcutBridge::bridge();
    CommandBridge *positions = &FuturesPositionShortcutBridge::bridge();
    CommandBridge *blueprints = &MyBlueprintShortcutBridge::bridge();
    CommandBridge *quotes = &MarketPriceShortcutBridge::bridge();
    CommandBridge *canvas = &BlueprintToolbarShortcutBridge::bridge();
    const ShortcutModifiers none;
    const ShortcutModifiers shift{true, false};
    const ShortcutModifiers alt{false, true};
    const auto task = [](std::function<QCoro::Task<>(QWidget *, ChartShortcutTarget)> WindowShortcutActions::*slot) {
        return [slot](const CommandContext &context) { return chartTargetTask(context, actions().*slot); };
    };
    const auto mainOnly = [](void (HomePresentationBridgeService::*request)()) -> Execute {
        return [request](const CommandContext &context) -> QCoro::Task<> {
            if (!inMainWindow(context))
                co_return;
            if (auto *bridge = ServiceLocator::instance().find<HomePresentationBridgeService>())
                (bridge->*request)();
        };
    };
    return {
        {"order.create", Qt::Key_N, none, global, orderCreate},
        {"chart.depth.open", Qt::Key_D, none, chart, task(&WindowShortcutActions::showDepth)},
        {"chart.blueprint.mount", Qt::Key_B, shift, chart, task(&WindowShortcutActions::showBlueprintTradeMount)},
        {"chart.quick_trade.toggle", Qt::Key_T, shift, chart, onTarget([](auto &t) { call(t.toggleQuickTrade); })},
        {"chart.pointer.mouse", Qt::Key_1, none, chart, onTarget([](auto &t) {
             if (t.setPointerMode)
                 t.setPointerMode(ChartPointerMode::mouse);
         })},
        {"chart.pointer.crosshair", Qt::Key_2, none, chart, onTarget([](auto &t) {
             if (t.setPointerMode)
                 t.setPointerMode(ChartPointerMode::crosshair);
         })},
        {"chart.tool.measure", Qt::Key_M, shift, chart, toggleMeasure},
        {"chart.drawings.clear", Qt::Key_X, shift, chart, onTarget([](auto &t) {
             call(t.clearDrawings);
             call(t.clearChartTool);
             if (t.setActiveToolId)
                 t.setActiveToolId(QString());
         }),
         nullptr, false},
        {"chart.zoom_in", Qt::Key_Equal, none, chart, onTarget([](auto &t) {
             if (t.zoom)
                 t.zoom(kZoomStep);
         })},
        {"chart.zoom_out", Qt::Key_Minus, none, chart, onTarget([](auto &t) {
             if (t.zoom)
                 t.zoom(1 / kZoomStep);
         })},
        {"chart.grid.toggle", Qt::Key_G, none, chart, onTarget([](auto &t) { call(t.toggleGrid); })},
        {"chart.volume.toggle", Qt::Key_V, shift, chart, toggleVolume},
        {"chart.order_lines.toggle", Qt::Key_O, shift, chart, onTarget([](auto &t) { call(t.toggleTradeLines); })},
        {"chart.arrange.grid", Qt::Key_G, alt, chart, mainOnly(&HomePresentationBridgeService::requestArrangeWindows)},
        {"chart.arrange.column", Qt::Key_C, alt, chart,
         mainOnly(&HomePresentationBridgeService::requestColumnArrangeWindows)},
        {"chart.move_to_latest", Qt::Key_L, shift, chart, onTarget([](auto &t) { call(t.resetToEnd); })},
        {"chart.auto_trading.toggle", Qt::Key_A, shift, chart, toggleAutoTrading, nullptr, false},
        {"chart.indicators", Qt::Key_I, none, chart, openIndicators},
        {"chart.refresh", Qt::Key_R, none, chart, refreshChart},
        {"chart.image.save", Qt::Key_S, none, chart, task(&WindowShortcutActions::saveChartImage)},
        {"chart.settings", Qt::Key_Comma, none, chart, openChartSettings},
        {"resource.blueprint.import", Qt::Key_I, shift, resource, {}, resources},
        {"resource.blueprint.backtest", Qt::Key_B, alt, resource, {}, resources},
        {"resource.blueprint.mount", Qt::Key_B, shift, resource, {}, resources},
        {"resource.blueprint.rename", Qt::Key_R, shift, resource, {}, resources},
        {"resource.blueprint.export", Qt::Key_E, shift, resource, {}, resources},
        {"resource.delete", Qt::Key_Delete, none, resource, {}, resources, false},
        {"resource.blueprint_mount.toggle", Qt::Key_Return, none, resource, {}, resources, false},
        {"resource.blueprint_mount.reload", Qt::Key_R, alt, resource, {}, resources},
        {"resource.blueprint_mount.edit", Qt::Key_E, alt, resource, {}, resources},
        {"futures.position.close_all", Qt::Key_C, shift, page, {}, positions, false},
        {"futures.position.partial_close", Qt::Key_P, shift, page, {}, positions, false},
        {"futures.position.tp_sl", Qt::Key_S, shift, page, {}, positions, false},
        {"futures.position.depth.open", Qt::Key_D, none, page, {}, positions},
        {"futures.position.chart.view", Qt::Key_K, shift, page, {}, positions},
        {"my_blueprint.create", Qt::Key_N, shift, myBlueprint, {}, blueprints},
        {"my_blueprint.import", Qt::Key_I, shift, myBlueprint, {}, blueprints},
        {"my_blueprint.export", Qt::Key_E, shift, myBlueprint, {}, blueprints},
        {"my_blueprint.backtest", Qt::Key_B, alt, myBlueprint, {}, blueprints},
        {"my_blueprint.debug", Qt::Key_D, alt, myBlueprint, {}, blueprints},
        {"my_blueprint.mount", Qt::Key_B, shift, myBlueprint, {}, blueprints},
        {"my_blueprint.rename", Qt::Key_R, shift, myBlueprint, {}, blueprints},
        {"my_blueprint.delete", Qt::Key_Delete, none, myBlueprint, {}, blueprints, false},
        {"market_price.chart.open", Qt::Key_K, shift, market, {}, quotes},
        {"market_price.depth.open", Qt::Key_D, none, market, {}, quotes},
        {"market_price.favorite.toggle", Qt::Key_F, shift, market, {}, quotes, false},
        {"market_price.sort.price", Qt::Key_P, alt, market, {}, quotes},
        {"market_price.sort.change", Qt::Key_R, alt, market, {}, quotes},
        {"market_price.sort.volume", Qt::Key_V, alt, market, {}, quotes},
        {"blueprint.toolbar.new", Qt::Key_N, alt, toolbar, {}, canvas},
        {"blueprint.toolbar.open", Qt::Key_O, alt, toolbar, {}, canvas},
        {"blueprint.toolbar.save", Qt::Key_S, none, toolbar, {}, canvas},
        {"blueprint.toolbar.background_board.toggle", Qt::Key_B, alt, toolbar, {}, canvas, false},
        {"blueprint.toolbar.zoom_in", Qt::Key_Equal, alt, toolbar, {}, canvas},
        {"blueprint.toolbar.zoom_reset", Qt::Key_0, alt, toolbar, {}, canvas},
        {"blueprint.toolbar.zoom_out", Qt::Key_Minus, alt, toolbar, {}, canvas},
        {"blueprint.toolbar.backtest.toggle", Qt::Key_Return, alt, toolbar, {}, canvas, false},
        {"blueprint.toolbar.debug.open", Qt::Key_J, alt, toolbar, {}, canvas},
        {"blueprint.toolbar.group.exit", Qt::Key_U, alt, toolbar, {}, canvas},
    };
}

CommandDefinition commandOf(const Row &row)
{
    CommandDefinition command;
    command.id = QString::fromLatin1(row.id);
    command.repeatable = row.repeatable;
    if (row.execute) {
        command.execute = row.execute;
        return command;
    }
    CommandBridge *bridge = row.bridge;
    const QString id = command.id;
    command.canExecute = [bridge, id](const CommandContext &) { return bridge->canExecute(id); };
    command.execute = [bridge, id](const CommandContext &) { return bridge->execute(id); };
    return command;
}

ShortcutDefinition shortcutOf(const Row &row)
{
    const QString commandId = QString::fromLatin1(row.id);
    const QString shortcutId = commandId + QStringLiteral(".shortcut");
    if (row.key != Qt::Key_Delete)
        return ShortcutDefinition::primary(shortcutId, commandId, row.key, row.modifiers, row.scope);
    // The two Delete shortcuts use the plain Delete key on every platform.
    ShortcutDefinition definition;
    definition.id = shortcutId;
    definition.commandId = commandId;
    definition.scope = row.scope;
    const SingleActivator plainDelete{Qt::Key_Delete};
    for (AppShortcutPlatform platform :
         {AppShortcutPlatform::Macos, AppShortcutPlatform::Windows, AppShortcutPlatform::Linux})
        definition.activators.insert(platform, plainDelete);
    return definition;
}

} // namespace

WindowShortcutActions &WindowShortcutActions::instance()
{
    static WindowShortcutActions actions = builtInActions();
    return actions;
}

void WindowShortcutActions::reset()
{
    instance() = builtInActions();
}

void registerWindowShortcuts()
{
    auto &locator = ServiceLocator::instance();
    CommandService *commands = locator.find<CommandService>();
    ShortcutService *shortcuts = locator.find<ShortcutService>();
    if (!commands || !shortcuts)
        return;
    const QList<Row> table = commandTable();
    QList<CommandDefinition> definitions;
    QList<ShortcutDefinition> bindings;
    for (const Row &row : table) {
        definitions.append(commandOf(row));
        bindings.append(shortcutOf(row));
    }
    commands->registerCommands(definitions);
    shortcuts->registerShortcuts(bindings);
}

std::shared_ptr<ChartWindowModel> activeHomeChartTile()
{
    auto *bridge = ServiceLocator::instance().find<HomePresentationBridgeService>();
    if (!bridge)
        return nullptr;
    const QList<ChartTile> tiles = bridge->chartWindowsSnapshot();
    if (tiles.isEmpty())
        return nullptr;
    const QString active = bridge->activeChartWindowKey();
    if (!active.isEmpty()) {
        for (const ChartTile &tile : tiles)
            if (bridge->chartWindowKey(tile) == active)
                return tile;
    }
    return tiles.last();
}

QCoro::Task<> openSettingsWindowRequest(QString title, int initialTabIndex)
{
    CommandWindows *windows = CommandWindows::installed();
    if (!windows)
        throw AppError(i18n(QStringLiteral("settings_window_manager_not_registered")));
    co_await windows->openSettingsWindow(std::move(title), initialTabIndex);
}

std::optional<QString> myBlueprintShortcutLabel(const QString &commandId)
{
    return ShortcutHintService::commandLabel(commandId, QList<ShortcutScope>{ShortcutScope::myBlueprint()});
}

std::optional<QString> futuresPositionShortcutLabel(const QString &commandId)
{
    return ShortcutHintService::commandLabel(commandId, QList<ShortcutScope>{ShortcutScope::page()});
}

std::optional<QString> resourceManagementShortcutLabel(const QString &commandId)
{
    return ShortcutHintService::commandLabel(commandId, QList<ShortcutScope>{ShortcutScope::resourceManagement()});
}

std::optional<QString> marketPriceShortcutLabel(const QString &commandId)
{
    return ShortcutHintService::commandLabel(commandId, QList<ShortcutScope>{ShortcutScope::marketPrice()});
}
