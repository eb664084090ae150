#include "windowing/window_control_service.h"

#include "common/framework/method_channel.h"

QCoro::Task<QVariant> WindowControlService::send(QString method, QVariantMap arguments)
{
    try {
        co_return co_await MethodChannelHub::instance().invokeHost(QString::fromLatin1(kChannel), method, arguments);
    } catch (const MissingPluginError &) {
        co_return QVariant();
    } catch (const PlatformCallError &error) {
        if (error.code() == u"UNAVAILABLE")
            co_return QVariant();
        throw;
    }
}

namespace {
QVariantMap viewArgs(int viewId, QVariantMap extra = {})
{
    extra.insert(QStringLiteral("viewId"), viewId);
    return extra;
}
} // namespace

QCoro::Task<bool> WindowControlService::isCurrentWindowFullscreen(int viewId)
{
    const QVariantMap arguments = viewArgs(viewId);
    const QVariant answer = co_await send(QString::fromLatin1("isCurrentWindowFullscreen"), arguments);
    co_return answer.typeId() == QMetaType::Bool && answer.toBool();
}

QCoro::Task<bool> WindowControlService::isCurrentWindowMaximized(int viewId)
{
    const QVariantMap arguments = viewArgs(viewId);
    const QVariant answer = co_await send(QString::fromLatin1("isCurrentWindowMaximized"), arguments);
    co_return answer.typeId() == QMetaType::Bool && answer.toBool();
}

QCoro::Task<> WindowControlService::setCurrentWindowFullscreen(bool fullscreen, int viewId)
{
    const QVariantMap arguments = viewArgs(viewId, QVariantMap{{QStringLiteral("fullscreen"), fullscreen}});
    co_await send(QString::fromLatin1("setCurrentWindowFullscreen"), arguments);
}

QCoro::Task<> WindowControlService::maximizeCurrentWindow(int viewId)
{
    const QVariantMap arguments = viewArgs(viewId);
    co_await send(QString::fromLatin1("maximizeCurrentWindow"), arguments);
}

QCoro::Task<> WindowControlService::unmaximizeCurrentWindow(int viewId)
{
    const QVariantMap arguments = viewArgs(viewId);
    co_await send(QString::fromLatin1("unmaximizeCurrentWindow"), arguments);
}

QCoro::Task<> WindowControlService::minimizeCurrentWindow(int viewId)
{
    const QVariantMap arguments = viewArgs(viewId);
    co_await send(QString::fromLatin1("minimizeCurrentWindow"), arguments);
}

QCoro::Task<> WindowControlService::closeCurrentWindow(int viewId)
{
    const QVariantMap arguments = viewArgs(viewId);
    co_await send(QString::fromLatin1("closeCurrentWindow"), arguments);
}

QCoro::Task<> WindowControlService::focusCurrentWindow(int viewId)
{
    const QVariantMap arguments = viewArgs(viewId);
    co_await send(QString::fromLatin1("focusCurrentWindow"), arguments);
}

QCoro::Task<> WindowControlService::startCurrentWindowDrag(double globalX, double globalY, int viewId)
{
    const QVariantMap arguments = viewArgs(viewId, QVariantMap{{QStringLiteral("globalX"), globalX}, {QStringLiteral("globalY"), globalY}});
    co_await send(QString::fromLatin1("startCurrentWindowDrag"), arguments);
}

QCoro::Task<> WindowControlService::centerWindowOnCurrentScreen(int viewId)
{
    const QVariantMap arguments = QVariantMap{{QStringLiteral("targetViewId"), viewId}};
    co_await send(QString::fromLatin1("centerWindowOnCurrentScreen"), arguments);
}
