#include "ui/windowing/app_window_manager_service.h"

#include "framework/async.h"
#include "framework/completion_event.h"
#include "framework/owned_sleeps.h"
#include "ui/windowing/app_window_scene_factory.h"

#include <QTimer>

#include <algorithm>
#include <cmath>

namespace {

const QString kMainId = QString::fromLatin1(AppWindowRegistry::kMainWindowId);
const QSizeF kDefaultSize(1024, 768);

// Runs one window-control call; a failure is ignored and reported as false.
QCoro::Task<bool> attempt(QCoro::Task<> call)
{
    try {
        co_await std::move(call);
        co_return true;
    } catch (...) {
        co_return false;
    }
}

double nonNegative(double value)
{
    return value > 0 ? value : 0;
}

// A size no larger than the screen's available area: a window wider or
// taller than its screen hides its edges, and whatever sits there, off it.
QSizeF withinScreen(const QSizeF &size, const std::optional<QSizeF> &screen)
{
    if (!screen || screen->isEmpty())
        return size;
    return QSizeF(std::min(size.width(), screen->width()), std::min(size.height(), screen->height()));
}

} // namespace

struct AppWindowManagerService::PendingClose {
    CompletionEvent done;
    ClockDrivenTimer timeout;
};

AppWindowManagerService::AppWindowManagerService(AppWindowCommandBus &bus, AppWindowSceneFactory &sceneFactory,
                                                 std::shared_ptr<WindowPlatform> platform)
    : m_bus(bus), m_sceneFactory(sceneFactory), m_platform(std::move(platform))
{
    static quint64 instances = 0;
    m_serial = ++instances;
}

AppWindowManagerService::~AppWindowManagerService()
{
    onClose();
}

void AppWindowManagerService::onClose()
{
    m_alive = std::make_shared<bool>(true);     // delegates of the forgotten windows stay quiet
    m_sleeps = std::make_shared<OwnedSleeps>(); // and their activations stop waiting
    const auto managed = std::exchange(m_managed, {});
    for (const auto &window : managed) {
        window->disposeResizeState();
        if (!window->controller().isDestroyed())
            window->controller().destroy();
    }
    // Closes still waiting for their window's destroyed report end now, as their time-out would.
    for (const std::shared_ptr<PendingClose> &pending : std::exchange(m_pendingCloses, {})) {
        pending->timeout.cancel();
        pending->done.complete();
    }
}

const ManagedWindow *AppWindowManagerService::managedWindow(const QString &windowId) const
{
    const auto it = m_managed.constFind(windowId);
    return it == m_managed.constEnd() ? nullptr : it->get();
}

QSizeF AppWindowManagerService::resolvePreferredSize(const AppWindowEntry &entry, std::optional<QSizeF> screen)
{
    const auto resolved = [&entry] {
        if (entry.preferredSize())
            return *entry.preferredSize();
        const auto &min = entry.minSize();
        if (entry.chrome().fixedSize && min)
            return *min;
        if (!min)
            return kDefaultSize;
        return QSizeF(std::max(min->width(), kDefaultSize.width()), std::max(min->height(), kDefaultSize.height()));
    };
    return withinScreen(resolved(), screen);
}

std::optional<WindowSizeConstraints> AppWindowManagerService::buildPreferredConstraints(const AppWindowEntry &entry,
                                                                                        std::optional<QSizeF> screen)
{
    if (entry.chrome().fixedSize) {
        const QSizeF preferred = resolvePreferredSize(entry, screen);
        const double width = nonNegative(preferred.width());
        const double height = nonNegative(preferred.height());
        if (width == 0 && height == 0)
            return std::nullopt;
        return WindowSizeConstraints::tight(QSizeF(width, height));
    }
    if (const auto &min = entry.minSize()) {
        const QSizeF bounded = withinScreen(*min, screen);
        const double width = nonNegative(bounded.width());
        const double height = nonNegative(bounded.height());
        if (width == 0 && height == 0)
            return std::nullopt;
        WindowSizeConstraints constraints;
        constraints.minWidth = width;
        constraints.minHeight = height;
        return constraints;
    }
    return std::nullopt;
}

