#pragma once

#include "strategy/model/blueprint_connection.h"
#include "strategy/runtime/blueprint_runtime_extensions.h"

#include <QCborMap>
#include <QHash>
#include <QList>
#include <QSet>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

// What collectNodeInputs made for one node: per set of delivering
// connections, the input map with its keys in their order and the constant
// values (type defaults, the connected port names), and which key each
// connection's value goes to. While the same connections deliver, the next
// map is a copy of it with the values written into their places, not a map
// built key by key. A few sets are kept, as a node evaluated more than once
// a tick (in the event flow and again in a refresh) may see others each time.
struct BlueprintRuntimeInputLayout {
    // Flags as bytes, not bits: they are read and compared on every collection.
    using Flags = std::vector<char>;
    struct Shape {
        // Per connection: whether its source had the port.
        Flags delivered;
        // Per connection: the position of its port's key in the map, and
        // whether that port collects a list (a multi port).
        std::vector<qsizetype> positions;
        Flags multi;
        // The map with null in every delivered place (holding no source's
        // list, so a source may change its own list in place).
        QCborMap skeleton;
        // The skeleton with the last collection's values, written over in
        // place by the next one while no one else holds it; dropValues()
        // puts null back in the delivered places once the map's reader is done.
        QCborMap filled;
        bool holdsValues = false;
    };
    static constexpr size_t kMaxShapes = 4;
    // The most recently used first.
    std::vector<Shape> shapes;
    // Working lists of one collection, kept for their capacity; the values
    // are moved out (or dropped) before it returns, so between collections
    // no place holds anything of a source.
    Flags scratchDelivered;
    std::vector<QCborValue> scratchValues;

    // Lets go of the sources' values the last collection wrote into its map
    // (call it when no one reads that map any more: a copy still held keeps them).
    void dropValues();
};

using BlueprintRuntimeNodeHandler = std::function<QCborMap(const BlueprintRuntimeNodeCall &)>;

// A node family's typed kernel: beside its CBOR handler, a plain function
// over its input ports' values as doubles that publishes its outputs as
// typed scalars (its outputs map left unmade, made from them when read),
// exactly what the handler publishes for the same values. It may decline
// (false) before it changes anything: the handler then runs as always.
//
// A kernel input: the port's number, or its boolean as 1 or 0.
struct BlueprintRuntimeKernelInput {
    double number = 0.0;
    bool isBool = false;
};
// How a kernel reads an input port (by the handler's own conversion), which
// says what a source may have published there for the kernel to take it.
enum class BlueprintRuntimeKernelRead : unsigned char {
    // A published number or boolean as it stands (a value the node passes on);
    // an unfed port only where its default is a float or boolean.
    plain,
    // The same, read as a truth (number != 0, NaN true); unfed: toBool of the default.
    boolean,
    // A published number or boolean, or a map's number under "value"; unfed: toDouble of the default.
    number,
    // The same, or the newest element of a series or an integer list (as a
    // formula reads a port it converts); unfed: the default as a plain scalar's double.
    newestNumber,
};
struct BlueprintRuntimeKernelPort {
    QString name;
    BlueprintRuntimeKernelRead read;
};
// Where a kernel's port takes its value, resolved once per plan: the one
// connection's source slot and port, or the value the port holds when unfed.
// What a read of a published scalar touches (the port, where it was found
// last, the slot) fills the first cache line; the rest follows.
struct alignas(64) BlueprintRuntimeKernelSource {
    QString port;
    // Where the source published the port last, and whether it was a series.
    // Only the runtime service that owns the plan runs its steps, one tick at a time.
    mutable BlueprintRuntimeTypedPorts::ScalarPlace place;
    // -1: the port is unfed and holds `constant` (a slot's number, kept
    // small so the line holds the read and the series mark too).
    qint32 slot = -1;
    BlueprintRuntimeKernelRead read = BlueprintRuntimeKernelRead::plain;
    mutable bool lastSeries = false;
    BlueprintRuntimeKernelInput constant;
    mutable BlueprintRuntimeTypedPorts::PortPlace seriesPlace;

