#include "ui/windowing/app_window_types.h"

namespace AppWindowScenes {

namespace {
struct SceneRow {
    AppWindowSceneType scene;
    const char *id;
    const char *fallbackTitle;
};

const SceneRow kScenes[] = {
    {AppWindowSceneType::Main, "main", "主窗口"},
    {AppWindowSceneType::Placeholder, "placeholder", "空闲窗口"},
    {AppWindowSceneType::Settings, "settings", "设置窗口"},
    {AppWindowSceneType::Depth, "depth", "深度窗口"},
    {AppWindowSceneType::CreateOrder, "create_order", "创建订单窗口"},
    {AppWindowSceneType::BlueprintTradeMount, "blueprint_trade_mount", "蓝图挂载窗口"},
    {AppWindowSceneType::BlueprintProjectParameter, "blueprint_project_parameter", "蓝图参数窗口"},
    {AppWindowSceneType::Chart, "chart", "图表窗口"},
    {AppWindowSceneType::Backtest, "backtest", "回测窗口"},
    {AppWindowSceneType::Market, "market", "市场窗口"},
    {AppWindowSceneType::Account, "account", "账户窗口"},
    {AppWindowSceneType::Debug, "debug", "调试窗口"},
};

const SceneRow &rowOf(AppWindowSceneType scene)
{
    return kScenes[static_cast<int>(scene)];
}
} // namespace

const QList<AppWindowSceneType> &all()
{
    static const QList<AppWindowSceneType> scenes = [] {
        QList<AppWindowSceneType> list;
        for (const SceneRow &row : kScenes)
            list.append(row.scene);
        return list;
    }();
    return scenes;
}

QString sceneId(AppWindowSceneType scene)
{
    return QString::fromLatin1(rowOf(scene).id);
}

QString fallbackTitle(AppWindowSceneType scene)
{
    return QString::fromUtf8(rowOf(scene).fallbackTitle);
}

} // namespace AppWindowScenes

QString lifecycleStateName(AppWindowLifecycleState state)
{
    switch (state) {
    case AppWindowLifecycleState::Pending:
        return QStringLiteral("pending");
    case AppWindowLifecycleState::Attached:
        return QStringLiteral("attached");
    case AppWindowLifecycleState::Detached:
        return QStringLiteral("detached");
    case AppWindowLifecycleState::Closed:
        break;
    }
    return QStringLiteral("closed");
}
