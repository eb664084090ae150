#pragma once

#include "ui/windowing/app_window_chrome_config.h"
#include "ui/windowing/app_window_types.h"
#include "ui/windowing/window_arguments.h"

#include <QDateTime>
#include <QMetaType>
#include <QSizeF>
#include <QString>

#include <memory>
#include <optional>

struct AppWindowEntryOptions {
    std::optional<QString> singletonKey;
    std::optional<QString> parentWindowId;
    std::optional<qint64> viewId;
    std::optional<QSizeF> preferredSize;
    std::optional<QSizeF> minSize;
    AppWindowContainerType containerType = AppWindowContainerType::Regular;
    AppWindowChromeConfig chrome;
    std::optional<QDateTime> createdAt;
};

// One window as the window registry knows it. Immutable: a change of state is
// a new entry. The arguments are copied at construction and shared read-only
// by copies of this entry; copyWith makes a new copy (a new identity).
class AppWindowEntry {
public:
    using Options = AppWindowEntryOptions;

    AppWindowEntry(); // an empty placeholder entry, for QVariant only
    AppWindowEntry(const WindowArguments &arguments, AppWindowLifecycleState state, AppWindowSceneType scene,
                   const QString &title, const QString &id, Options options = {});

    const QString &id() const { return m_id; }
    AppWindowSceneType scene() const { return m_scene; }
    const QString &title() const { return m_title; }
    const WindowArguments &arguments() const { return *m_arguments; }
    // Tells two entries' argument copies apart.
    const void *argumentsIdentity() const { return m_arguments.get(); }
    const std::optional<QString> &singletonKey() const { return m_singletonKey; }
    const std::optional<QString> &parentWindowId() const { return m_parentWindowId; }
    const std::optional<qint64> &viewId() const { return m_viewId; }
    AppWindowLifecycleState state() const { return m_state; }
    const std::optional<QSizeF> &preferredSize() const { return m_preferredSize; }
    const std::optional<QSizeF> &minSize() const { return m_minSize; }
    AppWindowContainerType containerType() const { return m_containerType; }
    const AppWindowChromeConfig &chrome() const { return m_chrome; }
    const QDateTime &createdAt() const { return m_createdAt; }

    bool isMainWindow() const { return m_scene == AppWindowSceneType::Main; }
    bool canReuseAsPlaceholder() const
    {
        return m_scene == AppWindowSceneType::Placeholder && m_state == AppWindowLifecycleState::Attached;
    }

    // A new entry in `state`; the view id is kept unless one is given (an
    // explicitly given empty optional clears it).
    AppWindowEntry copyWith(AppWindowLifecycleState state) const;
    AppWindowEntry copyWith(AppWindowLifecycleState state, std::optional<qint64> viewId) const;

private:
    QString m_id;
    AppWindowSceneType m_scene = AppWindowSceneType::Placeholder;
    QString m_title;
    std::shared_ptr<const WindowArguments> m_arguments;
    std::optional<QString> m_singletonKey;
    std::optional<QString> m_parentWindowId;
    std::optional<qint64> m_viewId;
    AppWindowLifecycleState m_state = AppWindowLifecycleState::Closed;
    std::optional<QSizeF> m_preferredSize;
    std::optional<QSizeF> m_minSize;
    AppWindowContainerType m_containerType = AppWindowContainerType::Regular;
    AppWindowChromeConfig m_chrome;
    QDateTime m_createdAt;
};

Q_DECLARE_METATYPE(AppWindowEntry)
