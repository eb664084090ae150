#pragma once

#include "framework/owned_sleeps.h"

#include <QString>

#include <chrono>
#include <functional>
#include <memory>

// At most one typed edit waiting out its typing pause. The commit is bound to
// what the text was typed for (a node, a project field), so it lands there
// even when the field has gone or shows something else. Another field's edit,
// undo and redo commit the waiting one first.
class BlueprintPendingEdit {
public:
    static constexpr std::chrono::milliseconds kDelay{400};

    BlueprintPendingEdit() = default;
    BlueprintPendingEdit(const BlueprintPendingEdit &) = delete;
    BlueprintPendingEdit &operator=(const BlueprintPendingEdit &) = delete;

    // Replaces the waiting commit of the same key and restarts the pause; a
    // waiting commit of another key runs first.
    void schedule(const QString &key, std::function<void()> commit);
    // Runs the waiting commit now, if any.
    void flush();
    // Runs it only when it belongs to the key.
    void flush(const QString &key);
    bool isPending() const { return static_cast<bool>(m_commit); }
    const QString &pendingKey() const { return m_key; }

private:
    QString m_key;
    std::function<void()> m_commit;
    quint64 m_generation = 0;
    // The pauses still running end, committing nothing, when the edit goes.
    std::shared_ptr<OwnedSleeps> m_sleeps = std::make_shared<OwnedSleeps>();
};
