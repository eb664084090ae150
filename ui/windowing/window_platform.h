#pragma once

#include <QList>
#include <QSize>
#include <QSizeF>
#include <QString>

#include <functional>
#include <limits>
#include <memory>
#include <optional>

// What the window manager needs of the platform's support for several views
// (native windows) in one process.

struct PlatformView {
    qint64 viewId = 0;
    QSize physicalSize; // device pixels
};

struct WindowSizeConstraints {
    double minWidth = 0;
    double minHeight = 0;
    double maxWidth = std::numeric_limits<double>::infinity();
    double maxHeight = std::numeric_limits<double>::infinity();

    static WindowSizeConstraints tight(const QSizeF &size)
    {
        return {size.width(), size.height(), size.width(), size.height()};
    }
    bool operator==(const WindowSizeConstraints &other) const = default;
};

enum class PlatformWindowKind { Regular, Dialog };

// The platform's calls back into the window's owner.
struct PlatformWindowDelegate {
    std::function<void()> onCloseRequested; // the user asked to close the native window
    std::function<void()> onDestroyed;      // the native window is gone
};

struct PlatformWindowSpec {
    PlatformWindowKind kind = PlatformWindowKind::Regular;
    QSizeF preferredSize;
    std::optional<WindowSizeConstraints> constraints;
    QString title;
    PlatformWindowDelegate delegate;
};

// One native window made by the platform.
class PlatformWindowController {
public:
    virtual ~PlatformWindowController() = default;
    virtual PlatformWindowKind kind() const = 0;
    // The id of the window's view; throws std::logic_error before the platform made it.
    virtual qint64 viewId() const = 0;
    virtual bool isDestroyed() const = 0;
    virtual void destroy() = 0; // nothing when already destroyed
    virtual void activate() = 0;
    virtual QSizeF contentSize() const = 0;
    virtual void setConstraints(const WindowSizeConstraints &constraints) = 0;
    virtual void setSize(const QSizeF &size) = 0;
};

class WindowPlatform {
public:
    virtual ~WindowPlatform() = default;
    // The process's current views, in the platform's order.
    virtual QList<PlatformView> views() const = 0;
    // The view the host created at start, when there is one.
    virtual std::optional<qint64> implicitViewId() const = 0;
    virtual std::unique_ptr<PlatformWindowController> createWindow(PlatformWindowSpec windowSpec) = 0;
    // The usable area (without panels and docks) of the screen a new window
    // opens on; none when the platform cannot tell.
    virtual std::optional<QSizeF> availableScreenSize() const { return std::nullopt; }
};
