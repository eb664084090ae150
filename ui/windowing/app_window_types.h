#pragma once

#include <QList>
#include <QString>

// What a window shows, in the fixed order of the scene table.
enum class AppWindowSceneType {
    Main,
    Placeholder,
    Settings,
    Depth,
    CreateOrder,
    BlueprintTradeMount,
    BlueprintProjectParameter,
    Chart,
    Backtest,
    Market,
    Account,
    Debug,
};

enum class AppWindowContainerType { Regular, Dialog, ModalDialog };

enum class AppWindowLifecycleState { Pending, Attached, Detached, Closed };

namespace AppWindowScenes {

const QList<AppWindowSceneType> &all();
// The scene id used in window ids and on the placeholder page ("create_order").
QString sceneId(AppWindowSceneType scene);
// The title used when a request's title is blank ("设置窗口").
QString fallbackTitle(AppWindowSceneType scene);

} // namespace AppWindowScenes

// "pending", "attached", "detached" or "closed".
QString lifecycleStateName(AppWindowLifecycleState state);
