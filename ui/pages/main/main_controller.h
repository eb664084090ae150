#pragma once

#include "framework/reactive.h"
#include "framework/service_locator.h"

#include <QStringList>

#include <optional>

// Tab navigation of the main window: which of the five tabs is active, kept
// in step with the current route.
class MainController : public Service, public Locatable<MainController> {
public:
    static constexpr int kAnalysisTab = 4;

    static const QStringList &tabRoutes();
    static int indexOfRoute(const QString &route);

    Rx<int> activeNavIndex{0};
    Broadcast<QString> updates; // update ids, "nav" when the tab changes

    // Ignores indexes outside 0..4 and the active one; entering "/market"
    // refreshes the extension market.
    void setActiveNavIndex(int index);
    // "/" selects the home tab; names outside the tab table change nothing.
    void syncActiveIndexFromRoute(const QString &route);
    std::optional<QString> lastSyncedRoute() const { return m_lastSyncedRoute; }

    void onReady() override;

private:
    std::optional<QString> m_lastSyncedRoute;
};

// The analysis tab's state: a title nothing sets yet.
struct AnalysisState {
    Rx<QString> title;
};

class AnalysisController : public Service, public Locatable<AnalysisController> {
public:
    AnalysisState state;
};
