#pragma once

#include <algorithm>
#include <array>
#include <cstddef>

namespace BlueprintRuntimeChartScene {

// The last few entries a caller kept on its thread, each made when it was
// not found and written over the oldest. The entry found last is tried
// first, then the ones after it: callers ask about the same few things in
// the same order every bar. Only the entries made so far are walked, so a
// caller keeping fewer than the ring holds finds the first of a bar's asks
// just after the last one, not past the empty entries.
template <class Entry, std::size_t size>
class RecentRing {
public:
    template <class Match>
    Entry *find(Match match)
    {
        const std::size_t filled = std::min(m_next, size);
        std::size_t at = m_last;
        for (std::size_t k = 0; k < filled; ++k) {
            if (match(m_entries[at])) {
                m_last = at;
                return &m_entries[at];
            }
            if (++at == filled)
                at = 0;
        }
        return nullptr;
    }
    // The place of a new entry: the oldest one's.
    Entry &replaceOldest()
    {
        m_last = m_next++ % size;
        return m_entries[m_last];
    }

private:
    std::array<Entry, size> m_entries{};
    std::size_t m_next = 0;
    std::size_t m_last = 0;
};

} // namespace BlueprintRuntimeChartScene
