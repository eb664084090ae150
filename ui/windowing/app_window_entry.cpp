#include "ui/windowing/app_window_entry.h"

#include "framework/clock.h"

AppWindowEntry::AppWindowEntry() : m_arguments(std::make_shared<const WindowArguments>()) {}

AppWindowEntry::AppWindowEntry(const WindowArguments &arguments, AppWindowLifecycleState state,
                               AppWindowSceneType scene, const QString &title, const QString &id, Options options)
    : m_id(id),
      m_scene(scene),
      m_title(title),
      m_arguments(std::make_shared<const WindowArguments>(arguments)),
      m_singletonKey(std::move(options.singletonKey)),
      m_parentWindowId(std::move(options.parentWindowId)),
      m_viewId(options.viewId),
      m_state(state),
      m_preferredSize(options.preferredSize),
      m_minSize(options.minSize),
      m_containerType(options.containerType),
      m_chrome(std::move(options.chrome)),
      m_createdAt(options.createdAt ? *options.createdAt : QDateTime::fromMSecsSinceEpoch(Clock::current().nowMs()))
{
}

AppWindowEntry AppWindowEntry::copyWith(AppWindowLifecycleState state) const
{
    return copyWith(state, m_viewId);
}

AppWindowEntry AppWindowEntry::copyWith(AppWindowLifecycleState state, std::optional<qint64> viewId) const
{
    Options options;
    options.singletonKey = m_singletonKey;
    options.parentWindowId = m_parentWindowId;
    options.viewId = viewId;
    options.preferredSize = m_preferredSize;
    options.minSize = m_minSize;
    options.containerType = m_containerType;
    options.chrome = m_chrome;
    options.createdAt = m_createdAt;
    return AppWindowEntry(*m_arguments, state, m_scene, m_title, m_id, std::move(options));
}
