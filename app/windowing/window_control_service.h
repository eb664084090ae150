#pragma once

#include <QCoroTask>
#include <QVariantMap>

// Calls of the native window-control channel "lumtra/window_control" for the
// window of a view (0 is the main window).
class WindowControlService {
public:
    static constexpr auto kChannel = "lumtra/window_control";

    static QCoro::Task<bool> isCurrentWindowFullscreen(int viewId = 0);
    static QCoro::Task<bool> isCurrentWindowMaximized(int viewId = 0);
    static QCoro::Task<> setCurrentWindowFullscreen(bool fullscreen, int viewId = 0);
    static QCoro::Task<> maximizeCurrentWindow(int viewId = 0);
    static QCoro::Task<> unmaximizeCurrentWindow(int viewId = 0);
    static QCoro::Task<> minimizeCurrentWindow(int viewId = 0);
    static QCoro::Task<> closeCurrentWindow(int viewId = 0);
    static QCoro::Task<> focusCurrentWindow(int viewId = 0);
    static QCoro::Task<> startCurrentWindowDrag(double globalX, double globalY, int viewId = 0);
    static QCoro::Task<> centerWindowOnCurrentScreen(int viewId = 0);

private:
    // Sends a call; a missing channel or an "UNAVAILABLE" window gives an
    // empty answer, any other failure reaches the caller.
    static QCoro::Task<QVariant> send(QString method, QVariantMap arguments);
    static QCoro::Task<QVariant> call(const char *method, int viewId, QVariantMap arguments = {});
};
