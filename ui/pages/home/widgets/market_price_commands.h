#pragma once

#include "ui/kit/context_menu_host.h"
#include "ui/shortcuts/command_bridge.h"

#include <functional>

// Pieces of the "market_price.*" handlers that the quotes panel and the
// market-trade views install.
namespace MarketPriceCommands {

// A handler that runs a step at once and completes.
CommandBridge::Handler immediate(std::function<void()> step);
// A task that has already completed (a handler with nothing left to do).
QCoro::Task<> completed();
// "⌥⌘P ↑": the command's keys, then the sort direction of an active field;
// either alone when the other is empty.
QString sortShortcutText(const QString &keys, const QString &arrow);
// A sort entry of a row's menu, ticked while its field sorts the list.
ContextMenuItem sortMenuItem(const QString &labelKey, const QString &itemId, bool ticked, const QString &shortcut,
                             std::function<void()> action);

} // namespace MarketPriceCommands
