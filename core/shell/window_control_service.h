#pragma once

#include <QCoroTask>
#include <QSizeF>
#include <QVariantMap>

#include <optional>

// The chrome flags and size hints sent with the chrome calls.
struct WindowChromeHints {
    bool fixedSize = false;
    bool disableMaximizeButton = false;
    bool showSystemTitleBar = true;
    bool linuxUseDialogTypeHint = false;
    QSizeF preferredSize;
    std::optional<QSizeF> minSize;
};

// The only caller of the native window-control channel "lumtra/window_control".
// One operation per channel method. A missing channel or method and an
// "UNAVAILABLE" answer end quietly (queries answer false); any other failure
// reaches the caller. "ByViewId" operations name a window by its platform
// view id, the others act on the window the host regards as current.
class WindowControlService {
public:
    static constexpr auto kChannel = "lumtra/window_control";

    static QCoro::Task<> focusCurrentWindow();
    static QCoro::Task<> activateWindowByViewId(qint64 targetViewId);
    static QCoro::Task<> centerWindowOnCurrentScreen(qint64 targetViewId);
    static QCoro::Task<> centerWindowOnParentByViewId(qint64 parentViewId, qint64 targetViewId);
    static QCoro::Task<> bindChildWindowToParentByViewId(qint64 childViewId, qint64 parentViewId);
    static QCoro::Task<> configureWindowChromeByViewId(WindowChromeHints hints, qint64 targetViewId);
    static QCoro::Task<> prepareNextWindowChrome(WindowChromeHints hints);
    static QCoro::Task<> prepareNextWindowSpawnOnCurrentScreen();
    static QCoro::Task<> prepareNextWindowSpawnOnParentByViewId(qint64 parentViewId);
    static QCoro::Task<> maximizeWindowByViewId(qint64 targetViewId);
    static QCoro::Task<> maximizeCurrentWindow();
    static QCoro::Task<> unmaximizeWindowByViewId(qint64 targetViewId);
    static QCoro::Task<> unmaximizeCurrentWindow();
    static QCoro::Task<> minimizeWindowByViewId(qint64 targetViewId);
    static QCoro::Task<> minimizeCurrentWindow();
    static QCoro::Task<> startWindowDragByViewId(qint64 targetViewId, double globalX, double globalY);
    static QCoro::Task<> startCurrentWindowDrag(double globalX, double globalY);
    static QCoro::Task<> setWindowFullscreenByViewId(qint64 targetViewId, bool fullscreen);
    static QCoro::Task<> setCurrentWindowFullscreen(bool fullscreen);
    static QCoro::Task<bool> isWindowFullscreenByViewId(qint64 targetViewId);
    static QCoro::Task<bool> isCurrentWindowFullscreen();
    static QCoro::Task<bool> isWindowMaximizedByViewId(qint64 targetViewId);
    static QCoro::Task<bool> isCurrentWindowMaximized();
    static QCoro::Task<> closeCurrentWindow();

    // Earlier spellings kept for existing callers: with a view id they are the
    // "ByViewId" operations.
    static QCoro::Task<> focusCurrentWindow(qint64 viewId) { return activateWindowByViewId(viewId); }
    static QCoro::Task<> startCurrentWindowDrag(double globalX, double globalY, qint64 viewId)
    {
        return startWindowDragByViewId(viewId, globalX, globalY);
    }

    // The chrome-and-size map of the chrome calls, keys in channel order.
    static QVariantMap chromeMap(const WindowChromeHints &hints, std::optional<qint64> targetViewId = std::nullopt);

private:
    static QCoro::Task<> invokeVoid(QString method, QVariant arguments = {});
    static QCoro::Task<bool> invokeBool(QString method, QVariant arguments = {});
    static QCoro::Task<QVariant> send(QString method, QVariant arguments);
    static void writeSizeHints(QVariantMap &map, const QSizeF &preferredSize, const std::optional<QSizeF> &minSize);
};
