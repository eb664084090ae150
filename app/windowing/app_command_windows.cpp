#include "windowing/app_command_windows.h"

#include "common/framework/app_error.h"
#include "common/framework/service_locator.h"
#include "common/i18n/translation.h"
#include "windowing/app_window_manager_service.h"

std::optional<CommandWindow> AppCommandWindows::windowOf(const CommandContext &context) const
{
    const auto entry = windowEntryOf(context);
    if (!entry)
        return std::nullopt;
    return CommandWindow{entry->id(), entry->scene() == AppWindowSceneType::Chart};
}

QCoro::Task<> AppCommandWindows::openSettingsWindow(QString title, int initialTabIndex)
{
    AppWindowManagerService *windows = ServiceLocator::instance().find<AppWindowManagerService>();
    if (!windows)
        throw AppError(i18n(QStringLiteral("settings_window_manager_not_registered")));
    const QString key = QStringLiteral("settings_window_singleton");
    AppWindowOpenRequest::Options options;
    options.arguments.insert(QStringLiteral("initialTabIndex"), initialTabIndex);
    options.singletonKey = key;
    options.preferredSize = QSizeF(600, 500);
    options.minSize = QSizeF(600, 500);
    options.containerType = AppWindowContainerType::ModalDialog;
    options.chrome.fixedSize = true;
    options.chrome.disableMaximizeButton = true;
    options.chrome.showSystemTitleBar = false;
    options.chrome.backgroundColor = QColor::fromRgba(0xFF2E2E2E);
    const AppWindowOpenRequest request(AppWindowSceneType::Settings, title, options);
    QList<AppWindowEntry> existing;
    for (const AppWindowEntry &entry : windows->windows())
        if (entry.singletonKey() == key)
            existing.append(entry);
    const bool sameTab = !existing.isEmpty()
                         && existing.last().arguments().value(QStringLiteral("initialTabIndex")) == initialTabIndex;
    if (!sameTab) {
        for (const AppWindowEntry &entry : existing) {
            const QString id = entry.id();
            co_await windows->closeWindow(id);
        }
    }
    co_await windows->openWindow(request);
}

std::optional<AppWindowEntry> windowEntryOf(const CommandContext &context)
{
    const QVariant value = context.arguments.value(QStringLiteral("windowEntry"));
    if (value.metaType() != QMetaType::fromType<AppWindowEntry>())
        return std::nullopt;
    return value.value<AppWindowEntry>();
}
