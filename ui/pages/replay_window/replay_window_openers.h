#pragma once

#include "strategy/workspace/blueprint_resource_bindings.h"
#include "ui/pages/replay_window/replay_run_settings.h"
#include "ui/windowing/app_window_entry.h"

#include <QCoroTask>
#include <QHash>
#include <QWidget>

class BackTestController;
class BackTestPage;
class BluePrintsDebugController;
class BluePrintsDebugPage;

// Opening the backtest and debug windows and the lifecycle they share.
namespace ReplayWindowOpeners {

// Closes the open window of the same kind, then asks the window manager for
// a new one (run arguments in order, "autoStart" true). Throws a state error
// with the translated message when no window manager is registered.
QCoro::Task<> openBacktestWindow(ReplayWindowArgs args);
QCoro::Task<> openDebugWindow(ReplayWindowArgs args);

// The arguments of a launch from a blueprint list; without a margin the
// backtest starts from the initial capital.
ReplayWindowArgs fromRequest(const BacktestWindowRequest &request);

// The arguments as a window's scene reads them back.
ReplayWindowArgs fromEntry(const AppWindowEntry &entry, bool backtest);

// After the last replay window has gone and no replay runs (checked every
// 60 ms, at most 8 times), clears the replay state of that window's blueprint.
void clearReplayStateWhenLastWindowClosed(const QString &blueprintId);

// Installs the backtest and debug scene pages on the scene factory.
void registerSceneBuilders();

} // namespace ReplayWindowOpeners

// The scene root of a backtest window: takes the window's controller
// ("backtest_window_<id>", created by the first root and shared by later ones
// through a count) and shows the page, or the invalid-arguments screen.
class BackTestStandalonePage : public QWidget {
    Q_OBJECT
public:
    explicit BackTestStandalonePage(const AppWindowEntry &entry, QWidget *parent = nullptr);
    ~BackTestStandalonePage() override;

    BackTestController *controller() const { return m_controller; }
    BackTestPage *page() const { return m_page; }
    static int referenceCount(const QString &tag) { return refCounts().value(tag); }

private:
    static QHash<QString, int> &refCounts();
    QString m_tag;
    BackTestController *m_controller = nullptr;
    BackTestPage *m_page = nullptr;
};

class BluePrintsDebugStandalonePage : public QWidget {
    Q_OBJECT
public:
    explicit BluePrintsDebugStandalonePage(const AppWindowEntry &entry, QWidget *parent = nullptr);
    ~BluePrintsDebugStandalonePage() override;

    BluePrintsDebugController *controller() const { return m_controller; }
    BluePrintsDebugPage *page() const { return m_page; }
    static int referenceCount(const QString &tag) { return refCounts().value(tag); }

private:
    static QHash<QString, int> &refCounts();
    QString m_tag;
    BluePrintsDebugController *m_controller = nullptr;
    BluePrintsDebugPage *m_page = nullptr;
};

// The screen shown for a window opened without a blueprint or symbol.
QWidget *buildReplayInvalidArgumentsScreen(const QString &title, const QString &messageKey,
                                           std::function<void()> onClose, QWidget *parent);
