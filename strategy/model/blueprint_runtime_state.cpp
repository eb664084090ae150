#include "strategy/model/blueprint_runtime_state.h"

#include "strategy/model/blueprint_runtime_state_revision.h"

#include <atomic>
#include <utility>

namespace {

// Blocks of BlueprintRuntimeState::kRevisionBlock stamps, one per thread at a
// time; 63 bits do not run out however many threads come and go.
std::atomic<qint64> g_nextRevisionBlock{1};

std::atomic<quint64> g_nextLayout{1};

} // namespace

constinit thread_local qint64 BlueprintRuntimeState::t_nextRevision = 0;

qint64 BlueprintRuntimeState::takeRevisionBlock()
{
    // Blocks are counted from 1, so no stamp is 0 (none written).
    qint64 &next = t_nextRevision;
    next = g_nextRevisionBlock.fetch_add(1, std::memory_order_relaxed) * kRevisionBlock;
    return next++;
}

void BlueprintRuntimeState::rewrite(Entry &entry, QCborValue &&value)
{
    entry.value = std::move(value);
    if (entry.lazy)
        entry.lazy.reset();
    entry.revision = nextRevision();
    if (entry.derived)
        entry.derived.reset();
    noteWrite(entry);
}

void BlueprintRuntimeState::dropMade(Entry &entry)
{
    entry.lazy.reset();
    entry.derived.reset();
}

quint64 BlueprintRuntimeStateLayouts::next()
{
    constexpr quint64 mask = (quint64(1) << 48) - 1;
    quint64 stamp = g_nextLayout.fetch_add(1, std::memory_order_relaxed) & mask;
    // 0 is the stamp of a key that remembers nothing.
    while (stamp == 0)
        stamp = g_nextLayout.fetch_add(1, std::memory_order_relaxed) & mask;
    return stamp;
}

qint64 runtimeStateRevision(const BlueprintRuntimeState &state, const QString &key)
{
    return runtimeStateRevision(state, BlueprintRuntimeStateKey(key));
}

qint64 runtimeStateRevision(const BlueprintRuntimeState &state, const BlueprintRuntimeStateKey &key)
{
    const BlueprintRuntimeState::Entry *entry = state.m_values.find(key);
    return entry ? entry->revision : state.m_removed.value(key.text(), 0);
}

QCborValue BlueprintRuntimeState::lazyValueOf(const Entry &entry)
{
    return entry.lazy->value();
}

BlueprintRuntimeState BlueprintRuntimeState::fromJson(const QCborMap &json)
{
    BlueprintRuntimeState state;
    for (auto it = json.cbegin(); it != json.cend(); ++it)
        state.insert(it.key().toString(), it.value());
    return state;
}

QCborMap BlueprintRuntimeState::toJson() const
{
    QCborMap json;
    for (const QString &key : m_order)
        json.insert(key, valueOf(*m_values.find(BlueprintRuntimeStateKey(key))));
    return json;
}

void BlueprintRuntimeState::insert(const BlueprintRuntimeStateKey &key, const QCborValue &value)
{
    write(key, value, nullptr, nullptr);
}

QCborValue BlueprintRuntimeState::exchange(const BlueprintRuntimeStateKey &key, const QCborValue &value)
{
    QCborValue previous(QCborValue::Undefined);
    write(key, value, nullptr, &previous);
    return previous;
}

void BlueprintRuntimeState::insertLazy(const BlueprintRuntimeStateKey &key,
                                       std::shared_ptr<const BlueprintRuntimeLazyValue> value)
{
    // A key written lazily bar after bar (a candle window) holds no plain
    // value already: only the lazy one is swapped.
    if (Entry *entry = m_values.findForWrite(key); entry && entry->lazy && entry->value.isUndefined()) {
        entry->lazy = std::move(value);
        entry->revision = nextRevision();
        entry->derived.reset();
        noteWrite(*entry);
        return;
    }
    write(key, QCborValue(), std::move(value), nullptr);
}

void BlueprintRuntimeState::noteWatchedWrite(const Entry &entry)
{
    for (size_t group = 0; group < m_watchStamps.size(); ++group) {
        if (entry.watched & watchBit(WatchGroup(group)))
            m_watchStamps[group] = entry.revision;
    }
}

bool BlueprintRuntimeState::rewriteLazy(const BlueprintRuntimeStateKey &key, const BlueprintRuntimeLazyValue *held)
{
    Entry *entry = m_values.findForWrite(key);
    if (!entry || !held || entry->lazy.get() != held || !entry->value.isUndefined())
        return false;
    entry->revision = nextRevision();
    entry->derived.reset();
    noteWrite(*entry);
    return true;
}

void BlueprintRuntimeState::write(const BlueprintRuntimeStateKey &key, const QCborValue &value,
                                  std::shared_ptr<const BlueprintRuntimeLazyValue> lazy, QCborValue *previous)
{
    if (Entry *entry = m_values.findForWrite(key)) {
        if (previous)
            *previous = valueOf(*entry);
        entry->value = value;
        entry->lazy = std::move(lazy);
        entry->revision = nextRevision();
        entry->derived.reset();
        noteWrite(*entry);
        return;
    }
    const qint64 revision = nextRevision();
    m_values.insertNew(key, {value, revision, nullptr, std::move(lazy)});
    m_order.append(key.text());
    m_keysRevision = revision;
}

void BlueprintRuntimeState::remove(const BlueprintRuntimeStateKey &key)
{
    if (!m_values.take(key))
        return;
    m_keysRevision = nextRevision();
    m_removed.insert(key.text(), m_keysRevision);
    m_order.removeOne(key.text());
}

QCborValue BlueprintRuntimeState::take(const BlueprintRuntimeStateKey &key)
{
    std::optional<Entry> entry = m_values.take(key);
    if (!entry)
        return QCborValue(QCborValue::Undefined);
    QCborValue value = entry->lazy ? entry->lazy->value() : std::move(entry->value);
    m_keysRevision = nextRevision();
    m_removed.insert(key.text(), m_keysRevision);
    m_order.removeOne(key.text());
    return value;
}

void BlueprintRuntimeState::setCache(const BlueprintRuntimeStateKey &key, std::shared_ptr<void> object)
{
    m_caches.insertOrAssign(key, std::move(object));
    m_cachesRevision = nextRevision();
}

void BlueprintRuntimeState::removeCache(const BlueprintRuntimeStateKey &key)
{
    if (m_caches.take(key))
        m_cachesRevision = nextRevision();
}

void BlueprintRuntimeState::setDerived(const BlueprintRuntimeStateKey &valueKey, std::shared_ptr<void> object)
{
    if (Entry *entry = m_values.findForWrite(valueKey))
        entry->derived = std::move(object);
}
