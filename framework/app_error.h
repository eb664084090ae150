#pragma once

#include <QString>

#include <exception>
#include <functional>
#include <stdexcept>

// Base of the errors this application throws: a user-facing (usually
// translated) message.
class AppError : public std::runtime_error {
public:
    explicit AppError(const QString &message) : std::runtime_error(message.toStdString()), m_message(message) {}
    const QString &message() const { return m_message; }

private:
    QString m_message;
};

// A failure of a socket; its text names the peer as "address = <host>".
class SocketError : public AppError {
public:
    SocketError(const QString &message, const QString &address, int port = 0)
        : AppError(describe(message, address, port)), m_address(address)
    {
    }
    const QString &address() const { return m_address; }

private:
    static QString describe(const QString &message, const QString &address, int port)
    {
        QString text = QStringLiteral("SocketException: %1").arg(message);
        if (!address.isEmpty())
            text += QStringLiteral(" (OS Error: %1), address = %2").arg(message, address);
        if (port > 0)
            text += QStringLiteral(", port = %1").arg(port);
        return text;
    }
    QString m_address;
};

// The process-wide handlers that errors reach when nothing else catches them.
namespace UnhandledErrors {

// Text form of an error, as printed to the debug console.
QString describe(std::exception_ptr error);

// Installed by the entry; returns true when the error counts as handled.
using Handler = std::function<bool(std::exception_ptr)>;
void setHandler(Handler handler);

// Hands an error to the installed handler (or prints it when none is set).
bool report(std::exception_ptr error);

} // namespace UnhandledErrors
