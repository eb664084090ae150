#include "core/shell/route_pages.h"

#include "framework/debug_printer.h"

namespace {

void printHistory(const char *event)
{
    debugPrint(QString::fromLatin1(event));
    debugPrint(u'[' + RoutePages::history().join(QStringLiteral(", ")) + u']');
}

} // namespace

const QStringList &RoutePages::list()
{
    static const QStringList routes = {QStringLiteral("/"),
                                       QStringLiteral("/home"),
                                       QStringLiteral("/marketTrade"),
                                       QStringLiteral("/bluePrint"),
                                       QStringLiteral("/market"),
                                       QStringLiteral("/analysis")};
    return routes;
}

QStringList &RoutePages::history()
{
    static QStringList routes;
    return routes;
}

void RouteObservers::didPush(const QString &route)
{
    if (!route.isEmpty())
        RoutePages::history().append(route);
    printHistory("didPush");
}

void RouteObservers::didPop(const QString &route)
{
    if (!route.isEmpty())
        RoutePages::history().removeOne(route);
    printHistory("didPop");
}

void RouteObservers::didRemove(const QString &route)
{
    if (!route.isEmpty())
        RoutePages::history().removeOne(route);
    printHistory("didRemove");
}

void RouteObservers::didReplace(const QString &newRoute, const QString &oldRoute)
{
    QStringList &routes = RoutePages::history();
    const qsizetype at = oldRoute.isEmpty() ? -1 : routes.indexOf(oldRoute);
    if (!newRoute.isEmpty()) {
        if (at >= 0)
            routes[at] = newRoute;
        else
            routes.append(newRoute);
    }
    printHistory("didReplace");
}
