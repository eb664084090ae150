#pragma once

#include "core/market/chart_window_model.h"
#include "core/shell/home_presentation_bridge_service.h"
#include "ui/kit/context_menu_host.h"

#include <QPointF>
#include <QStringList>

#include <functional>

// The right-click menu of a home chart tile. The chart windows register the
// full menu under this interface; until then the home page's stand-in shows
// the entries that work on a tile today.
class ChartContextMenuService {
public:
    struct Actions {
        std::function<void(const QString &interval, const ChartTile &model)> changeInterval;
        std::function<void()> mountBlueprint;
        std::function<void(const ChartTile &tile)> refresh;
        std::function<QWidget *()> chartView; // the tile's chart, for saving it as an image
    };

    virtual ~ChartContextMenuService() = default;
    // Shows the tile's menu in `host` at a global position; nothing without a host.
    virtual void showForChart(QPointF globalPosition, ContextMenuHost *host, const ChartTile &tile,
                              Actions actions) = 0;

    // The registered menu, else the stand-in.
    static ChartContextMenuService &current();
};

// The timeframes the stand-in toolbar and menu offer.
const QStringList &standInChartIntervals();

// Timeframes (the tile's own ticked), refresh, depth, scroll to end, zoom in
// and out, and mount blueprint; each entry shows its command's shortcut.
class StandInChartContextMenuService final : public ChartContextMenuService {
public:
    void showForChart(QPointF globalPosition, ContextMenuHost *host, const ChartTile &tile, Actions actions) override;
    static QList<ContextMenuItem> items(const ChartTile &tile, QWidget *context, const Actions &actions);
};
