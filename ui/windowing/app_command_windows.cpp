#include "ui/windowing/app_command_windows.h"

#include "core/i18n/translation.h"
#include "framework/app_error.h"
#include "framework/service_locator.h"
#include "ui/windowing/app_window_manager_service.h"
#include "ui/windowing/settings_dialog.h"

std::optional<CommandWindow> AppCommandWindows::windowOf(const CommandContext &context) const
{
    const auto entry = windowEntryOf(context);
    if (!entry)
        return std::nullopt;
    return CommandWindow{entry->id(), entry->scene() == AppWindowSceneType::Chart};
}

QCoro::Task<> AppCommandWindows::openSettingsWindow(QString title, int initialTabIndex)
{
    co_await SettingsDialog::openWindow(initialTabIndex, title);
}

std::optional<AppWindowEntry> windowEntryOf(const CommandContext &context)
{
    const QVariant value = context.arguments.value(QStringLiteral("windowEntry"));
    if (value.metaType() != QMetaType::fromType<AppWindowEntry>())
        return std::nullopt;
    return value.value<AppWindowEntry>();
}
