#include "ui/pages/home/chart_context_menu_service.h"

#include "chart/src/core/lumtra_chart_controller.h"
#include "framework/async.h"
#include "framework/service_locator.h"
#include "ui/shortcuts/shortcut_hint_service.h"
#include "core/format/general_utils.h"
#include "ui/pages/home/home_controller.h"

namespace {

ContextMenuItem menuEntry(const QString &label, const QString &icon, const QString &commandId,
                          std::function<void()> action)
{
    ContextMenuItem item = ContextMenuItem::entry(label, std::move(action));
    if (!icon.isEmpty())
        item.icon = IconSpec::svg(QStringLiteral("assets/svg/") + icon, 13);
    item.shortcut = ShortcutHintService::commandLabel(commandId).value_or(QString());
    return item;
}

} // namespace

ChartContextMenuService &ChartContextMenuService::current()
{
    if (auto *registered = ServiceLocator::instance().find<ChartContextMenuService>())
        return *registered;
    static StandInChartContextMenuService standIn;
    return standIn;
}

const QStringList &standInChartIntervals()
{
    static const QStringList intervals{QStringLiteral("1m"), QStringLiteral("5m"), QStringLiteral("15m"),
                                       QStringLiteral("1h"), QStringLiteral("4h"), QStringLiteral("1d")};
    return intervals;
}

QList<ContextMenuItem> StandInChartContextMenuService::items(const ChartTile &tile, QWidget *context,
                                                             const Actions &actions)
{
    if (!tile)
        return {};
    std::weak_ptr<ChartWindowModel> weak = tile;
    // Every entry acts on the tile only while it is still open.
    const auto onTile = [weak](std::function<void(const ChartTile &)> act) -> std::function<void()> {
        if (!act)
            return {};
        return [weak, act = std::move(act)] {
            if (ChartTile alive = weak.lock())
                act(alive);
        };
    };

    ContextMenuItem timeframes = menuEntry(QStringLiteral("timeframe"), QStringLiteral("time.svg"), {}, [] {});
    for (const QString &interval : standInChartIntervals()) {
        ContextMenuItem entry = ContextMenuItem::entry(
            GeneralUtils::getIntervalName(interval),
            onTile([interval, change = actions.changeInterval](const ChartTile &model) {
                if (change)
                    change(interval, model);
            }),
            QStringLiteral("interval:") + interval);
        entry.active = interval == tile->interval;
        entry.icon = IconSpec::svg(QStringLiteral("assets/svg/check.svg"), 13);
        entry.activeIcon = IconSpec::svg(QStringLiteral("assets/svg/checked.svg"), 13);
        timeframes.children << entry;
    }

    QPointer<QWidget> where(context);
    QList<ContextMenuItem> items{
        timeframes,
        menuEntry(QStringLiteral("refresh"), QStringLiteral("refresh.svg"), QStringLiteral("chart.refresh"),
                  onTile(actions.refresh)),
        ContextMenuItem::separator(),
        menuEntry(QStringLiteral("trading_depth"), QStringLiteral("depth.svg"), QStringLiteral("chart.depth.open"),
                  onTile([where](const ChartTile &model) {
                      if (auto *controller = ServiceLocator::instance().find<HomeController>())
                          controller->openDepthWindow(model, where.data());
                  })),
        menuEntry(QStringLiteral("scroll_to_end"), {}, QStringLiteral("chart.move_to_latest"),
                  onTile([](const ChartTile &model) { model->chartController->resetToEnd(); })),
        menuEntry(QStringLiteral("zoom_in"), {}, QStringLiteral("chart.zoom_in"),
                  onTile([](const ChartTile &model) { model->chartController->zoomIn(); })),
        menuEntry(QStringLiteral("zoom_out"), {}, QStringLiteral("chart.zoom_out"),
                  onTile([](const ChartTile &model) { model->chartController->zoomOut(); })),
        ContextMenuItem::separator(),
        menuEntry(QStringLiteral("mount_blueprint"), QStringLiteral("blueprint.svg"),
                  QStringLiteral("chart.blueprint.mount"), actions.mountBlueprint),
    };
    return items;
}

void StandInChartContextMenuService::showForChart(QPointF globalPosition, ContextMenuHost *host,
                                                  const ChartTile &tile, Actions actions)
{
    if (!host || !tile)
        return;
    QList<ContextMenuItem> entries = items(tile, host, actions);
    runDetached(host->showAt(host->window()->mapFromGlobal(globalPosition), std::move(entries)));
}