WindowChromeHints AppWindowManagerService::chromeHints(const AppWindowEntry &entry, std::optional<QSizeF> screen)
{
    const AppWindowChromeConfig &chrome = entry.chrome();
    WindowChromeHints hints;
    hints.fixedSize = chrome.fixedSize;
    hints.disableMaximizeButton = chrome.disableMaximizeButton;
    hints.showSystemTitleBar = chrome.showSystemTitleBar;
    hints.linuxUseDialogTypeHint = chrome.linuxUseDialogTypeHint;
    hints.preferredSize = resolvePreferredSize(entry, screen);
    if (entry.minSize())
        hints.minSize = withinScreen(*entry.minSize(), screen);
    else if (chrome.fixedSize)
        hints.minSize = hints.preferredSize;
    return hints;
}

qint64 AppWindowManagerService::resolvePrimaryViewId(const QList<PlatformView> &views, std::optional<qint64> mainViewId,
                                                     std::optional<qint64> implicitViewId)
{
    const auto listed = [&views](qint64 id) {
        return std::any_of(views.begin(), views.end(), [id](const PlatformView &view) { return view.viewId == id; });
    };
    if (mainViewId && listed(*mainViewId))
        return *mainViewId;
    const PlatformView *chosen = nullptr;
    qint64 chosenArea = 0;
    for (const PlatformView &view : views) {
        const qint64 area = qint64(view.physicalSize.width()) * view.physicalSize.height();
        if (!chosen || area > chosenArea || (area == chosenArea && view.viewId < chosen->viewId)) {
            chosen = &view;
            chosenArea = area;
        }
    }
    if (chosenArea <= 0 && implicitViewId && listed(*implicitViewId))
        return *implicitViewId;
    return chosen->viewId;
}

QCoro::Task<QString> AppWindowManagerService::openWindow(AppWindowOpenRequest request)
{
    const QString key = request.singletonKey().value_or(QString()).trimmed();
    if (!key.isEmpty()) {
        bool leftOver = false;
        for (const AppWindowEntry &entry : m_registry.windows()) {
            if (entry.singletonKey() != key || entry.state() == AppWindowLifecycleState::Closed)
                continue;
            if (entry.state() == AppWindowLifecycleState::Pending || entry.isMainWindow()
                || m_managed.contains(entry.id())) {
                const QString id = entry.id();
                co_await focusWindow(id);
                co_return id;
            }
            // An entry without a window of its own, left behind.
            m_registry.closeWindow(entry.id());
            leftOver = true;
        }
        if (leftOver)
            syncPlatformViewsFromDispatcher();
    }
    const AppWindowEntry entry = m_registry.openWindow(request);
    co_return co_await openNewWindow(entry);
}

QCoro::Task<QString> AppWindowManagerService::openNewWindow(AppWindowEntry entry)
{
    const std::weak_ptr<bool> alive = m_alive;
    const QString id = entry.id();
    try {
        const std::optional<qint64> parentView = resolveParentViewId(entry);
        const bool modal = entry.containerType() == AppWindowContainerType::ModalDialog;
        const bool onParent = modal
                              || (entry.containerType() == AppWindowContainerType::Regular
                                  && !entry.parentWindowId().value_or(QString()).trimmed().isEmpty());
        bool spawned = false;
        if (onParent && parentView)
            spawned = co_await attempt(WindowControlService::prepareNextWindowSpawnOnParentByViewId(*parentView));
        if (!spawned)
            co_await attempt(WindowControlService::prepareNextWindowSpawnOnCurrentScreen());
        const std::optional<QSizeF> screen = m_platform->availableScreenSize();
        const WindowChromeHints hints = chromeHints(entry, screen);
        co_await attempt(WindowControlService::prepareNextWindowChrome(hints));
        if (alive.expired())
            co_return id;

        ManagedWindow &window = createManagedWindow(entry, screen);
        const qint64 viewId = window.controller().viewId();
        tryAttachManagedWindow(id);
        co_await attempt(WindowControlService::configureWindowChromeByViewId(hints, viewId));
        if (alive.expired())
            co_return id;
        syncPlatformViewsFromDispatcher();
        runSoon([this, id] {
            tryAttachManagedWindow(id);
            syncPlatformViewsFromDispatcher();
        });
        const bool distinctParent = parentView && *parentView != viewId;
        if (modal && distinctParent)
            co_await attempt(WindowControlService::bindChildWindowToParentByViewId(viewId, *parentView));
        bool centred = false;
        if (distinctParent)
            centred = co_await attempt(WindowControlService::centerWindowOnParentByViewId(*parentView, viewId));
        if (!centred)
            co_await attempt(WindowControlService::centerWindowOnCurrentScreen(viewId));
        if (alive.expired())
            co_return id;
        co_await activateWindow(id);
        co_return id;
    } catch (...) {
        if (alive.expired())
            throw;
        if (const auto window = m_managed.take(id)) {
            window->disposeResizeState();
            if (!window->controller().isDestroyed())
                window->controller().destroy();
        }
        m_registry.closeWindow(id);
        syncPlatformViewsFromDispatcher();
        throw;
    }
}

