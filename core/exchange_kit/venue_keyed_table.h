#pragma once

#include <QString>

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

// The parts each exchange installs by its platform key (any letter case,
// blanks around it allowed), kept in installation order.
template <class Part>
class VenueKeyedTable {
public:
    // Installs (or with none removes) the exchange's part; the one it replaced.
    std::shared_ptr<Part> install(const QString &platform, std::shared_ptr<Part> part)
    {
        const QString key = keyOf(platform);
        const auto same = std::find_if(m_entries.begin(), m_entries.end(),
                                       [&key](const Entry &entry) { return entry.first == key; });
        if (same == m_entries.end()) {
            if (part)
                m_entries.emplace_back(key, std::move(part));
            return nullptr;
        }
        std::shared_ptr<Part> previous = same->second;
        if (part)
            same->second = std::move(part);
        else
            m_entries.erase(same);
        return previous;
    }

    // The exchange's part; none when it installed none.
    std::shared_ptr<Part> find(const QString &platform) const
    {
        const QString key = keyOf(platform);
        for (const Entry &entry : m_entries)
            if (entry.first == key)
                return entry.second;
        return nullptr;
    }

    std::vector<std::shared_ptr<Part>> all() const
    {
        std::vector<std::shared_ptr<Part>> parts;
        parts.reserve(m_entries.size());
        for (const Entry &entry : m_entries)
            parts.push_back(entry.second);
        return parts;
    }

private:
    using Entry = std::pair<QString, std::shared_ptr<Part>>;

    static QString keyOf(const QString &platform) { return platform.trimmed().toUpper(); }

    std::vector<Entry> m_entries;
};
