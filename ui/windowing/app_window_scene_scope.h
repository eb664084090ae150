#pragma once

#include "ui/windowing/app_window_entry.h"

#include <QPointer>
#include <QWidget>

#include <optional>

// Carries a window's entry down to its page. The page (its child) reads the
// entry through of()/maybeOf() and follows entryChanged, which fires when the
// entry changes in id, scene, title, arguments copy, container, chrome or
// state.
class AppWindowSceneScope : public QWidget {
    Q_OBJECT
public:
    explicit AppWindowSceneScope(const AppWindowEntry &entry, QWidget *parent = nullptr);

    const AppWindowEntry &entry() const { return m_entry; }
    void setEntry(const AppWindowEntry &entry);
    void setChild(QWidget *child);
    QWidget *child() const { return m_child; }

    // The entry of the nearest scope above `widget`; throws std::logic_error
    // outside a scene.
    static AppWindowEntry of(const QWidget *widget);
    static std::optional<AppWindowEntry> maybeOf(const QWidget *widget);
    // The nearest scope above (or at) `widget`, to follow its changes.
    static AppWindowSceneScope *find(const QWidget *widget);

    static bool updateShouldNotify(const AppWindowEntry &before, const AppWindowEntry &after);

signals:
    void entryChanged(const AppWindowEntry &entry);

private:
    AppWindowEntry m_entry;
    QPointer<QWidget> m_child;
};
