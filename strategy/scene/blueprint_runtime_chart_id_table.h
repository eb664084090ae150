#pragma once

#include "strategy/runtime/blueprint_runtime_same_bits.h"

#include <QHash>
#include <QString>

#include <array>
#include <atomic>
#include <cstddef>
#include <deque>
#include <utility>

namespace BlueprintRuntimeChartScene {

// Values by node or layer id for the lookups made every bar. The ids asked
// are the plan's own strings (or a ref's texts read once), asked in the same
// order each bar: the entry last found and the one after it are tried first
// by the id's text data, which the entry's copies of the strings that asked
// pin (the first one and the latest two others), then, in a small table,
// every entry so; a hit hashes nothing. Any other ask goes through a hash of
// the ids. References stay valid until an entry is removed or the table
// cleared.
template <class Value>
class IdTable {
public:
    IdTable() = default;
    IdTable(const IdTable &other) { *this = other; }
    IdTable &operator=(const IdTable &other)
    {
        if (this != &other) {
            m_entries = other.m_entries;
            m_positions = other.m_positions;
            m_live = other.m_live;
            m_last.store(0, std::memory_order_relaxed);
        }
        return *this;
    }

    // Also pins the entry to the asked id's text data (beside the first
    // string that asked), so the next ask of that string is found without hashing.
    Value *find(const QString &id)
    {
        const Place place = placeOf(id);
        if (place.at == kNowhere)
            return nullptr;
        Entry &entry = m_entries[place.at];
        if (!place.pinned)
            entry.pin(id);
        return &entry.value;
    }
    const Value *find(const QString &id) const
    {
        const Place place = placeOf(id);
        return place.at == kNowhere ? nullptr : &m_entries[place.at].value;
    }
    bool contains(const QString &id) const { return find(id) != nullptr; }
    Value value(const QString &id, const Value &fallback = Value()) const
    {
        const Value *found = find(id);
        return found ? *found : fallback;
    }
    Value value(const QString &id, const Value &fallback = Value())
    {
        const Value *found = find(id);
        return found ? *found : fallback;
    }
    // The id's value, made (value-initialised) when missing.
    Value &operator[](const QString &id)
    {
        if (Value *found = find(id))
            return *found;
        m_positions.insert(id, m_entries.size());
        m_entries.push_back({id, {}, 0, Value(), true});
        ++m_live;
        m_last.store(m_entries.size() - 1, std::memory_order_relaxed);
        return m_entries.back().value;
    }
    void insert(const QString &id, Value value) { (*this)[id] = std::move(value); }
    bool remove(const QString &id)
    {
        const auto found = m_positions.constFind(id);
        if (found == m_positions.cend())
            return false;
        Entry &entry = m_entries[*found];
        m_positions.erase(found);
        entry = {QString(), {}, 0, Value(), false};
        --m_live;
        // Mostly dropped entries: packed, so the list does not grow without bound.
        if (m_entries.size() > 64 && std::size_t(m_live) * 2 < m_entries.size())
            pack();
        return true;
    }
    Value take(const QString &id)
    {
        Value *found = find(id);
        if (!found)
            return Value();
        Value taken = std::move(*found);
        remove(id);
        return taken;
    }
    void clear() { *this = IdTable(); }
    qsizetype size() const { return m_live; }
    bool isEmpty() const { return m_live == 0; }
    // Calls visit(id, value) for every entry, oldest first.
    template <class Visit>
    void forEach(Visit visit)
    {
        for (Entry &entry : m_entries) {
            if (entry.live)
                visit(std::as_const(entry.id), entry.value);
        }
    }
    template <class Visit>
    void forEach(Visit visit) const
    {
        for (const Entry &entry : m_entries) {
            if (entry.live)
                visit(entry.id, entry.value);
        }
    }

private:
    struct Entry {
        QString id;
        // The latest two other strings of the same text that asked (a node's
        // id is asked by the node itself and by the one or two that read it).
        std::array<QString, 2> aliases;
        // The alias slot the next other string takes.
        unsigned char nextAlias = 0;
        Value value;
        bool live = false;

        bool pins(const QString &asked) const
        {
            using BlueprintRuntimeValues::sameData;
            return live
                   && (sameData(id, asked) || (!aliases[0].isNull() && sameData(aliases[0], asked))
                       || (!aliases[1].isNull() && sameData(aliases[1], asked)));
        }
        void pin(const QString &asked)
        {
            aliases[nextAlias] = asked;
            nextAlias ^= 1;
        }
    };
    // Up to this many entries a miss of the hints tries every entry's pins
    // before hashing: comparing a few pointers costs less than one hash.
    static constexpr std::size_t kScanned = 8;

    static constexpr std::size_t kNowhere = std::size_t(-1);
    struct Place {
        std::size_t at = kNowhere;
        // Whether a string the entry keeps is the one asked.
        bool pinned = false;
    };

    Place placeOf(const QString &id) const
    {
        const std::size_t size = m_entries.size();
        if (size == 0)
            return {};
        // Only a hint, so relaxed atomics do for readers on other threads.
        std::size_t at = m_last.load(std::memory_order_relaxed);
        if (at < size && m_entries[at].pins(id))
            return {at, true};
        at = at + 1 < size ? at + 1 : 0;
        bool pinned = m_entries[at].pins(id);
        for (std::size_t i = 0; !pinned && size <= kScanned && i < size; ++i) {
            if (m_entries[i].pins(id)) {
                at = i;
                pinned = true;
            }
        }
        if (!pinned) {
            const auto found = m_positions.constFind(id);
            if (found == m_positions.cend())
                return {};
            at = *found;
            pinned = m_entries[at].pins(id);
        }
        m_last.store(at, std::memory_order_relaxed);
        return {at, pinned};
    }

    void pack()
    {
        std::deque<Entry> kept;
        m_positions.clear();
        for (Entry &entry : m_entries) {
            if (!entry.live)
                continue;
            m_positions.insert(entry.id, kept.size());
            kept.push_back(std::move(entry));
        }
        m_entries = std::move(kept);
        m_last.store(0, std::memory_order_relaxed);
    }

    std::deque<Entry> m_entries;
    QHash<QString, std::size_t> m_positions;
    qsizetype m_live = 0;
    mutable std::atomic<std::size_t> m_last{0};
};

} // namespace BlueprintRuntimeChartScene
