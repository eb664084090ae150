#include "ui/windowing/app_window_scene_scope.h"

#include <QVBoxLayout>

#include <stdexcept>

AppWindowSceneScope::AppWindowSceneScope(const AppWindowEntry &entry, QWidget *parent) : QWidget(parent), m_entry(entry)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
}

void AppWindowSceneScope::setEntry(const AppWindowEntry &entry)
{
    const bool notify = updateShouldNotify(m_entry, entry);
    m_entry = entry;
    if (notify)
        emit entryChanged(m_entry);
}

void AppWindowSceneScope::setChild(QWidget *child)
{
    if (m_child == child)
        return;
    if (m_child)
        m_child->deleteLater();
    m_child = child;
    if (child) {
        child->setParent(this);
        layout()->addWidget(child);
    }
}

bool AppWindowSceneScope::updateShouldNotify(const AppWindowEntry &before, const AppWindowEntry &after)
{
    return before.id() != after.id() || before.scene() != after.scene() || before.title() != after.title()
           || before.argumentsIdentity() != after.argumentsIdentity() || before.containerType() != after.containerType()
           || !(before.chrome() == after.chrome()) || before.state() != after.state();
}

AppWindowSceneScope *AppWindowSceneScope::find(const QWidget *widget)
{
    for (const QWidget *current = widget; current; current = current->parentWidget()) {
        if (auto *scope = qobject_cast<AppWindowSceneScope *>(const_cast<QWidget *>(current)))
            return scope;
    }
    return nullptr;
}

std::optional<AppWindowEntry> AppWindowSceneScope::maybeOf(const QWidget *widget)
{
    const AppWindowSceneScope *scope = find(widget);
    return scope ? std::optional<AppWindowEntry>(scope->entry()) : std::nullopt;
}

AppWindowEntry AppWindowSceneScope::of(const QWidget *widget)
{
    if (const auto entry = maybeOf(widget))
        return *entry;
    throw std::logic_error("AppWindowSceneScope.of() called outside a window scene");
}
