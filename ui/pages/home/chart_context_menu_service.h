#pragma once

#include "core/shell/chart_window_model.h"
#include "core/shell/home_presentation_bridge_service.h"
#include "ui/kit/context_menu_host.h"

#include <QPointF>
#include <QStringList>

#include <functional>

// The right-click menu of a home chart tile: the chart windows' full menu
// (registered under this interface at start-up, also used when nothing is).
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

    // The registered menu, else the full chart menu.
    static ChartContextMenuService &current();
};
