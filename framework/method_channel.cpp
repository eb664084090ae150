#include "framework/method_channel.h"

MethodChannelHub &MethodChannelHub::instance()
{
    static MethodChannelHub hub;
    return hub;
}

void MethodChannelHub::setAppHandler(const QString &channel, MethodHandler handler)
{
    if (handler)
        m_appHandlers.insert(channel, std::move(handler));
    else
        m_appHandlers.remove(channel);
}

void MethodChannelHub::setHostHandler(const QString &channel, MethodHandler handler)
{
    if (handler)
        m_hostHandlers.insert(channel, std::move(handler));
    else
        m_hostHandlers.remove(channel);
}

QCoro::Task<QVariant> MethodChannelHub::invoke(const QHash<QString, MethodHandler> &handlers, QString channel,
                                               QString method, QVariant arguments)
{
    const auto it = handlers.constFind(channel);
    if (it == handlers.constEnd())
        throw MissingPluginError(channel, method);
    MethodHandler handler = it.value(); // a copy: the handler may be replaced while we wait
    const MethodCall call{method, arguments};
    co_return co_await handler(call);
}

QCoro::Task<QVariant> MethodChannelHub::invokeHost(QString channel, QString method, QVariant arguments)
{
    return invoke(m_hostHandlers, std::move(channel), std::move(method), std::move(arguments));
}

QCoro::Task<QVariant> MethodChannelHub::invokeApp(QString channel, QString method, QVariant arguments)
{
    return invoke(m_appHandlers, std::move(channel), std::move(method), std::move(arguments));
}

void MethodChannelHub::clear()
{
    m_appHandlers.clear();
    m_hostHandlers.clear();
}
