#include "app/error_handlers.h"

#include "framework/app_error.h"
#include "framework/debug_printer.h"
#include "ui/shortcuts/command_service.h"

namespace ErrorHandlers {

bool isIgnorableSocketError(std::exception_ptr error)
{
    const QString text = UnhandledErrors::describe(error).toLower();
    bool isSocketError = false;
    try {
        std::rethrow_exception(error);
    } catch (const SocketError &) {
        isSocketError = true;
    } catch (...) {
    }
    if (!isSocketError)
        return text.contains(u"reading from a closed socket");
    if (text.contains(u"closed socket"))
        return true;
    if (text.contains(u"connection refused"))
        return text.contains(u"address = 127.0.0.1") || text.contains(u"address = localhost");
    return false;
}

void handleFrameworkError(std::exception_ptr error)
{
    if (isIgnorableSocketError(error))
        return;
    const QString text = QStringLiteral("[UiFrameworkError] ") + UnhandledErrors::describe(error);
    debugPrint(text);
    // The framework's own error dump.
    qWarning("%s", qPrintable(text));
}

bool handlePlatformError(std::exception_ptr error)
{
    if (isIgnorableSocketError(error))
        return true;
    debugPrint(QStringLiteral("[PlatformError] ") + UnhandledErrors::describe(error) + u'\n');
    return false;
}

void handleScopeError(std::exception_ptr error)
{
    if (isIgnorableSocketError(error))
        return;
    debugPrint(QStringLiteral("Unhandled error: ") + UnhandledErrors::describe(error) + u'\n');
}

void install()
{
    UnhandledErrors::setHandler(handlePlatformError);
    // A failed command is a UI framework error that names the command.
    CommandService::setFailureReporter([](std::exception_ptr error, const QString &commandId) {
        if (!isIgnorableSocketError(error))
            handleFrameworkError(std::make_exception_ptr(AppError(CommandService::describeFailure(error, commandId))));
    });
}

} // namespace ErrorHandlers
