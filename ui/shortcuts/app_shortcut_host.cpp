#include "ui/shortcuts/app_shortcut_host.h"

#include "framework/async.h"
#include "framework/service_locator.h"
#include "ui/shortcuts/command_service.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QTimer>

namespace {

bool isTextInput(const QWidget *widget)
{
    if (!widget)
        return false;
    if (const auto *line = qobject_cast<const QLineEdit *>(widget))
        return !line->isReadOnly();
    if (const auto *text = qobject_cast<const QTextEdit *>(widget))
        return !text->isReadOnly();
    if (const auto *plain = qobject_cast<const QPlainTextEdit *>(widget))
        return !plain->isReadOnly();
    if (const auto *spin = qobject_cast<const QAbstractSpinBox *>(widget))
        return !spin->isReadOnly();
    if (const auto *combo = qobject_cast<const QComboBox *>(widget))
        return combo->isEditable();
    return false;
}

bool isPlainDeletion(const QKeyEvent &event)
{
    const Qt::KeyboardModifiers modifiers = event.modifiers() & ~Qt::KeypadModifier;
    return modifiers == Qt::NoModifier && (event.key() == Qt::Key_Delete || event.key() == Qt::Key_Backspace);
}

} // namespace

AppShortcutHost::AppShortcutHost(QWidget *content, QList<ShortcutScope> scopes, QVariantMap arguments)
    : QObject(content), m_content(content), m_scopes(std::move(scopes)), m_arguments(std::move(arguments))
{
    setObjectName(QStringLiteral("AppShortcutHost"));
    content->installEventFilter(this);
    rebuild();
    // Autofocus: take keyboard focus when nothing in the window has it yet.
    QTimer::singleShot(0, this, [this] {
        if (m_content && !m_content->window()->focusWidget())
            m_content->setFocus(Qt::OtherFocusReason);
    });
}

AppShortcutHost *AppShortcutHost::of(const QWidget *widget)
{
    return widget ? widget->findChild<AppShortcutHost *>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
}

void AppShortcutHost::rebuild()
{
    auto &locator = ServiceLocator::instance();
    ShortcutService *shortcuts = locator.find<ShortcutService>();
    if (!shortcuts || !locator.isRegistered<CommandService>()) {
        m_bindings.clear();
        m_registryChanges.cancel();
        return;
    }
    m_bindings = shortcuts->buildIntentMap(m_scopes);
    if (!m_registryChanges.isActive())
        m_registryChanges = shortcuts->changeCounter.listen([this](const int &) { rebuild(); });
}

void AppShortcutHost::requestFocus()
{
    if (m_content)
        m_content->setFocus(Qt::OtherFocusReason);
}

QVariantMap AppShortcutHost::commandArguments() const
{
    // A page's host inside a secondary window knows nothing of the window;
    // the window's own host around it does ("windowEntry").
    QVariantMap arguments = m_arguments;
    for (QWidget *widget = m_content ? m_content->parentWidget() : nullptr; widget; widget = widget->parentWidget()) {
        if (const AppShortcutHost *outer = of(widget)) {
            for (auto it = outer->m_arguments.cbegin(); it != outer->m_arguments.cend(); ++it)
                if (!arguments.contains(it.key()))
                    arguments.insert(it.key(), it.value());
        }
    }
    return arguments;
}

bool AppShortcutHost::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_content && event->type() == QEvent::KeyPress)
        return handleKeyPress(static_cast<QKeyEvent *>(event));
    return QObject::eventFilter(watched, event);
}

bool AppShortcutHost::handleKeyPress(QKeyEvent *event)
{
    if (m_bindings.isEmpty())
        return false;
    if (isPlainDeletion(*event) && isTextInput(QApplication::focusWidget()))
        return false;
    for (const auto &[activator, intent] : m_bindings) {
        if (!ShortcutActivators::matches(activator, *event))
            continue;
        event->accept();
        CommandService *commands = ServiceLocator::instance().find<CommandService>();
        if (!commands)
            return true;
        if (event->isAutoRepeat()) {
            const auto definition = commands->command(intent.commandId);
            if (definition && !definition->repeatable)
                return true;
        }
        runDetached(commands->executeCommand(intent.commandId, m_content, commandArguments()));
        return true;
    }
    return false;
}
