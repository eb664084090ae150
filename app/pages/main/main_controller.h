#pragma once

#include "common/framework/reactive.h"
#include "common/framework/service_locator.h"

#include <QStringList>

// Tab navigation of the main window.
class MainController : public Service, public Locatable<MainController> {
public:
    static const QStringList &tabRoutes();
    static int indexOfRoute(const QString &route);

    Rx<int> activeNavIndex{0};
    Broadcast<QString> updates; // update ids, "nav" when the tab changes

    void setActiveNavIndex(int index);
};