    // The port's value out of what its source published, as the kernel
    // reads it; false when the source published nothing it may take.
    bool gather(const BlueprintRuntimeTypedPorts &typed, BlueprintRuntimeKernelInput &out) const
    {
        switch (read) {
        case BlueprintRuntimeKernelRead::plain:
            return gatherAs<BlueprintRuntimeKernelRead::plain>(typed, out);
        case BlueprintRuntimeKernelRead::boolean:
            return gatherAs<BlueprintRuntimeKernelRead::boolean>(typed, out);
        case BlueprintRuntimeKernelRead::number:
            return gatherAs<BlueprintRuntimeKernelRead::number>(typed, out);
        case BlueprintRuntimeKernelRead::newestNumber:
            break;
        }
        return gatherAs<BlueprintRuntimeKernelRead::newestNumber>(typed, out);
    }
    // The same for a kernel that knows how it reads the port (`as`, the read its family named for it).
    template <BlueprintRuntimeKernelRead as>
    Q_ALWAYS_INLINE bool gatherAs(const BlueprintRuntimeTypedPorts &typed, BlueprintRuntimeKernelInput &out) const
    {
        Q_ASSERT(as == read);
        using Read = BlueprintRuntimeTypedPorts::ScalarReads::Read;
        if (as == BlueprintRuntimeKernelRead::newestNumber && lastSeries) {
            if (const QList<double> *series = typed.seriesAt(port, seriesPlace)) {
                out = {series->constLast(), false};
                return true;
            }
            lastSeries = false;
        }
        const BlueprintRuntimeTypedPorts::ScalarReads reads = typed.scalarReads(port, place);
        if (reads.read == Read::plain) {
            out = {reads.number, reads.isBool};
            return true;
        }
        if constexpr (as == BlueprintRuntimeKernelRead::plain || as == BlueprintRuntimeKernelRead::boolean)
            return false;
        if (reads.read == Read::numberUnderValue) {
            out = {reads.number, false};
            return true;
        }
        if constexpr (as != BlueprintRuntimeKernelRead::newestNumber)
            return false;
        if (reads.read == Read::newestInteger) {
            out = {double(reads.integer), false};
            return true;
        }
        if (const QList<double> *series = typed.seriesAt(port, seriesPlace)) {
            lastSeries = true;
            out = {series->constLast(), false};
            return true;
        }
        return false;
    }
};

// A kernel's ports, each read where its source published it when the kernel
// reaches it (a formula reads only what its result depends on). Every fed
// source has outputs this tick; a read is false where the source published
// nothing the kernel takes there, and the kernel then declines.
class BlueprintRuntimeKernelInputs {
public:
    // `sources` per port the family named, in that order; `typedBySlot` the tick's typed ports by slot.
    BlueprintRuntimeKernelInputs(const BlueprintRuntimeKernelSource *sources,
                                 const BlueprintRuntimeTypedPorts *typedBySlot)
        : m_sources(sources), m_typedBySlot(typedBySlot)
    {
    }
    bool read(size_t port, BlueprintRuntimeKernelInput &out) const
    {
        const BlueprintRuntimeKernelSource &source = m_sources[port];
        if (source.slot < 0) {
            out = source.constant;
            return true;
        }
        return source.gather(m_typedBySlot[size_t(source.slot)], out);
    }
    // The same where the kernel knows how it reads the port (the read its family named for it).
    template <BlueprintRuntimeKernelRead as>
    Q_ALWAYS_INLINE bool readAs(size_t port, BlueprintRuntimeKernelInput &out) const
    {
        const BlueprintRuntimeKernelSource &source = m_sources[port];
        if (source.slot < 0) {
            out = source.constant;
            return true;
        }
        return source.gatherAs<as>(m_typedBySlot[size_t(source.slot)], out);
    }
    // What the port's source published this tick; null for an unfed port.
    const BlueprintRuntimeTypedPorts *published(size_t port) const
    {
        const BlueprintRuntimeKernelSource &source = m_sources[port];
        return source.slot < 0 ? nullptr : &m_typedBySlot[size_t(source.slot)];
    }

private:
    const BlueprintRuntimeKernelSource *m_sources;
    const BlueprintRuntimeTypedPorts *m_typedBySlot;
};

struct BlueprintRuntimeKernelCall {
    // What the node's family prepared for it (never null: kernels run for planned nodes).
    const BlueprintRuntimeNodePreparation &prepared;
    BlueprintRuntimeState &state;
    const QString &mode;
    // The ports the family named, by position.
    BlueprintRuntimeKernelInputs inputs;
    // Cleared before the call.
    BlueprintRuntimeTypedPorts &outputs;
    // The tick's market (a backtest's holds no prices).
    const BlueprintRuntimeMarketSnapshot &snapshot;
    // The tick's trading context (a backtest's is its plan's, at the state's interval).
    const BlueprintRuntimeGatewayContext &gateway;
};
using BlueprintRuntimeNodeKernel = bool (*)(const BlueprintRuntimeKernelCall &);
// The ports a node's kernel reads, from its preparation; none when the node takes no kernel.
using BlueprintRuntimeKernelPortsOf =
    std::optional<std::vector<BlueprintRuntimeKernelPort>> (*)(const BlueprintRuntimeNodePreparation &);
