#pragma once

#include "ui/windowing/app_window_entry.h"

#include <QWidget>

class AppShortcutHost;
class AppWindowSceneScope;

// The application root of one secondary window: the window's title and
// theme, the dark surface, a shortcut host with the global scope and the
// window's entry as "windowEntry", around the scene scope and its page.
class AppWindowSecondarySceneShell : public QWidget {
    Q_OBJECT
public:
    explicit AppWindowSecondarySceneShell(const AppWindowEntry &entry, QWidget *parent = nullptr);

    const AppWindowEntry &windowEntry() const;
    // Hands a newer entry of the same window down to the scope and the host.
    void updateEntry(const AppWindowEntry &entry);

    AppWindowSceneScope *scope() const { return m_scope; }
    AppShortcutHost *shortcutHost() const { return m_shortcuts; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void applyWindowLook();

    AppWindowSceneScope *m_scope = nullptr;
    AppShortcutHost *m_shortcuts = nullptr;
};
