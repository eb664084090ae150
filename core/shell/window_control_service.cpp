#include "core/shell/window_control_service.h"

#include "framework/method_channel.h"

#include <cmath>

namespace {

QVariantMap target(qint64 viewId)
{
    return {{QStringLiteral("targetViewId"), viewId}};
}

// Halves away from zero, as the host expects.
int roundSide(double value)
{
    return static_cast<int>(std::round(value));
}

} // namespace

QCoro::Task<QVariant> WindowControlService::send(QString method, QVariant arguments)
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

QCoro::Task<> WindowControlService::invokeVoid(QString method, QVariant arguments)
{
    co_await send(std::move(method), std::move(arguments));
}

QCoro::Task<bool> WindowControlService::invokeBool(QString method, QVariant arguments)
{
    const QVariant reply = co_await send(std::move(method), std::move(arguments));
    co_return reply.typeId() == QMetaType::Bool &&reply.toBool();
}

void WindowControlService::writeSizeHints(QVariantMap &map, const QSizeF &preferredSize,
                                          const std::optional<QSizeF> &minSize)
{
    map.insert(QStringLiteral("preferredWidth"), roundSide(preferredSize.width()));
    map.insert(QStringLiteral("preferredHeight"), roundSide(preferredSize.height()));
    if (minSize) {
        map.insert(QStringLiteral("minWidth"), roundSide(minSize->width()));
        map.insert(QStringLiteral("minHeight"), roundSide(minSize->height()));
    }
}

QVariantMap WindowControlService::chromeMap(const WindowChromeHints &hints, std::optional<qint64> targetViewId)
{
    QVariantMap map;
    if (targetViewId)
        map.insert(QStringLiteral("targetViewId"), *targetViewId);
    map.insert(QStringLiteral("fixedSize"), hints.fixedSize);
    map.insert(QStringLiteral("disableMaximizeButton"), hints.disableMaximizeButton);
    map.insert(QStringLiteral("showSystemTitleBar"), hints.showSystemTitleBar);
    map.insert(QStringLiteral("darkWindowTitleBar"), false);
    map.insert(QStringLiteral("linuxUseDialogTypeHint"), hints.linuxUseDialogTypeHint);
    writeSizeHints(map, hints.preferredSize, hints.minSize);
    return map;
}

QCoro::Task<> WindowControlService::focusCurrentWindow()
{
    return invokeVoid(QStringLiteral("focusCurrentWindow"));
}

QCoro::Task<> WindowControlService::activateWindowByViewId(qint64 targetViewId)
{
    return invokeVoid(QStringLiteral("activateWindowByViewId"), target(targetViewId));
}

QCoro::Task<> WindowControlService::centerWindowOnCurrentScreen(qint64 targetViewId)
{
    return invokeVoid(QStringLiteral("centerWindowOnCurrentScreen"), target(targetViewId));
}

QCoro::Task<> WindowControlService::centerWindowOnParentByViewId(qint64 parentViewId, qint64 targetViewId)
{
    QVariantMap arguments = target(targetViewId);
    arguments.insert(QStringLiteral("parentViewId"), parentViewId);
    return invokeVoid(QStringLiteral("centerWindowOnParentByViewId"), arguments);
}

QCoro::Task<> WindowControlService::bindChildWindowToParentByViewId(qint64 childViewId, qint64 parentViewId)
{
    const QVariantMap arguments{{QStringLiteral("childViewId"), childViewId},
                                {QStringLiteral("parentViewId"), parentViewId}};
    return invokeVoid(QStringLiteral("bindChildWindowToParentByViewId"), arguments);
}

QCoro::Task<> WindowControlService::configureWindowChromeByViewId(WindowChromeHints hints, qint64 targetViewId)
{
    return invokeVoid(QStringLiteral("configureWindowChromeByViewId"), chromeMap(hints, targetViewId));
}

QCoro::Task<> WindowControlService::prepareNextWindowChrome(WindowChromeHints hints)
{
    return invokeVoid(QStringLiteral("prepareNextWindowChrome"), chromeMap(hints));
}

