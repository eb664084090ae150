#pragma once

#include "framework/reactive.h"
#include "ui/windowing/app_window_entry.h"
#include "ui/windowing/app_window_open_request.h"

#include <QHash>
#include <QList>
#include <QQueue>

#include <functional>
#include <optional>

// The book of all windows of the process: entries by window id, which
// platform view shows which window, and the requests still waiting for a
// view. Owned and written by the window manager only; listeners are called
// synchronously after each change.
class AppWindowRegistry {
public:
    static constexpr auto kMainWindowId = "main_window";

    QList<AppWindowEntry> windows() const;
    QList<AppWindowEntry> pendingWindows() const;
    std::optional<AppWindowEntry> findById(const QString &windowId) const;
    std::optional<AppWindowEntry> findByViewId(qint64 viewId) const;

    AppWindowEntry openWindow(const AppWindowOpenRequest &request);
    bool attachPendingWindowToView(qint64 viewId, const QString &windowId);
    bool reattachWindowToView(qint64 viewId, const QString &windowId);
    void closeWindow(const QString &windowId);
    void syncViews(qint64 primaryViewId, const QList<qint64> &viewIds);

    [[nodiscard]] Subscription listen(std::function<void()> listener) const;

    static QString placeholderIdFor(qint64 viewId);

private:
    bool ensureMainWindow(qint64 viewId);
    void attachSceneToView(qint64 viewId);
    std::optional<QString> findDetachedWindowForView(qint64 viewId) const;
    std::optional<QString> findDetachedWindowForHotReloadFallback() const;
    // Frees `viewId` for another window: only an attached placeholder gives
    // its view up (and is removed). False when another window holds it.
    bool releaseViewForReuse(qint64 viewId, const QString &windowId);
    void store(const AppWindowEntry &entry);
    void remove(const QString &windowId);
    void bindToView(const AppWindowEntry &entry, qint64 viewId);
    AppWindowEntry buildPlaceholderEntry(qint64 viewId) const;
    void notify() const { m_changes.publish(0); }

    QList<QString> m_order; // window ids in insertion order
    QHash<QString, AppWindowEntry> m_windows;
    QList<qint64> m_viewOrder; // view ids in map insertion order
    QHash<qint64, QString> m_viewMap;
    QQueue<QString> m_pendingIds;
    Broadcast<int> m_changes;
};
