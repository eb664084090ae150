#pragma once

#include <QtGlobal>

#include <functional>
#include <map>
#include <memory>
#include <vector>

class QKeyEvent;
class QObject;
class DefaultDialogActionScope;

// The candidates of one dialog region for the plain-Enter action. Buttons
// register themselves (keyed by any owner pointer) on every update while they
// qualify; the enabled candidate with the highest priority, then the latest
// registration, wins.
class DefaultDialogActionScopeState : public std::enable_shared_from_this<DefaultDialogActionScopeState> {
public:
    static constexpr qint64 kTriggerGuardMs = 180;

    explicit DefaultDialogActionScopeState(DefaultDialogActionScope *scope);
    ~DefaultDialogActionScopeState();

    void registerDefaultAction(const void *owner, bool enabled, std::function<void()> action, int priority);
    void unregisterDefaultAction(const void *owner);
    bool hasRegistration(const void *owner) const { return m_registrations.contains(owner); }

    // Runs the current action for a plain Enter key-down sent to the scope's
    // own window when this scope is the one active for the keyboard focus;
    // returns whether it consumed it. Enter typed into another window never
    // confirms this one's dialog.
    bool handleKeyEvent(const QKeyEvent &event, const QObject *target);

    void bringToFront();
    bool isTopScope() const;
    bool isActiveScopeForCurrentFocus() const;
    DefaultDialogActionScope *scope() const { return m_scope; }

    // Mounted scopes, back to front (the last is the front scope).
    static const std::vector<DefaultDialogActionScopeState *> &activeScopes();

    // Called by the scope widget when it goes away.
    void detach();

private:
    struct Registration {
        std::function<void()> onInvoke;
        int priority = 0;
        bool enabled = false;
        quint64 sequence = 0;
    };
    const Registration *resolveCurrentAction() const;
    bool isTriggering() const;

    DefaultDialogActionScope *m_scope;
    std::map<const void *, Registration> m_registrations;
    quint64 m_nextSequence = 0;
    std::optional<qint64> m_triggeredAtMs;
};
