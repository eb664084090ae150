#pragma once

#include "ui/shortcuts/chart_shortcut_target.h"
#include "ui/shortcuts/command_definition.h"

#include <QCoroTask>
#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class ChartWindowModel;

// The features a window command asks the permission gate for.
enum class ShortcutPermission { Indicator, AutoTrading };

// Operations of pages built later that the window commands call. Each page
// fills its slot when it lands; until then a slot does nothing (the
// permission gate refuses, the settings window opens from the built-in
// request).
struct WindowShortcutActions {
    std::function<QCoro::Task<>(QWidget *context, QString title, int initialTabIndex)> openSettingsWindow;
    std::function<QCoro::Task<>(QWidget *context, ChartShortcutTarget target)> showCreateOrder;
    std::function<QCoro::Task<>(QWidget *context, ChartShortcutTarget target)> showDepth;
    std::function<QCoro::Task<>(QWidget *context, ChartShortcutTarget target)> showBlueprintTradeMount;
    // Opens the indicators dialog; each choice is handed to `choose`.
    std::function<QCoro::Task<>(QWidget *context, ChartShortcutTarget target,
                                std::function<QCoro::Task<>(QString option)> choose)>
        showIndicators;
    std::function<QCoro::Task<>(QWidget *context, ChartShortcutTarget target)> saveChartImage;
    std::function<QCoro::Task<bool>(QWidget *context, ShortcutPermission feature)> ensurePermission;
    std::function<QCoro::Task<bool>(QWidget *context)> confirmAutoTradingOn;
    std::function<std::optional<ChartShortcutTarget>(const std::shared_ptr<ChartWindowModel> &tile)> targetForHomeTile;
    // The target of the chart window whose controller is registered under
    // "chart_window_" + window id; none when it is not.
    std::function<std::optional<ChartShortcutTarget>(const QString &windowId)> targetForChartWindow;

    static WindowShortcutActions &instance();
    // Restores every slot to its built-in behaviour (tests).
    static void reset();
};

// Defines the application's 59 commands and their shortcuts. Nothing happens
// unless both the command and the shortcut service are registered.
void registerWindowShortcuts();

// The active home tile: the tile whose key is the active key, else the last.
std::shared_ptr<ChartWindowModel> activeHomeChartTile();

// Opens the settings window through the installed CommandWindows (replaced by
// the settings page's own opener when it lands).
QCoro::Task<> openSettingsWindowRequest(QString title, int initialTabIndex);

// Menu labels of the list commands in their own scopes.
std::optional<QString> myBlueprintShortcutLabel(const QString &commandId);
std::optional<QString> futuresPositionShortcutLabel(const QString &commandId);
std::optional<QString> resourceManagementShortcutLabel(const QString &commandId);
std::optional<QString> marketPriceShortcutLabel(const QString &commandId);