std::optional<qint64> AppWindowManagerService::resolveParentViewId(const AppWindowEntry &entry) const
{
    const QString parent = entry.parentWindowId().value_or(QString()).trimmed();
    if (!parent.isEmpty()) {
        const auto parentEntry = m_registry.findById(parent);
        return parentEntry ? parentEntry->viewId() : std::nullopt;
    }
    if (entry.containerType() == AppWindowContainerType::ModalDialog) {
        const auto main = m_registry.findById(kMainId);
        return main ? main->viewId() : std::nullopt;
    }
    return std::nullopt;
}

ManagedWindow &AppWindowManagerService::createManagedWindow(const AppWindowEntry &entry, std::optional<QSizeF> screen)
{
    const std::weak_ptr<bool> alive = m_alive;
    const QString id = entry.id();
    PlatformWindowSpec windowSpec;
    windowSpec.kind = entry.containerType() == AppWindowContainerType::Regular ? PlatformWindowKind::Regular
                                                                               : PlatformWindowKind::Dialog;
    windowSpec.preferredSize = resolvePreferredSize(entry, screen);
    windowSpec.constraints = buildPreferredConstraints(entry, screen);
    windowSpec.title = entry.title();
    windowSpec.delegate.onCloseRequested = [this, alive, id] {
        if (!alive.expired())
            runDetached(closeWindow(id));
    };
    windowSpec.delegate.onDestroyed = [this, alive, id] {
        if (!alive.expired())
            finalizeWindowClose(id);
    };
    auto window = std::make_shared<ManagedWindow>(id, entry.containerType(),
                                                  m_platform->createWindow(std::move(windowSpec)));
    m_managed.insert(id, window);
    return *window;
}

void AppWindowManagerService::tryAttachManagedWindow(const QString &windowId)
{
    const auto viewId = viewIdOf(windowId);
    if (!viewId)
        return;
    for (const PlatformView &view : m_platform->views()) {
        if (view.viewId == *viewId) {
            m_registry.attachPendingWindowToView(*viewId, windowId);
            return;
        }
    }
}

std::optional<qint64> AppWindowManagerService::viewIdOf(const QString &windowId) const
{
    const ManagedWindow *window = managedWindow(windowId);
    return window ? window->viewIdIfKnown() : std::nullopt;
}

QCoro::Task<> AppWindowManagerService::activateWindow(QString windowId)
{
    const std::weak_ptr<bool> alive = m_alive;
    const auto viewId = viewIdOf(windowId);
    if (!viewId)
        co_return;
    co_await attempt(WindowControlService::activateWindowByViewId(*viewId));
    if (!co_await OwnedSleeps::sleep(m_sleeps, kActivationRepeatDelay) || alive.expired()
        || !m_managed.contains(windowId))
        co_return;
    co_await attempt(WindowControlService::activateWindowByViewId(*viewId));
    if (alive.expired())
        co_return;
    const auto window = m_managed.value(windowId);
    if (!window || window->containerType() == AppWindowContainerType::ModalDialog)
        co_return;
    if (!window->controller().isDestroyed())
        window->controller().activate();
    runSoon([this, windowId] {
        const auto later = m_managed.value(windowId);
        if (later && !later->controller().isDestroyed())
            later->controller().activate();
    });
}

QCoro::Task<> AppWindowManagerService::focusWindow(QString windowId)
{
    const auto entry = m_registry.findById(windowId);
    if (!entry)
        co_return;
    if (entry->isMainWindow()) {
        co_await attempt(WindowControlService::focusCurrentWindow());
        co_return;
    }
    if (m_managed.contains(windowId)) {
        co_await activateWindow(windowId);
        co_return;
    }
    dispatchCommand({QStringLiteral("focus"), windowId});
}

