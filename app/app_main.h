#pragma once

#include "framework/export.h"

#include <QCoroTask>
#include <QStringList>

#include <functional>
#include <optional>

// The application's entry and its deep-link handling.
namespace AppMain {

inline constexpr auto kDeepLinkChannel = "ombrix/deep_link";

// Installs the error handlers, registers every service, starts the user
// interface; completes after the user interface has been started.
OMBRIX_APP_EXPORT QCoro::Task<> main(QStringList arguments);

// A start-up that failed: shows `message` to the user and ends the process
// (exit code 1). The host installs one that first gives up the
// single-instance lock, so later launches start afresh instead of handing
// their arguments to a process without a window; tests record the call.
using StartupFailureHandler = std::function<void(const QString &message)>;
OMBRIX_APP_EXPORT void setStartupFailureHandler(StartupFailureHandler handler);
// The standard presentation: a message box, then the event loop ends with 1.
OMBRIX_APP_EXPORT void showStartupFailureAndExit(const QString &message);

// Shows the start-up notices (data in the temporary folder, a reset
// config.toml, a read-only database) as alerts over the main window.
OMBRIX_APP_EXPORT QCoro::Task<> showStartupNotices();

// Installs the handler of "openUrl" calls on the deep-link channel.
OMBRIX_APP_EXPORT void configureDeepLinkChannel();

// Resolves an extension id from a text and, when found, opens it. A text
// that does not decode is dropped with a debug line.
OMBRIX_APP_EXPORT QCoro::Task<> handleDeepLinkText(QString text);

// Switches to the extension-market tab, focuses the window and opens the detail.
OMBRIX_APP_EXPORT QCoro::Task<> openMarketExtensionFromDeepLink(QString id);

// Waits (at most 8 s, in 50 ms steps) until the main page controllers are registered.
OMBRIX_APP_EXPORT QCoro::Task<> waitForMainControllers();

// Opens the first process argument that names an extension; a malformed
// argument is skipped with a debug line.
OMBRIX_APP_EXPORT QCoro::Task<> handleStartupDeepLinks(QStringList arguments);

// Full-screen, maximise and focus handling of the main window after the first
// frame, around the start of the background tasks.
OMBRIX_APP_EXPORT QCoro::Task<> handleStartupWindow();

} // namespace AppMain
