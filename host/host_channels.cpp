#include "host/host_channels.h"

#include "common/framework/debug_printer.h"
#include "common/framework/method_channel.h"
#include "plugin/plugin_registrar.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QLibrary>
#include <QProcess>
#include <QScreen>
#include <QStandardPaths>
#include <QWidget>
#include <QWindow>

namespace HostChannels {

namespace {

QWidget *windowForView(const QVariantMap &arguments)
{
    const QVariant requested = arguments.contains(QStringLiteral("targetViewId"))
                                   ? arguments.value(QStringLiteral("targetViewId"))
                                   : arguments.value(QStringLiteral("viewId"));
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        const QVariant id = widget->property("ombrixViewId");
        if (id.isValid() && (!requested.isValid() || id.toInt() == requested.toInt()))
            return widget;
    }
    return QApplication::activeWindow();
}

QVariant controlWindow(QWidget *window, const QString &method, const QVariantMap &arguments)
{
    if (method == u"isCurrentWindowFullscreen")
        return window->isFullScreen();
    if (method == u"isCurrentWindowMaximized")
        return window->isMaximized();
    if (method == u"setCurrentWindowFullscreen") {
        if (arguments.value(QStringLiteral("fullscreen")).toBool())
            window->showFullScreen();
        else
            window->showNormal();
    } else if (method == u"maximizeCurrentWindow") {
        window->showMaximized();
    } else if (method == u"unmaximizeCurrentWindow") {
        window->showNormal();
    } else if (method == u"minimizeCurrentWindow") {
        window->showMinimized();
    } else if (method == u"closeCurrentWindow") {
        window->close();
    } else if (method == u"focusCurrentWindow") {
        window->raise();
        window->activateWindow();
    } else if (method == u"startCurrentWindowDrag") {
        if (QWindow *handle = window->windowHandle())
            handle->startSystemMove();
    } else if (method == u"centerWindowOnCurrentScreen") {
        if (QScreen *screen = window->screen()) {
            QRect frame = window->frameGeometry();
            frame.moveCenter(screen->availableGeometry().center());
            window->move(frame.topLeft());
        }
    } else {
        throw MethodNotImplementedError(QStringLiteral("lumtra/window_control"), method);
    }
    return {};
}

// Keeps the machine awake through logind's inhibitor while the process runs.
QVariantMap startKeepAlive()
{
    static QProcess *inhibitor = nullptr;
    if (inhibitor && inhibitor->state() != QProcess::NotRunning)
        return {{QStringLiteral("active"), true}, {QStringLiteral("detail"), QStringLiteral("systemd-inhibit")}};
    const QString program = QStandardPaths::findExecutable(QStringLiteral("systemd-inhibit"));
    if (program.isEmpty())
        return {{QStringLiteral("active"), false}, {QStringLiteral("detail"), QStringLiteral("systemd-inhibit not found")}};
    inhibitor = new QProcess(qApp);
    inhibitor->start(program, {QStringLiteral("--what=idle:sleep"), QStringLiteral("--who=Ombrix"),
                               QStringLiteral("--why=Trading terminal is running"), QStringLiteral("--mode=block"),
                               QStringLiteral("sleep"), QStringLiteral("infinity")});
    const bool started = inhibitor->waitForStarted(2000);
    return {{QStringLiteral("active"), started},
            {QStringLiteral("detail"), started ? QStringLiteral("systemd-inhibit") : inhibitor->errorString()}};
}

class HubRegistrar final : public PluginRegistrar {
public:
    void addMethodCallDelegate(const QString &channel, PluginMethodHandler handler) override
    {
        MethodChannelHub::instance().setHostHandler(
            channel, [channel, handler](const MethodCall &call) -> QCoro::Task<QVariant> {
                QVariant reply;
                std::optional<PlatformCallError> failure;
                bool notImplemented = false;
                PluginMethodResult result{
                    [&reply](const QVariant &value) { reply = value; },
                    [&failure](const QString &code, const QString &message, const QVariant &details) {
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
    MethodChannelHub::instance().setHostHandler(
        QStringLiteral("lumtra/window_control"), [](const MethodCall &call) -> QCoro::Task<QVariant> {
            const QVariantMap arguments = call.arguments.toMap();
            QWidget *window = windowForView(arguments);
            if (!window)
                throw PlatformCallError(QStringLiteral("UNAVAILABLE"), QStringLiteral("No window for this view"));
            co_return controlWindow(window, call.method, arguments);
        });
}

void installKeepAlive()
{
    MethodChannelHub::instance().setHostHandler(
        QStringLiteral("lumtra/system_keep_alive"), [](const MethodCall &call) -> QCoro::Task<QVariant> {
            if (call.method == u"startKeepAlive")
                co_return startKeepAlive();
            throw MethodNotImplementedError(QStringLiteral("lumtra/system_keep_alive"), call.method);
        });
}

bool loadChartPlugin()
{
    static HubRegistrar registrar;
    QLibrary library(QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral(LUMTRA_CHART_PLUGIN_FILE)));
    auto entry = reinterpret_cast<PluginRegisterFunction>(library.resolve("lumtra_chart_register"));
    if (!entry) {
        debugPrint(QStringLiteral("[Host] chart plug-in not loaded: ") + library.errorString());
        return false;
    }
    entry(&registrar);
    return true;
}

} // namespace HostChannels
