#include "strategy/model/blueprint_runtime_state.h"

#include "strategy/model/blueprint_runtime_state_revision.h"

#include <atomic>

struct BlueprintRuntimeState::Revisions {
    QHash<QString, qint64> byKey;
};

namespace {

std::atomic<qint64> g_nextRevision{1};

} // namespace

void BlueprintRuntimeState::stamp(const QString &key)
{
    if (!m_revisions)
        m_revisions = std::make_shared<Revisions>();
    else if (m_revisions.use_count() > 1) // held by another copy of the state too
        m_revisions = std::make_shared<Revisions>(*m_revisions);
    m_revisions->byKey.insert(key, g_nextRevision.fetch_add(1, std::memory_order_relaxed));
}

qint64 runtimeStateRevision(const BlueprintRuntimeState &state, const QString &key)
{
    return state.m_revisions ? state.m_revisions->byKey.value(key, 0) : 0;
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
        json.insert(key, m_values.value(key));
    return json;
}

void BlueprintRuntimeState::insert(const QString &key, const QCborValue &value)
{
    if (!m_derived.isEmpty())
        m_derived.remove(key);
    stamp(key);
    auto it = m_values.find(key);
    if (it != m_values.end()) {
        *it = value;
        return;
    }
    m_values.insert(key, value);
    m_order.append(key);
}

void BlueprintRuntimeState::remove(const QString &key)
{
    m_derived.remove(key);
    if (m_values.contains(key))
        stamp(key);
    if (m_values.remove(key))
        m_order.removeOne(key);
}

QCborValue BlueprintRuntimeState::take(const QString &key)
{
    m_derived.remove(key);
    auto it = m_values.find(key);
    if (it == m_values.end())
        return QCborValue(QCborValue::Undefined);
    stamp(key);
    QCborValue value = std::move(*it);
    m_values.erase(it);
    m_order.removeOne(key);
    return value;
}

void BlueprintRuntimeState::setCache(const QString &key, std::shared_ptr<void> object)
{
    m_caches.insert(key, std::move(object));
}

void BlueprintRuntimeState::setDerived(const QString &valueKey, std::shared_ptr<void> object)
{
    m_derived.insert(valueKey, std::move(object));
}
