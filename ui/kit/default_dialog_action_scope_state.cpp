#include "ui/kit/default_dialog_action_scope_state.h"

#include "framework/clock.h"
#include "ui/kit/default_dialog_action_scope.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QWindow>

#include <algorithm>

namespace {
std::vector<DefaultDialogActionScopeState *> &scopes()
{
    static std::vector<DefaultDialogActionScopeState *> list;
    return list;
}

// Sees every key press and pointer press of the process before the widgets do.
class ScopeKeyboardFilter : public QObject {
public:
    static void ensureInstalled()
    {
        static ScopeKeyboardFilter *filter = nullptr;
        if (!filter && qApp) {
            filter = new ScopeKeyboardFilter(qApp);
            qApp->installEventFilter(filter);
        }
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::KeyPress) {
            const auto snapshot = scopes();
            for (auto it = snapshot.rbegin(); it != snapshot.rend(); ++it) {
                if (std::find(scopes().begin(), scopes().end(), *it) == scopes().end())
                    continue;
                if ((*it)->handleKeyEvent(*static_cast<QKeyEvent *>(event), watched))
                    return true;
            }
        } else if (event->type() == QEvent::MouseButtonPress && watched->isWidgetType()) {
            // Innermost region first, so that an enclosing one ends in front,
            // as when each region listens to its own presses.
            for (const QWidget *w = static_cast<QWidget *>(watched); w; w = w->parentWidget())
                if (auto *scope = qobject_cast<const DefaultDialogActionScope *>(w))
                    scope->state()->bringToFront();
        }
        return false;
    }

private:
    using QObject::QObject;
};

// The top-level widget a key event's receiver belongs to: the widget's
// window, or the widget of a native window (key events reach the native
// window first).
const QWidget *topLevelOf(const QObject *target)
{
    if (!target)
        return nullptr;
    if (target->isWidgetType())
        return static_cast<const QWidget *>(target)->window();
    if (const auto *native = qobject_cast<const QWindow *>(target)) {
        for (const QWidget *top : QApplication::topLevelWidgets()) {
            if (top->windowHandle() == native)
                return top;
        }
    }
    return nullptr;
}

bool isPlainEnter(const QKeyEvent &event)
{
    if (event.key() != Qt::Key_Return && event.key() != Qt::Key_Enter)
        return false;
    const Qt::KeyboardModifiers blocked = Qt::AltModifier | Qt::ControlModifier | Qt::MetaModifier | Qt::ShiftModifier;
    return !(event.modifiers() & blocked);
}

// Enter belongs to the focused text field when it breaks lines or moves focus.
bool shouldKeepEditableTextBehavior()
{
    for (const QWidget *w = QApplication::focusWidget(); w; w = w->parentWidget()) {
        if (qobject_cast<const QTextEdit *>(w) || qobject_cast<const QPlainTextEdit *>(w))
            return !w->property("singleLine").toBool();
        if (qobject_cast<const QLineEdit *>(w)) {
            const QString action = w->property("textInputAction").toString();
            return action == u"next" || action == u"previous" || action == u"newline";
        }
    }
    return false;
}
} // namespace

DefaultDialogActionScopeState::DefaultDialogActionScopeState(DefaultDialogActionScope *scope) : m_scope(scope)
{
    ScopeKeyboardFilter::ensureInstalled();
    scopes().push_back(this);
}

DefaultDialogActionScopeState::~DefaultDialogActionScopeState()
{
    detach();
}

void DefaultDialogActionScopeState::detach()
{
    std::erase(scopes(), this);
    m_registrations.clear();
    m_scope = nullptr;
}

const std::vector<DefaultDialogActionScopeState *> &DefaultDialogActionScopeState::activeScopes()
{
    return scopes();
}

void DefaultDialogActionScopeState::registerDefaultAction(const void *owner, bool enabled, std::function<void()> action,
                                                          int priority)
{
    m_registrations[owner] = Registration{std::move(action), priority, enabled, m_nextSequence++};
}

void DefaultDialogActionScopeState::unregisterDefaultAction(const void *owner)
{
    m_registrations.erase(owner);
}

void DefaultDialogActionScopeState::bringToFront()
{
    if (!m_scope)
        return;
    std::erase(scopes(), this);
    scopes().push_back(this);
}

bool DefaultDialogActionScopeState::isTopScope() const
{
    return !scopes().empty() && scopes().back() == this;
}

bool DefaultDialogActionScopeState::isActiveScopeForCurrentFocus() const
{
    if (const QWidget *focus = QApplication::focusWidget())
        if (auto focused = DefaultDialogActionScope::maybeOf(focus))
            return focused.get() == this;
    return isTopScope();
}

const DefaultDialogActionScopeState::Registration *DefaultDialogActionScopeState::resolveCurrentAction() const
{
    const Registration *best = nullptr;
    for (const auto &[owner, registration] : m_registrations) {
        if (!registration.enabled)
            continue;
        if (!best || registration.priority > best->priority
            || (registration.priority == best->priority && registration.sequence > best->sequence))
            best = &registration;
    }
    return best;
}

bool DefaultDialogActionScopeState::isTriggering() const
{
    return m_triggeredAtMs && Clock::current().nowMs() - *m_triggeredAtMs < kTriggerGuardMs;
}

bool DefaultDialogActionScopeState::handleKeyEvent(const QKeyEvent &event, const QObject *target)
{
    if (!m_scope || topLevelOf(target) != m_scope->window() || !isActiveScopeForCurrentFocus())
        return false;
    if (event.type() != QEvent::KeyPress || event.isAutoRepeat() || !isPlainEnter(event))
        return false;
    if (shouldKeepEditableTextBehavior())
        return false;
    const Registration *action = resolveCurrentAction();
    if (!action)
        return false;
    if (isTriggering())
        return true;
    m_triggeredAtMs = Clock::current().nowMs();
    const auto keepAlive = shared_from_this();
    const std::function<void()> callback = action->onInvoke;
    if (callback)
        callback();
    return true;
}
