#include "ui/windowing/app_window_collection_host.h"

#include "framework/service_locator.h"
#include "ui/shortcuts/app_shortcut_host.h"
#include "ui/windowing/app_window_manager_service.h"
#include "ui/windowing/app_window_secondary_scene_shell.h"
#include "ui/windowing/linux_window_resize_frame.h"
#include "ui/windowing/qt_window_platform.h"

#include <QApplication>
#include <QTimer>

namespace {
QPointer<AppWindowCollectionHost> g_instance;
} // namespace

AppWindowCollectionHost::AppWindowCollectionHost(std::shared_ptr<QtWindowPlatform> platform, QObject *parent)
    : QObject(parent), m_platform(std::move(platform))
{
    connect(m_platform.get(), &QtWindowPlatform::viewMetricsChanged, this, &AppWindowCollectionHost::syncViewsIfNeeded);
    start();
}

AppWindowCollectionHost::~AppWindowCollectionHost() = default;

AppWindowCollectionHost *AppWindowCollectionHost::install()
{
    if (!g_instance && qobject_cast<QApplication *>(QCoreApplication::instance()))
        g_instance = new AppWindowCollectionHost(QtWindowPlatform::shared(), qApp);
    return g_instance;
}

AppWindowCollectionHost *AppWindowCollectionHost::instance()
{
    return g_instance;
}

QList<ShortcutScope> AppWindowCollectionHost::mainWindowScopes()
{
    // The chart scope lives with the home page's chart board, so chart keys
    // act on the tiles only while the focus is there.
    return {ShortcutScope::global()};
}

QString AppWindowCollectionHost::signatureOf(const QList<PlatformView> &views)
{
    QStringList ids;
    for (const PlatformView &view : views)
        ids.append(QString::number(view.viewId));
    return ids.join(QLatin1Char(','));
}

AppWindowManagerService *AppWindowCollectionHost::manager() const
{
    return ServiceLocator::instance().find<AppWindowManagerService>();
}

void AppWindowCollectionHost::start()
{
    m_views = m_platform->views();
    m_viewSignature = signatureOf(m_views);
    if (AppWindowManagerService *windows = manager())
        windows->syncPlatformViews(m_views);
    buildViews(m_views);
}

void AppWindowCollectionHost::syncViewsIfNeeded()
{
    const QList<PlatformView> views = m_platform->views();
    const QString signature = signatureOf(views);
    if (signature == m_viewSignature) {
        watchRegistry();
        return;
    }
    if (AppWindowManagerService *windows = manager())
        windows->syncPlatformViews(views);
    m_views = views;
    m_viewSignature = signature;
    buildViews(views);
}

void AppWindowCollectionHost::watchRegistry()
{
    AppWindowManagerService *windows = manager();
    const quint64 serial = windows ? windows->instanceSerial() : 0;
    if (serial == m_watchedManager)
        return;
    m_watchedManager = serial;
    m_registryChanges.cancel();
    if (windows)
        m_registryChanges = windows->registry().listen([this] { rebuild(); });
}

void AppWindowCollectionHost::rebuild()
{
    const QList<PlatformView> views = m_platform->views();
    if (signatureOf(views) != m_viewSignature) {
        scheduleViewSync(views);
        buildViews(views);
        return;
    }
    buildViews(m_views);
}

void AppWindowCollectionHost::scheduleViewSync(QList<PlatformView> views)
{
    if (m_syncScheduled)
        return;
    m_syncScheduled = true;
    QTimer::singleShot(0, this, [this, views] {
        m_syncScheduled = false;
        if (AppWindowManagerService *windows = manager())
            windows->syncPlatformViews(views);
        m_views = views;
        m_viewSignature = signatureOf(views);
        buildViews(views);
    });
}

void AppWindowCollectionHost::buildViews(const QList<PlatformView> &views)
{
    watchRegistry();
    for (const PlatformView &view : views)
        buildChildForView(view);
}

std::optional<AppWindowEntry> AppWindowCollectionHost::entryForView(qint64 viewId) const
{
    AppWindowManagerService *windows = manager();
    if (!windows)
        return std::nullopt;
    std::optional<AppWindowEntry> entry = windows->resolveWindowEntryForViewId(viewId);
    const QList<AppWindowEntry> pending = windows->pendingWindows();
    if ((!entry || entry->canReuseAsPlaceholder()) && pending.size() == 1)
        entry = pending.first();
    if (entry && entry->isMainWindow())
        return std::nullopt;
    return entry;
}

void AppWindowCollectionHost::buildChildForView(const PlatformView &view)
{
    QWidget *widget = m_platform->viewWidget(view.viewId);
    if (!widget)
        return;
    const std::optional<AppWindowEntry> entry = entryForView(view.viewId);
    auto *platformWindow = qobject_cast<PlatformWindowWidget *>(widget);
    if (!entry) {
        if (platformWindow)
            platformWindow->setContent(nullptr);
        else if (!AppShortcutHost::of(widget) && manager())
            new AppShortcutHost(widget, mainWindowScopes());
        return;
    }
    if (!platformWindow)
        return;
    const bool grips = LinuxWindowResizeFrame::wantedFor(entry->chrome().fixedSize, entry->chrome().showSystemTitleBar);
    auto *frame = qobject_cast<LinuxWindowResizeFrame *>(platformWindow->content());
    auto *shell = frame ? qobject_cast<AppWindowSecondarySceneShell *>(frame->child()) : nullptr;
    if (shell && shell->windowEntry().id() == entry->id()) {
        shell->updateEntry(*entry);
        frame->setEnabledFrame(grips);
    } else {
        platformWindow->setContent(new LinuxWindowResizeFrame(grips, new AppWindowSecondarySceneShell(*entry)));
    }
}