QCoro::Task<> AppWindowManagerService::closeWindow(QString windowId)
{
    const auto window = m_managed.value(windowId);
    if (!window) {
        m_registry.closeWindow(windowId);
        co_return;
    }
    if (const auto inProgress = m_pendingCloses.value(windowId)) {
        co_await inProgress->done;
        co_return;
    }
    const auto pending = std::make_shared<PendingClose>();
    m_pendingCloses.insert(windowId, pending);
    if (!window->controller().isDestroyed()) {
        try {
            window->controller().destroy();
        } catch (...) {
            finalizeWindowClose(windowId);
            throw;
        }
    }
    if (!pending->done.isComplete())
        pending->timeout.startSingleShot(kCloseTimeout, [this, windowId] { finalizeWindowClose(windowId); });
    co_await pending->done;
}

QCoro::Task<> AppWindowManagerService::closeAllSecondaryWindows()
{
    const QStringList ids = m_managed.keys();
    const std::weak_ptr<bool> alive = m_alive;
    for (const QString &id : ids) {
        if (alive.expired())
            co_return;
        co_await closeWindow(id);
    }
}

void AppWindowManagerService::finalizeWindowClose(const QString &windowId)
{
    if (const auto window = m_managed.take(windowId))
        window->disposeResizeState();
    m_registry.closeWindow(windowId);
    const auto pending = m_pendingCloses.take(windowId);
    syncPlatformViewsFromDispatcher();
    if (pending) {
        pending->timeout.cancel();
        pending->done.complete();
    }
}

void AppWindowManagerService::resizeManagedWindowHeight(const QString &windowId, double height)
{
    const auto window = m_managed.value(windowId);
    if (!window || !std::isfinite(height) || !(height > 0))
        return;
    window->requestHeight(height);
}

void AppWindowManagerService::syncPlatformViews(const QList<PlatformView> &views)
{
    if (views.isEmpty())
        return;
    const auto main = m_registry.findById(kMainId);
    const std::optional<qint64> mainView = main ? main->viewId() : std::nullopt;
    const bool mainListed = mainView && std::any_of(views.begin(), views.end(), [&](const PlatformView &view) {
                                return view.viewId == *mainView;
                            });
    if (mainView && !mainListed) {
        closeSecondaryWindowsAfterMainWindowClosed();
        return;
    }
    m_closingAfterMain = false;
    const qint64 primary = resolvePrimaryViewId(views, mainView, m_platform->implicitViewId());
    QList<qint64> ids;
    for (const PlatformView &view : views)
        ids.append(view.viewId);
    m_registry.syncViews(primary, ids);
    reattachManagedWindowsToViews(ids);
}

void AppWindowManagerService::reattachManagedWindowsToViews(const QList<qint64> &viewIds)
{
    for (const auto &window : m_managed) {
        const auto viewId = window->viewIdIfKnown();
        if (viewId && viewIds.contains(*viewId))
            m_registry.reattachWindowToView(*viewId, window->id());
    }
}

void AppWindowManagerService::syncPlatformViewsFromDispatcher()
{
    const QList<PlatformView> views = m_platform->views();
    if (!views.isEmpty())
        syncPlatformViews(views);
}

void AppWindowManagerService::closeSecondaryWindowsAfterMainWindowClosed()
{
    if (m_closingAfterMain)
        return;
    m_closingAfterMain = true;
    const std::weak_ptr<bool> alive = m_alive;
    for (const QString &id : m_managed.keys()) {
        [](AppWindowManagerService *self, std::weak_ptr<bool> alive, QString id) -> QCoro::Task<> {
            try {
                co_await self->closeWindow(id);
            } catch (...) {
                if (!alive.expired())
                    self->finalizeWindowClose(id);
            }
        }(this, alive, id);
    }
    runSoon([this] { syncPlatformViewsFromDispatcher(); });
}

void AppWindowManagerService::runSoon(std::function<void()> action)
{
    QTimer::singleShot(0, m_timerContext.get(), std::move(action));
}

std::optional<AppWindowEntry> AppWindowManagerService::resolveWindowEntryForViewId(qint64 viewId) const
{
    const auto entry = m_registry.findByViewId(viewId);
    if (entry && !entry->canReuseAsPlaceholder())
        return entry;
    for (const auto &window : m_managed) {
        if (window->viewIdIfKnown() == viewId) {
            if (const auto own = m_registry.findById(window->id()))
                return own;
        }
    }
    return entry;
}
