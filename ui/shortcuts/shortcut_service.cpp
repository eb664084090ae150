#include "ui/shortcuts/shortcut_service.h"

#include <QSet>

void ShortcutService::registerShortcuts(const QList<ShortcutDefinition> &definitions)
{
    for (const ShortcutDefinition &definition : definitions) {
        if (!m_definitions.contains(definition.id))
            m_order.append(definition.id);
        m_definitions.insert(definition.id, definition);
    }
    changeCounter.set(changeCounter.value() + 1);
}

bool ShortcutService::isShortcutEnabled(const QString &shortcutId) const
{
    const auto it = m_definitions.constFind(shortcutId);
    return it != m_definitions.constEnd() && it->enabled;
}

QList<ShortcutDefinition> ShortcutService::definitions() const
{
    QList<ShortcutDefinition> list;
    for (const QString &id : m_order)
        list.append(m_definitions.value(id));
    return list;
}

ShortcutIntentMap ShortcutService::buildIntentMap(const QList<ShortcutScope> &scopes,
                                                  AppShortcutPlatform platform) const
{
    QSet<QString> scopeIds;
    for (const ShortcutScope &scope : scopes)
        scopeIds.insert(scope.id);
    struct Claim {
        ShortcutActivator activator;
        ShortcutIntent intent;
        int priority;
    };
    QStringList labels; // in the order first claimed
    QHash<QString, Claim> claims;
    for (const QString &id : m_order) {
        const ShortcutDefinition &definition = m_definitions[id];
        if (!definition.enabled || !scopeIds.contains(definition.scope.id) || !definition.activators.contains(platform))
            continue;
        const ShortcutActivator activator = definition.activators.value(platform);
        const QString label = ShortcutActivators::format(activator);
        const auto existing = claims.constFind(label);
        if (existing != claims.constEnd() && existing->priority > definition.scope.priority)
            continue;
        if (existing == claims.constEnd())
            labels.append(label);
        claims.insert(label,
                      Claim{activator, ShortcutIntent{definition.id, definition.commandId}, definition.scope.priority});
    }
    ShortcutIntentMap map;
    for (const QString &label : labels)
        map.append({claims[label].activator, claims[label].intent});
    return map;
}

std::optional<QString> ShortcutService::shortcutLabelForCommand(const QString &commandId,
                                                                const std::optional<QList<ShortcutScope>> &scopes,
                                                                AppShortcutPlatform platform) const
{
    for (const QString &id : m_order) {
        const ShortcutDefinition &definition = m_definitions[id];
        if (definition.commandId != commandId || !definition.enabled)
            continue;
        if (scopes && !scopes->contains(definition.scope))
            continue;
        if (!definition.activators.contains(platform))
            continue;
        const ShortcutActivator &activator = definition.activators.value(platform);
        return platform == AppShortcutPlatform::Macos ? ShortcutActivators::format(activator)
                                                      : ShortcutActivators::formatKeyNames(activator);
    }
    return std::nullopt;
}
