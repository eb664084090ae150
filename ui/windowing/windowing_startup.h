#pragma once

#include <QCoroTask>

// The start-up steps of the window, command and shortcut services.
// Infrastructure is put as permanent and only when not registered yet.
namespace WindowingStartup {

void putCommandService();
void putShortcutService();
// Installs the window commands' view of the windows, then registers the commands.
void registerShortcuts();
void putAppWindowCommandBus();
void putAppWindowSceneFactory();
// Also starts the collection host that binds the platform's views.
void putAppWindowManagerService();
// Unless a depth page filled it, the depth command (and the tiles' and lists'
// depth buttons) open the depth window through the manager, as the quotes lists do.
void installDepthWindowAction();
void registerSceneBuilders();
void putHomePresentationBridgeService();
void putSystemKeepAliveService();
QCoro::Task<> startSystemKeepAlive();

} // namespace WindowingStartup
