#pragma once

#include <QObject>

#include <functional>

// What the dialog's footer can do for the panel it shows. A panel puts its
// reset into resetHook; the footer enables Reset exactly while one is set.
// Hooks are compared by owner, so a panel registering again changes nothing.
class IndicatorSettingsActions : public QObject {
    Q_OBJECT
public:
    using Hook = std::function<void()>;

    bool hasResetHook() const { return bool(m_resetHook); }
    // Sets the hook of owner (none clears it); notifies only on a change.
    void setResetHook(const void *owner, Hook hook)
    {
        const void *newOwner = hook ? owner : nullptr;
        if (newOwner == m_owner)
            return;
        m_owner = newOwner;
        m_resetHook = std::move(hook);
        emit changed();
    }
    // Clears the hook if owner set it.
    void releaseResetHook(const void *owner)
    {
        if (m_owner == owner)
            setResetHook(nullptr, {});
    }
    void reset() const
    {
        if (m_resetHook)
            m_resetHook();
    }

signals:
    void changed();

private:
    const void *m_owner = nullptr;
    Hook m_resetHook;
};
