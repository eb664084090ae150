#include "framework/app_error.h"

#include "framework/debug_printer.h"

namespace {
UnhandledErrors::Handler &handlerSlot()
{
    static UnhandledErrors::Handler handler;
    return handler;
}
} // namespace

QString UnhandledErrors::describe(std::exception_ptr error)
{
    if (!error)
        return QStringLiteral("null");
    try {
        std::rethrow_exception(error);
    } catch (const AppError &e) {
        return e.message();
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

void UnhandledErrors::setHandler(Handler handler)
{
    handlerSlot() = std::move(handler);
}

bool UnhandledErrors::report(std::exception_ptr error)
{
    if (auto &handler = handlerSlot())
        return handler(error);
    debugPrint(QStringLiteral("[PlatformError] ") + describe(error));
    return false;
}
