#include "app/app_main.h"

#include "app/error_handlers.h"
#include "app/global.h"
#include "chart/src/renderer/chart_paint_log.h"
#include "core/i18n/translation.h"
#include "core/shell/deep_link.h"
#include "core/shell/window_control_service.h"
#include "core/storage/startup_notices.h"
#include "framework/app_error.h"
#include "framework/async.h"
#include "framework/clock.h"
#include "framework/debug_printer.h"
#include "framework/method_channel.h"
#include "framework/service_locator.h"
#include "framework/service_sleeps.h"
#include "strategy/extensions/extension_controller.h"
#include "ui/kit/app_alert_dialog.h"
#include "ui/kit/lumtra_theme.h"
#include "ui/pages/main/main_controller.h"
#include "ui/pages/main/main_window.h"

#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>

using namespace std::chrono_literals;

namespace AppMain {

namespace {
QPointer<MainWindow> g_mainWindow;
StartupFailureHandler g_startupFailureHandler = showStartupFailureAndExit;

bool mainControllersRegistered()
{
    auto &locator = ServiceLocator::instance();
    return locator.isRegistered<MainController>() && locator.isRegistered<ExtensionController>();
}
} // namespace

void configureDeepLinkChannel()
{
    MethodChannelHub::instance().setAppHandler(QString::fromLatin1(kDeepLinkChannel),
                                               [](const MethodCall &call) -> QCoro::Task<QVariant> {
                                                   if (call.method == u"openUrl"
                                                       && call.arguments.typeId() == QMetaType::QString)
                                                       co_await handleDeepLinkText(call.arguments.toString());
                                                   co_return QVariant();
                                               });
}

namespace {

// The extension id a link names; none (with a debug line) when it does not decode.
std::optional<QString> resolveDeepLinkOrReport(const QString &text)
{
    try {
        return DeepLink::resolveMarketExtensionIdFromText(text);
    } catch (const DeepLinkDecodeError &error) {
        debugPrint(QStringLiteral("Ignore malformed deep link: %1").arg(QString::fromUtf8(error.what())));
        return std::nullopt;
    }
}

} // namespace

void setStartupFailureHandler(StartupFailureHandler handler)
{
    g_startupFailureHandler = handler ? std::move(handler) : StartupFailureHandler(showStartupFailureAndExit);
}

void showStartupFailureAndExit(const QString &message)
{
    QMessageBox::critical(nullptr, QStringLiteral("Ombrix"), message);
    // Queued: a failure before the event loop runs still ends it.
    QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(1); });
}

QCoro::Task<> showStartupNotices()
{
    for (const StartupNotices::Notice &notice : StartupNotices::take())
        co_await AppAlertDialog::show(g_mainWindow, StartupNotices::text(notice), AppAlertType::Warning);
}

QCoro::Task<> handleDeepLinkText(QString text)
{
    const std::optional<QString> id = resolveDeepLinkOrReport(text);
    if (id)
        co_await openMarketExtensionFromDeepLink(*id);
}

QCoro::Task<> waitForMainControllers()
{
    Clock &clock = Clock::current();
    const qint64 deadline = clock.nowMs() + 8000;
    while (clock.nowMs() < deadline && !mainControllersRegistered())
        if (!co_await ServiceSleeps::sleep(50ms))
            co_return;
}

QCoro::Task<> openMarketExtensionFromDeepLink(QString id)
{
    co_await waitForMainControllers();
    if (!mainControllersRegistered()) {
        debugPrint(QStringLiteral("Ignore market deep link before controllers are ready."));
        co_return;
    }
    MainController::to().setActiveNavIndex(MainController::indexOfRoute(QStringLiteral("/market")));
    co_await WindowControlService::focusCurrentWindow();
    co_await ExtensionController::to().openExtensionDetailById(id);
}

QCoro::Task<> handleStartupDeepLinks(QStringList arguments)
{
    for (const QString &argument : arguments) {
        if (const auto id = resolveDeepLinkOrReport(argument)) {
            co_await openMarketExtensionFromDeepLink(*id);
            co_return;
        }
    }
}

QCoro::Task<> handleStartupWindow()
{
    QCoro::Task<> background = Global::startBackgroundTasks();
    if (co_await WindowControlService::isCurrentWindowFullscreen()) {
        co_await WindowControlService::setCurrentWindowFullscreen(false);
        if (!co_await ServiceSleeps::sleep(240ms))
            co_return;
    }
    if (!co_await WindowControlService::isCurrentWindowMaximized())
        co_await WindowControlService::maximizeCurrentWindow();
    co_await WindowControlService::focusCurrentWindow();
    co_await std::move(background);
}

QCoro::Task<> main(QStringList arguments)
{
    ErrorHandlers::install();
    ChartPaintLog::setSink([](const QString &line) { debugPrint(line); });
    try {
        configureDeepLinkChannel();
        co_await Global::init();
        Translation::ensureRegistered();
        buildLumtraTheme().apply();
        g_mainWindow = new MainWindow;
        AppAlertDialog::setGlobalContext(g_mainWindow);
        g_mainWindow->setAttribute(Qt::WA_DeleteOnClose);
        g_mainWindow->runAfterFirstFrame([arguments] {
            const auto guarded = [](QCoro::Task<> task) -> QCoro::Task<> {
                try {
                    co_await std::move(task);
                } catch (...) {
                    ErrorHandlers::handleScopeError(std::current_exception());
                }
            };
            guarded(handleStartupWindow());
            guarded(handleStartupDeepLinks(arguments));
            guarded(showStartupNotices());
        });
        g_mainWindow->show();
    } catch (...) {
        // Without its services the terminal cannot run: the user sees why and
        // the process ends instead of living on without a window.
        ErrorHandlers::handleScopeError(std::current_exception());
        Translation::ensureRegistered();
        const QString reason = UnhandledErrors::describe(std::current_exception());
        g_startupFailureHandler(i18n(QStringLiteral("startup_failed"), {{QStringLiteral("error"), reason}}));
    }
}

} // namespace AppMain
