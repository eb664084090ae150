#include "ui/shortcuts/shortcut_activator.h"

#include <QKeyEvent>
#include <QKeySequence>

#include <array>

namespace ShortcutActivators {

namespace {

bool isControlKey(Qt::Key key)
{
    return key == Qt::Key_Control;
}
bool isAltKey(Qt::Key key)
{
    return key == Qt::Key_Alt || key == Qt::Key_AltGr;
}
bool isShiftKey(Qt::Key key)
{
    return key == Qt::Key_Shift;
}
bool isMetaKey(Qt::Key key)
{
    return key == Qt::Key_Meta || key == Qt::Key_Super_L || key == Qt::Key_Super_R;
}
bool isModifierKey(Qt::Key key)
{
    return isControlKey(key) || isAltKey(key) || isShiftKey(key) || isMetaKey(key);
}

Qt::Key normalised(int key)
{
    return key == Qt::Key_Enter ? Qt::Key_Return : static_cast<Qt::Key>(key);
}

struct PressedModifiers {
    bool control = false;
    bool alt = false;
    bool shift = false;
    bool meta = false;
};

PressedModifiers pressed(Qt::KeyboardModifiers modifiers)
{
    PressedModifiers result;
#ifdef Q_OS_MACOS
    result.control = modifiers.testFlag(Qt::MetaModifier);
    result.meta = modifiers.testFlag(Qt::ControlModifier);
#else
    result.control = modifiers.testFlag(Qt::ControlModifier);
    result.meta = modifiers.testFlag(Qt::MetaModifier);
#endif
    result.alt = modifiers.testFlag(Qt::AltModifier);
    result.shift = modifiers.testFlag(Qt::ShiftModifier);
    return result;
}

} // namespace

QString keyLabel(Qt::Key key)
{
    switch (key) {
    case Qt::Key_Escape:
        return QStringLiteral("Esc");
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return QStringLiteral("Enter");
    case Qt::Key_Tab:
        return QStringLiteral("Tab");
    case Qt::Key_Space:
        return QStringLiteral("Space");
    case Qt::Key_Backspace:
        return QStringLiteral("Backspace");
    case Qt::Key_Delete:
        return QStringLiteral("Delete");
    case Qt::Key_Up:
        return QStringLiteral("↑");
    case Qt::Key_Down:
        return QStringLiteral("↓");
    case Qt::Key_Left:
        return QStringLiteral("←");
    case Qt::Key_Right:
        return QStringLiteral("→");
    default:
        break;
    }
    const QString text = QKeySequence(key).toString(QKeySequence::PortableText);
    if (!text.isEmpty())
        return text.toUpper();
    return QString::number(static_cast<quint32>(key), 16);
}

namespace {

// The activator's modifiers (control, alt, shift, meta) and its keys.
QString formatWith(const ShortcutActivator &activator, const std::array<QString, 4> &modifierNames)
{
    bool held[4] = {};
    QList<Qt::Key> keys;
    if (const auto *single = std::get_if<SingleActivator>(&activator)) {
        held[0] = single->control;
        held[1] = single->alt;
        held[2] = single->shift;
        held[3] = single->meta;
        keys = {single->trigger};
    } else {
        for (Qt::Key key : std::get<LogicalKeySet>(activator).keys) {
            held[0] |= isControlKey(key);
            held[1] |= isAltKey(key);
            held[2] |= isShiftKey(key);
            held[3] |= isMetaKey(key);
            if (!isModifierKey(key))
                keys.append(key);
        }
    }
    QString label;
    for (int i = 0; i < 4; ++i)
        if (held[i])
            label += modifierNames[i];
    for (Qt::Key key : keys)
        label += keyLabel(key);
    return label;
}

} // namespace

QString format(const ShortcutActivator &activator)
{
    return formatWith(activator, {QStringLiteral("⌃"), QStringLiteral("⌥"), QStringLiteral("⇧"), QStringLiteral("⌘")});
}

QString formatKeyNames(const ShortcutActivator &activator)
{
    return formatWith(activator, {QStringLiteral("Ctrl+"), QStringLiteral("Alt+"), QStringLiteral("Shift+"),
                                  QStringLiteral("Meta+")});
}

bool matches(const ShortcutActivator &activator, const QKeyEvent &event)
{
    const PressedModifiers mods = pressed(event.modifiers());
    const Qt::Key key = normalised(event.key());
    if (const auto *single = std::get_if<SingleActivator>(&activator)) {
        return normalised(single->trigger) == key && single->control == mods.control && single->alt == mods.alt
               && single->shift == mods.shift && single->meta == mods.meta;
    }
    const auto &keys = std::get<LogicalKeySet>(activator).keys;
    const auto has = [&keys](bool (*test)(Qt::Key)) { return std::any_of(keys.begin(), keys.end(), test); };
    if (has(isControlKey) != mods.control || has(isAltKey) != mods.alt || has(isShiftKey) != mods.shift
        || has(isMetaKey) != mods.meta)
        return false;
    for (Qt::Key candidate : keys)
        if (!isModifierKey(candidate) && normalised(candidate) == key)
            return true;
    return false;
}

} // namespace ShortcutActivators
