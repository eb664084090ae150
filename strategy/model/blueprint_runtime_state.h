#pragma once

#include <QCborMap>
#include <QCborValue>
#include <QHash>
#include <QString>
#include <QStringList>

#include <memory>

// The flat runtime state of one running blueprint, carried from tick to tick:
// text keys to JSON-like values (QCborValue, so integers and floats stay
// apart), in insertion order. Copying is cheap and copy-on-write at every
// level, so a tick that works on its copy never changes the caller's map,
// nested lists and maps included.
//
// Beside the values it holds opaque in-memory caches (the replay's
// "runtime.backtest.*" bar bundles): shared objects that the JSON form skips
// and that are rebuilt when missing.
class BlueprintRuntimeState {
public:
    BlueprintRuntimeState() = default;
    static BlueprintRuntimeState fromJson(const QCborMap &json);
    // The values in insertion order; caches are left out.
    QCborMap toJson() const;

    // Undefined when absent.
    QCborValue value(const QString &key) const { return m_values.value(key, QCborValue(QCborValue::Undefined)); }
    bool contains(const QString &key) const { return m_values.contains(key); }
    // Replaces a known key in place (its position stays), else appends.
    void insert(const QString &key, const QCborValue &value);
    void remove(const QString &key);
    // The value under the key, removed from the state (undefined when absent).
    QCborValue take(const QString &key);
    const QStringList &keys() const { return m_order; }
    qsizetype size() const { return m_order.size(); }
    bool isEmpty() const { return m_order.isEmpty(); }

    // Opaque caches by key; null when absent.
    template <class T>
    std::shared_ptr<T> cache(const QString &key) const
    {
        return std::static_pointer_cast<T>(m_caches.value(key));
    }
    void setCache(const QString &key, std::shared_ptr<void> object);
    void removeCache(const QString &key) { m_caches.remove(key); }
    bool hasCache(const QString &key) const { return m_caches.contains(key); }

    // The object read out of the value under the key (see
    // blueprint_runtime_state_derived.h), null when none; the state drops it
    // when the value is written.
    template <class T>
    std::shared_ptr<T> derived(const QString &valueKey) const
    {
        return std::static_pointer_cast<T>(m_derived.value(valueKey));
    }
    void setDerived(const QString &valueKey, std::shared_ptr<void> object);

    // Equal values in the same order (caches are not compared).
    friend bool operator==(const BlueprintRuntimeState &a, const BlueprintRuntimeState &b)
    {
        return a.m_order == b.m_order && a.m_values == b.m_values;
    }

private:
    friend qint64 runtimeStateRevision(const BlueprintRuntimeState &state, const QString &key);
    struct Revisions;
    void stamp(const QString &key);

    QHash<QString, QCborValue> m_values;
    QStringList m_order;
    QHash<QString, std::shared_ptr<void>> m_caches;
    // By value key, apart from the caches so a write drops its entry without building a key.
    QHash<QString, std::shared_ptr<void>> m_derived;
    // The stamps of the keys' last writes, shared by copies of the state until one of them writes.
    std::shared_ptr<Revisions> m_revisions;
};
