#include "strategy/model/blueprint_runtime_state.h"

#include "strategy/model/blueprint_runtime_state_derived.h"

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
    if (m_values.remove(key))
        m_order.removeOne(key);
}

QCborValue BlueprintRuntimeState::take(const QString &key)
{
    m_caches.remove(BlueprintRuntimeStateDerived::cacheKey(key));
    auto it = m_values.find(key);
    if (it == m_values.end())
        return QCborValue(QCborValue::Undefined);
    QCborValue value = std::move(*it);
    m_values.erase(it);
    m_order.removeOne(key);
    return value;
}

void BlueprintRuntimeState::setCache(const QString &key, std::shared_ptr<void> object)
{
    m_caches.insert(key, std::move(object));
}
