#include "ui/windowing/app_window_registry.h"

#include "core/i18n/translation.h"

#include <algorithm>

namespace {
const QString kMainId = QString::fromLatin1(AppWindowRegistry::kMainWindowId);
} // namespace

QList<AppWindowEntry> AppWindowRegistry::windows() const
{
    QList<AppWindowEntry> list;
    for (const QString &id : m_order)
        list.append(m_windows.value(id));
    return list;
}

QList<AppWindowEntry> AppWindowRegistry::pendingWindows() const
{
    QList<AppWindowEntry> list;
    for (const QString &id : m_pendingIds)
        if (m_windows.contains(id))
            list.append(m_windows.value(id));
    return list;
}

std::optional<AppWindowEntry> AppWindowRegistry::findById(const QString &windowId) const
{
    const auto it = m_windows.constFind(windowId);
    return it == m_windows.constEnd() ? std::nullopt : std::optional<AppWindowEntry>(*it);
}

std::optional<AppWindowEntry> AppWindowRegistry::findByViewId(qint64 viewId) const
{
    const auto it = m_viewMap.constFind(viewId);
    return it == m_viewMap.constEnd() ? std::nullopt : findById(*it);
}

Subscription AppWindowRegistry::listen(std::function<void()> listener) const
{
    return m_changes.listen([listener = std::move(listener)](const int &) { listener(); });
}

QString AppWindowRegistry::placeholderIdFor(qint64 viewId)
{
    return QStringLiteral("placeholder_") + QString::number(viewId);
}

AppWindowEntry AppWindowRegistry::openWindow(const AppWindowOpenRequest &request)
{
    const QString key = request.singletonKey().value_or(QString()).trimmed();
    if (!key.isEmpty()) {
        for (const QString &id : m_order) {
            const AppWindowEntry &entry = m_windows[id];
            if (entry.singletonKey() == key)
                return entry;
        }
    }
    AppWindowEntry::Options options;
    if (!key.isEmpty())
        options.singletonKey = key;
    options.parentWindowId = request.parentWindowId();
    options.preferredSize = request.preferredSize();
    options.minSize = request.minSize();
    options.containerType = request.containerType();
    options.chrome = request.chrome();
    const AppWindowEntry entry(request.arguments(), AppWindowLifecycleState::Pending, request.scene(),
                               request.resolvedTitle(), request.id(), std::move(options));
    store(entry);
    m_pendingIds.enqueue(entry.id());
    notify();
    return entry;
}

bool AppWindowRegistry::attachPendingWindowToView(qint64 viewId, const QString &windowId)
{
    const auto entry = findById(windowId);
    if (!entry || entry->isMainWindow() || entry->state() != AppWindowLifecycleState::Pending)
        return false;
    if (!releaseViewForReuse(viewId, windowId))
        return false;
    if (entry->viewId() && *entry->viewId() != viewId) {
        m_viewMap.remove(*entry->viewId());
        m_viewOrder.removeOne(*entry->viewId());
    }
    m_pendingIds.removeAll(windowId);
    bindToView(entry->copyWith(AppWindowLifecycleState::Attached, viewId), viewId);
    notify();
    return true;
}

bool AppWindowRegistry::reattachWindowToView(qint64 viewId, const QString &windowId)
{
    const auto entry = findById(windowId);
    if (!entry || entry->isMainWindow() || entry->state() == AppWindowLifecycleState::Pending)
        return false;
    if (!releaseViewForReuse(viewId, windowId))
        return false;
    if (entry->viewId() && *entry->viewId() != viewId && m_viewMap.value(*entry->viewId()) == windowId) {
        m_viewMap.remove(*entry->viewId());
        m_viewOrder.removeOne(*entry->viewId());
    }
    if (entry->state() == AppWindowLifecycleState::Attached && entry->viewId() == viewId
        && m_viewMap.value(viewId) == windowId)
        return false;
    bindToView(entry->copyWith(AppWindowLifecycleState::Attached, viewId), viewId);
    notify();
    return true;
}

void AppWindowRegistry::closeWindow(const QString &windowId)
{
    const auto entry = findById(windowId);
    if (!entry || entry->isMainWindow())
        return;
    m_pendingIds.removeAll(windowId);
    remove(windowId);
    if (entry->state() == AppWindowLifecycleState::Attached && entry->viewId()) {
        const AppWindowEntry placeholder = buildPlaceholderEntry(*entry->viewId());
        store(placeholder);
        bindToView(placeholder, *entry->viewId());
    }
    notify();
}

void AppWindowRegistry::syncViews(qint64 primaryViewId, const QList<qint64> &viewIds)
{
    if (viewIds.isEmpty())
        return;
    bool changed = ensureMainWindow(primaryViewId);

    const QList<qint64> mapped = m_viewOrder;
    for (qint64 viewId : mapped) {
        if (viewIds.contains(viewId))
            continue;
        const QString windowId = m_viewMap.take(viewId);
        m_viewOrder.removeOne(viewId);
        if (const auto entry = findById(windowId)) {
            const bool keep = entry->isMainWindow()
                              || (entry->scene() != AppWindowSceneType::Placeholder
                                  && entry->state() != AppWindowLifecycleState::Pending);
            if (keep)
                store(entry->copyWith(AppWindowLifecycleState::Detached));
            else {
                m_pendingIds.removeAll(windowId);
                remove(windowId);
            }
        }
        changed = true;
    }

    QList<qint64> seen;
    for (qint64 viewId : viewIds) {
        if (seen.contains(viewId))
            continue;
        seen.append(viewId);
        if (m_viewMap.contains(viewId))
            continue;
        if (viewId == primaryViewId) {
            changed = ensureMainWindow(viewId) || changed;
        } else {
            attachSceneToView(viewId);
            changed = true;
        }
    }
    if (changed)
        notify();
}

