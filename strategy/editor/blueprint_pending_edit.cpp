#include "strategy/editor/blueprint_pending_edit.h"

#include "framework/async.h"

#include <utility>

void BlueprintPendingEdit::schedule(const QString &key, std::function<void()> commit)
{
    if (m_commit && m_key != key)
        flush();
    m_key = key;
    m_commit = std::move(commit);
    const quint64 generation = ++m_generation;
    runDetached([](BlueprintPendingEdit *self, std::weak_ptr<OwnedSleeps> sleeps, quint64 generation) -> QCoro::Task<> {
        if (co_await OwnedSleeps::sleep(std::move(sleeps), kDelay) && self->m_generation == generation)
            self->flush();
    }(this, m_sleeps, generation));
}

void BlueprintPendingEdit::flush()
{
    if (!m_commit)
        return;
    ++m_generation;
    std::function<void()> commit = std::exchange(m_commit, nullptr);
    m_key.clear();
    commit();
}

void BlueprintPendingEdit::flush(const QString &key)
{
    if (m_commit && m_key == key)
        flush();
}
