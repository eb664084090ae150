#include "ui/shortcuts/shortcut_activator.h"

#include <QKeyEvent>
#include <QKeySequence>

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

QString format(const ShortcutActivator &activator)
{
    QString label;
    if (const auto *single = std::get_if<SingleActivator>(&activator)) {
        if (single->control)
            label += QStringLiteral("⌃");
        if (single->alt)
            label += QStringLiteral("⌥");
        if (single->shift)
            label += QStringLiteral("⇧");
        if (single->meta)
            label += QStringLiteral("⌘");
        return label + keyLabel(single->trigger);
    }
    const auto &keys = std::get<LogicalKeySet>(activator).keys;
    const auto any = [&keys](bool (*test)(Qt::Key)) { return std::any_of(keys.begin(), keys.end(), test); };
    if (any(isControlKey))
        label += QStringLiteral("⌃");
    if (any(isAltKey))
        label += QStringLiteral("⌥");
    if (any(isShiftKey))
        label += QStringLiteral("⇧");
    if (any(isMetaKey))
        label += QStringLiteral("⌘");
    for (Qt::Key key : keys)
        if (!isModifierKey(key))
            label += keyLabel(key);
    return label;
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
