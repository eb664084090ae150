#pragma once

#include <QCoroTask>
#include <QHash>
#include <QString>

#include <functional>

// The handlers a page installs for the item the user selected last; the
// bridged commands look their handler up here.
class CommandBridge {
public:
    using Handler = std::function<QCoro::Task<>()>;

    // Replaces every handler, then raises the command registry's change counter.
    void setHandlers(QHash<QString, Handler> handlers);
    bool canExecute(const QString &commandId) const { return m_handlers.contains(commandId); }
    // Runs the handler (a synchronous throw becomes the task's failure);
    // completes at once without one.
    QCoro::Task<> execute(QString commandId) const;

private:
    QHash<QString, Handler> m_handlers;
};

// One bridge per area, reached through static members.
template <class Area>
class StaticCommandBridge {
public:
    static void setHandlers(QHash<QString, CommandBridge::Handler> handlers)
    {
        bridge().setHandlers(std::move(handlers));
    }
    static bool canExecute(const QString &commandId) { return bridge().canExecute(commandId); }
    static QCoro::Task<> execute(QString commandId) { return bridge().execute(std::move(commandId)); }
    static CommandBridge &bridge()
    {
        static CommandBridge instance;
        return instance;
    }
};

using BlueprintToolbarShortcutBridge = StaticCommandBridge<struct BlueprintToolbarShortcutArea>;
using MyBlueprintShortcutBridge = StaticCommandBridge<struct MyBlueprintShortcutArea>;
using FuturesPositionShortcutBridge = StaticCommandBridge<struct FuturesPositionShortcutArea>;
using MarketPriceShortcutBridge = StaticCommandBridge<struct MarketPriceShortcutArea>;
using ResourceManagementShortcutBridge = StaticCommandBridge<struct ResourceManagementShortcutArea>;