// Makes a node's preparation from the node, its schema and its data
// connections; null when there is nothing to prepare.
using BlueprintRuntimeNodePreparer = std::function<std::shared_ptr<const BlueprintRuntimeNodePreparation>(
    const BlueprintNodeInstance &, const BlueprintNodeSchema &, const QList<BlueprintConnection> &)>;
// Per incoming connection of a node, the outputs its source gave this tick
// (null when the source has given none).
using BlueprintRuntimeInputSources = std::vector<const QCborMap *>;
// Answers for the indicator ids it knows, none for every other schema id.
using BlueprintRuntimeIndicatorHandler = std::function<std::optional<QCborMap>(const BlueprintRuntimeNodeCall &)>;

// Node evaluation: input collection and the dispatch of a node to its family.
// The dispatch asks the indicator registry first, then selects the family by
// the schema id; chart nodes go to the chart scene builder unchanged, and a
// schema id no family handles yields only the passthrough "_message".
// Families join by schema id (add), so each family lives in its own files.
// The one incoming connection into a node's "symbol", resolved once per node
// of a plan, with the symbol its last read named. Only the runtime service
// that owns the plan evaluates its nodes, one tick at a time.
struct BlueprintRuntimeFedSymbol {
    // Its index in the node's incoming list: -1 when none feeds the port, -2 when several do.
    qsizetype connection = -1;
    // The port it reads at its source.
    QString sourcePort;
    // The text the source published last and the symbol it names, kept
    // while the source publishes that very value (held here, so its data
    // stays the same only while the value does).
    mutable QCborValue lastText;
    mutable QString lastSymbol;
    // Where the source published the text last.
    mutable BlueprintRuntimeTypedPorts::PortPlace textPlace;

    BlueprintRuntimeFedSymbol() = default;
    explicit BlueprintRuntimeFedSymbol(const QList<BlueprintConnection> &incoming);

    // The symbol of the last read while the source publishes that very text
    // again (what resolveFedNodeSymbol then gives, with no text copied);
    // null otherwise.
    const QString *keptSymbol(const BlueprintRuntimeNodeCall &call) const;
    // The same out of what the source published (null: nothing). Asked by
    // the market nodes' kernels every bar: inline, as the text's place read is.
    Q_ALWAYS_INLINE const QString *keptSymbol(const BlueprintRuntimeTypedPorts *published) const
    {
        if (!published || connection < 0 || lastSymbol.isNull())
            return nullptr;
        const QCborValue *text = published->text(sourcePort, textPlace);
        return text && BlueprintRuntimeValues::sameCborValue(lastText, *text) ? &lastSymbol : nullptr;
    }
    // Whether the text is the very value of the last read.
    bool sameText(const QCborValue &text) const;
};

class BlueprintRuntimeNodeEvaluator {
public:
    // The sixteen chart node types handed to the chart scene builder.
    static const QStringList &chartSchemaIds();

    // The families this build evaluates.
    static BlueprintRuntimeNodeEvaluator standard();

    // Handles these schema ids with the handler (a later add replaces).
    // A handler that reads its inputs only through the call's input() may
    // be given them as a view (readsByPort), without an inputs map; one that
    // reads its single ports through input() and takes inputsMap() before it
    // reads a multi port (byPortThenMap) gets the view with multi ports too.
    enum class InputUse { map, byPort, byPortThenMap };
    // A preparer, when given, makes each node's call.prepared once per plan;
    // the handler must cope with none (a call outside a plan).
    void add(const QStringList &schemaIds, const BlueprintRuntimeNodeHandler &handler, InputUse use = InputUse::map,
             const BlueprintRuntimeNodePreparer &preparer = {});
    // Marks the handlers of these schema ids as giving outputs that depend on
    // the node's inputs, params and the texts alone (no state, event, bar or
    // time): a second evaluation in one tick on unchanged inputs gives the
    // first one's outputs. A later add of an id drops its mark.
    void setInputsAlone(const QStringList &schemaIds, bool inputsAlone = true);
    // Marks the handlers of these schema ids as doing nothing but give their
    // outputs when evaluated without an event (no state read or written,
    // nothing thrown): where no data connection reads a node's outputs, its
    // evaluation in the data prepass may be left out. A later add of an id drops its mark.
    void setOutputsAloneWithoutEvent(const QStringList &schemaIds);
    // Gives the handlers of these schema ids their typed kernel (see
    // BlueprintRuntimeNodeKernel), which a planned node whose ports `ports`
    // names may run instead. A later add of an id drops it.
    void setKernel(const QStringList &schemaIds, BlueprintRuntimeNodeKernel kernel,
                   BlueprintRuntimeKernelPortsOf ports);
    // `knows`, when given, names the schema ids the registry answers for;
    // without it the registry is asked for every node. `preparer`, when
    // given, prepares the nodes the registry answers for that no family handles.
    void setIndicatorRegistry(BlueprintRuntimeIndicatorHandler registry,
                              std::function<bool(const QString &)> knows = {},
                              BlueprintRuntimeNodePreparer preparer = {})
    {
        m_indicators = std::move(registry);
        m_indicatorKnows = std::move(knows);
        m_indicatorPreparer = std::move(preparer);
    }
    bool handles(const QString &schemaId) const { return m_handlers.contains(schemaId); }

