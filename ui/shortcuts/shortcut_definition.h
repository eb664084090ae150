#pragma once

#include "ui/shortcuts/shortcut_activator.h"
#include "ui/shortcuts/shortcut_scope.h"

#include <QMap>
#include <QString>

enum class AppShortcutPlatform { Macos, Windows, Linux };

// The platform whose activators this build binds.
AppShortcutPlatform currentShortcutPlatform();

struct ShortcutModifiers {
    bool shift = false;
    bool alt = false;
};

// A key combination per platform that triggers a command in one scope.
struct ShortcutDefinition {
    QString id;
    QString commandId;
    ShortcutScope scope = ShortcutScope::global();
    bool enabled = true;
    QMap<AppShortcutPlatform, ShortcutActivator> activators;

    // Command on macOS, Control on Windows and Linux, plus shift and alt.
    static ShortcutDefinition primary(const QString &id, const QString &commandId, Qt::Key key,
                                      ShortcutModifiers modifiers = {},
                                      const ShortcutScope &scope = ShortcutScope::global());
};

// What a bound key combination runs.
struct ShortcutIntent {
    QString shortcutId;
    QString commandId;

    bool operator==(const ShortcutIntent &other) const = default;
};
