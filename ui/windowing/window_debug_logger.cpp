#include "ui/windowing/window_debug_logger.h"

#include <QStringList>

namespace {

QString containerName(AppWindowContainerType type)
{
    switch (type) {
    case AppWindowContainerType::Dialog:
        return QStringLiteral("dialog");
    case AppWindowContainerType::ModalDialog:
        return QStringLiteral("modalDialog");
    case AppWindowContainerType::Regular:
        break;
    }
    return QStringLiteral("regular");
}

} // namespace

QString WindowDebugLogger::describe(const AppWindowEntry &entry)
{
    QString text = QStringLiteral("%1 scene=%2 state=%3 view=%4 container=%5")
                       .arg(entry.id(), AppWindowScenes::sceneId(entry.scene()), lifecycleStateName(entry.state()),
                            entry.viewId() ? QString::number(*entry.viewId()) : QStringLiteral("-"),
                            containerName(entry.containerType()));
    if (entry.singletonKey())
        text += QStringLiteral(" singleton=") + *entry.singletonKey();
    if (entry.parentWindowId())
        text += QStringLiteral(" parent=") + *entry.parentWindowId();
    return text;
}

QString WindowDebugLogger::describe(const PlatformView &view)
{
    return QStringLiteral("view %1 %2x%3")
        .arg(view.viewId)
        .arg(view.physicalSize.width())
        .arg(view.physicalSize.height());
}

QString WindowDebugLogger::describe(const QList<AppWindowEntry> &entries)
{
    QStringList parts;
    for (const AppWindowEntry &entry : entries)
        parts.append(describe(entry));
    return QStringLiteral("[") + parts.join(QStringLiteral("; ")) + QStringLiteral("]");
}

QString WindowDebugLogger::describe(const QList<PlatformView> &views)
{
    QStringList parts;
    for (const PlatformView &view : views)
        parts.append(describe(view));
    return QStringLiteral("[") + parts.join(QStringLiteral("; ")) + QStringLiteral("]");
}
