#pragma once

#include "common/framework/export.h"

#include <QCoroTask>
#include <QStringList>

#include <optional>

// The application's entry and its deep-link handling.
namespace AppMain {

inline constexpr auto kDeepLinkChannel = "ombrix/deep_link";

// Installs the error handlers, registers every service, starts the user
// interface; completes after the user interface has been started.
OMBRIX_APP_EXPORT QCoro::Task<> main(QStringList arguments);

// Installs the handler of "openUrl" calls on the deep-link channel.
OMBRIX_APP_EXPORT void configureDeepLinkChannel();

// Resolves an extension id from a text and, when found, opens it.
OMBRIX_APP_EXPORT QCoro::Task<> handleDeepLinkText(QString text);

// Switches to the extension-market tab, focuses the window and opens the detail.
OMBRIX_APP_EXPORT QCoro::Task<> openMarketExtensionFromDeepLink(QString id);

// Waits (at most 8 s, in 50 ms steps) until the main page controllers are registered.
OMBRIX_APP_EXPORT QCoro::Task<> waitForMainControllers();

// Opens the first process argument that names an extension.
OMBRIX_APP_EXPORT QCoro::Task<> handleStartupDeepLinks(QStringList arguments);

// Full-screen, maximise and focus handling of the main window after the first
// frame, around the start of the background tasks.
OMBRIX_APP_EXPORT QCoro::Task<> handleStartupWindow();

} // namespace AppMain
