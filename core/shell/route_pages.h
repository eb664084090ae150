#pragma once

#include <QString>
#include <QStringList>

// The main window's routes and the route history. Every route shows the
// main page; the route name selects its tab.
class RoutePages {
public:
    RoutePages() = delete;

    static inline const QString initialRoute = QStringLiteral("/home");
    // "/", "/home", "/marketTrade", "/bluePrint", "/market", "/analysis".
    static const QStringList &list();
    // Route names as the observer recorded them; never cleared.
    static QStringList &history();
};

// Records route names in RoutePages::history and prints it after each change.
class RouteObservers {
public:
    static void didPush(const QString &route);
    static void didPop(const QString &route);
    static void didRemove(const QString &route);
    static void didReplace(const QString &newRoute, const QString &oldRoute);
};
