#pragma once

#include "strategy/runtime/blueprint_runtime_same_bits.h"

#include <QHash>
#include <QString>

#include <array>
#include <atomic>
#include <cstddef>
#include <deque>
#include <utility>
#include <vector>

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
            // The copies share the strings' text data: the pins hold.
            m_pins = other.m_pins;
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
            pinAt(place.at, id);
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
        m_pins.push_back(Pins{{m_entries.back().id.constData(), nullptr, nullptr}, {id.size(), -1, -1}});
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
        m_pins[*found] = Pins();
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
    };
    // The text data of a live entry's id and aliases (null for none), kept
    // beside the entries in one flat list, so a lookup that tries several
    // entries reads a few pointers and no string: equal data and length
    // mean the asking string is one the entry keeps a copy of.
    struct Pins {
        std::array<const QChar *, 3> data{};
        // -1 where nothing is pinned: no string has that length.
        std::array<qsizetype, 3> size{-1, -1, -1};

        bool pin(const QString &asked) const
        {
            const QChar *askedData = asked.constData();
            const qsizetype askedSize = asked.size();
            return (data[0] == askedData && size[0] == askedSize) || (data[1] == askedData && size[1] == askedSize)
                   || (data[2] == askedData && size[2] == askedSize);
        }
    };

    void pinAt(std::size_t at, const QString &asked)
    {
        Entry &entry = m_entries[at];
        QString &alias = entry.aliases[entry.nextAlias];
        alias = asked;
        m_pins[at].data[1 + entry.nextAlias] = alias.constData();
        m_pins[at].size[1 + entry.nextAlias] = alias.size();
        entry.nextAlias ^= 1;
    }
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
        // The pins stand beside the entries one for one; their count is read without the deque's arithmetic.
        const std::size_t size = m_pins.size();
        if (size == 0)
            return {};
        // Only a hint, so relaxed atomics do for readers on other threads.
        std::size_t at = m_last.load(std::memory_order_relaxed);
        if (at < size && m_pins[at].pin(id))
            return {at, true};
        at = at + 1 < size ? at + 1 : 0;
        bool pinned = m_pins[at].pin(id);
        for (std::size_t i = 0; !pinned && size <= kScanned && i < size; ++i) {
            if (m_pins[i].pin(id)) {
                at = i;
                pinned = true;
            }
        }
        if (!pinned) {
            const auto found = m_positions.constFind(id);
            if (found == m_positions.cend())
                return {};
            at = *found;
            pinned = m_pins[at].pin(id);
        }
        m_last.store(at, std::memory_order_relaxed);
        return {at, pinned};
    }

    void pack()
    {
        std::deque<Entry> kept;
        std::vector<Pins> keptPins;
        m_positions.clear();
        for (std::size_t i = 0; i < m_entries.size(); ++i) {
            if (!m_entries[i].live)
                continue;
            m_positions.insert(m_entries[i].id, kept.size());
            // Moved strings keep their text data.
            kept.push_back(std::move(m_entries[i]));
            keptPins.push_back(m_pins[i]);
        }
        m_entries = std::move(kept);
        m_pins = std::move(keptPins);
        m_last.store(0, std::memory_order_relaxed);
    }

    std::deque<Entry> m_entries;
    std::vector<Pins> m_pins;
    QHash<QString, std::size_t> m_positions;
    qsizetype m_live = 0;
    mutable std::atomic<std::size_t> m_last{0};
};

} // namespace BlueprintRuntimeChartScene
