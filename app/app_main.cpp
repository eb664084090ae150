#include "app_main.h"

#include "chart/src/renderer/chart_paint_log.h"
#include "common/components/app_alert_dialog.h"
#include "common/framework/async.h"
#include "common/framework/clock.h"
#include "common/framework/debug_printer.h"
#include "common/framework/method_channel.h"
#include "common/framework/service_locator.h"
#include "common/i18n/translation.h"
#include "common/routers/deep_link.h"
#include "common/style/lumtra_theme.h"
#include "error_handlers.h"
#include "global.h"
#include "pages/extension/extension_controller.h"
#include "pages/main/main_controller.h"
#include "pages/main/main_window.h"
#include "windowing/window_control_service.h"

#include <QPointer>

using namespace std::chrono_literals;

namespace AppMain {

namespace {
QPointer<MainWindow> g_mainWindow;

bool mainControllersRegistered()
{
    auto &locator = ServiceLocator::instance();
    return locator.isRegistered<MainController>() && locator.isRegistered<ExtensionController>();
}
} // namespace

void configureDeepLinkChannel()
{
    MethodChannelHub::instance().setAppHandler(
        QString::fromLatin1(kDeepLinkChannel), [](const MethodCall &call) -> QCoro::Task<QVariant> {
            if (call.method == u"openUrl" && call.arguments.typeId() == QMetaType::QString)
                co_await handleDeepLinkText(call.arguments.toString());
            co_return QVariant();
        });
}

QCoro::Task<> handleDeepLinkText(QString text)
{
    const std::optional<QString> id = DeepLink::resolveMarketExtensionIdFromText(text);
    if (id)
        co_await openMarketExtensionFromDeepLink(*id);
}

QCoro::Task<> waitForMainControllers()
{
    Clock &clock = Clock::current();
    const qint64 deadline = clock.nowMs() + 8000;
    while (clock.nowMs() < deadline && !mainControllersRegistered())
        co_await clock.sleep(50ms);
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
        if (const auto id = DeepLink::resolveMarketExtensionIdFromText(argument)) {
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
        co_await Clock::current().sleep(240ms);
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
        });
        g_mainWindow->show();
    } catch (...) {
        ErrorHandlers::handleScopeError(std::current_exception());
    }
}

} // namespace AppMain
