#include "strategy/model/blueprint_runtime_state.h"

#include "strategy/model/blueprint_runtime_state_derived.h"
#include "strategy/model/blueprint_runtime_state_revision.h"

#include <atomic>

namespace {

// Revisions ride with the caches: copies of a state share the table until
// one of them writes, which then takes its own copy.
const QString kRevisionsKey = QStringLiteral("runtime.revisions");

struct Revisions {
    QHash<QString, qint64> byKey;
};

std::atomic<qint64> g_nextRevision{1};

void stamp(QHash<QString, std::shared_ptr<void>> &caches, const QString &key)
{
    std::shared_ptr<void> &slot = caches[kRevisionsKey];
    auto table = std::static_pointer_cast<Revisions>(slot);
    if (!table)
        table = std::make_shared<Revisions>();
    else if (table.use_count() > 2) // held by another copy of the state too
        table = std::make_shared<Revisions>(*table);
    table->byKey.insert(key, g_nextRevision.fetch_add(1, std::memory_order_relaxed));
    slot = table;
}

} // namespace

qint64 runtimeStateRevision(const BlueprintRuntimeState &state, const QString &key)
{
    const auto table = state.cache<Revisions>(kRevisionsKey);
    return table ? table->byKey.value(key, 0) : 0;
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
    if (!m_caches.isEmpty())
        m_caches.remove(BlueprintRuntimeStateDerived::cacheKey(key));
    stamp(m_caches, key);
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
    m_caches.remove(BlueprintRuntimeStateDerived::cacheKey(key));
    if (m_values.contains(key))
        stamp(m_caches, key);
    if (m_values.remove(key))
        m_order.removeOne(key);
}

QCborValue BlueprintRuntimeState::take(const QString &key)
{
    m_caches.remove(BlueprintRuntimeStateDerived::cacheKey(key));
    auto it = m_values.find(key);
    if (it == m_values.end())
        return QCborValue(QCborValue::Undefined);
    stamp(m_caches, key);
    QCborValue value = std::move(*it);
    m_values.erase(it);
    m_order.removeOne(key);
    return value;
}

void BlueprintRuntimeState::setCache(const QString &key, std::shared_ptr<void> object)
{
    m_caches.insert(key, std::move(object));
}
