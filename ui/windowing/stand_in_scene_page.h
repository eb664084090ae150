#pragma once

#include "ui/windowing/app_window_entry.h"

#include <QWidget>

class WindowTitleBar;

// The page of a secondary scene whose real page is not built yet: the
// window's own title bar (its close button closes the window) over the
// placeholder card.
class StandInScenePage : public QWidget {
    Q_OBJECT
public:
    explicit StandInScenePage(const AppWindowEntry &entry, QWidget *parent = nullptr);

    WindowTitleBar *titleBar() const { return m_titleBar; }

    // Registers this page for every secondary scene that opens a window.
    static void registerForSecondaryScenes();

private:
    WindowTitleBar *m_titleBar = nullptr;
};
