#include "strategy/model/blueprint_runtime_state.h"

#include "strategy/model/blueprint_runtime_state_revision.h"

#include <atomic>
#include <utility>

namespace {

std::atomic<qint64> g_nextRevision{1};

qint64 nextRevision()
{
    return g_nextRevision.fetch_add(1, std::memory_order_relaxed);
}

} // namespace

qint64 runtimeStateRevision(const BlueprintRuntimeState &state, const QString &key)
{
    return runtimeStateRevision(state, BlueprintRuntimeStateKey(key));
}

qint64 runtimeStateRevision(const BlueprintRuntimeState &state, const BlueprintRuntimeStateKey &key)
{
    const auto it = state.m_values.constFind(key);
    return it != state.m_values.cend() ? it->revision : state.m_removed.value(key.text(), 0);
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
        json.insert(key, valueOf(m_values.value(BlueprintRuntimeStateKey(key))));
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
    write(key, QCborValue(), std::move(value), nullptr);
}

void BlueprintRuntimeState::rewrite(Entry &entry, QCborValue value)
{
    entry.value = std::move(value);
    entry.lazy.reset();
    entry.revision = nextRevision();
    entry.derived.reset();
}

void BlueprintRuntimeState::write(const BlueprintRuntimeStateKey &key, const QCborValue &value,
                                  std::shared_ptr<const BlueprintRuntimeLazyValue> lazy, QCborValue *previous)
{
    auto it = m_values.find(key);
    if (it != m_values.end()) {
        if (previous)
            *previous = valueOf(*it);
        it->value = value;
        it->lazy = std::move(lazy);
        it->revision = nextRevision();
        it->derived.reset();
        return;
    }
    const qint64 revision = nextRevision();
    m_values.insert(key, {value, revision, nullptr, std::move(lazy)});
    m_order.append(key.text());
    m_keysRevision = revision;
}

void BlueprintRuntimeState::remove(const BlueprintRuntimeStateKey &key)
{
    const auto it = m_values.find(key);
    if (it == m_values.end())
        return;
    m_values.erase(it);
    m_keysRevision = nextRevision();
    m_removed.insert(key.text(), m_keysRevision);
    m_order.removeOne(key.text());
}

QCborValue BlueprintRuntimeState::take(const BlueprintRuntimeStateKey &key)
{
    auto it = m_values.find(key);
    if (it == m_values.end())
        return QCborValue(QCborValue::Undefined);
    QCborValue value = it->lazy ? it->lazy->value() : std::move(it->value);
    m_values.erase(it);
    m_keysRevision = nextRevision();
    m_removed.insert(key.text(), m_keysRevision);
    m_order.removeOne(key.text());
    return value;
}

void BlueprintRuntimeState::setCache(const BlueprintRuntimeStateKey &key, std::shared_ptr<void> object)
{
    m_caches.insert(key, std::move(object));
}

void BlueprintRuntimeState::setDerived(const BlueprintRuntimeStateKey &valueKey, std::shared_ptr<void> object)
{
    const auto it = m_values.find(valueKey);
    if (it != m_values.end())
        it->derived = std::move(object);
}
