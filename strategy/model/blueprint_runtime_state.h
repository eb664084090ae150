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
    QCborValue value(const QString &key) const
    {
        const auto it = m_values.constFind(key);
        return it == m_values.cend() ? QCborValue(QCborValue::Undefined) : it->value;
    }
    bool contains(const QString &key) const { return m_values.contains(key); }
    // Replaces a known key in place (its position stays), else appends.
    void insert(const QString &key, const QCborValue &value);
    // Inserts the value and gives the one it replaced (undefined when the
    // key was absent): a read followed by a write in one lookup.
    QCborValue exchange(const QString &key, const QCborValue &value);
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
            if (a.m_values.value(key).value != b.m_values.value(key).value)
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
    };

    QHash<QString, Entry> m_values;
    QStringList m_order;
    QHash<QString, std::shared_ptr<void>> m_caches;
    // The stamps of removed keys.
    QHash<QString, qint64> m_removed;
    qint64 m_keysRevision = 0;
};
