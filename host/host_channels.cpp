#include "host/host_channels.h"

#include "core/shell/keep_alive_inhibitor.h"
#include "framework/async.h"
#include "framework/bundled_module.h"
#include "framework/debug_printer.h"
#include "framework/method_channel.h"
#include "plugin/plugin_registrar.h"

#include <QApplication>
#include <QCoreApplication>
#include <QCursor>
#include <QDir>
#include <QGuiApplication>
#include <QPointer>
#include <QProcess>
#include <QScreen>
#include <QSet>
#include <QStandardPaths>
#include <QWidget>
#include <QWindow>

namespace HostChannels {

namespace {

const QString kWindowChannel = QStringLiteral("lumtra/window_control");
constexpr auto kViewIdProperty = "ombrixViewId";

[[noreturn]] void unavailable(const QString &what)
{
    throw PlatformCallError(QStringLiteral("UNAVAILABLE"), what);
}

std::optional<qint64> viewIdOf(const QWidget *widget)
{
    const QVariant id = widget ? widget->property(kViewIdProperty) : QVariant();
    return id.isValid() ? std::optional<qint64>(id.toLongLong()) : std::nullopt;
}

QWidget *viewWidget(qint64 viewId)
{
    for (QWidget *widget : QApplication::topLevelWidgets())
        if (viewIdOf(widget) == viewId)
            return widget;
    return nullptr;
}

// The window the user last pressed a key or button in (or that was last
// activated), so a click on a window's own controls acts on that window even
// where the window manager does not activate windows on click.
QPointer<QWidget> &lastUsedWindow()
{
    static QPointer<QWidget> window;
    return window;
}

// The last used window while it is visible, else the active view, else the
// lowest view (the main window).
QWidget *currentWindow()
{
    if (QWidget *used = lastUsedWindow(); used && used->isVisible())
        return used;
    QWidget *active = QApplication::activeWindow();
    if (active && viewIdOf(active->window()))
        return active->window();
    QWidget *lowest = nullptr;
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        const auto id = viewIdOf(widget);
        if (id && (!lowest || *id < *viewIdOf(lowest)))
            lowest = widget;
    }
    return lowest;
}

QScreen *currentScreen()
{
    if (QScreen *screen = QGuiApplication::screenAt(QCursor::pos()))
        return screen;
    if (QWidget *window = currentWindow(); window && window->screen())
        return window->screen();
    return QGuiApplication::primaryScreen();
}

void centerOn(QWidget *window, const QPoint &center)
{
    QRect frame = window->frameGeometry();
    frame.moveCenter(center);
    window->move(frame.topLeft());
}

// How the next new window is made and where it opens; consumed by the first
// window the host sees after the request.
struct NextWindow {
    std::optional<QVariantMap> chrome;
    bool spawnOnCurrentScreen = false;
    std::optional<qint64> spawnParentViewId;
};

NextWindow &nextWindow()
{
    static NextWindow next;
    return next;
}

QSet<QObject *> &seenWindows()
{
    static QSet<QObject *> seen;
    return seen;
}

void applyChrome(QWidget *window, const QVariantMap &chrome)
{
    const bool fixedSize = chrome.value(QStringLiteral("fixedSize")).toBool();
    const bool disableMaximize = chrome.value(QStringLiteral("disableMaximizeButton")).toBool();
    const bool showTitleBar = chrome.value(QStringLiteral("showSystemTitleBar"), true).toBool();
    const bool dialogHint = chrome.value(QStringLiteral("linuxUseDialogTypeHint")).toBool();
    Qt::WindowFlags flags = window->windowFlags();
    if (dialogHint)
        flags = (flags & ~Qt::WindowType_Mask) | Qt::Dialog;
    flags.setFlag(Qt::FramelessWindowHint, !showTitleBar);
    if (disableMaximize) {
        flags |= Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint
                 | Qt::WindowCloseButtonHint;
        flags &= ~Qt::WindowMaximizeButtonHint;
    }
    if (flags != window->windowFlags()) {
        const bool visible = window->isVisible();
        window->setWindowFlags(flags);
        if (visible)
            window->show();
    }
    const QSize preferred(chrome.value(QStringLiteral("preferredWidth")).toInt(),
                          chrome.value(QStringLiteral("preferredHeight")).toInt());
    if (fixedSize && !preferred.isEmpty()) {
        window->setFixedSize(preferred);
        return;
    }
    if (chrome.contains(QStringLiteral("minWidth")))
        window->setMinimumSize(chrome.value(QStringLiteral("minWidth")).toInt(),
                               chrome.value(QStringLiteral("minHeight")).toInt());
    if (!preferred.isEmpty())
        window->resize(preferred);
}

// Applies what was prepared for the next window to a window seen for the first time.
void adoptNewWindow(QWidget *window)
{
    if (!window || seenWindows().contains(window))
        return;
    seenWindows().insert(window);
    QObject::connect(window, &QObject::destroyed, [window] { seenWindows().remove(window); });
    NextWindow next = std::exchange(nextWindow(), {});
    if (next.chrome)
        applyChrome(window, *next.chrome);
    if (next.spawnParentViewId) {
        if (QWidget *parent = viewWidget(*next.spawnParentViewId)) {
            centerOn(window, parent->frameGeometry().center());
            return;
        }
    }
    if (next.spawnOnCurrentScreen)
        if (QScreen *screen = currentScreen())
            centerOn(window, screen->availableGeometry().center());
}

// Sees new windows when they are first shown.
class NewWindowWatcher : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        const bool input = event->type() == QEvent::MouseButtonPress || event->type() == QEvent::KeyPress;
        if (input && watched->isWidgetType()) {
            QWidget *window = static_cast<QWidget *>(watched)->window();
            if (viewIdOf(window))
                lastUsedWindow() = window;
        }
        if (event->type() == QEvent::Show && watched->isWidgetType()) {
            auto *widget = static_cast<QWidget *>(watched);
            if (widget->isWindow() && viewIdOf(widget))
                adoptNewWindow(widget);
        }
        return false;
    }
};

