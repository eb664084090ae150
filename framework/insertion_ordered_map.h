#pragma once

#include <QHash>
#include <QList>

#include <utility>

// A hash map that remembers the order in which keys first arrived. Replacing
// the value of a key keeps its place; removing it forgets the place.
template <class K, class V>
class InsertionOrderedMap {
public:
    bool contains(const K &key) const { return m_values.contains(key); }
    bool isEmpty() const { return m_order.isEmpty(); }
    qsizetype size() const { return m_order.size(); }

    const V *find(const K &key) const
    {
        auto it = m_values.constFind(key);
        return it == m_values.cend() ? nullptr : &it.value();
    }
    V *find(const K &key)
    {
        auto it = m_values.find(key);
        return it == m_values.end() ? nullptr : &it.value();
    }
    V value(const K &key, const V &fallback = V()) const { return m_values.value(key, fallback); }

    // The entry of a key, created with a default value at the end when absent.
    V &operator[](const K &key)
    {
        const qsizetype before = m_values.size();
        V &value = m_values[key];
        if (m_values.size() != before)
            m_order.append(key);
        return value;
    }
    void insert(const K &key, V value) { (*this)[key] = std::move(value); }

    bool remove(const K &key)
    {
        if (!m_values.remove(key))
            return false;
        m_order.removeOne(key);
        return true;
    }
    void clear()
    {
        m_order.clear();
        m_values.clear();
    }

    const QList<K> &keys() const { return m_order; }
    QList<V> values() const
    {
        QList<V> list;
        list.reserve(m_order.size());
        for (const K &key : m_order)
            list.append(m_values.value(key));
        return list;
    }
    // The values in order; the map is empty afterwards.
    QList<V> takeValues()
    {
        QList<V> list = values();
        clear();
        return list;
    }

private:
    QList<K> m_order;
    QHash<K, V> m_values;
};
