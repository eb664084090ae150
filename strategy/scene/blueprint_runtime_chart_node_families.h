#pragma once

#include "strategy/runtime/blueprint_runtime_extensions.h"
#include "strategy/runtime/blueprint_runtime_port_sources.h"

#include <QCborArray>
#include <QCborMap>
#include <QString>

#include <array>
#include <optional>
#include <span>
#include <typeinfo>
#include <vector>

// The chart node evaluators behind BlueprintRuntimeChartNodeBuilder, one per
// node type, grouped by file: series (plots, trend lines, fills, bar colour,
// background, colour), geometry (lines, boxes, horizontal lines, levels),
// markers (text, shapes, plotchar, order-plot templates) and tables.
namespace BlueprintRuntimeChartNodes {

using Evaluator = QCborMap (*)(const BlueprintRuntimeNodeCall &);

// What a chart node's plan works out once per node: the evaluator of its
// type and the ports that evaluator reads on most bars (its family's list
// below), each resolved to the connections into it, so a bar looks neither
// up by name.
class NodePreparation final : public BlueprintRuntimeNodePreparation {
public:
    NodePreparation(Evaluator evaluator, std::span<const char *const> ports, const BlueprintNodeSchema &schema,
                    const QList<BlueprintConnection> &incoming);

    Evaluator evaluator() const { return m_evaluator; }
    // The port at its place in the family's list.
    const BlueprintRuntimePortSources &port(size_t place) const { return m_ports[place]; }
    // Whether a data connection arrives at it (the inputs map's "__connectedPorts").
    bool connected(size_t place) const { return !m_ports[place].connections.empty(); }
    // The node's preparation where the call reads its ports through a view
    // (not under the debug trace, which records the inputs map); else null.
    static const NodePreparation *ofView(const BlueprintRuntimeNodeCall &call)
    {
        return call.inputView && call.prepared && typeid(*call.prepared) == typeid(NodePreparation)
                   ? static_cast<const NodePreparation *>(call.prepared)
                   : nullptr;
    }
    // The node's held writes (its family's one kind, `Held`) as `find` finds
    // them in the state's caches, kept while those stand: a state holds its
    // caches' objects while their stamp stays, and a node's held writes,
    // once made, stay in theirs, so a bar finds them without the node's id.
    // None found is not kept (they are made without moving the stamp). Only
    // the runtime service that owns the plan's context runs its nodes.
    template <class Held, class Find>
    Held *heldWrites(const BlueprintRuntimeState &state, const Find &find) const
    {
        if (m_heldCaches != 0 && m_heldCaches == state.cachesRevision())
            return static_cast<Held *>(m_held);
        Held *held = find();
        m_held = held;
        m_heldCaches = held ? state.cachesRevision() : 0;
        return held;
    }

private:
    Evaluator m_evaluator;
    std::vector<BlueprintRuntimePortSources> m_ports;
    mutable void *m_held = nullptr;
    mutable qint64 m_heldCaches = 0;
};

// The ports the plots, fills and plotchars read on most bars, by their places.
struct PlotPorts {
    enum : size_t { value, color };
    static constexpr std::array<const char *, 2> names{"value", "color"};
};
struct FillPorts {
    enum : size_t { plot1, plot2, color };
    static constexpr std::array<const char *, 3> names{"plot1", "plot2", "color"};
};
struct PlotCharPorts {
    enum : size_t { series, shape };
    static constexpr std::array<const char *, 2> names{"series", "shape"};
};

// The port's value read as a number where the connection giving it (the
// last delivering) found its source's published number or boolean, or a
// map's number under "value"; none for any other value (as the input view's
// publishedNumber reads it).
std::optional<double> publishedNumber(const BlueprintRuntimePortSources &port, const BlueprintRuntimeInputView &view);
// The port's value as a truth where its source published a number or
// boolean (non-zero, NaN too, is true); none for any other value (as the
// input view's plainValue reads it).
std::optional<bool> publishedTruth(const BlueprintRuntimePortSources &port, const BlueprintRuntimeInputView &view);

// The colour of a chart node: the input of a connected colour port (the last
// non-blank of several connections), else the parameter, else the fallback.
QString nodeColor(const QString &fallback, const QCborValue &param, const QCborMap &inputs, const QString &portId);
bool isConnected(const QCborMap &inputs, const QString &portId);
// While one lives on a thread, isConnected reads the connected ports of the
// inputs map it names once, not on every ask: a node that asks about several
// ports every bar opens one for its call. The map must outlive it unchanged.
class ConnectedPortsScope {
public:
    explicit ConnectedPortsScope(const QCborMap &inputs);
    ~ConnectedPortsScope();
    ConnectedPortsScope(const ConnectedPortsScope &) = delete;
    ConnectedPortsScope &operator=(const ConnectedPortsScope &) = delete;

private:
    friend bool isConnected(const QCborMap &inputs, const QString &portId);
    const QCborMap *m_inputs;
    ConnectedPortsScope *m_outer;
    std::optional<QCborArray> m_ports;
};
// The text of a literal, made once per thread: the scene finds the places of
// a bar's writes by their ids' text data, so a layer id made anew every bar
// would miss them each time.
const QString &literalText(const char *literal);
// Whether a data connection arrives at the port: asked of the call's view
// where the node reads its inputs by port (no inputs map made), else of the map.
bool portConnected(const BlueprintRuntimeNodeCall &call, const char *port);
// The port's value as a number (toDouble), read where its source published it when it did.
double portNumber(const BlueprintRuntimeNodeCall &call, const char *port);

// A plot under the node id from the given parameters (the trend line reuses it).
QCborMap evaluatePlot(const QCborMap &inputs, const QString &nodeId, const QCborMap &params, qint64 nowMs,
                      BlueprintRuntimeState &state);
QCborMap evaluatePlotNode(const BlueprintRuntimeNodeCall &call);
QCborMap evaluateTrendLine(const BlueprintRuntimeNodeCall &call);
QCborMap evaluateFill(const BlueprintRuntimeNodeCall &call);
QCborMap evaluateBarColor(const BlueprintRuntimeNodeCall &call);
QCborMap evaluateBackground(const BlueprintRuntimeNodeCall &call);
QCborMap evaluateColor(const BlueprintRuntimeNodeCall &call);

QCborMap evaluateLine(const BlueprintRuntimeNodeCall &call);
QCborMap evaluateBox(const BlueprintRuntimeNodeCall &call);
QCborMap evaluateHLine(const BlueprintRuntimeNodeCall &call);
QCborMap evaluateLevel(const BlueprintRuntimeNodeCall &call);

// The range of a horizontal line, level or background: start/end anchors or
// full width. `barsFromInputs` reads the bar counts from connected
// "startValue"/"endValue" inputs (horizontal line, background).
struct ChartRange {
    QCborValue start{nullptr};
    QCborValue end{nullptr};
    bool fullWidth = true;
};
ChartRange resolveRange(const BlueprintRuntimeNodeCall &call, bool barsFromInputs);
// The same range as the anchors' times, made anchors by `anchors`: a write
// held beside the scene makes them only when it goes in.
struct ChartRangeTimes {
    // Both set, or neither for the full width.
    std::optional<qint64> start;
    std::optional<qint64> end;
    ChartRange anchors() const;
};
ChartRangeTimes resolveRangeTimes(const BlueprintRuntimeNodeCall &call, bool barsFromInputs);

QCborMap evaluateTable(const BlueprintRuntimeNodeCall &call);
QString applyTransparency(const QString &color);

QCborMap evaluateText(const BlueprintRuntimeNodeCall &call);
QCborMap evaluateShape(const BlueprintRuntimeNodeCall &call);
QCborMap evaluatePlotChar(const BlueprintRuntimeNodeCall &call);
QCborMap evaluateOrderPlotTemplate(const BlueprintRuntimeNodeCall &call);

} // namespace BlueprintRuntimeChartNodes
