#pragma once

#include "ui/shortcuts/shortcut_scope.h"

#include <QList>
#include <QString>

#include <optional>

// Short shortcut labels for buttons and menus.
class ShortcutHintService {
public:
    // None while the shortcut service is not registered.
    static std::optional<QString> commandLabel(const QString &commandId,
                                               const std::optional<QList<ShortcutScope>> &scopes = {});
    // The translated text and the label in parentheses; the key unchanged
    // when the command has no label.
    static QString commandTooltip(const QString &textKey, const QString &commandId,
                                  const std::optional<QList<ShortcutScope>> &scopes = {});
};
