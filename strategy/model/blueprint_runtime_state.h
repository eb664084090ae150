#pragma once

#include "strategy/model/blueprint_runtime_lazy_value.h"

#include <QCborMap>
#include <QCborValue>
#include <QHash>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

// A state key whose hash is worked out once: the keys a tick touches every
// bar are made once (per node, per run or per process) and looked up without
// hashing their text again. Converts both ways with the key's text, so text
// and prepared keys name the same entry. It also remembers where a table
// last found it (or that it found none), checked by the table's layout
// stamp alone, so the next lookup compares no text.
class BlueprintRuntimeStateKey {
public:
    BlueprintRuntimeStateKey() : m_hash(qHash(QString(), 0)) {}
    BlueprintRuntimeStateKey(const QString &text) : m_text(text), m_hash(qHash(m_text, 0)) {}
    BlueprintRuntimeStateKey(QString &&text) : m_text(std::move(text)), m_hash(qHash(m_text, 0)) {}
    BlueprintRuntimeStateKey(const BlueprintRuntimeStateKey &other)
        : m_text(other.m_text), m_hash(other.m_hash), m_memo(other.m_memo.load(std::memory_order_relaxed))
    {
    }
    BlueprintRuntimeStateKey(BlueprintRuntimeStateKey &&other) noexcept
        : m_text(std::move(other.m_text)), m_hash(other.m_hash), m_memo(other.m_memo.load(std::memory_order_relaxed))
    {
    }
    BlueprintRuntimeStateKey &operator=(const BlueprintRuntimeStateKey &other)
    {
        m_text = other.m_text;
        m_hash = other.m_hash;
        m_memo.store(other.m_memo.load(std::memory_order_relaxed), std::memory_order_relaxed);
        return *this;
    }
    BlueprintRuntimeStateKey &operator=(BlueprintRuntimeStateKey &&other) noexcept
    {
        m_text = std::move(other.m_text);
        m_hash = other.m_hash;
        m_memo.store(other.m_memo.load(std::memory_order_relaxed), std::memory_order_relaxed);
        return *this;
    }

    const QString &text() const { return m_text; }
    operator const QString &() const { return m_text; }
    size_t hash() const { return m_hash; }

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
    template <class T>
    friend class BlueprintRuntimeStateTable;

    QString m_text;
    size_t m_hash;
    // The layout stamp of the table that looked the key up last (high 48
    // bits) and the key's place there (low 16 bits, all set: absent), 0 for
    // none. Equal stamps mean the same keys at the same places, so the place
    // holds for any table at that stamp. Keys are shared by threads and
    // tables, so it is one atomic word.
    mutable std::atomic<quint64> m_memo{0};
};

namespace BlueprintRuntimeStateLayouts {
// A stamp never given before in this process (48 bits, never 0), for a table
// whose keys or their places change.
quint64 next();
} // namespace BlueprintRuntimeStateLayouts

