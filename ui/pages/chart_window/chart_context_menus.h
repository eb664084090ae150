#pragma once

#include "ui/kit/context_menu_host.h"
#include "ui/pages/chart_window/chart_tools_bar.h"
#include "ui/pages/home/chart_context_menu_service.h"

#include <QCoroTask>
#include <QPointF>

#include <functional>
#include <memory>
#include <optional>

// The platform's choose-folder dialog: the chosen folder, none when cancelled.
class ChartImageFolderPicker {
public:
    virtual ~ChartImageFolderPicker() = default;
    virtual QCoro::Task<std::optional<QString>> chooseFolder(QWidget *context, QString confirmText) = 0;

    // The installed picker (the system dialog unless one was installed).
    static ChartImageFolderPicker &current();
    // Installs a picker; none restores the system dialog. Answers the previous one.
    static std::shared_ptr<ChartImageFolderPicker> install(std::shared_ptr<ChartImageFolderPicker> picker);
};

namespace ChartImageSaver {

// "chart_" + the symbol with every character outside A-Z, a-z, 0-9, "_" and
// "-" turned into "_" + "_" + the milliseconds + ".png".
QString fileName(const QString &symbol, qint64 epochMs);
// Renders the chart view at the display's pixel ratio, asks for a folder and
// writes the PNG there atomically; every outcome is told by an alert.
QCoro::Task<> saveChartAsImageByContext(QWidget *chartView, QString symbol);

} // namespace ChartImageSaver

class ChartWindowPage;

// What a chart menu acts on, besides the tools-bar context.
struct ChartMenuTarget {
    ChartToolsBarContext chart;
    QString symbol;
    QString type;
    std::optional<QString> mode;
    std::function<bool()> gridShown;
    std::function<bool()> tradeLinesShown;
    std::function<void()> toggleGrid;
    std::function<void()> toggleTradeLines;
    std::function<void()> toggleQuickTrade;
    std::function<void()> openDepth;
    std::function<void()> mountBlueprint;
    std::function<void()> openIndicators;
    std::function<void()> toggleVolume;
    std::function<void()> saveImage;
    std::function<void()> openSettings;
    // The home tile's menu puts the separator after refresh, the window's before it.
    bool separatorBeforeRefresh = false;
};

// The 16 entries of a chart's right-click menu, built anew on every click.
namespace ChartContextMenus {

QList<ContextMenuItem> items(const ChartMenuTarget &target);
// The chart window's menu target; none once its controller is gone.
std::optional<ChartMenuTarget> forChartWindow(ChartWindowPage *page);
void show(QPointF globalPosition, ContextMenuHost *host, const ChartMenuTarget &target);

} // namespace ChartContextMenus

// The full menu for home tiles, registered in place of the home page's
// short one.
class FullChartContextMenuService final : public ChartContextMenuService {
public:
    void showForChart(QPointF globalPosition, ContextMenuHost *host, const ChartTile &tile, Actions actions) override;
    static ChartMenuTarget targetForHomeTile(const ChartTile &tile, QWidget *context, const Actions &actions);
};