QWidget *requireView(const QVariantMap &arguments, const QString &key)
{
    const QVariant id = arguments.value(key);
    QWidget *window = id.isValid() ? viewWidget(id.toLongLong()) : nullptr;
    if (!window)
        unavailable(QStringLiteral("No window for view ") + id.toString());
    adoptNewWindow(window);
    return window;
}

QWidget *requireCurrent()
{
    QWidget *window = currentWindow();
    if (!window)
        unavailable(QStringLiteral("No current window"));
    return window;
}

void activate(QWidget *window)
{
    lastUsedWindow() = window;
    if (window->isMinimized())
        window->showNormal();
    else if (!window->isVisible())
        window->show();
    window->raise();
    window->activateWindow();
}

void setFullscreen(QWidget *window, bool fullscreen)
{
    if (fullscreen)
        window->showFullScreen();
    else
        window->showNormal();
}

void startDrag(QWidget *window)
{
    if (QWindow *handle = window->windowHandle())
        handle->startSystemMove();
}

QVariant controlWindow(const QString &method, const QVariantMap &arguments)
{
    const QString target = QStringLiteral("targetViewId");
    const bool byView = method.endsWith(u"ByViewId") || method == u"centerWindowOnCurrentScreen";
    if (method == u"prepareNextWindowChrome") {
        nextWindow().chrome = arguments;
        return {};
    }
    if (method == u"prepareNextWindowSpawnOnCurrentScreen") {
        nextWindow().spawnOnCurrentScreen = true;
        nextWindow().spawnParentViewId.reset();
        return {};
    }
    if (method == u"prepareNextWindowSpawnOnParentByViewId") {
        if (!viewWidget(arguments.value(QStringLiteral("parentViewId")).toLongLong()))
            unavailable(QStringLiteral("No parent window"));
        nextWindow().spawnParentViewId = arguments.value(QStringLiteral("parentViewId")).toLongLong();
        nextWindow().spawnOnCurrentScreen = false;
        return {};
    }
    if (method == u"bindChildWindowToParentByViewId") {
        QWidget *child = requireView(arguments, QStringLiteral("childViewId"));
        QWidget *parent = requireView(arguments, QStringLiteral("parentViewId"));
        child->winId();
        parent->winId();
        child->windowHandle()->setTransientParent(parent->windowHandle());
        return {};
    }
    if (method == u"centerWindowOnParentByViewId") {
        QWidget *window = requireView(arguments, target);
        QWidget *parent = requireView(arguments, QStringLiteral("parentViewId"));
        centerOn(window, parent->frameGeometry().center());
        return {};
    }
    QWidget *window = byView ? requireView(arguments, target) : requireCurrent();
    if (method == u"configureWindowChromeByViewId") {
        applyChrome(window, arguments);
    } else if (method == u"centerWindowOnCurrentScreen") {
        if (QScreen *screen = currentScreen())
            centerOn(window, screen->availableGeometry().center());
    } else if (method == u"focusCurrentWindow" || method == u"activateWindowByViewId") {
        activate(window);
    } else if (method == u"maximizeWindowByViewId" || method == u"maximizeCurrentWindow") {
        window->showMaximized();
    } else if (method == u"unmaximizeWindowByViewId" || method == u"unmaximizeCurrentWindow") {
        window->showNormal();
    } else if (method == u"minimizeWindowByViewId" || method == u"minimizeCurrentWindow") {
        window->showMinimized();
    } else if (method == u"startWindowDragByViewId" || method == u"startCurrentWindowDrag") {
        startDrag(window);
    } else if (method == u"setWindowFullscreenByViewId" || method == u"setCurrentWindowFullscreen") {
        setFullscreen(window, arguments.value(QStringLiteral("fullscreen")).toBool());
    } else if (method == u"isWindowFullscreenByViewId" || method == u"isCurrentWindowFullscreen") {
        return window->isFullScreen();
    } else if (method == u"isWindowMaximizedByViewId" || method == u"isCurrentWindowMaximized") {
        return window->isMaximized();
    } else if (method == u"closeCurrentWindow") {
        window->close();
    } else {
        throw MethodNotImplementedError(kWindowChannel, method);
    }
    return {};
}