// Objects by state key, for the lookups a tick makes every bar: the entries
// in a dense list, found through an open-addressed index of their places
// (linear probing, a power-of-two size at most half full), so a lookup by a
// prepared key is a few compares. Copies share both until one of them
// writes; what find gives stays valid until the next write.
template <class T>
class BlueprintRuntimeStateTable {
public:
    const T *find(const BlueprintRuntimeStateKey &key) const
    {
        const qint32 at = m_data ? m_data->place(key) : -1;
        return at < 0 ? nullptr : &m_data->nodes[size_t(at)].second;
    }
    bool contains(const BlueprintRuntimeStateKey &key) const { return find(key) != nullptr; }
    // Whether another copy shares the entries (a write copies them first).
    bool isShared() const { return m_data && m_data.use_count() > 1; }
    // The entry to write, made this copy's own first; null when absent.
    T *findForWrite(const BlueprintRuntimeStateKey &key)
    {
        if (!m_data)
            return nullptr;
        detach();
        const qint32 at = m_data->place(key);
        return at < 0 ? nullptr : &m_data->nodes[size_t(at)].second;
    }
    // Adds an entry for a key the table does not hold.
    T &insertNew(const BlueprintRuntimeStateKey &key, T value)
    {
        if (!m_data)
            m_data = std::make_shared<Data>();
        detach();
        Data &data = *m_data;
        if ((data.nodes.size() + 1) * 2 > data.index.size())
            data.rehash(std::max<size_t>(16, data.index.size() * 2));
        data.index[data.emptySlot(key.hash())] = qint32(data.nodes.size());
        data.nodes.emplace_back(key, std::move(value));
        data.layout = BlueprintRuntimeStateLayouts::next();
        return data.nodes.back().second;
    }
    // Adds or replaces the key's entry.
    void insertOrAssign(const BlueprintRuntimeStateKey &key, T value)
    {
        if (T *held = findForWrite(key))
            *held = std::move(value);
        else
            insertNew(key, std::move(value));
    }
    // Stands for which keys are at which places (0 for an empty table): a
    // place found at one stamp holds for any table at that stamp.
    quint64 layout() const { return m_data ? m_data->layout : 0; }
    // The key's place, -1 when absent.
    qint32 placeOf(const BlueprintRuntimeStateKey &key) const { return m_data ? m_data->place(key) : -1; }
    // The entry at a place found at this table's layout.
    const T &at(qint32 place) const { return m_data->nodes[size_t(place)].second; }
    T &atForWrite(qint32 place)
    {
        detach();
        return m_data->nodes[size_t(place)].second;
    }
    // Removes the key's entry and gives it; none when absent.
    std::optional<T> take(const BlueprintRuntimeStateKey &key)
    {
        if (!m_data || m_data->place(key) < 0)
            return std::nullopt;
        detach();
        return m_data->take(key);
    }

private:
    using Node = std::pair<BlueprintRuntimeStateKey, T>;
    struct Data {
        std::vector<Node> nodes;
        // Places in `nodes`, -1 where empty.
        std::vector<qint32> index;
        // Stands for which keys are at which places: moved by every add or
        // removal, kept by a copy (see BlueprintRuntimeStateKey::m_memo).
        quint64 layout = BlueprintRuntimeStateLayouts::next();

        static constexpr quint64 kPlaceBits = 16;
        static constexpr quint64 kAbsent = (quint64(1) << kPlaceBits) - 1;

        size_t mask() const { return index.size() - 1; }
        // The slot of the key's place, or the empty slot ending its probe.
        size_t slotOf(const BlueprintRuntimeStateKey &key) const
        {
            size_t slot = key.hash() & mask();
            while (index[slot] >= 0 && !(nodes[size_t(index[slot])].first == key))
                slot = (slot + 1) & mask();
            return slot;
        }
        // The key's place, -1 when absent. What the key remembers of a table
        // at this layout stands (most keys are looked up in the table they
        // were looked up in on the bar before); the hash is checked as well,
        // in case the stamps ever went round.
        Q_ALWAYS_INLINE qint32 place(const BlueprintRuntimeStateKey &key) const
        {
            const quint64 memo = key.m_memo.load(std::memory_order_relaxed);
            if ((memo >> kPlaceBits) == layout) {
                const quint64 at = memo & kAbsent;
                if (at == kAbsent)
                    return -1;
                if (at < nodes.size() && nodes[size_t(at)].first.m_hash == key.m_hash)
                    return qint32(at);
            }
            return probe(key);
        }
        Q_NEVER_INLINE qint32 probe(const BlueprintRuntimeStateKey &key) const
        {
            const qint32 at = index.empty() ? -1 : index[slotOf(key)];
            // Places past what the word holds are looked up every time.
            if (at < qint32(kAbsent))
                key.m_memo.store(layout << kPlaceBits | (at < 0 ? kAbsent : quint64(at)), std::memory_order_relaxed);
            return at;
        }
        size_t emptySlot(size_t hash) const
        {
            size_t slot = hash & mask();
            while (index[slot] >= 0)
                slot = (slot + 1) & mask();
            return slot;
        }
        void rehash(size_t size)
        {
            index.assign(size, -1);
            for (size_t at = 0; at < nodes.size(); ++at)
                index[emptySlot(nodes[at].first.hash())] = qint32(at);
        }
        std::optional<T> take(const BlueprintRuntimeStateKey &key)
        {
            size_t hole = slotOf(key);
            const size_t at = size_t(index[hole]);
            // The slots after the hole move back where their probe allows.
            for (size_t slot = (hole + 1) & mask(); index[slot] >= 0; slot = (slot + 1) & mask()) {
                const size_t home = nodes[size_t(index[slot])].first.hash() & mask();
                const bool between = hole <= slot ? (hole < home && home <= slot) : (hole < home || home <= slot);
                if (!between) {
                    index[hole] = index[slot];
                    hole = slot;
                }
            }
            index[hole] = -1;
            std::optional<T> taken(std::move(nodes[at].second));
            // The last entry fills the place left.
            const size_t last = nodes.size() - 1;
            if (at != last) {
                size_t slot = nodes[last].first.hash() & mask();
                while (index[slot] != qint32(last))
                    slot = (slot + 1) & mask();
                index[slot] = qint32(at);
                nodes[at] = std::move(nodes[last]);
            }
            nodes.pop_back();
            layout = BlueprintRuntimeStateLayouts::next();
            return taken;
        }
    };

