#pragma once

#include "strategy/model/blueprint_runtime_lazy_value.h"

#include <QList>
#include <QString>
#include <QStringView>

#include <memory>
#include <optional>
#include <utility>
#include <vector>

// Series of a node's ports as flat doubles, beside the CBOR output map that
// stays the form nodes, the debug window and the scene see. A node that has
// its lists as doubles already publishes them, so a reader takes them as they
// are instead of reading every element of the CBOR list back. A published
// series holds exactly the doubles of the port's CBOR list, which is never
// empty.
//
// Beside the series, a port may carry its newest number (a list's last
// element, as a reader of numbers takes it), and a node may hand its CBOR
// outputs over lazily: made only when a reader of the CBOR form asks.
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
    void clear()
    {
        m_series.clear();
        m_numbers.clear();
        m_lazyOutputs.reset();
    }

    // The port's newest number, none when none was published.
    std::optional<double> number(QStringView port) const
    {
        for (const auto &[key, value] : m_numbers) {
            if (key == port)
                return value;
        }
        return std::nullopt;
    }
    void setNumber(const QString &port, double value)
    {
        for (auto &[key, number] : m_numbers) {
            if (key == port) {
                number = value;
                return;
            }
        }
        m_numbers.emplace_back(port, value);
    }

    // The node's outputs map, made on first read; null when the node gave its
    // outputs as they are.
    const std::shared_ptr<const BlueprintRuntimeLazyValue> &lazyOutputs() const { return m_lazyOutputs; }
    void setLazyOutputs(std::shared_ptr<const BlueprintRuntimeLazyValue> outputs)
    {
        m_lazyOutputs = std::move(outputs);
    }

private:
    std::vector<std::pair<QString, Series>> m_series;
    std::vector<std::pair<QString, double>> m_numbers;
    std::shared_ptr<const BlueprintRuntimeLazyValue> m_lazyOutputs;
};
