#pragma once

#include "framework/app_error.h"

#include <QCoroTask>
#include <QHash>
#include <QString>
#include <QVariant>

#include <functional>

// Named channels between the application and its native host, modelled on a
// method-call messenger: a call names a channel and a method and carries
// QVariant arguments; the reply is one QVariant or an error.

struct MethodCall {
    QString method;
    QVariant arguments;
};

// The receiving side has no handler for the channel.
class MissingPluginError : public AppError {
public:
    MissingPluginError(const QString &channel, const QString &method)
        : AppError(QStringLiteral("MissingPluginException(No implementation found for method %1 on channel %2)")
                       .arg(method, channel))
    {
    }
};

// The handler answered the call with an error code.
class PlatformCallError : public AppError {
public:
    PlatformCallError(const QString &code, const QString &message = {}, const QVariant &details = {})
        : AppError(QStringLiteral("PlatformException(%1, %2)").arg(code, message)), m_code(code), m_details(details)
    {
    }
    const QString &code() const { return m_code; }
    const QVariant &details() const { return m_details; }

private:
    QString m_code;
    QVariant m_details;
};

// The handler does not implement the method (the "not implemented" answer).
class MethodNotImplementedError : public MissingPluginError {
public:
    using MissingPluginError::MissingPluginError;
};

using MethodHandler = std::function<QCoro::Task<QVariant>(const MethodCall &)>;

// Both directions of every channel. The application installs handlers for the
// calls the host makes (appHandler) and the host installs handlers for the
// calls the application makes (hostHandler).
class MethodChannelHub {
public:
    static MethodChannelHub &instance();

    void setAppHandler(const QString &channel, MethodHandler handler);
    void setHostHandler(const QString &channel, MethodHandler handler);
    bool hasAppHandler(const QString &channel) const { return m_appHandlers.contains(channel); }
    bool hasHostHandler(const QString &channel) const { return m_hostHandlers.contains(channel); }

    // The application calls the host; throws MissingPluginError without a handler.
    QCoro::Task<QVariant> invokeHost(QString channel, QString method, QVariant arguments = {});
    // The host calls the application.
    QCoro::Task<QVariant> invokeApp(QString channel, QString method, QVariant arguments = {});

    void clear();

private:
    static QCoro::Task<QVariant> invoke(const QHash<QString, MethodHandler> &handlers, QString channel, QString method,
                                        QVariant arguments);
    QHash<QString, MethodHandler> m_appHandlers;
    QHash<QString, MethodHandler> m_hostHandlers;
};
