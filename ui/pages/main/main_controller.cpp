#include "ui/pages/main/main_controller.h"

#include "framework/async.h"
#include "strategy/extensions/extension_controller.h"

const QStringList &MainController::tabRoutes()
{
    static const QStringList routes = {QStringLiteral("/home"), QStringLiteral("/marketTrade"),
                                       QStringLiteral("/bluePrint"), QStringLiteral("/market"),
                                       QStringLiteral("/analysis")};
    return routes;
}

int MainController::indexOfRoute(const QString &route)
{
    return tabRoutes().indexOf(route);
}

void MainController::setActiveNavIndex(int index)
{
    if (index < 0 || index >= tabRoutes().size() || index == activeNavIndex.value())
        return;
    activeNavIndex.set(index);
    updates.publish(QStringLiteral("nav"));
    if (tabRoutes()[index] == u"/market") {
        auto &locator = ServiceLocator::instance();
        if (locator.isRegistered<ExtensionController>())
            locator.get<ExtensionController>().refreshOnEnter();
    }
}

void MainController::syncActiveIndexFromRoute(const QString &route)
{
    if (m_lastSyncedRoute == route)
        return;
    m_lastSyncedRoute = route;
    const int index = route == u"/" ? 0 : indexOfRoute(route);
    if (index >= 0)
        setActiveNavIndex(index);
}

void MainController::onReady()
{
    updates.publish(QStringLiteral("nav"));
}