bool AppWindowRegistry::ensureMainWindow(qint64 viewId)
{
    const auto main = findById(kMainId);
    if (!main) {
        AppWindowEntry::Options options;
        options.viewId = viewId;
        options.chrome.showSystemTitleBar = false;
        const AppWindowEntry entry(WindowArguments(), AppWindowLifecycleState::Attached, AppWindowSceneType::Main,
                                   QStringLiteral("Ombrix"), kMainId, std::move(options));
        store(entry);
        bindToView(entry, viewId);
        return true;
    }
    if (main->state() == AppWindowLifecycleState::Attached && main->viewId() == viewId) {
        bindToView(*main, viewId);
        return false;
    }
    if (main->viewId() && *main->viewId() != viewId && m_viewMap.value(*main->viewId()) == kMainId) {
        m_viewMap.remove(*main->viewId());
        m_viewOrder.removeOne(*main->viewId());
    }
    bindToView(main->copyWith(AppWindowLifecycleState::Attached, viewId), viewId);
    return true;
}

void AppWindowRegistry::attachSceneToView(qint64 viewId)
{
    std::optional<QString> candidate = findDetachedWindowForView(viewId);
    if (!candidate && m_pendingIds.isEmpty())
        candidate = findDetachedWindowForHotReloadFallback();
    if (candidate) {
        bindToView(m_windows.value(*candidate).copyWith(AppWindowLifecycleState::Attached, viewId), viewId);
        return;
    }
    if (!m_pendingIds.isEmpty()) {
        const QString id = m_pendingIds.dequeue();
        if (m_windows.contains(id)) {
            bindToView(m_windows.value(id).copyWith(AppWindowLifecycleState::Attached, viewId), viewId);
            return;
        }
    }
    const AppWindowEntry placeholder = buildPlaceholderEntry(viewId);
    store(placeholder);
    bindToView(placeholder, viewId);
}

std::optional<QString> AppWindowRegistry::findDetachedWindowForView(qint64 viewId) const
{
    for (const QString &id : m_order) {
        const AppWindowEntry &entry = m_windows[id];
        if (!entry.isMainWindow() && entry.scene() != AppWindowSceneType::Placeholder
            && entry.state() == AppWindowLifecycleState::Detached && entry.viewId() == viewId)
            return id;
    }
    return std::nullopt;
}

std::optional<QString> AppWindowRegistry::findDetachedWindowForHotReloadFallback() const
{
    std::optional<QString> best;
    for (const QString &id : m_order) {
        const AppWindowEntry &entry = m_windows[id];
        if (entry.isMainWindow() || entry.scene() == AppWindowSceneType::Placeholder
            || entry.state() != AppWindowLifecycleState::Detached)
            continue;
        if (!best) {
            best = id;
            continue;
        }
        const AppWindowEntry &current = m_windows[*best];
        // Lowest former view id first, entries without one last, then the oldest.
        const auto rank = [](const AppWindowEntry &e) {
            return std::make_pair(e.viewId() ? 0 : 1, e.viewId().value_or(0));
        };
        if (rank(entry) < rank(current) || (rank(entry) == rank(current) && entry.createdAt() < current.createdAt()))
            best = id;
    }
    return best;
}

bool AppWindowRegistry::releaseViewForReuse(qint64 viewId, const QString &windowId)
{
    const auto it = m_viewMap.constFind(viewId);
    if (it == m_viewMap.constEnd() || *it == windowId)
        return true;
    const auto holder = findById(*it);
    if (!holder || !holder->canReuseAsPlaceholder())
        return false;
    remove(holder->id());
    m_viewMap.remove(viewId);
    m_viewOrder.removeOne(viewId);
    return true;
}

void AppWindowRegistry::store(const AppWindowEntry &entry)
{
    if (!m_windows.contains(entry.id()))
        m_order.append(entry.id());
    m_windows.insert(entry.id(), entry);
}

void AppWindowRegistry::remove(const QString &windowId)
{
    m_windows.remove(windowId);
    m_order.removeOne(windowId);
}

void AppWindowRegistry::bindToView(const AppWindowEntry &entry, qint64 viewId)
{
    store(entry);
    if (!m_viewMap.contains(viewId))
        m_viewOrder.append(viewId);
    m_viewMap.insert(viewId, entry.id());
}

AppWindowEntry AppWindowRegistry::buildPlaceholderEntry(qint64 viewId) const
{
    AppWindowEntry::Options options;
    options.viewId = viewId;
    return AppWindowEntry(WindowArguments(), AppWindowLifecycleState::Attached, AppWindowSceneType::Placeholder,
                          i18n(QStringLiteral("idle_window")), placeholderIdFor(viewId), std::move(options));
}