// Keeps the machine awake through logind's inhibitor while the process
// runs. Active only while systemd-inhibit holds its lock: one that exits at
// once (no system bus) fails the call, one that exits later is reported to
// the application.
QVariantMap startKeepAlive()
{
    static KeepAliveInhibitor *inhibitor = nullptr;
    const QString program = QStandardPaths::findExecutable(QStringLiteral("systemd-inhibit"));
    if (program.isEmpty())
        return {{QStringLiteral("active"), false},
                {QStringLiteral("detail"), QStringLiteral("systemd-inhibit not found")}};
    if (!inhibitor) {
        inhibitor = new KeepAliveInhibitor(program,
                                           {QStringLiteral("--what=idle:sleep"), QStringLiteral("--who=Ombrix"),
                                            QStringLiteral("--why=Trading terminal is running"),
                                            QStringLiteral("--mode=block"), QStringLiteral("sleep"),
                                            QStringLiteral("infinity")},
                                           qApp);
        inhibitor->onStopped = [](const QString &reason) {
            runDetached(ignoreFailure(MethodChannelHub::instance().invokeApp(
                QStringLiteral("lumtra/system_keep_alive"), QStringLiteral("keepAliveStopped"),
                QVariantMap{{QStringLiteral("detail"), QStringLiteral("systemd-inhibit ") + reason}})));
        };
    }
    const QString failure = inhibitor->start();
    if (!failure.isEmpty())
        throw PlatformCallError(QStringLiteral("keep_alive_failed"), QStringLiteral("systemd-inhibit ") + failure);
    return {{QStringLiteral("active"), true}, {QStringLiteral("detail"), QStringLiteral("systemd-inhibit")}};
}

