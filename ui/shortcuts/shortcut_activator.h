#pragma once

#include <QList>
#include <QString>

#include <variant>

class QKeyEvent;

// One trigger key with modifier flags (Num Lock ignored). It fires on key
// repeats too.
struct SingleActivator {
    Qt::Key trigger = Qt::Key_unknown;
    bool control = false;
    bool alt = false;
    bool shift = false;
    bool meta = false;

    bool operator==(const SingleActivator &other) const = default;
};

// A set of logical keys pressed together (modifier keys included).
struct LogicalKeySet {
    QList<Qt::Key> keys;

    bool operator==(const LogicalKeySet &other) const = default;
};

using ShortcutActivator = std::variant<SingleActivator, LogicalKeySet>;

namespace ShortcutActivators {

// The label of a key: "Esc", "Enter", "Tab", "Space", "Backspace", "Delete",
// arrows as ↑ ↓ ← →; otherwise the key's text in upper case, or its code in
// lower-case hexadecimal.
QString keyLabel(Qt::Key key);

// ⌃ ⌥ ⇧ ⌘ in that order, then the key label(s).
QString format(const ShortcutActivator &activator);
// The key names of Windows and Linux: "Ctrl+Alt+Shift+Meta+" in that order,
// then the key label(s).
QString formatKeyNames(const ShortcutActivator &activator);

// Whether a key press is this activator. Control is the Control key and meta
// the Meta key as the user presses them (on macOS Qt swaps Command and
// Control; the swap is undone here).
bool matches(const ShortcutActivator &activator, const QKeyEvent &event);

} // namespace ShortcutActivators
