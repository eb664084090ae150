#include "ui/shortcuts/shortcut_definition.h"

AppShortcutPlatform currentShortcutPlatform()
{
#if defined(Q_OS_MACOS)
    return AppShortcutPlatform::Macos;
#elif defined(Q_OS_WIN)
    return AppShortcutPlatform::Windows;
#else
    return AppShortcutPlatform::Linux;
#endif
}

ShortcutDefinition ShortcutDefinition::primary(const QString &id, const QString &commandId, Qt::Key key,
                                               ShortcutModifiers modifiers, const ShortcutScope &scope)
{
    ShortcutDefinition definition;
    definition.id = id;
    definition.commandId = commandId;
    definition.scope = scope;
    SingleActivator mac{key, false, modifiers.alt, modifiers.shift, true};
    SingleActivator other{key, true, modifiers.alt, modifiers.shift, false};
    definition.activators.insert(AppShortcutPlatform::Macos, mac);
    definition.activators.insert(AppShortcutPlatform::Windows, other);
    definition.activators.insert(AppShortcutPlatform::Linux, other);
    return definition;
}
