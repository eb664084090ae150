#pragma once

#include "framework/reactive.h"
#include "framework/service_locator.h"
#include "ui/shortcuts/shortcut_definition.h"

#include <QHash>
#include <QList>
#include <QStringList>

#include <optional>
#include <utility>

// The bindings of one shortcut host: activator to intent, in the order the
// key combinations were first claimed.
using ShortcutIntentMap = QList<std::pair<ShortcutActivator, ShortcutIntent>>;

// The registry of keyboard shortcuts; builds a host's bindings and the short
// labels shown next to commands.
class ShortcutService : public Service, public Locatable<ShortcutService> {
public:
    void registerShortcuts(const QList<ShortcutDefinition> &definitions);
    bool isShortcutEnabled(const QString &shortcutId) const;
    QList<ShortcutDefinition> definitions() const;

    // The bindings for `scopes`: per key combination the definition of the
    // highest scope priority, the later one among equal priorities.
    ShortcutIntentMap buildIntentMap(const QList<ShortcutScope> &scopes,
                                     AppShortcutPlatform platform = currentShortcutPlatform()) const;
    // The label of the first enabled shortcut of the command (in one of
    // `scopes` when given) as the platform names its keys: macOS glyphs
    // (⇧⌘N), elsewhere key names (Ctrl+Shift+N), for the activator bound there.
    std::optional<QString> shortcutLabelForCommand(const QString &commandId,
                                                   const std::optional<QList<ShortcutScope>> &scopes = {},
                                                   AppShortcutPlatform platform = currentShortcutPlatform()) const;

    static QString formatActivator(const ShortcutActivator &activator) { return ShortcutActivators::format(activator); }

    Rx<int> changeCounter{0};

private:
    QStringList m_order;
    QHash<QString, ShortcutDefinition> m_definitions;
};
