#pragma once

#include <QList>
#include <QString>
#include <QStringView>

#include <memory>
#include <utility>
#include <vector>

// Series of a node's ports as flat doubles, beside the CBOR output map that
// stays the form nodes, the debug window and the scene see. A node that has
// its lists as doubles already publishes them, so a reader takes them as they
// are instead of reading every element of the CBOR list back. A published
// series holds exactly the doubles of the port's CBOR list, which is never
// empty.
class BlueprintRuntimeTypedPorts {
public:
    using Series = std::shared_ptr<const QList<double>>;

    // The port's series, null when none was published.
    Series series(QStringView port) const
    {
        for (const auto &[key, values] : m_series) {
            if (key == port)
                return values;
        }
        return nullptr;
    }
    // Publishes (or replaces) the port's series; an empty one is left out,
    // so the reader takes the CBOR list's path.
    void setSeries(const QString &port, Series values)
    {
        remove(port);
        addSeries(port, std::move(values));
    }
    void remove(QStringView port)
    {
        std::erase_if(m_series, [port](const auto &entry) { return entry.first == port; });
    }
    // Publishes a port not published yet (no search for an earlier series).
    void addSeries(const QString &port, Series values)
    {
        if (values && !values->isEmpty())
            m_series.emplace_back(port, std::move(values));
    }
    void reserve(size_t ports) { m_series.reserve(ports); }
    bool isEmpty() const { return m_series.empty(); }
    void clear() { m_series.clear(); }

private:
    std::vector<std::pair<QString, Series>> m_series;
};
