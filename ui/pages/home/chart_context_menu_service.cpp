#include "ui/pages/home/chart_context_menu_service.h"

#include "framework/service_locator.h"
#include "ui/pages/chart_window/chart_context_menus.h"

ChartContextMenuService &ChartContextMenuService::current()
{
    if (auto *registered = ServiceLocator::instance().find<ChartContextMenuService>())
        return *registered;
    // The chart windows' full menu, also before their start-up step registered it.
    static FullChartContextMenuService full;
    return full;
}