// Tells the application when the machine is about to sleep and when it woke,
// from logind's PrepareForSleep signal (read through gdbus, so the host needs
// no D-Bus library). Without gdbus or a system bus nothing is reported. The
// watch starts once, with the first keep-alive request.
void watchSleepAndWake()
{
    static bool started = false;
    if (started)
        return;
    started = true;
    const QString gdbus = QStandardPaths::findExecutable(QStringLiteral("gdbus"));
    if (gdbus.isEmpty())
        return;
    auto *monitor = new QProcess(qApp);
    monitor->setProcessChannelMode(QProcess::SeparateChannels);
    QObject::connect(monitor, &QProcess::readyReadStandardOutput, monitor, [monitor] {
        while (monitor->canReadLine()) {
            const QString line = QString::fromUtf8(monitor->readLine());
            if (!line.contains(u"PrepareForSleep"))
                continue;
            const QString method = line.contains(u"(true") ? QStringLiteral("systemWillSleep")
                                                           : QStringLiteral("systemDidWake");
            runDetached(ignoreFailure(
                MethodChannelHub::instance().invokeApp(QStringLiteral("lumtra/system_keep_alive"), method)));
        }
    });
    monitor->start(gdbus, {QStringLiteral("monitor"), QStringLiteral("--system"), QStringLiteral("--dest"),
                           QStringLiteral("org.freedesktop.login1"), QStringLiteral("--object-path"),
                           QStringLiteral("/org/freedesktop/login1")});
}

class HubRegistrar final : public PluginRegistrar {
public:
    void addMethodCallDelegate(const QString &channel, PluginMethodHandler handler) override
    {
        MethodChannelHub::instance()
            .setHostHandler(channel, [channel, handler](const MethodCall &call) -> QCoro::Task<QVariant> {
                QVariant reply;
                std::optional<PlatformCallError> failure;
                bool notImplemented = false;
                PluginMethodResult result{[&reply](const QVariant &value) { reply = value; },
                                          [&failure](const QString &code, const QString &message,
                                                     const QVariant &details) {
                                              failure.emplace(code, message, details);
                                          },
                                          [&notImplemented]() { notImplemented = true; }};
                handler(call.method, call.arguments, result);
                if (notImplemented)
                    throw MethodNotImplementedError(channel, call.method);
                if (failure)
                    throw *failure;
                co_return reply;
            });
    }
};

} // namespace

void installWindowControl()
{
    static NewWindowWatcher *watcher = nullptr;
    if (!watcher) {
        watcher = new NewWindowWatcher(qApp);
        qApp->installEventFilter(watcher);
    }
    MethodChannelHub::instance().setHostHandler(kWindowChannel, [](const MethodCall &call) -> QCoro::Task<QVariant> {
        co_return controlWindow(call.method, call.arguments.toMap());
    });
}

void installKeepAlive()
{
    MethodChannelHub::instance().setHostHandler(QStringLiteral("lumtra/system_keep_alive"),
                                                [](const MethodCall &call) -> QCoro::Task<QVariant> {
                                                    if (call.method == u"startKeepAlive") {
                                                        // The application asks right after its first frame:
                                                        // the watch's process does not start before it.
                                                        watchSleepAndWake();
                                                        co_return startKeepAlive();
                                                    }
                                                    throw MethodNotImplementedError(QStringLiteral(
                                                                                        "lumtra/system_keep_alive"),
                                                                                    call.method);
                                                });
}

bool loadChartPlugin()
{
    static HubRegistrar registrar;
    QString why;
    const auto entry = reinterpret_cast<PluginRegisterFunction>(
        moduleSymbol(QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral(LUMTRA_CHART_PLUGIN_FILE)),
                     "lumtra_chart_register", why));
    if (!entry) {
        debugPrint(QStringLiteral("[Host] chart plug-in not loaded: ") + why);
        return false;
    }
    entry(&registrar);
    return true;
}

} // namespace HostChannels
