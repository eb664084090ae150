#pragma once

#include "strategy/indicators/blueprint_indicator_utils.h"
#include "strategy/runtime/blueprint_runtime_typed_ports.h"

#include <QCborMap>
#include <QString>

#include <vector>

// The params of one node as its evaluator read them, each kept with how it
// was read (name, fallback and bounds), so a node of a plan, whose params
// never change, parses each param once.
class BlueprintIndicatorParsedParams {
public:
    struct Read {
        const char *name;
        bool integral;
        double fallback;
        double max;
        double min;
        bool operator==(const Read &) const = default;
    };
    // The param as the read takes it out of the params: parsed leniently and
    // clamped to min..max (NaN stays NaN); integral reads give whole numbers.
    static double read(const QCborMap &params, const Read &read);
    // The value kept for the read, null when there is none.
    const double *find(const Read &read) const
    {
        for (const Entry &entry : m_entries) {
            if (entry.read == read)
                return &entry.value;
        }
        return nullptr;
    }
    void keep(const Read &read, double value)
    {
        if (m_entries.size() < maxEntries)
            m_entries.push_back({read, value});
    }

private:
    static constexpr size_t maxEntries = 8;
    struct Entry {
        Read read;
        double value;
    };
    std::vector<Entry> m_entries;
};

// What one indicator evaluation sees: the node's id and params, its
// collected inputs and the tick's runtime state (written in place). It
// lives for one evaluation and refers to the caller's values.
struct BlueprintIndicatorContext {
    const QString &nodeId;
    const QCborMap &params;
    const QCborMap &inputs;
    BlueprintRuntimeState &state;
    // The tick's time; evaluators that keep state advance once per bar of it.
    qint64 nowMs = 0;
    // The input ports' series as doubles, when the runtime has them (else null).
    const BlueprintRuntimeTypedPorts *typedInputs = nullptr;
    // Where the params read are kept, for a node whose params stay (else null).
    BlueprintIndicatorParsedParams *parsedParams = nullptr;

    // The param read leniently, clamped to min..max (NaN stays NaN).
    double doubleParam(const char *name, double fallback, double max, double min) const;
    qint64 intParam(const char *name, qint64 fallback, qint64 max, qint64 min) const;
    // The "series" input's closes (never empty).
    BlueprintIndicatorUtils::Series seriesInput() const;
    // The port's series as parseSeries reads its input, taken from the typed
    // inputs when the port has one there.
    BlueprintIndicatorUtils::Series portSeries(const QString &port, const QString &source,
                                               const BlueprintIndicatorUtils::Series &fallback) const;
    BlueprintIndicatorUtils::Series stateSeries(const QString &key) const;
    // Makes the state keys of a stateful evaluator advance once per bar: the
    // first evaluation in a bar (by the run interval's open time) saves their
    // values, a later one in the same bar puts the saved values back first,
    // so a second tick recomputes the bar instead of counting it again.
    void beginBar(const QStringList &keys) const;
    // Appends to the state series of the key, keeping the newest 400 values.
    BlueprintIndicatorUtils::Series appendStateValue(const QString &key, double value) const;
};
