#pragma once

#include "ui/windowing/app_window_entry.h"
#include "ui/windowing/window_platform.h"

#include <QList>
#include <QString>

// One-line texts of windows, views and entries for diagnostics.
class WindowDebugLogger {
public:
    static QString describe(const AppWindowEntry &entry);
    static QString describe(const PlatformView &view);
    static QString describe(const QList<AppWindowEntry> &entries);
    static QString describe(const QList<PlatformView> &views);
};