    // Most writes find the entries their own: no call for those.
    Q_ALWAYS_INLINE void detach()
    {
        if (m_data.use_count() > 1)
            copyData();
    }
    Q_NEVER_INLINE void copyData() { m_data = std::make_shared<Data>(*m_data); }

    std::shared_ptr<Data> m_data;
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
        const Entry *entry = m_values.find(key);
        return entry ? valueOf(*entry) : QCborValue(QCborValue::Undefined);
    }
    QCborValue value(const QString &key) const { return value(BlueprintRuntimeStateKey(key)); }
    // The stamp of the value's last write, 0 when the key is absent. Stamps
    // are never reused (not even by another state) and a copy of the state
    // shares them, so equal stamps mean equal values: what was read out of
    // a value can be kept while its stamp stays, and a reader asking every
    // bar compares the stamp instead of the value.
    qint64 valueRevision(const BlueprintRuntimeStateKey &key) const
    {
        const Entry *entry = m_values.find(key);
        return entry ? entry->revision : 0;
    }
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
        if (m_values.isShared()) {
            if (std::optional<QCborValue> written = next(value(key)))
                insert(key, *written);
            return;
        }
        Entry *entry = m_values.findForWrite(key);
        if (!entry) {
            if (std::optional<QCborValue> written = next(QCborValue(QCborValue::Undefined)))
                insert(key, *written);
            return;
        }
        if (std::optional<QCborValue> written = next(valueOf(*entry)))
            rewrite(*entry, std::move(*written));
    }
    // For a key that holds a double (the common case of a node remembering
    // a number from bar to bar): gives the double held and writes `now` in
    // its place, left unwritten when it holds `now` to the last bit. None,
    // with nothing written, when the key holds anything else or is absent:
    // the caller then takes the general path (update).
    Q_ALWAYS_INLINE std::optional<double> exchangeDouble(const BlueprintRuntimeStateKey &key, double now)
    {
        const Entry *held = m_values.find(key);
        if (!held || held->lazy || !held->value.isDouble())
            return std::nullopt;
        const double previous = held->value.toDouble();
        if (std::memcmp(&previous, &now, sizeof now) != 0)
            rewriteNumber(m_values.isShared() ? *m_values.findForWrite(key) : *const_cast<Entry *>(held), now);
        return previous;
    }
    // Places of keys, for a reader asking for the same keys every bar: found
    // once per layout stamp (which stands for the same keys at the same
    // places, in this state and in any copy or state at that stamp; never
    // 0 for a state that holds a key), then each read by its place without
    // a lookup. A place is -1 for an absent key.
    quint64 layoutStamp() const { return m_values.layout(); }
    qint32 placeOf(const BlueprintRuntimeStateKey &key) const { return m_values.placeOf(key); }
    // The stamp of the value at a place found at this layout stamp (0: absent).
    qint64 valueRevisionAt(qint32 place) const { return place < 0 ? 0 : m_values.at(place).revision; }
    // The value at a place found at this layout stamp, read without a copy;
    // null when absent or made on first read (then read it by key).
    const QCborValue *plainValueAt(qint32 place) const
    {
        if (place < 0)
            return nullptr;
        const Entry &entry = m_values.at(place);
        return entry.lazy ? nullptr : &entry.value;
    }
    // Writes the value at a place found at this layout stamp (a held key:
    // the same as insert) and gives its new stamp.
    // The same for a number (a double or an integer), written without a call
    // for what a number leaves out.
    template <class Number>
    Q_ALWAYS_INLINE qint64 insertNumberAt(qint32 place, Number number)
    {
        static_assert(std::is_same_v<Number, double> || std::is_same_v<Number, qint64>);
        Entry &entry = m_values.atForWrite(place);
        rewriteNumber(entry, number);
        return entry.revision;
    }
    qint64 insertAt(qint32 place, QCborValue value)
    {
        Entry &entry = m_values.atForWrite(place);
        rewrite(entry, std::move(value));
        return entry.revision;
    }
    // Readers that watch values apart: each group has its own stamps, so the
    // values one group's reader writes every bar (the running statistics')
    // do not move the stamp another group's reader compares (a tick's own
    // keys').
    enum class WatchGroup : quint8 { runningStats, tickKeys, count };
    // Watches the value at a place found at this layout stamp for the group:
    // from now on every write of it, in this state or a copy made afterwards,
    // moves the group's watchStamp. False, with nothing watched, while the
    // state shares its values with a copy (watching is no write, so it
    // copies nothing).
    bool watchAt(qint32 place, WatchGroup group = WatchGroup::runningStats)
    {
        if (place < 0 || m_values.isShared())
            return false;
        Entry &entry = m_values.atForWrite(place);
        const quint8 bit = watchBit(group);
        if (!(entry.watched & bit)) {
            entry.watched |= bit;
            m_watchStamps[size_t(group)] = m_watchesStamps[size_t(group)] = nextRevision();
        }
        return true;
    }
    // A stamp moved whenever a value is newly watched for the group (never
    // reused; copies share it): a state at the stamp a reader saw once its
    // values were all watched holds them watched too (it is that state or a
    // copy made later).
    qint64 watchesStamp(WatchGroup group = WatchGroup::runningStats) const { return m_watchesStamps[size_t(group)]; }
    // A stamp moved by every write of a value the group watches and by every
    // value it newly watches (never reused, not even by another state;
    // copies share it). A reader that watched every value it reads knows
    // that none of them was written while this and the layout stamp stay,
    // so a few compares stand for reading them all again.
    qint64 watchStamp(WatchGroup group = WatchGroup::runningStats) const { return m_watchStamps[size_t(group)]; }
    // Like insert, with a value made on its first read (copies of the state
    // share it; the value it replaces is not read).
    void insertLazy(const BlueprintRuntimeStateKey &key, std::shared_ptr<const BlueprintRuntimeLazyValue> value);
    void insertLazy(const QString &key, std::shared_ptr<const BlueprintRuntimeLazyValue> value)
    {
        insertLazy(BlueprintRuntimeStateKey(key), std::move(value));
    }
    // What insertLazy of the key's own lazy value does where the key holds
    // that very value (`held`) unmade: it is written again as it stands (a
    // new stamp, what was read out of it dropped), with no share of it
    // taken. False, with nothing written, where the key holds anything else.
    bool rewriteLazy(const BlueprintRuntimeStateKey &key, const BlueprintRuntimeLazyValue *held);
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
        const std::shared_ptr<void> *object = m_caches.find(key);
        return object ? std::static_pointer_cast<T>(*object) : nullptr;
    }
    void setCache(const BlueprintRuntimeStateKey &key, std::shared_ptr<void> object);
    void removeCache(const BlueprintRuntimeStateKey &key);
    // A stamp that changes whenever a cache is set or removed (never reused,
    // not even by another state; copies share it): a cache object found
    // once can be kept while it stays the same, without looking it up again.
    qint64 cachesRevision() const { return m_cachesRevision; }
    bool hasCache(const BlueprintRuntimeStateKey &key) const { return m_caches.contains(key); }

    // The object read out of the value under the key (see
    // blueprint_runtime_state_derived.h), null when none; the state drops it
    // when the value is written.
    template <class T>
    std::shared_ptr<T> derived(const BlueprintRuntimeStateKey &valueKey) const
    {
        const Entry *entry = m_values.find(valueKey);
        return entry ? std::static_pointer_cast<T>(entry->derived) : nullptr;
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
            const Entry *left = a.m_values.find(prepared), *right = b.m_values.find(prepared);
            if (!left || !right || valueOf(*left) != valueOf(*right))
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
        // The groups whose watch stamp a write moves, a bit each (see watchAt).
        quint8 watched = 0;
    };

    static QCborValue valueOf(const Entry &entry) { return entry.lazy ? lazyValueOf(entry) : entry.value; }
    // Each thread takes its stamps from a block of the process-wide counter:
    // unique in the process (blocks never overlap), and no atomic add on
    // every write. Readers compare stamps only for equality, so stamps of
    // different threads need not rise together.
    static constexpr qint64 kRevisionBlock = 4096;
    // The thread's next stamp; a multiple of the block size once its block
    // is used up (or before it took one). Libraries holding the state are
    // loaded with the program, so the initial-exec model reaches it without
    // a call.
    __attribute__((tls_model("initial-exec"))) static constinit thread_local qint64 t_nextRevision;
    Q_ALWAYS_INLINE static qint64 nextRevision()
    {
        qint64 &next = t_nextRevision;
        if ((next & (kRevisionBlock - 1)) == 0) [[unlikely]]
            return takeRevisionBlock();
        return next++;
    }
    // Takes the thread's next block and gives its first stamp.
    static qint64 takeRevisionBlock();
    // Out of line, so the plain reads stay small.
    static QCborValue lazyValueOf(const Entry &entry);
    // Writes a held entry's value in place.
    void rewrite(Entry &entry, QCborValue &&value);
    // rewrite for a number, inline: what was made from the value before is
    // dropped out of line, as most entries written this way hold none. The
    // held value is ended and the number made in its place: what assigning
    // does, without the temporary it would swap with and end.
    template <class Number>
    Q_ALWAYS_INLINE void rewriteNumber(Entry &entry, Number number)
    {
        std::destroy_at(&entry.value);
        std::construct_at(&entry.value, number);
        entry.revision = nextRevision();
        if (entry.lazy || entry.derived) [[unlikely]]
            dropMade(entry);
        noteWrite(entry);
    }
    static void dropMade(Entry &entry);
    static constexpr quint8 watchBit(WatchGroup group) { return quint8(1u << quint8(group)); }
    void noteWrite(const Entry &entry)
    {
        if (entry.watched) [[unlikely]]
            noteWatchedWrite(entry);
    }
    // Out of line: most writes are of values no one watches, and this keeps
    // the inlined writes as small as they were with one group.
    void noteWatchedWrite(const Entry &entry);
    // Writes the entry's value (or its lazy one); `previous`, when given,
    // gets the value it replaced (left as it is when the key was absent).
    void write(const BlueprintRuntimeStateKey &key, const QCborValue &value,
               std::shared_ptr<const BlueprintRuntimeLazyValue> lazy, QCborValue *previous);

    BlueprintRuntimeStateTable<Entry> m_values;
    QStringList m_order;
    BlueprintRuntimeStateTable<std::shared_ptr<void>> m_caches;
    // The stamps of removed keys.
    QHash<QString, qint64> m_removed;
    qint64 m_keysRevision = 0;
    qint64 m_cachesRevision = 0;
    std::array<qint64, size_t(WatchGroup::count)> m_watchStamps{};
    std::array<qint64, size_t(WatchGroup::count)> m_watchesStamps{};
};
