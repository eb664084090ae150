#pragma once

#include "ui/shortcuts/command_windows.h"
#include "ui/windowing/app_window_entry.h"

#include <optional>

// The window commands' view of the secondary windows: the window a command
// runs in comes from its "windowEntry" argument, and the settings window
// opens through the window manager.
class AppCommandWindows final : public CommandWindows {
public:
    std::optional<CommandWindow> windowOf(const CommandContext &context) const override;
    QCoro::Task<> openSettingsWindow(QString title, int initialTabIndex) override;
};

// The window entry a command runs in ("windowEntry"), none in the main window.
std::optional<AppWindowEntry> windowEntryOf(const CommandContext &context);