QCoro::Task<> WindowControlService::prepareNextWindowSpawnOnCurrentScreen()
{
    return invokeVoid(QStringLiteral("prepareNextWindowSpawnOnCurrentScreen"));
}

QCoro::Task<> WindowControlService::prepareNextWindowSpawnOnParentByViewId(qint64 parentViewId)
{
    const QVariantMap arguments{{QStringLiteral("parentViewId"), parentViewId}};
    return invokeVoid(QStringLiteral("prepareNextWindowSpawnOnParentByViewId"), arguments);
}

QCoro::Task<> WindowControlService::maximizeWindowByViewId(qint64 targetViewId)
{
    return invokeVoid(QStringLiteral("maximizeWindowByViewId"), target(targetViewId));
}

QCoro::Task<> WindowControlService::maximizeCurrentWindow()
{
    return invokeVoid(QStringLiteral("maximizeCurrentWindow"));
}

QCoro::Task<> WindowControlService::unmaximizeWindowByViewId(qint64 targetViewId)
{
    return invokeVoid(QStringLiteral("unmaximizeWindowByViewId"), target(targetViewId));
}

QCoro::Task<> WindowControlService::unmaximizeCurrentWindow()
{
    return invokeVoid(QStringLiteral("unmaximizeCurrentWindow"));
}

QCoro::Task<> WindowControlService::minimizeWindowByViewId(qint64 targetViewId)
{
    return invokeVoid(QStringLiteral("minimizeWindowByViewId"), target(targetViewId));
}

QCoro::Task<> WindowControlService::minimizeCurrentWindow()
{
    return invokeVoid(QStringLiteral("minimizeCurrentWindow"));
}

QCoro::Task<> WindowControlService::startWindowDragByViewId(qint64 targetViewId, double globalX, double globalY)
{
    QVariantMap arguments = target(targetViewId);
    arguments.insert(QStringLiteral("globalX"), globalX);
    arguments.insert(QStringLiteral("globalY"), globalY);
    return invokeVoid(QStringLiteral("startWindowDragByViewId"), arguments);
}

QCoro::Task<> WindowControlService::startCurrentWindowDrag(double globalX, double globalY)
{
    const QVariantMap arguments{{QStringLiteral("globalX"), globalX}, {QStringLiteral("globalY"), globalY}};
    return invokeVoid(QStringLiteral("startCurrentWindowDrag"), arguments);
}

QCoro::Task<> WindowControlService::setWindowFullscreenByViewId(qint64 targetViewId, bool fullscreen)
{
    QVariantMap arguments = target(targetViewId);
    arguments.insert(QStringLiteral("fullscreen"), fullscreen);
    return invokeVoid(QStringLiteral("setWindowFullscreenByViewId"), arguments);
}

QCoro::Task<> WindowControlService::setCurrentWindowFullscreen(bool fullscreen)
{
    const QVariantMap arguments{{QStringLiteral("fullscreen"), fullscreen}};
    return invokeVoid(QStringLiteral("setCurrentWindowFullscreen"), arguments);
}

QCoro::Task<bool> WindowControlService::isWindowFullscreenByViewId(qint64 targetViewId)
{
    return invokeBool(QStringLiteral("isWindowFullscreenByViewId"), target(targetViewId));
}

QCoro::Task<bool> WindowControlService::isCurrentWindowFullscreen()
{
    return invokeBool(QStringLiteral("isCurrentWindowFullscreen"));
}

QCoro::Task<bool> WindowControlService::isWindowMaximizedByViewId(qint64 targetViewId)
{
    return invokeBool(QStringLiteral("isWindowMaximizedByViewId"), target(targetViewId));
}

QCoro::Task<bool> WindowControlService::isCurrentWindowMaximized()
{
    return invokeBool(QStringLiteral("isCurrentWindowMaximized"));
}

QCoro::Task<> WindowControlService::closeCurrentWindow()
{
    return invokeVoid(QStringLiteral("closeCurrentWindow"));
}
