#include "ui/pages/chart_window/chart_context_menus.h"

#include "chart/src/core/lumtra_chart_controller.h"
#include "chart/src/kline_style/lumtra_chart_style.h"
#include "core/i18n/translation.h"
#include "core/shell/chart_window_model.h"
#include "core/storage/atomic_file.h"
#include "framework/async.h"
#include "framework/clock.h"
#include "framework/debug_printer.h"
#include "framework/service_locator.h"
#include "ui/kit/app_alert_dialog.h"
#include "ui/pages/chart_window/chart_window_controller.h"
#include "ui/pages/chart_window/chart_window_page.h"
#include "ui/pages/chart_window/indicators_window_page.h"
#include "ui/pages/depth_window/depth_window_page.h"
#include "ui/pages/home/blueprint_tile_mount.h"
#include "ui/shortcuts/shortcut_hint_service.h"
#include "ui/shortcuts/shortcut_scope.h"
#include "ui/shortcuts/window_shortcuts.h"

#include <QBuffer>
#include <QFileDialog>
#include <QPointer>

// ---- Folder picker ----------------------------------------------------------------------

namespace {

class SystemFolderPicker final : public ChartImageFolderPicker {
public:
    QCoro::Task<std::optional<QString>> chooseFolder(QWidget *context, QString confirmText) override
    {
        QFileDialog dialog(context);
        dialog.setFileMode(QFileDialog::Directory);
        dialog.setOption(QFileDialog::ShowDirsOnly);
        dialog.setLabelText(QFileDialog::Accept, confirmText);
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
            co_return std::nullopt;
        co_return dialog.selectedFiles().first();
    }
};

std::shared_ptr<ChartImageFolderPicker> &installedPicker()
{
    static std::shared_ptr<ChartImageFolderPicker> picker;
    return picker;
}

QCoro::Task<> alert(QPointer<QWidget> context, QString message, AppAlertType type, QString title = {})
{
    if (!context)
        co_return;
    AppAlertDialog::Options options;
    options.title = std::move(title);
    co_await AppAlertDialog::show(context, message, type, options);
}

QList<ShortcutScope> chartScope()
{
    return {ShortcutScope{QStringLiteral("chart"), QString(), 20}};
}

IconSpec svg(const QString &name)
{
    return IconSpec::svg(QStringLiteral("assets/svg/") + name, 13);
}

ContextMenuItem entry(const QString &labelKey, const QString &id, const QString &icon, const QString &command,
                      std::function<void()> action, bool anyScope = false)
{
    ContextMenuItem item = ContextMenuItem::entry(labelKey, std::move(action), id);
    if (!icon.isEmpty())
        item.icon = svg(icon);
    if (!command.isEmpty())
        item.shortcut = ShortcutHintService::commandLabel(command,
                                                          anyScope ? std::nullopt : std::optional(chartScope()))
                            .value_or(QString());
    return item;
}

ContextMenuItem checkedEntry(const QString &labelKey, const QString &id, bool checked, const QString &command,
                             std::function<void()> action)
{
    return entry(labelKey, id, checked ? QStringLiteral("checked.svg") : QStringLiteral("check.svg"), command,
                 std::move(action));
}

} // namespace

ChartImageFolderPicker &ChartImageFolderPicker::current()
{
    if (installedPicker())
        return *installedPicker();
    static SystemFolderPicker system;
    return system;
}

std::shared_ptr<ChartImageFolderPicker> ChartImageFolderPicker::install(std::shared_ptr<ChartImageFolderPicker> picker)
{
    return std::exchange(installedPicker(), std::move(picker));
}

// ---- Saving an image ------------------------------------------------------------------------

