#include "ui/shortcuts/command_windows.h"

namespace {

std::unique_ptr<CommandWindows> &slot()
{
    static std::unique_ptr<CommandWindows> windows;
    return windows;
}

} // namespace

CommandWindows *CommandWindows::installed()
{
    return slot().get();
}

void CommandWindows::install(std::unique_ptr<CommandWindows> windows)
{
    slot() = std::move(windows);
}