    // Where a schema id's nodes go, worked out once per node of a plan. The
    // handler points into this evaluator, which must not change meanwhile.
    struct Dispatch {
        bool asksIndicators = false;
        const BlueprintRuntimeNodeHandler *handler = nullptr;
        bool readsByPort = false;
        // Whether a view serves it also when it has a multi port.
        bool viewWithMultiPorts = false;
        // Null when the handler prepares nothing.
        const BlueprintRuntimeNodePreparer *preparer = nullptr;
        // See setInputsAlone.
        bool inputsAlone = false;
        // See setOutputsAloneWithoutEvent.
        bool outputsAloneWithoutEvent = false;
        // The handler when it is a plain function: called without the std::function's hop.
        QCborMap (*function)(const BlueprintRuntimeNodeCall &) = nullptr;
        // See setKernel; null when the handler has none.
        BlueprintRuntimeNodeKernel kernel = nullptr;
        BlueprintRuntimeKernelPortsOf kernelPorts = nullptr;
    };
    Dispatch resolve(const QString &schemaId) const;

    // The node's output map, never empty of meaning. Errors thrown by a
    // family are not caught: they end the tick.
    QCborMap evaluateNode(const BlueprintRuntimeNodeCall &call) const;
    // Inline: a tick runs it for every node it evaluates.
    Q_ALWAYS_INLINE QCborMap evaluateNode(const BlueprintRuntimeNodeCall &call, const Dispatch &dispatch) const
    {
        if (dispatch.asksIndicators) {
            if (std::optional<QCborMap> outputs = m_indicators(call))
                return *outputs;
        }
        if (dispatch.function)
            return dispatch.function(call);
        if (dispatch.handler)
            return (*dispatch.handler)(call);
        return passthroughOutputs();
    }

    // The node's inputs: the value of every connected port (a later
    // connection into a single port wins, a multi port collects a list), the
    // type default for every other input port, and "__connectedPorts" naming
    // each connected port once when at least one connection arrives.
    static QCborMap collectNodeInputs(const QList<BlueprintConnection> &incoming,
                                      const BlueprintRuntimeNodeOutputs &outputs, const BlueprintNodeSchema &schema);
    // The same map, made from the node's layout of the previous call when
    // the same connections deliver (the layout is kept up to date).
    static QCborMap collectNodeInputs(const QList<BlueprintConnection> &incoming,
                                      const BlueprintRuntimeNodeOutputs &outputs, const BlueprintNodeSchema &schema,
                                      BlueprintRuntimeInputLayout &layout);
    // The same two, with each connection's source outputs already found.
    static QCborMap collectNodeInputsFrom(const QList<BlueprintConnection> &incoming,
                                          const BlueprintRuntimeInputSources &sources,
                                          const BlueprintNodeSchema &schema);
    static QCborMap collectNodeInputsFrom(const QList<BlueprintConnection> &incoming,
                                          const BlueprintRuntimeInputSources &sources,
                                          const BlueprintNodeSchema &schema, BlueprintRuntimeInputLayout &layout);
    static QCborValue defaultInputValue(BlueprintValueType type);
    // Publishes the float or boolean each output port of the schema holds in
    // `outputs`, or the float a port's map holds under "value".
    static void publishPlainOutputs(const QCborMap &outputs, const BlueprintNodeSchema &schema,
                                    BlueprintRuntimeTypedPorts &typed);
    // Whether an inline-constant param overrides its port: only text that is
    // not blank after trimming.
    static bool hasUsableConstValue(const QCborValue &value);
    // Whether the port is named in the inputs' "__connectedPorts".
    static bool isConnected(const QCborMap &inputs, const QString &portKey);

