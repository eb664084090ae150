#pragma once

#include <QList>
#include <QString>

#include <utility>

// A small text-keyed map that keeps its insertion order, for the plan's
// node-id maps whose JSON form lists entries in that order. Lookups are
// linear; the maps hold a few entries per event source or risk node.
template <class V>
class BlueprintOrderedMap {
public:
    using Entry = std::pair<QString, V>;

    // Replaces the value of a known key in place, else appends.
    void insert(const QString &key, V value)
    {
        for (Entry &entry : m_entries) {
            if (entry.first == key) {
                entry.second = std::move(value);
                return;
            }
        }
        m_entries.append({key, std::move(value)});
    }

    const V *find(const QString &key) const
    {
        for (const Entry &entry : m_entries) {
            if (entry.first == key)
                return &entry.second;
        }
        return nullptr;
    }
    V value(const QString &key) const
    {
        const V *found = find(key);
        return found ? *found : V{};
    }
    bool contains(const QString &key) const { return find(key) != nullptr; }

    QList<QString> keys() const
    {
        QList<QString> result;
        result.reserve(m_entries.size());
        for (const Entry &entry : m_entries)
            result.append(entry.first);
        return result;
    }
    qsizetype size() const { return m_entries.size(); }
    bool isEmpty() const { return m_entries.isEmpty(); }
    auto begin() const { return m_entries.cbegin(); }
    auto end() const { return m_entries.cend(); }

    friend bool operator==(const BlueprintOrderedMap &, const BlueprintOrderedMap &) = default;

private:
    QList<Entry> m_entries;
};
