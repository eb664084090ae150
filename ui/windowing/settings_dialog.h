#pragma once

#include <QCoroTask>
#include <QString>

// Opens the settings window (at most one exists). Asking for the tab the open
// window was opened with brings it to the front with its edits; asking for the
// other tab replaces it.
class SettingsDialog {
public:
    SettingsDialog() = delete;

    static inline const QString singletonKey = QStringLiteral("settings_window_singleton");

    // `title` is shown translated by the title bar. Fails with an AppError
    // when no window manager is registered.
    static QCoro::Task<> openWindow(int initialTabIndex = 0, QString title = QStringLiteral("settings"));
};