namespace ChartImageSaver {

QString fileName(const QString &symbol, qint64 epochMs)
{
    QString clean = symbol;
    for (QChar &c : clean) {
        const char16_t u = c.unicode();
        const bool kept = (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '_'
                          || u == '-';
        if (!kept)
            c = QLatin1Char('_');
    }
    return QStringLiteral("chart_") + clean + QLatin1Char('_') + QString::number(epochMs) + QStringLiteral(".png");
}

QCoro::Task<> saveChartAsImageByContext(QWidget *chartView, QString symbol)
{
    QPointer<QWidget> view(chartView);
    QPointer<QWidget> context = chartView ? chartView->window() : nullptr;
    if (!view) {
        co_await alert(AppAlertDialog::resolveDialogContext(nullptr), QStringLiteral("chart_not_rendered_yet"),
                       AppAlertType::Warning);
        co_return;
    }
    std::optional<QString> failure;
    try {
        // The picture as drawn, at the display's pixel density.
        const QPixmap picture = view->grab();
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        if (picture.isNull() || !picture.toImage().save(&buffer, "PNG") || bytes.isEmpty()) {
            co_await alert(context, QStringLiteral("image_generation_failed"), AppAlertType::Warning);
            co_return;
        }
        const QString name = fileName(symbol, Clock::current().nowMs());
        const std::optional<QString> folder =
            co_await ChartImageFolderPicker::current().chooseFolder(context, Translation::text(QStringLiteral("save")));
        if (!folder || folder->trimmed().isEmpty())
            co_return;
        const QString path = *folder + QLatin1Char('/') + name;
        // A temporary file in the folder renamed over the target: never a torn PNG.
        AtomicFile::write(path, bytes);
        co_await alert(context, Translation::text(QStringLiteral("saved_to_path"), {{QStringLiteral("path"), path}}),
                       AppAlertType::Success, QStringLiteral("save_success"));
    } catch (const std::exception &error) {
        failure = QString::fromUtf8(error.what());
    }
    if (failure) {
        debugPrint(QStringLiteral("save chart image failed: ") + *failure);
        co_await alert(context, QStringLiteral("save_image_failed"), AppAlertType::Error);
    }
}

} // namespace ChartImageSaver

// ---- Menus ---------------------------------------------------------------------------------------

namespace ChartContextMenus {

QList<ContextMenuItem> items(const ChartMenuTarget &target)
{
    const ChartToolsBarContext &chart = target.chart;
    const auto run = [](const std::function<void()> &action) -> std::function<void()> {
        return [action] {
            if (action)
                action();
        };
    };
    const ChartStyle currentStyle = chart.readChartStyle ? chart.readChartStyle() : ChartStyle::hollowCandles;
    ContextMenuItem styles = ContextMenuItem::entry(resolveChartStyleLabel(currentStyle), {},
                                                    QStringLiteral("chart_style"));
    styles.icon = IconSpec::svg(resolveChartStyleIcon(currentStyle), 13);
    for (ChartStyle style : offeredChartStyles()) {
        ContextMenuItem item = ContextMenuItem::entry(
            resolveChartStyleLabel(style),
            [change = chart.onChartStyleChanged, style] {
                if (change)
                    change(style);
            },
            QStringLiteral("style_ChartStyle.") + chartStyleName(style));
        item.icon = IconSpec::svg(resolveChartStyleIcon(style), 13);
        item.active = style == currentStyle;
        item.activeIcon = item.icon;
        styles.children << item;
    }

    const QString interval = chart.readInterval ? chart.readInterval() : QString();
    ContextMenuItem timeframes = entry(QStringLiteral("timeframe"), QStringLiteral("time"), QStringLiteral("time.svg"),
                                       {}, {});
    for (const QVariantMap &option : resolveChartIntervalOptions()) {
        const QString value = option.value(QStringLiteral("value")).toString();
        ContextMenuItem item = ContextMenuItem::entry(
            option.value(QStringLiteral("name")).toString(),
            [change = chart.onIntervalChanged, value] {
                if (change)
                    change(value);
            },
            QStringLiteral("interval_") + value);
        item.active = value == interval;
        item.icon = svg(QStringLiteral("check.svg"));
        item.activeIcon = svg(QStringLiteral("checked.svg"));
        timeframes.children << item;
    }

    const bool volumeShown = chart.indicators
                             && ChartIndicators::isActive((*chart.indicators)(), ChartIndicators::volume());
    const auto controller = chart.chartController;
    QList<ContextMenuItem> list{
        entry("new_order", "new_order", "new_order.svg", "order.create", run(chart.onCreateOrder), true),
        entry("trading_depth", "market_depth", "depth.svg", "chart.depth.open", run(target.openDepth)),
        entry("mount_blueprint", "mount_blueprint", "blueprint.svg", "chart.blueprint.mount",
              run(target.mountBlueprint)),
        entry("click_trading", "check_trading", "order.svg", "chart.quick_trade.toggle", run(target.toggleQuickTrade)),
        entry("indicator", "indicators", "indicators.svg", "chart.indicators", run(target.openIndicators)),
        ContextMenuItem::separator(),
        styles,
        timeframes,
    };
    ContextMenuItem refresh = entry("refresh", "refresh", "refresh.svg", "chart.refresh", run(chart.onRefresh));
    if (target.separatorBeforeRefresh)
        list << ContextMenuItem::separator() << refresh;
    else
        list << refresh << ContextMenuItem::separator();
    list << checkedEntry("grid", "grid", target.gridShown && target.gridShown(), "chart.grid.toggle",
                         run(target.toggleGrid))
         << checkedEntry("trading_volume", "volume", volumeShown, "chart.volume.toggle", run(target.toggleVolume))
         << checkedEntry("order_horizontal_line", "order_line", target.tradeLinesShown && target.tradeLinesShown(),
                         "chart.order_lines.toggle", run(target.toggleTradeLines))
         << ContextMenuItem::separator()
         << entry("zoom_in", "zoom", "zoom.svg", "chart.zoom_in",
                  [controller] {
                      if (controller)
                          controller->zoomIn();
                  })
         << entry("zoom_out", "shrink", "shrink.svg", "chart.zoom_out",
                  [controller] {
                      if (controller)
                          controller->zoomOut();
                  })
         << entry("scroll_to_end", "move_beginning", "move_beginning.svg", "chart.move_to_latest",
                  [controller] {
                      if (controller)
                          controller->resetToEnd();
                  })
         << ContextMenuItem::separator()
         << entry("save_as_image", "save_image", "images.svg", "chart.image.save", run(target.saveImage))
         << entry("settings", "settings", "settings.svg", "chart.settings", run(target.openSettings));
    return list;
}

void show(QPointF globalPosition, ContextMenuHost *host, const ChartMenuTarget &target)
{
    if (!host)
        return;
    runDetached(host->showAt(host->window()->mapFromGlobal(globalPosition), items(target)));
}

} // namespace ChartContextMenus

namespace {

std::function<void()> openSettingsAction(QPointer<QWidget> context)
{
    return [context] {
        if (auto open = WindowShortcutActions::instance().openSettingsWindow)
            runDetached(ignoreFailure(open(context, Translation::text(QStringLiteral("settings")), 1)));
    };
}

std::function<void()> limitAlert(QPointer<QWidget> context)
{
    return [context] { runDetached(alert(context, QStringLiteral("max_four_indicators"), AppAlertType::Warning)); };
}

} // namespace

// ---- Home tiles --------------------------------------------------------------------------------

ChartMenuTarget FullChartContextMenuService::targetForHomeTile(const ChartTile &tile, QWidget *where,
                                                               const Actions &actions)
{
    QPointer<QWidget> context(where);
    ChartToolsBarContext::HomeActions home;
    home.refresh = actions.refresh;
    home.changeInterval = [change = actions.changeInterval](const QString &interval, const ChartTile &model) {
        if (change)
            change(interval, model);
    };
    ChartMenuTarget target;
    target.chart = ChartToolsBarContext::forHomeTile(tile, where, home);
    target.symbol = tile->symbol;
    target.type = tile->type;
    target.mode = tile->mode;
    std::weak_ptr<ChartWindowModel> weak = tile;
    target.gridShown = [weak] {
        const auto model = weak.lock();
        return !model || !model->chartStyleConfig || model->chartStyleConfig->showGrid();
    };
    target.tradeLinesShown = [weak] {
        const auto model = weak.lock();
        return model && model->showTradeLines();
    };
    target.toggleGrid = [weak] {
        const auto model = weak.lock();
        if (!model)
            return;
        const auto current = model->chartStyleConfig ? model->chartStyleConfig : std::make_shared<LumtraChartStyle>();
        model->chartStyleConfig = current->copyWith(std::nullopt, !current->showGrid());
        model->klines.refresh();
    };
    target.toggleTradeLines = [weak] {
        if (const auto model = weak.lock())
            model->toggleTradeLines();
    };
    target.toggleQuickTrade = [weak] {
        if (const auto model = weak.lock())
            model->quickTradeEnabled.set(!model->quickTradeEnabled());
    };
    target.openDepth = [weak, context] {
        if (const auto model = weak.lock(); model && context)
            runDetached(ignoreFailure(DepthPage::show(context, model->symbol, model->type, model->mode)));
    };
    target.mountBlueprint = actions.mountBlueprint;
    const auto toggle = target.chart.onToggleIndicator;
    target.openIndicators = [weak, context, toggle] {
        const auto model = weak.lock();
        if (!model || !context)
            return;
        runDetached(
            IndicatorsWindowPage::show(context, model->indicators, [toggle](const ChartIndicatorOption &option) {
                return [](std::function<void(const ChartIndicatorOption &)> toggle,
                          ChartIndicatorOption option) -> QCoro::Task<> {
                    if (toggle)
                        toggle(option); // asks the gate first
                    co_return;
                }(toggle, option);
            }));
    };
    target.toggleVolume = [toggle] {
        if (toggle)
            toggle(ChartIndicators::volume());
    };
    target.saveImage = [weak, context, chartView = actions.chartView] {
        const auto model = weak.lock();
        if (!model || !context)
            return;
        runDetached(ChartImageSaver::saveChartAsImageByContext(chartView ? chartView() : nullptr, model->symbol));
    };
    target.openSettings = openSettingsAction(context);
    return target;
}

std::optional<ChartMenuTarget> ChartContextMenus::forChartWindow(ChartWindowPage *page)
{
    std::optional<ChartToolsBarContext> chart = ChartToolsBarContext::forChartWindow(page);
    if (!chart)
        return std::nullopt;
    ChartWindowController *controller = page->controller();
    QPointer<ChartWindowPage> where(page);
    ChartMenuTarget target;
    target.chart = *chart;
    target.symbol = controller->symbol();
    target.type = controller->type();
    target.mode = controller->mode();
    target.separatorBeforeRefresh = true;
    target.gridShown = [controller] { return !controller->chartStyle() || controller->chartStyle()->showGrid(); };
    target.tradeLinesShown = [controller] { return controller->chart().showTradeLines(); };
    target.toggleGrid = [controller] { controller->toggleGrid(); };
    target.toggleTradeLines = [controller] { controller->chart().toggleTradeLines(); };
    target.toggleQuickTrade = [controller] {
        controller->chart().quickTradeEnabled.set(!controller->chart().quickTradeEnabled());
    };
    target.openDepth = [where, controller] {
        if (where)
            runDetached(
                ignoreFailure(DepthPage::show(where, controller->symbol(), controller->type(), controller->mode())));
    };
    target.mountBlueprint = [where, controller] {
        BlueprintTradeMountWindowRequest request;
        request.symbol = controller->symbol();
        request.marketType = controller->type();
        if (where)
            BlueprintTileMount::showDialog(where, std::move(request));
    };
    IndicatorList *list = &controller->chart().indicators;
    target.openIndicators = [where, list] {
        if (!where)
            return;
        runDetached(IndicatorsWindowPage::show(where, *list, [where, list](const ChartIndicatorOption &option) {
            return
                [](QPointer<ChartWindowPage> where, IndicatorList *list, ChartIndicatorOption option) -> QCoro::Task<> {
                    auto ensure = WindowShortcutActions::instance().ensurePermission;
                    if (!where || !ensure || !co_await ensure(where, ShortcutPermission::Indicator) || !where)
                        co_return;
                    ChartIndicators::toggleByList(*list, limitAlert(where.data()), option);
                }(where, list, option);
        }));
    };
    // The window's volume entry needs no gate.
    target.toggleVolume = [where, list] {
        ChartIndicators::toggleByList(*list, limitAlert(where.data()), ChartIndicators::volume());
    };
    target.saveImage = [where, controller] {
        if (where)
            runDetached(ChartImageSaver::saveChartAsImageByContext(where->chartView(), controller->symbol()));
    };
    target.openSettings = openSettingsAction(where.data());
    return target;
}

void FullChartContextMenuService::showForChart(QPointF globalPosition, ContextMenuHost *host, const ChartTile &tile,
                                               Actions actions)
{
    if (!host || !tile)
        return;
    ChartContextMenus::show(globalPosition, host, targetForHomeTile(tile, host, actions));
}
