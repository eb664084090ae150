#pragma once

#include "strategy/model/blueprint_runtime_lazy_value.h"

#include <QCborMap>
#include <QCborValue>
#include <QHash>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <utility>

// A state key whose hash is worked out once: the keys a tick touches every
// bar are made once (per node, per run or per process) and looked up without
// hashing their text again. Converts both ways with the key's text, so text
// and prepared keys name the same entry.
class BlueprintRuntimeStateKey {
public:
    BlueprintRuntimeStateKey() : m_hash(qHash(QString(), 0)) {}
    BlueprintRuntimeStateKey(const QString &text) : m_text(text), m_hash(qHash(m_text, 0)) {}
    BlueprintRuntimeStateKey(QString &&text) : m_text(std::move(text)), m_hash(qHash(m_text, 0)) {}

    const QString &text() const { return m_text; }
    operator const QString &() const { return m_text; }

    // The same hash first; a key copied from the stored one shares its text,
    // so the text is compared only when it was made apart.
    friend bool operator==(const BlueprintRuntimeStateKey &a, const BlueprintRuntimeStateKey &b)
    {
        return a.m_hash == b.m_hash
               && (a.m_text.constData() == b.m_text.constData() ? a.m_text.size() == b.m_text.size()
                                                                : a.m_text == b.m_text);
    }
    friend size_t qHash(const BlueprintRuntimeStateKey &key, size_t seed) { return key.m_hash ^ seed; }

private:
    QString m_text;
    size_t m_hash;
};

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

    // Every key may be given as text or prepared (BlueprintRuntimeStateKey);
    // text is hashed on each call.

    // Undefined when absent.
    QCborValue value(const BlueprintRuntimeStateKey &key) const
    {
        const auto it = m_values.constFind(key);
        return it == m_values.cend() ? QCborValue(QCborValue::Undefined) : valueOf(*it);
    }
    QCborValue value(const QString &key) const { return value(BlueprintRuntimeStateKey(key)); }
    bool contains(const BlueprintRuntimeStateKey &key) const { return m_values.contains(key); }
    bool contains(const QString &key) const { return contains(BlueprintRuntimeStateKey(key)); }
    // Replaces a known key in place (its position stays), else appends.
    void insert(const BlueprintRuntimeStateKey &key, const QCborValue &value);
    void insert(const QString &key, const QCborValue &value) { insert(BlueprintRuntimeStateKey(key), value); }
    // Inserts the value and gives the one it replaced (undefined when the
    // key was absent): a read followed by a write in one lookup.
    QCborValue exchange(const BlueprintRuntimeStateKey &key, const QCborValue &value);
    QCborValue exchange(const QString &key, const QCborValue &value)
    {
        return exchange(BlueprintRuntimeStateKey(key), value);
    }
    // A read and a write of one key in one lookup: `next` gets the value
    // held now (undefined when absent) and gives what to write in its place
    // (nothing: the key is left as it is, unwritten). A write is an insert
    // (same place, or appended). `next` must not touch the state.
    template <class Next>
    void update(const BlueprintRuntimeStateKey &key, Next &&next)
    {
        // A shared state is copied only when something is written.
        if (!m_values.isDetached()) {
            if (std::optional<QCborValue> written = next(value(key)))
                insert(key, *written);
            return;
        }
        const auto it = m_values.find(key);
        if (it == m_values.end()) {
            if (std::optional<QCborValue> written = next(QCborValue(QCborValue::Undefined)))
                insert(key, *written);
            return;
        }
        if (std::optional<QCborValue> written = next(valueOf(*it)))
            rewrite(*it, std::move(*written));
    }
    // Like insert, with a value made on its first read (copies of the state
    // share it; the value it replaces is not read).
    void insertLazy(const BlueprintRuntimeStateKey &key, std::shared_ptr<const BlueprintRuntimeLazyValue> value);
    void insertLazy(const QString &key, std::shared_ptr<const BlueprintRuntimeLazyValue> value)
    {
        insertLazy(BlueprintRuntimeStateKey(key), std::move(value));
    }
    void remove(const BlueprintRuntimeStateKey &key);
    void remove(const QString &key) { remove(BlueprintRuntimeStateKey(key)); }
    // The value under the key, removed from the state (undefined when absent).
    QCborValue take(const BlueprintRuntimeStateKey &key);
    QCborValue take(const QString &key) { return take(BlueprintRuntimeStateKey(key)); }
    const QStringList &keys() const { return m_order; }
    // A stamp that changes whenever a key is added or removed (never reused,
    // not even by another state), so what was read out of the keys can be
    // kept while it stays the same.
    qint64 keysRevision() const { return m_keysRevision; }
    qsizetype size() const { return m_order.size(); }
    bool isEmpty() const { return m_order.isEmpty(); }

    // Opaque caches by key; null when absent.
    template <class T>
    std::shared_ptr<T> cache(const BlueprintRuntimeStateKey &key) const
    {
        return std::static_pointer_cast<T>(m_caches.value(key));
    }
    void setCache(const BlueprintRuntimeStateKey &key, std::shared_ptr<void> object);
    void removeCache(const BlueprintRuntimeStateKey &key) { m_caches.remove(key); }
    bool hasCache(const BlueprintRuntimeStateKey &key) const { return m_caches.contains(key); }

    // The object read out of the value under the key (see
    // blueprint_runtime_state_derived.h), null when none; the state drops it
    // when the value is written.
    template <class T>
    std::shared_ptr<T> derived(const BlueprintRuntimeStateKey &valueKey) const
    {
        const auto it = m_values.constFind(valueKey);
        return it == m_values.cend() ? nullptr : std::static_pointer_cast<T>(it->derived);
    }
    template <class T>
    std::shared_ptr<T> derived(const QString &valueKey) const
    {
        return derived<T>(BlueprintRuntimeStateKey(valueKey));
    }
    // Nothing for a key the state does not hold.
    void setDerived(const BlueprintRuntimeStateKey &valueKey, std::shared_ptr<void> object);

    // Equal values in the same order (caches are not compared).
    friend bool operator==(const BlueprintRuntimeState &a, const BlueprintRuntimeState &b)
    {
        if (a.m_order != b.m_order)
            return false;
        for (const QString &key : a.m_order) {
            const BlueprintRuntimeStateKey prepared(key);
            if (valueOf(a.m_values.value(prepared)) != valueOf(b.m_values.value(prepared)))
                return false;
        }
        return true;
    }

private:
    friend qint64 runtimeStateRevision(const BlueprintRuntimeState &state, const QString &key);
    friend qint64 runtimeStateRevision(const BlueprintRuntimeState &state, const BlueprintRuntimeStateKey &key);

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

    static QCborValue valueOf(const Entry &entry) { return entry.lazy ? lazyValueOf(entry) : entry.value; }
    // Out of line, so the plain reads stay small.
    static QCborValue lazyValueOf(const Entry &entry);
    // Writes a held entry's value in place.
    static void rewrite(Entry &entry, QCborValue value);
    // Writes the entry's value (or its lazy one); `previous`, when given,
    // gets the value it replaced (left as it is when the key was absent).
    void write(const BlueprintRuntimeStateKey &key, const QCborValue &value,
               std::shared_ptr<const BlueprintRuntimeLazyValue> lazy, QCborValue *previous);

    QHash<BlueprintRuntimeStateKey, Entry> m_values;
    QStringList m_order;
    QHash<BlueprintRuntimeStateKey, std::shared_ptr<void>> m_caches;
    // The stamps of removed keys.
    QHash<QString, qint64> m_removed;
    qint64 m_keysRevision = 0;
};
