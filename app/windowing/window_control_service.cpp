#include "windowing/window_control_service.h"

#include "common/framework/method_channel.h"

QCoro::Task<QVariant> WindowControlService::send(QString method, QVariantMap arguments)
{
    try {
        const QString channel = QString::fromLatin1(kChannel);
        co_return co_await MethodChannelHub::instance().invokeHost(channel, method, arguments);
    } catch (const MissingPluginError &) {
        co_return QVariant();
    } catch (const PlatformCallError &error) {
        if (error.code() == u"UNAVAILABLE")
            co_return QVariant();
        throw;
    }
}

QCoro::Task<QVariant> WindowControlService::call(const char *method, int viewId, QVariantMap arguments)
{
    // A plain function: the arguments are built here, outside any co_await expression.
    arguments.insert(QStringLiteral("viewId"), viewId);
    return send(QString::fromLatin1(method), std::move(arguments));
}

QCoro::Task<bool> WindowControlService::isCurrentWindowFullscreen(int viewId)
{
    const QVariant answer = co_await call("isCurrentWindowFullscreen", viewId);
    co_return answer.typeId() == QMetaType::Bool && answer.toBool();
}

QCoro::Task<bool> WindowControlService::isCurrentWindowMaximized(int viewId)
{
    const QVariant answer = co_await call("isCurrentWindowMaximized", viewId);
    co_return answer.typeId() == QMetaType::Bool && answer.toBool();
}

QCoro::Task<> WindowControlService::setCurrentWindowFullscreen(bool fullscreen, int viewId)
{
    QVariantMap arguments;
    arguments.insert(QStringLiteral("fullscreen"), fullscreen);
    co_await call("setCurrentWindowFullscreen", viewId, arguments);
}

QCoro::Task<> WindowControlService::maximizeCurrentWindow(int viewId)
{
    co_await call("maximizeCurrentWindow", viewId);
}

QCoro::Task<> WindowControlService::unmaximizeCurrentWindow(int viewId)
{
    co_await call("unmaximizeCurrentWindow", viewId);
}

QCoro::Task<> WindowControlService::minimizeCurrentWindow(int viewId)
{
    co_await call("minimizeCurrentWindow", viewId);
}

QCoro::Task<> WindowControlService::closeCurrentWindow(int viewId)
{
    co_await call("closeCurrentWindow", viewId);
}

QCoro::Task<> WindowControlService::focusCurrentWindow(int viewId)
{
    co_await call("focusCurrentWindow", viewId);
}

QCoro::Task<> WindowControlService::startCurrentWindowDrag(double globalX, double globalY, int viewId)
{
    QVariantMap arguments;
    arguments.insert(QStringLiteral("globalX"), globalX);
    arguments.insert(QStringLiteral("globalY"), globalY);
    co_await call("startCurrentWindowDrag", viewId, arguments);
}

QCoro::Task<> WindowControlService::centerWindowOnCurrentScreen(int viewId)
{
    QVariantMap arguments;
    arguments.insert(QStringLiteral("targetViewId"), viewId);
    co_await send(QString::fromLatin1("centerWindowOnCurrentScreen"), arguments);
}