    // The symbol a node works on, in runtime form: its connected "symbol"
    // input unless that delivers null, else the running symbol
    // ("context.symbol"), else (when asked) "backtest.primarySymbol", else
    // "BTCUSDT". An unconnected port's type default never stands in for the
    // running symbol, so a strategy on ETHUSDT never orders BTCUSDT.
    enum class SymbolFallback { contextOnly, backtestPrimary };
    static QString resolveNodeSymbol(const QCborMap &inputs, const BlueprintRuntimeState &state,
                                     SymbolFallback fallback = SymbolFallback::contextOnly);
    // The same for a call, reading its "symbol" port by port when it has an input view.
    static QString resolveNodeSymbol(const BlueprintRuntimeNodeCall &call,
                                     SymbolFallback fallback = SymbolFallback::contextOnly);
    // The same where the node's plan tells whether a connection feeds "symbol".
    static QString resolveNodeSymbol(const BlueprintRuntimeNodeCall &call, bool symbolFed, SymbolFallback fallback);
    // The same where the plan tells which incoming connection is the one into
    // "symbol" (BlueprintRuntimeFedSymbol): its delivered value is read
    // without looking for the port, and a text its source published there
    // (BlueprintRuntimeTypedPorts::text) without its map being searched.
    static QString resolveFedNodeSymbol(const BlueprintRuntimeNodeCall &call, const BlueprintRuntimeFedSymbol &fed,
                                        SymbolFallback fallback);
    // The index of the one incoming connection into "symbol": -1 when none, -2 when several.
    static qsizetype symbolConnectionOf(const QList<BlueprintConnection> &incoming);

    // Chart boolean inputs: a series is read at the current bar.
    static qint64 resolveChartCurrentBarIndex(const BlueprintRuntimeState &state);
    static bool resolveChartBooleanInput(const QCborValue &value, const BlueprintRuntimeState &state);
    static bool resolveChartBooleanInputAtIndex(const QCborValue &value, qint64 index);

private:
    // What a node of a type no family handles gives.
    static QCborMap passthroughOutputs();

    QHash<QString, BlueprintRuntimeNodeHandler> m_handlers;
    QHash<QString, InputUse> m_readByPort;
    QHash<QString, BlueprintRuntimeNodePreparer> m_preparers;
    QSet<QString> m_inputsAlone;
    QSet<QString> m_outputsAloneWithoutEvent;
    QHash<QString, std::pair<BlueprintRuntimeNodeKernel, BlueprintRuntimeKernelPortsOf>> m_kernels;
    BlueprintRuntimeIndicatorHandler m_indicators;
    std::function<bool(const QString &)> m_indicatorKnows;
    BlueprintRuntimeNodePreparer m_indicatorPreparer;
};

// A prepass step's kernel, resolved once per plan: per port the kernel reads,
// the one connection's source slot and port, or the value the port holds
// when nothing feeds it. A node without a kernel, or one a port of which is
// fed by several connections (or by a source outside the plan, or is unfed
// without a value the kernel can take), has none and keeps the handler.
struct BlueprintRuntimeKernelStep {
    static constexpr size_t maxInputs = 16;
    using Source = BlueprintRuntimeKernelSource;
    // Null: the step has no kernel.
    BlueprintRuntimeNodeKernel kernel = nullptr;
    std::vector<Source> sources;
    // The slots the fed ports read, each once (a formula mostly reads two ports of one source).
    std::vector<qsizetype> sourceSlots;

    // The kernel step of a planned node (`sourceSlots` per incoming
    // connection); one without a kernel when it takes none.
    static BlueprintRuntimeKernelStep resolve(const BlueprintRuntimeNodeEvaluator::Dispatch &dispatch,
                                              const BlueprintRuntimeNodePreparation *prepared,
                                              const BlueprintNodeSchema &schema,
                                              const QList<BlueprintConnection> &incoming,
                                              const std::vector<qsizetype> &sourceSlots);
    // What a kernel reads from an unfed port of the schema; none when it cannot take it.
    static std::optional<BlueprintRuntimeKernelInput> unfedInput(const BlueprintNodeSchema &schema, const QString &port,
                                                                 BlueprintRuntimeKernelRead read);
};
