#include "pages/main/main_controller.h"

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
}
