#pragma once

#include "strategy/model/blueprint_runtime_lazy_value.h"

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
// A value may be lazy (see BlueprintRuntimeLazyValue): every read makes it
// on first use, so it reads exactly as if it had been written as it stands.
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
    QCborValue value(const QString &key) const
    {
        const auto it = m_values.constFind(key);
        return it == m_values.cend() ? QCborValue(QCborValue::Undefined) : valueOf(*it);
    }
    bool contains(const QString &key) const { return m_values.contains(key); }
    // Replaces a known key in place (its position stays), else appends.
    void insert(const QString &key, const QCborValue &value);
    // Inserts the value and gives the one it replaced (undefined when the
    // key was absent): a read followed by a write in one lookup.
    QCborValue exchange(const QString &key, const QCborValue &value);
    // Like insert, with a value made on its first read (copies of the state
    // share it; the value it replaces is not read).
    void insertLazy(const QString &key, std::shared_ptr<const BlueprintRuntimeLazyValue> value);
    void remove(const QString &key);
    // The value under the key, removed from the state (undefined when absent).
    QCborValue take(const QString &key);
    const QStringList &keys() const { return m_order; }
    // A stamp that changes whenever a key is added or removed (never reused,
    // not even by another state), so what was read out of the keys can be
    // kept while it stays the same.
    qint64 keysRevision() const { return m_keysRevision; }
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
        const auto it = m_values.constFind(valueKey);
        return it == m_values.cend() ? nullptr : std::static_pointer_cast<T>(it->derived);
    }
    // Nothing for a key the state does not hold.
    void setDerived(const QString &valueKey, std::shared_ptr<void> object);

    // Equal values in the same order (caches are not compared).
    friend bool operator==(const BlueprintRuntimeState &a, const BlueprintRuntimeState &b)
    {
        if (a.m_order != b.m_order)
            return false;
        for (const QString &key : a.m_order) {
            if (valueOf(a.m_values.value(key)) != valueOf(b.m_values.value(key)))
                return false;
        }
        return true;
    }

private:
    friend qint64 runtimeStateRevision(const BlueprintRuntimeState &state, const QString &key);

    // One key's value with what is kept beside it, so a write finds all of it in one lookup.
    struct Entry {
        QCborValue value;
        // The stamp of the value's last write.
        qint64 revision = 0;
        // What was read out of the value (blueprint_runtime_state_derived.h).
        std::shared_ptr<void> derived;
        // Set when the value is made on first read (`value` then stays undefined).
        std::shared_ptr<const BlueprintRuntimeLazyValue> lazy;
    };

    static QCborValue valueOf(const Entry &entry) { return entry.lazy ? entry.lazy->value() : entry.value; }
    // Writes the entry's value (or its lazy one) and gives the entry it replaced, unread.
    Entry write(const QString &key, const QCborValue &value, std::shared_ptr<const BlueprintRuntimeLazyValue> lazy);

    QHash<QString, Entry> m_values;
    QStringList m_order;
    QHash<QString, std::shared_ptr<void>> m_caches;
    // The stamps of removed keys.
    QHash<QString, qint64> m_removed;
    qint64 m_keysRevision = 0;
};
