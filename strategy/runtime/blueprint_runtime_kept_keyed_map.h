#pragma once

#include "strategy/runtime/blueprint_runtime_same_bits.h"

#include <QCborMap>
#include <QCborValue>
#include <QtGlobal>

#include <algorithm>
#include <initializer_list>
#include <optional>
#include <span>
#include <utility>
#include <vector>

// Maps made again and again from one prototype with values written at the
// same places, most of them the same as last time (an order node's texts and
// the values its settings give): the first map made is kept with its values,
// and each next one is that map again when every value has the same bits,
// else a copy of it with only the differing values written. Lists and maps
// among the values are written without being compared. Kept per thread (a
// thread_local at the call site) or by an owner used by one thread at a time.
class BlueprintRuntimeKeptKeyedMap {
public:
    // `places`: where each value handed to make() goes, each place once.
    BlueprintRuntimeKeptKeyedMap(QCborMap prototype, std::vector<qsizetype> places)
        : m_map(std::move(prototype)), m_places(std::move(places))
    {
    }

    // The same map as writing each value at its place into the prototype:
    // one value for each place, in the places' order.
    QCborMap make(std::span<const QCborValue> values)
    {
        Q_ASSERT(values.size() == m_places.size());
        const size_t count = std::min(values.size(), m_places.size());
        if (m_values.empty()) {
            for (size_t i = 0; i < count; ++i)
                (m_map.begin() + m_places[i]).value() = values[i];
            m_values.assign(values.begin(), values.begin() + count);
            return m_map;
        }
        QCborMap map = m_map;
        // Taken at the first write: it copies the map, and every write after
        // it lands in that copy.
        std::optional<QCborMap::Iterator> begin;
        for (size_t i = 0; i < count; ++i) {
            if (repeats(values[i], m_values[i]))
                continue;
            if (!begin)
                begin = map.begin();
            (*begin + m_places[i]).value() = values[i];
        }
        return map;
    }
    QCborMap make(std::initializer_list<QCborValue> values) { return make(std::span(values.begin(), values.size())); }

private:
    // Whether the value has the last one's bits; lists and maps are taken as
    // new. A text kept from value to value (a kept text slot's) is the last
    // one's element itself: told so without comparing the texts.
    static bool repeats(const QCborValue &value, const QCborValue &last)
    {
        return !value.isContainer()
               && (BlueprintRuntimeValues::sameCborValue(value, last) || BlueprintRuntimeValues::sameBits(value, last));
    }

    QCborMap m_map;
    std::vector<qsizetype> m_places;
    // The values m_map holds at m_places; empty until the first map is made.
    std::vector<QCborValue> m_values;
};
