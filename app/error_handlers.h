#pragma once

#include <QString>

#include <exception>

// The process-wide handlers of errors that nothing else catches.
namespace ErrorHandlers {

// Whether an error is dropped silently: reads from a closed socket, and
// refused connections to this machine.
bool isIgnorableSocketError(std::exception_ptr error);

// Errors of the UI framework (thrown from an event handler).
void handleFrameworkError(std::exception_ptr error);
// Errors that reach the event loop unhandled; returns true when handled.
bool handlePlatformError(std::exception_ptr error);
// Errors that escape the guarded start-up scope.
void handleScopeError(std::exception_ptr error);

// Installs the platform handler as the process-wide handler and reports
// failed commands as framework errors.
void install();

} // namespace ErrorHandlers
