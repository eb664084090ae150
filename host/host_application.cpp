#include "host/host_application.h"

#include "app/error_handlers.h"

bool HostApplication::notify(QObject *receiver, QEvent *event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        ErrorHandlers::handleFrameworkError(std::current_exception());
        return false;
    }
}
