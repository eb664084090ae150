#include "ui/shortcuts/shortcut_hint_service.h"

#include "core/i18n/translation.h"
#include "framework/service_locator.h"
#include "ui/shortcuts/shortcut_service.h"

std::optional<QString> ShortcutHintService::commandLabel(const QString &commandId,
                                                         const std::optional<QList<ShortcutScope>> &scopes)
{
    const ShortcutService *service = ServiceLocator::instance().find<ShortcutService>();
    return service ? service->shortcutLabelForCommand(commandId, scopes) : std::nullopt;
}

QString ShortcutHintService::commandTooltip(const QString &textKey, const QString &commandId,
                                            const std::optional<QList<ShortcutScope>> &scopes)
{
    const auto label = commandLabel(commandId, scopes);
    if (!label || label->isEmpty())
        return textKey;
    return i18n(textKey) + QStringLiteral(" (") + *label + QLatin1Char(')');
}
