#pragma once

#include "core/storage/chart_setting_types.h"
#include "framework/reactive.h"

#include <QCoroTask>
#include <QString>

#include <functional>
#include <optional>

class IndicatorRenderer;
class QWidget;

// The chart a chart command acts on, built anew for each execution from the
// active home tile or from a standalone chart window's controller. The
// owners of those charts fill in what they support; an empty action does
// nothing.
struct ChartShortcutTarget {
    QString symbol;
    QString marketType;
    std::optional<QString> mode;
    QString prefix;
    QString suffix;

    std::function<double()> lastPrice;
    std::function<void(ChartPointerMode)> setPointerMode;
    std::function<QString()> activeToolId;
    std::function<void(const QString &)> setActiveToolId;
    std::function<void()> setMeasureTool; // a new measuring tool as the chart's current tool
    std::function<void()> clearChartTool;
    std::function<void()> clearDrawings;
    std::function<void(double)> zoom; // factor: above 1 zooms in
    std::function<void()> resetToEnd;
    std::function<QCoro::Task<>()> refresh;
    std::function<void()> toggleQuickTrade;
    std::function<void()> toggleGrid;
    std::function<void()> toggleTradeLines;

    // The indicator list, by option name ("Volume").
    std::function<bool(const QString &)> hasIndicatorOption;
    std::function<int()> indicatorCount;
    std::function<bool(const QString &)> hasIndicator;
    std::function<void(const QString &)> addIndicator;
    std::function<void(const QString &)> removeIndicator;
    // The list itself, for the indicators dialog that shows it; none once the chart is gone.
    std::function<RxList<std::shared_ptr<IndicatorRenderer>> *()> indicatorList;

    // The chart's view, for saving it as an image.
    std::function<QWidget *()> chartView;
};
