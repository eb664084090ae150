#pragma once

#include "core/shell/window_control_service.h"
#include "framework/service_locator.h"
#include "ui/windowing/app_window_command_bus.h"
#include "ui/windowing/app_window_registry.h"
#include "ui/windowing/managed_window.h"
#include "ui/windowing/window_platform.h"

#include <QCoroTask>
#include <QHash>
#include <QObject>

#include <memory>

class AppWindowSceneFactory;
class CompletionEvent;
class OwnedSleeps;

// The only way the system opens, focuses and closes secondary windows. Each
// is a native window from the platform, placed and decorated through the
// window-control channel and bound to its registry entry. Keeps the registry
// in step with the platform's views and closes every secondary window when
// the main window's view disappears.
class AppWindowManagerService : public Service, public Locatable<AppWindowManagerService> {
public:
    static constexpr std::chrono::milliseconds kCloseTimeout{1200};
    static constexpr std::chrono::milliseconds kActivationRepeatDelay{32};

    AppWindowManagerService(AppWindowCommandBus &bus, AppWindowSceneFactory &sceneFactory,
                            std::shared_ptr<WindowPlatform> platform);
    ~AppWindowManagerService() override;

    QCoro::Task<QString> openWindow(AppWindowOpenRequest request);
    QCoro::Task<> focusWindow(QString windowId);
    QCoro::Task<> closeWindow(QString windowId);
    QCoro::Task<> closeAllSecondaryWindows();
    void resizeManagedWindowHeight(const QString &windowId, double height);
    void syncPlatformViews(const QList<PlatformView> &views);
    std::optional<AppWindowEntry> resolveWindowEntryForViewId(qint64 viewId) const;
    QList<AppWindowEntry> windows() const { return m_registry.windows(); }
    QList<AppWindowEntry> pendingWindows() const { return m_registry.pendingWindows(); }
    void dispatchCommand(const AppWindowCommand &command) { m_bus.dispatch(command); }

    const AppWindowRegistry &registry() const { return m_registry; }
    AppWindowSceneFactory &sceneFactory() const { return m_sceneFactory; }
    WindowPlatform &platform() const { return *m_platform; }
    bool hasManagedWindow(const QString &windowId) const { return m_managed.contains(windowId); }
    const ManagedWindow *managedWindow(const QString &windowId) const;
    // Tells manager instances apart (one per process, except in tests).
    quint64 instanceSerial() const { return m_serial; }

    // Destroys every native window not destroyed yet and forgets them all,
    // without waiting and without touching the registry.
    void onClose() override;

    // The size and chrome rules of an entry. With a screen, the default and
    // the minimum sizes are bounded by its available area, so that a window
    // opens, and can be shrunk, within the screen it opens on.
    static QSizeF resolvePreferredSize(const AppWindowEntry &entry, std::optional<QSizeF> screen = std::nullopt);
    static std::optional<WindowSizeConstraints> buildPreferredConstraints(const AppWindowEntry &entry,
                                                                          std::optional<QSizeF> screen = std::nullopt);
    static WindowChromeHints chromeHints(const AppWindowEntry &entry, std::optional<QSizeF> screen = std::nullopt);
    static qint64 resolvePrimaryViewId(const QList<PlatformView> &views, std::optional<qint64> mainViewId,
                                       std::optional<qint64> implicitViewId);

private:
    struct PendingClose;

    QCoro::Task<QString> openNewWindow(AppWindowEntry entry);
    std::optional<qint64> resolveParentViewId(const AppWindowEntry &entry) const;
    ManagedWindow &createManagedWindow(const AppWindowEntry &entry, std::optional<QSizeF> screen);
    void tryAttachManagedWindow(const QString &windowId);
    void reattachManagedWindowsToViews(const QList<qint64> &viewIds);
    QCoro::Task<> activateWindow(QString windowId);
    void finalizeWindowClose(const QString &windowId);
    void syncPlatformViewsFromDispatcher();
    void closeSecondaryWindowsAfterMainWindowClosed();
    void runSoon(std::function<void()> action);
    std::optional<qint64> viewIdOf(const QString &windowId) const;

    AppWindowCommandBus &m_bus;
    AppWindowSceneFactory &m_sceneFactory;
    std::shared_ptr<WindowPlatform> m_platform;
    AppWindowRegistry m_registry;
    QHash<QString, std::shared_ptr<ManagedWindow>> m_managed;
    QHash<QString, std::shared_ptr<PendingClose>> m_pendingCloses;
    bool m_closingAfterMain = false;
    quint64 m_serial;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    std::shared_ptr<OwnedSleeps> m_sleeps = std::make_shared<OwnedSleeps>();
    std::unique_ptr<QObject> m_timerContext = std::make_unique<QObject>();
};
