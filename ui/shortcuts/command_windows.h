#pragma once

#include "ui/shortcuts/command_definition.h"

#include <QCoroTask>
#include <QString>

#include <memory>
#include <optional>

// The secondary window a command runs in, as the window commands see it.
struct CommandWindow {
    QString id;
    bool isChart = false;
};

// What the window commands need of the windowing layer. The windowing layer
// installs its implementation at start-up (WindowingStartup::registerShortcuts),
// so the commands include nothing of it.
class CommandWindows {
public:
    virtual ~CommandWindows() = default;

    // The secondary window a command runs in; none in the main window.
    virtual std::optional<CommandWindow> windowOf(const CommandContext &context) const = 0;
    // Opens the settings window on a tab; an open one on another tab is replaced.
    virtual QCoro::Task<> openSettingsWindow(QString title, int initialTabIndex) = 0;

    // The installed implementation; none before the windowing layer starts.
    static CommandWindows *installed();
    static void install(std::unique_ptr<CommandWindows> windows);
};
