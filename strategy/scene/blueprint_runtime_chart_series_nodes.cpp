#include "strategy/scene/blueprint_runtime_chart_node_families.h"

#include "core/i18n/translation.h"
#include "strategy/model/blueprint_runtime_state_names.h"
#include "strategy/runtime/blueprint_runtime_backtest_series.h"
#include "strategy/runtime/blueprint_runtime_order_intents.h"
#include "strategy/runtime/blueprint_runtime_same_bits.h"
#include "strategy/runtime/blueprint_runtime_state_keys.h"
#include "strategy/runtime/blueprint_runtime_timeframe.h"
#include "strategy/runtime/blueprint_runtime_values.h"
#include "strategy/scene/blueprint_runtime_chart_recent_ring.h"
#include "strategy/scene/blueprint_runtime_chart_scene.h"
#include "strategy/scene/blueprint_runtime_chart_thread_local.h"

#include <QCborArray>
#include <QHash>
#include <QVarLengthArray>

#include <algorithm>
#include <array>
#include <cmath>
#include <deque>
#include <limits>
#include <utility>
#include <vector>

using namespace BlueprintRuntimeChartScene;
using namespace BlueprintRuntimeValues;

namespace BlueprintRuntimeChartNodes {

namespace {

const QString kPlotsLayer = QStringLiteral("plots");
const QString kFillLayer = QStringLiteral("fill");
// Where the fills over plots keep what their bands were built from.
const BlueprintRuntimeStateKey kFillMemoKey{QStringLiteral("runtime.chart.fillMemo")};
// Keys of the scene's nodes and points read every bar.
// One key per kind of node read: each kind's nodes hold it at their own position.
const MapKey kPointsKey{QLatin1StringView("points")};
const MapKey kBandKey{QLatin1StringView("points")};
const MapKey kBarColorPointsKey{QLatin1StringView("points")};
const MapKey kAnchorKey{QLatin1StringView("anchor")};
const MapKey kPointValueKey{QLatin1StringView("value")};
const MapKey kNodeIdKey{QLatin1StringView("id")};
const MapKey kNodeKindKey{QLatin1StringView("kind")};
const MapKey kNodePaneKey{QLatin1StringView("pane")};
const MapKey kRefKindKey{QLatin1StringView("kind")};
const MapKey kRefNodeIdKey{QLatin1StringView("nodeId")};
const MapKey kConnectedPortsKey{QLatin1StringView("__connectedPorts")};

QCborValue paramOr(const QCborMap &params, const char *key, const QCborValue &fallback)
{
    const QCborValue value = params.value(QLatin1String(key));
    return value.isUndefined() ? fallback : value;
}

// The float series a value carries: a list as it is, else the first
// non-empty "series", "close", "items" or "value" list of a map, else the
// "close" of its "ohlcv". Non-numbers become NaN.
std::optional<QList<double>> plotSeriesValues(const QCborValue &value)
{
    QCborArray list;
    if (value.isArray()) {
        list = value.toArray();
    } else if (value.isMap()) {
        const QCborMap map = value.toMap();
        for (const char *key : {"series", "close", "items", "value"}) {
            const QCborArray candidate = map.value(QLatin1String(key)).toArray();
            if (!candidate.isEmpty()) {
                list = candidate;
                break;
            }
        }
        if (list.isEmpty())
            list = map.value(QStringLiteral("ohlcv")).toMap().value(QStringLiteral("close")).toArray();
    }
    if (list.isEmpty())
        return std::nullopt;
    QList<double> series;
    series.reserve(list.size());
    for (const QCborValue &entry : list) {
        if (entry.isDouble() || entry.isInteger())
            series.append(entry.toDouble());
        else if (entry.isString())
            series.append(toDouble(entry, std::nan("")));
        else
            series.append(std::nan(""));
    }
    return series;
}

QList<qint64> plotValueTimes(const QCborValue &value)
{
    const QCborMap map = value.toMap();
    QCborArray times = map.value(QStringLiteral("time")).toArray();
    if (times.isEmpty())
        times = map.value(QStringLiteral("ohlcv")).toMap().value(QStringLiteral("time")).toArray();
    QList<qint64> result;
    for (const QCborValue &entry : times) {
        const qint64 time = toInt(entry, -1);
        if (time >= 0)
            result.append(time);
    }
    return result;
}

QList<qint64> plotTimeline(const QCborValue &value, qsizetype count, qint64 nowMs, const BlueprintRuntimeState &state)
{
    QList<qint64> timeline = plotValueTimes(value);
    if (!timeline.isEmpty())
        return timeline;
    const QString symbol = primarySymbol(state);
    if (!symbol.isEmpty()) {
        timeline = liveTimeline(symbol, state);
        if (!timeline.isEmpty())
            return timeline;
    }
    const qsizetype n = std::clamp<qsizetype>(count, 2, kPointCap);
    QCborValue interval = state.value(QStringLiteral("context.interval"));
    if (interval.isUndefined() || interval.isNull())
        interval = state.value(QStringLiteral("backtest.interval"));
    qint64 step = BlueprintRuntimeTimeframe::intervalToMilliseconds(textOr(interval, QStringLiteral("1m")).trimmed());
    if (step < 1)
        step = 60000;
    const qint64 last = nowMs / step * step;
    for (qsizetype k = 0; k < n; ++k)
        timeline.append(last - (n - 1 - k) * step);
    return timeline;
}

// A point of the colour with its anchor and value still to write.
QCborMap plotPointPrototype(const QString &color)
{
    // One prototype per colour, already holding it: a point copied from it
    // needs no text written, so a plot's points cost one allocation each.
    // Made by inserts, not written over a copy of shared keys: a copy's
    // entries are reserved to their size, and a map copied from such entries
    // shares them until its first write grows them anew, some 375
    // instructions a point, where entries copied whole take no more.
    SCENE_THREAD_LOCAL QHash<QString, QCborMap> byColor;
    return keptPerText(byColor, color, 256, [&] {
        QCborMap point;
        point.insert(QLatin1StringView("anchor"), QCborMap());
        point.insert(QLatin1StringView("value"), 0.0);
        point.insert(QLatin1StringView("color"), color);
        return point;
    });
}

QCborMap plotPoint(QCborMap point, const QCborMap &anchor, double value)
{
    releaseSpentValue();
    auto entry = point.begin();
    entry.value() = anchor;
    (++entry).value() = value;
    return point;
}

QCborMap plotPoint(const QCborMap &anchor, double value, const QString &color)
{
    return plotPoint(plotPointPrototype(color), anchor, value);
}

QCborMap plotPoint(qint64 time, double value, const QString &color)
{
    return plotPoint(anchorForTimestamp(time), value, color);
}

// Live runs: the newest series values on the newest bars, shifted by the
// offset; one point per bar time, the latest value winning. Backtests never.
QCborArray liveHistoryPoints(const QString &color, qint64 nowMs, qint64 offset, const QCborValue &value,
                             const std::optional<QList<double>> &series, const BlueprintRuntimeState &state)
{
    if (state.contains(BlueprintRuntimeStateNames::backtestIndex) || !series || series->isEmpty())
        return {};
    const QList<qint64> timeline = plotTimeline(value, series->size(), nowMs, state);
    if (timeline.size() <= 1)
        return {};
    const qsizetype count = std::min(series->size(), timeline.size());
    if (count <= 1)
        return {};
    QList<qint64> order;
    QHash<qint64, double> byTime;
    for (qsizetype i = 0; i < count; ++i) {
        const double v = series->at(series->size() - count + i);
        if (!std::isfinite(v))
            continue;
        const qint64 j = std::clamp<qint64>(timeline.size() - count + i + offset, 0, timeline.size() - 1);
        const qint64 t = timeline.at(j);
        if (!byTime.contains(t))
            order.append(t);
        byTime.insert(t, v);
    }
    QCborArray points;
    for (const qint64 t : order)
        points.append(plotPoint(t, byTime.value(t), color));
    return points;
}

QString plotCursorKey(const QString &nodeId)
{
    return QStringLiteral("chart.plot.cursor.") + nodeId;
}

qint64 pointTime(const QCborValue &point);
double floatOrNan(const QCborValue &value);

// The fields of a node a fill over it reads, as the node holds them.
struct JoinedFields {
    QCborValue id;
    QCborValue kind;
    QCborValue pane;
    // The plot setup these are the fields of, when taken from a plot's
    // trail (which holds it for the call); null when read off a node.
    const void *madeBy = nullptr;
};

// A plot's points as times and values, oldest first, and its fields, as the
// plot's own upsert left them: a fill over the plot reads these instead of
// the node. They hold while the node's write mark is the one that upsert gave.
struct PlotTrail {
    SceneWriteMark mark;
    std::deque<qint64> times;
    std::deque<double> values;
    JoinedFields fields;
    // The plot's setup that made `fields`.
    std::shared_ptr<const void> setup;
};

struct PlotTrails {
    IdTable<PlotTrail> byNode;
    // How many times a trail was added or the table cleared: while it
    // stands, a node's trail is the one found before (or none, as then) and
    // stays where it is (the table never removes one otherwise).
    qint64 changes = 0;
};

// What a chart node's last bar saw of the plots' trails, to tell whether it
// would find them as it did: the table (none when missing) and its changes then.
struct TrailsSeen {
    std::shared_ptr<PlotTrails> trails;
    qint64 changes = 0;

    static TrailsSeen of(BlueprintRuntimeState &state);
    bool holds(BlueprintRuntimeState &state) const;
};

const BlueprintRuntimeStateKey kPlotTrailsKey{QStringLiteral("runtime.chart.plotTrails")};

// The plot's trail when a fill reads it, else null: only those are kept.
PlotTrail *wantedTrail(BlueprintRuntimeState &state, const QString &nodeId)
{
    const auto trails = state.cache<PlotTrails>(kPlotTrailsKey);
    if (!trails)
        return nullptr;
    return trails->byNode.find(nodeId);
}

bool trailHolds(const BlueprintRuntimeState &state, const QString &nodeId, const PlotTrail &trail)
{
    const std::optional<SceneWriteMark> mark = nodeWriteMark(state, kPlotsLayer, nodeId);
    return mark && *mark == trail.mark;
}

// The two plots' trails, each while it tells what its node holds, else
// null; asking makes a plot keep one from its next write on.
std::pair<const PlotTrail *, const PlotTrail *> heldTrails(BlueprintRuntimeState &state, const QString &id1,
                                                           const QString &id2)
{
    auto trails = state.cache<PlotTrails>(kPlotTrailsKey);
    if (!trails) {
        trails = std::make_shared<PlotTrails>();
        state.setCache(kPlotTrailsKey, trails);
    }
    // Bounded: a long session's many documents do not pile up trails.
    constexpr qsizetype kMaxTrails = 256;
    PlotTrail *trail1 = trails->byNode.find(id1);
    PlotTrail *trail2 = trails->byNode.find(id2);
    if ((!trail1 || !trail2) && trails->byNode.size() >= kMaxTrails) {
        trails->byNode.clear();
        ++trails->changes;
        trail1 = trail2 = nullptr;
    }
    if (!trail1 || !trail2)
        ++trails->changes;
    if (!trail1)
        trail1 = &trails->byNode[id1];
    if (!trail2)
        trail2 = trails->byNode.find(id2);
    if (!trail2)
        trail2 = &trails->byNode[id2];
    const auto held = [&](const QString &id, const PlotTrail *trail) -> const PlotTrail * {
        return trailHolds(state, id, *trail) ? trail : nullptr;
    };
    return {held(id1, trail1), held(id2, trail2)};
}

TrailsSeen TrailsSeen::of(BlueprintRuntimeState &state)
{
    auto trails = state.cache<PlotTrails>(kPlotTrailsKey);
    const qint64 changes = trails ? trails->changes : 0;
    return {std::move(trails), changes};
}

bool TrailsSeen::holds(BlueprintRuntimeState &state) const
{
    SCENE_THREAD_LOCAL KeptCacheObject<PlotTrails> kept(kPlotTrailsKey);
    const PlotTrails *now = kept.in(state);
    return now == trails.get() && (!now || now->changes == changes);
}

void readTrail(PlotTrail &trail, const QCborArray &points)
{
    trail.times.clear();
    trail.values.clear();
    for (const QCborValue &point : points) {
        trail.times.push_back(pointTime(point));
        trail.values.push_back(floatOrNan(kPointValueKey.value(point)));
    }
}

} // namespace

namespace {

// The inputs' connected ports: the runtime puts them last.
QCborArray connectedPorts(const QCborMap &inputs)
{
    if (inputs.isEmpty())
        return {};
    const QCborMap::ConstIterator last = inputs.constEnd() - 1;
    const QCborValue ports = last.key() == kConnectedPortsKey.key() ? last.value() : kConnectedPortsKey.value(inputs);
    return ports.isArray() ? ports.toArray() : QCborArray();
}

// Whether the port is among the connected ports (a node asking about
// several ports reads the list once).
bool isConnectedIn(const QCborArray &ports, const QString &portId)
{
    if (ports.isEmpty())
        return false;
    // A node's inputs carry the same list of ports every bar (one shared
    // list, see sharesData): the answers for the last few lists are kept per
    // thread, each beside the list it is about.
    struct Answers {
        QCborArray ports;
        IdTable<bool> byPort;
    };
    SCENE_THREAD_LOCAL RecentRing<Answers, 64> kept;
    Answers *answers = kept.find([&ports](const Answers &entry) { return sharesData(entry.ports, ports); });
    if (!answers) {
        answers = &kept.replaceOldest();
        *answers = {ports, {}};
    }
    if (const bool *known = answers->byPort.find(portId))
        return *known;
    const bool connected = ports.contains(QCborValue(portId));
    if (answers->byPort.size() < 64)
        answers->byPort.insert(portId, connected);
    return connected;
}

} // namespace

namespace {

SCENE_THREAD_LOCAL ConnectedPortsScope *t_connectedPortsScope = nullptr;

} // namespace

ConnectedPortsScope::ConnectedPortsScope(const QCborMap &inputs)
    : m_inputs(&inputs), m_outer(std::exchange(t_connectedPortsScope, this))
{
}

ConnectedPortsScope::~ConnectedPortsScope()
{
    t_connectedPortsScope = m_outer;
}

bool isConnected(const QCborMap &inputs, const QString &portId)
{
    ConnectedPortsScope *scope = t_connectedPortsScope;
    if (!scope || scope->m_inputs != &inputs)
        return isConnectedIn(connectedPorts(inputs), portId);
    if (!scope->m_ports)
        scope->m_ports = connectedPorts(inputs);
    return isConnectedIn(*scope->m_ports, portId);
}

QString nodeColor(const QString &fallback, const QCborValue &param, const QCborMap &inputs, const QString &portId)
{
    QCborValue candidate = isConnected(inputs, portId) ? inputs.value(portId) : param;
    if (candidate.isArray()) {
        const QCborArray list = candidate.toArray();
        candidate = param;
        for (qsizetype i = list.size() - 1; i >= 0; --i) {
            if (!visualString(list.at(i)).trimmed().isEmpty()) {
                candidate = list.at(i);
                break;
            }
        }
    }
    return resolveColorText(candidate, fallback);
}

namespace {

// What a plot node's parameters and colour make, worked out once per node:
// its recipe, its cursor key and the output it hands out when it draws.
struct PlotSetup {
    bool colorConnected = false;
    QString color;
    NodeRecipe recipe;
    qint64 offset = 0;
    BlueprintRuntimeStateKey cursorKey;
    QCborMap drawn;
    // The fields the recipe writes, as a fill reads them.
    JoinedFields fields;
    // A point of the plot's colour.
    QCborMap point;
};

PlotSetup makePlotSetup(const QString &nodeId, const QCborMap &params, bool colorConnected, const QString &color)
{
    static const QCborMap refKeys = keysWithNulls({"kind", "nodeId"});
    const qint64 showLast = toInt(params.value(QStringLiteral("showLast")), 0);
    const QString style = visualString(params.value(QStringLiteral("style"))).trimmed();
    PlotSetup setup{
        .colorConnected = colorConnected,
        .color = color,
        .recipe = {.kind = QStringLiteral("plot"),
                   .layerId = kPlotsLayer,
                   .layerLabel = QStringLiteral("Plots"),
                   .layerZIndex = 20,
                   .nodeId = nodeId,
                   .pane = resolvePane(params.value(QStringLiteral("pane"))),
                   .renderLayer = resolveRenderLayer(params.value(QStringLiteral("layer"))),
                   .visible = resolveVisible(params.value(QStringLiteral("visible"))),
                   .zIndex = toInt(params.value(QStringLiteral("zIndex")), 0),
                   .fields =
                       {
                           {QStringLiteral("style"), textValue(style.isEmpty() ? QStringLiteral("line") : style)},
                           {QStringLiteral("color"), textValue(color)},
                           {QStringLiteral("lineWidth"), toDouble(params.value(QStringLiteral("lineWidth")), 1.0)},
                           {QStringLiteral("histBase"), toDouble(params.value(QStringLiteral("histBase")), 0.0)},
                           {QStringLiteral("showLast"), showLast >= 1 ? QCborValue(showLast) : QCborValue(nullptr)},
                           {QStringLiteral("trackPrice"), toBool(params.value(QStringLiteral("trackPrice")), false)},
                       }},
        .offset = toInt(params.value(QStringLiteral("offset")), 0),
        .cursorKey = plotCursorKey(nodeId),
        .drawn = passthrough({}, true)};
    setup.drawn.insert(QStringLiteral("plotRef"), keyedMap(refKeys, {QStringLiteral("plot"), nodeId}));
    setup.fields = {QCborValue(nodeId), QCborValue(setup.recipe.kind), QCborValue(setup.recipe.pane)};
    setup.point = plotPointPrototype(color);
    return setup;
}

// A plot's points of the bars since its node was last written, held while
// the state allows it (see HeldNodeWrites) and written in one upsert when
// flushed, as the bars would have written them one by one.
struct HeldPlotPoints final : HeldNodeWrites {
    using Point = HeldPointTail::Point;
    QString nodeId;
    std::shared_ptr<const PlotSetup> setup;
    // The node's mark as its last write left it: while it stays, nothing else wrote the node.
    SceneWriteMark written;
    // How many points the node holds once the held ones are in.
    qsizetype length = 0;
    std::vector<Point> points;
    // How many of `points` a progress message's receiver was handed (see takeTail).
    qsizetype sent = 0;
    // What the bar that last held its point read, kept while nothing wrote
    // the scene since: a bar given the same parameters (and no colour port)
    // finds the setup, the trail and the node as that bar did.
    struct Seen {
        SceneWriteMark scene;
        QCborMap params;
        TrailsSeen trails;
        PlotTrail *trail = nullptr;
    };
    std::optional<Seen> seen;
    // The node's cursor key as the held bars last wrote it, and the time
    // written: while no one else wrote it since, it is read from here and
    // written by its place.
    BlueprintRuntimeHeldEntry cursor;
    qint64 cursorAt = -1;

    qint64 cursorTime(const BlueprintRuntimeState &state, const BlueprintRuntimeStateKey &key) const
    {
        return cursor.holds(state) ? cursorAt : toInt(state.value(key), -1);
    }
    void writeCursor(BlueprintRuntimeState &state, const BlueprintRuntimeStateKey &key, qint64 time)
    {
        if (cursor.holds(state)) {
            // The same integer an insert writes, written as a number.
            cursor.revision = state.insertNumberAt(cursor.place, time);
        } else {
            state.insert(key, time);
            cursor.note(state, key);
        }
        cursorAt = time;
    }

    void flush(BlueprintRuntimeState &state) override;
    bool takeTail(BlueprintRuntimeState &state, const std::function<bool(const QString &layerId)> &mayHoldBack,
                  HeldTails &tails) override;
};

// The held writes of one kind, by node, kept in the state's cache under their key.
template <typename Held>
struct HeldByNode {
    IdTable<std::shared_ptr<Held>> byNode;
};

// The node's held writes, found in the state's cache as `kept` keeps it.
template <typename Held>
Held *heldOfNode(BlueprintRuntimeState &state, KeptCacheObject<HeldByNode<Held>> &kept, const QString &nodeId)
{
    HeldByNode<Held> *held = kept.in(state);
    if (!held)
        return nullptr;
    std::shared_ptr<Held> *entry = held->byNode.find(nodeId);
    return entry ? entry->get() : nullptr;
}

// The node's entry to hold its next writes, made when the state allows holding and none is kept.
template <typename Held>
Held *heldOfNodeToKeep(BlueprintRuntimeState &state, const BlueprintRuntimeStateKey &key, const QString &nodeId)
{
    if (!allowsHeldWrites(state))
        return nullptr;
    auto held = state.cache<HeldByNode<Held>>(key);
    if (!held) {
        held = std::make_shared<HeldByNode<Held>>();
        state.setCache(key, held);
    }
    std::shared_ptr<Held> &entry = held->byNode[nodeId];
    if (!entry) {
        entry = std::make_shared<Held>();
        entry->nodeId = nodeId;
        registerHeldWrites(state, entry);
    }
    return entry.get();
}

const BlueprintRuntimeStateKey kHeldPlotsKey{QStringLiteral("runtime.chart.heldPlotPoints")};

HeldPlotPoints *heldPlotPoints(BlueprintRuntimeState &state, const QString &nodeId)
{
    SCENE_THREAD_LOCAL KeptCacheObject<HeldByNode<HeldPlotPoints>> kept(kHeldPlotsKey);
    return heldOfNode(state, kept, nodeId);
}

// The same, kept through the node's preparation where it has one.
HeldPlotPoints *heldPlotPoints(BlueprintRuntimeState &state, const QString &nodeId, const NodePreparation *planned)
{
    const auto find = [&] { return heldPlotPoints(state, nodeId); };
    return planned ? planned->heldWrites<HeldPlotPoints>(state, find) : find();
}

HeldPlotPoints *heldPlotPointsToKeep(BlueprintRuntimeState &state, const QString &nodeId)
{
    return heldOfNodeToKeep<HeldPlotPoints>(state, kHeldPlotsKey, nodeId);
}

void flushHeldPlotPoints(BlueprintRuntimeState &state, const QString &nodeId)
{
    if (HeldPlotPoints *held = heldPlotPoints(state, nodeId))
        held->flush(state);
}

void HeldPlotPoints::flush(BlueprintRuntimeState &state)
{
    seen.reset();
    sent = 0;
    if (points.empty())
        return;
    // Taken out while they are written; the storage comes back empty for the next bars.
    std::vector<Point> held = std::exchange(points, {});
    PlotTrail *trail = wantedTrail(state, nodeId);
    const bool trailHeld = trail && trailHolds(state, nodeId, *trail);
    written = upsertNode(state, setup->recipe, [&](QCborMap &node) {
        QCborArray list = liftList(node, kPointsKey);
        appendHeldPoints(list, setup->point, held, kPointCap);
        length = list.size();
        put(node, kPointsKey, list);
    });
    if (trailHeld)
        trail->mark = written;
    if (points.empty()) {
        held.clear();
        points = std::move(held);
    }
}

bool HeldPlotPoints::takeTail(BlueprintRuntimeState &state,
                              const std::function<bool(const QString &layerId)> &mayHoldBack, HeldTails &tails)
{
    if (points.empty())
        return true;
    // Points held over a node written since by others go in through a flush.
    if (!setup || !mayHoldBack(kPlotsLayer) || nodeWriteMark(state, kPlotsLayer, nodeId) != std::optional(written))
        return false;
    if (sent < qsizetype(points.size())) {
        tails.points.push_back({kPlotsLayer, nodeId, setup->point, {points.begin() + sent, points.end()}});
        sent = qsizetype(points.size());
    }
    return true;
}

// What a fill's parameters, colour and the two nodes it joins make, worked
// out once per node: the texts read out of them, its recipe.
struct FillSetup {
    bool colorConnected = false;
    QString color;
    // The fields of the two nodes as stored, and what they read as.
    QCborValue id1, id2, kind1Value, kind2Value, pane1Value, pane2Value;
    bool fullWidth = false;
    QString plot1Id, plot2Id, kind1, kind2, pane1, pane2;
    NodeRecipe recipe;
    // Plot setups seen to give the two nodes' fields above, held so that
    // their places name them: fields of the same setups are equal, told
    // without comparing them.
    mutable std::shared_ptr<const void> fieldsBy1, fieldsBy2;
};

// The node's setup, made anew only when its parameters or connected colour change.
std::shared_ptr<const PlotSetup> plotSetup(BlueprintRuntimeState &state, const QCborMap &inputs,
                                           const QCborArray &ports, const QString &nodeId, const QCborMap &params)
{
    const bool colorConnected = isConnectedIn(ports, QStringLiteral("color"));
    const auto color = [&] {
        return nodeColor(QStringLiteral("#FF67E8F9"), params.value(QStringLiteral("color")), inputs,
                         QStringLiteral("color"));
    };
    // A colour from a port may change any bar; one from the parameters only with them.
    const QString connectedColor = colorConnected ? color() : QString();
    return keptNodeSetup<PlotSetup>(
        state, nodeId, params,
        [&](const PlotSetup &kept) {
            return kept.colorConnected == colorConnected && (!colorConnected || kept.color == connectedColor);
        },
        [&] { return makePlotSetup(nodeId, params, colorConnected, colorConnected ? connectedColor : color()); });
}

} // namespace

namespace {

QCborMap plotFailure(BlueprintRuntimeState &state, const QString &nodeId, const char *key)
{
    static const QCborMap refKeys = keysWithNulls({"kind", "nodeId"});
    flushHeldPlotPoints(state, nodeId);
    removeNode(state, kPlotsLayer, nodeId);
    QCborMap output = passthroughMessage(key);
    output.insert(QStringLiteral("plotRef"), keyedMap(refKeys, {QStringLiteral("plot"), nodeId}));
    return output;
}

// What a plot reads of its connected "value" port: the value, or in a
// backtest the number its source published for it (what the value reads as).
struct PlotValue {
    QCborValue value;
    std::optional<double> published;
};

// The plot of a connected value; `inputs` and `ports` tell its colour,
// `planned` is the node's preparation where it has one.
QCborMap drawPlot(const PlotValue &input, const QCborMap &inputs, const QCborArray &ports, const QString &nodeId,
                  const QCborMap &params, qint64 nowMs, BlueprintRuntimeState &state,
                  const NodePreparation *planned = nullptr)
{
    const QCborValue &value = input.value;
    if (!input.published && !hasUsableInputValue(value))
        return plotFailure(state, nodeId, "blueprint_runtime_chart_plot_missing_value");

    HeldPlotPoints *held = heldPlotPoints(state, nodeId, planned);
    // Where the bar finds all as the last one left it, what it looked up then is taken as it stands.
    const bool asSeen = held && held->seen && input.published && ports.isEmpty()
                        && sceneWriteMark(state) == held->seen->scene && sharesData(params, held->seen->params)
                        && held->seen->trails.holds(state);
    if (held && !asSeen)
        held->seen.reset();
    const std::shared_ptr<const PlotSetup> kept = asSeen ? held->setup
                                                         : plotSetup(state, inputs, ports, nodeId, params);
    const PlotSetup &setup = *kept;
    const qint64 offset = setup.offset;
    const QString &color = setup.color;
    // Only a live run draws the series whole; a backtest adds the bar's value.
    const bool backtest = input.published || state.contains(BlueprintRuntimeStateNames::backtestIndex);
    const std::optional<QList<double>> series = backtest ? std::nullopt : plotSeriesValues(value);
    const QCborArray history = backtest ? QCborArray() : liveHistoryPoints(color, nowMs, offset, value, series, state);

    PlotTrail *trail = asSeen ? held->seen->trail : wantedTrail(state, nodeId);
    // The node's mark, asked once: the trail and the held points both tell by it what the node holds.
    const std::optional<SceneWriteMark> mark = asSeen          ? std::optional(held->written)
                                               : trail || held ? nodeWriteMark(state, kPlotsLayer, nodeId)
                                                               : std::optional<SceneWriteMark>();
    // The trail follows the edits below while it held the node's points; else it is read again.
    bool trailHeld = trail && mark == std::optional(trail->mark);
    if (held && !series && held->setup == kept
        && (!trail || (trailHeld && qsizetype(trail->times.size()) == held->length))
        && mark == std::optional(held->written)) {
        const qint64 time = timestampForBarsAgo(-offset, nowMs, state);
        if (time >= 0) {
            // The node is as its last write left it: the point waits beside it.
            const double number = input.published ? *input.published : toDouble(value, 0.0);
            const qint64 cursor = held->cursorTime(state, setup.cursorKey);
            const bool replacesLast = time == cursor && held->length > 0;
            held->points.push_back({time, number, replacesLast});
            if (replacesLast) {
                if (trailHeld && !trail->times.empty()) {
                    trail->times.back() = time;
                    trail->values.back() = number;
                }
            } else {
                held->length = std::min<qsizetype>(held->length + 1, kPointCap);
                held->writeCursor(state, setup.cursorKey, time);
                if (trailHeld) {
                    trail->times.push_back(time);
                    trail->values.push_back(number);
                }
            }
            if (trailHeld) {
                while (qsizetype(trail->times.size()) > held->length) {
                    trail->times.pop_front();
                    trail->values.pop_front();
                }
                // Fields made by the setup the trail holds are that setup's already.
                if (trail->setup != kept || trail->fields.madeBy != kept.get()) {
                    trail->fields = setup.fields;
                    trail->setup = kept;
                    trail->fields.madeBy = kept.get();
                }
            }
            // The points wait until the document is read, no more than two
            // nodes' worth of them: those the node would drop go.
            if (qsizetype(held->points.size()) >= 2 * kPointCap) {
                const qsizetype before = qsizetype(held->points.size());
                dropPointsBeyond(held->points, kPointCap);
                held->sent = std::max<qsizetype>(0, held->sent - (before - qsizetype(held->points.size())));
            } else if (!asSeen && input.published && ports.isEmpty()) {
                const SceneWriteMark scene = sceneWriteMark(state);
                if (scene.epoch >= 0)
                    held->seen = HeldPlotPoints::Seen{scene, params, TrailsSeen::of(state), trail};
            }
            return setup.drawn;
        }
    }
    if (held && !held->points.empty()) {
        held->flush(state);
        trailHeld = trail && trailHolds(state, nodeId, *trail);
    }
    qsizetype length = 0;
    const SceneWriteMark written = upsertNode(state, setup.recipe, [&](QCborMap &node) {
        QCborArray points = liftList(node, kPointsKey);
        if (!series || history.size() < 2) {
            // The anchor of the time, made without reading the time back out of it.
            const qint64 time = timestampForBarsAgo(-offset, nowMs, state);
            const QCborMap anchor = time >= 0 ? anchorForTimestamp(time) : anchorForBarsAgo(-offset, nowMs, state);
            const double number = input.published ? *input.published : toDouble(value, 0.0);
            const QCborMap point = plotPoint(setup.point, anchor, number);
            const qint64 cursor = toInt(state.value(setup.cursorKey), -1);
            if (time == cursor && !points.isEmpty()) {
                points[points.size() - 1] = point;
                if (trailHeld && !trail->times.empty()) {
                    trail->times.back() = time;
                    trail->values.back() = number;
                }
            } else {
                points.append(point);
                state.insert(setup.cursorKey, time);
                if (trailHeld) {
                    trail->times.push_back(time);
                    trail->values.push_back(number);
                }
            }
        } else {
            points = history;
            trailHeld = false;
            // A list rebuilt whole may differ anywhere: fills over it build anew.
            state.removeCache(kFillMemoKey);
            state.insert(setup.cursorKey, anchorTime(history.last().toMap().value(QStringLiteral("anchor")), nowMs));
        }
        trimListHead(points, kPointCap);
        if (trailHeld && qsizetype(trail->times.size()) >= points.size()) {
            while (qsizetype(trail->times.size()) > points.size()) {
                trail->times.pop_front();
                trail->values.pop_front();
            }
        } else if (trail) {
            readTrail(*trail, points);
        }
        length = points.size();
        put(node, kPointsKey, points);
    });
    if (!series) {
        if (HeldPlotPoints *keep = held ? held : heldPlotPointsToKeep(state, nodeId)) {
            keep->setup = kept;
            keep->written = written;
            keep->length = length;
        }
    }
    if (trail) {
        trail->mark = written;
        trail->fields = setup.fields;
        if (trail->setup != kept)
            trail->setup = kept;
        trail->fields.madeBy = kept.get();
    }
    return setup.drawn;
}

} // namespace

QCborMap evaluatePlot(const QCborMap &inputs, const QString &nodeId, const QCborMap &params, qint64 nowMs,
                      BlueprintRuntimeState &state)
{
    const QCborArray ports = connectedPorts(inputs);
    if (!isConnectedIn(ports, QStringLiteral("value")))
        return plotFailure(state, nodeId, "blueprint_runtime_chart_plot_series_not_connected");
    return drawPlot({inputs.value(QStringLiteral("value")), std::nullopt}, inputs, ports, nodeId, params, nowMs, state);
}

QCborMap evaluatePlotNode(const BlueprintRuntimeNodeCall &call)
{
    const BlueprintRuntimeInputView *view = call.inputView;
    // Its ports resolved with the plan, where it has one.
    const NodePreparation *planned = NodePreparation::ofView(call);
    const QLatin1StringView colorPort("color");
    // A colour from a port (maybe several connections) is read from the inputs map.
    if (!view || (planned ? planned->connected(PlotPorts::color) : view->connected(colorPort))) {
        const QCborMap inputs = call.inputsMap();
        return evaluatePlot(inputs, call.node.id(), call.node.params(), call.nowMs, call.state);
    }
    const QLatin1StringView valuePort("value");
    // A backtest takes the bar's number alone: where the source published it, its map is not read.
    const std::optional<double> published = !call.state.contains(BlueprintRuntimeStateNames::backtestIndex)
                                                ? std::nullopt
                                            : planned ? publishedNumber(planned->port(PlotPorts::value), *view)
                                                      : view->publishedNumber(valuePort);
    // A number published for the port came through a connection into it.
    if (!published && !(planned ? planned->connected(PlotPorts::value) : view->connected(valuePort)))
        return plotFailure(call.state, call.node.id(), "blueprint_runtime_chart_plot_series_not_connected");
    static const QCborMap noInputs;
    return drawPlot({published ? QCborValue() : view->value(valuePort), published}, noInputs, QCborArray(),
                    call.node.id(), call.node.params(), call.nowMs, call.state, planned);
}

QCborMap evaluateTrendLine(const BlueprintRuntimeNodeCall &call)
{
    const QCborMap &params = call.node.params();
    const int trend = BlueprintRuntimeOrderIntents::resolveStrategyTrendCode(call.input("trend"));
    const QString color = trend > 0   ? resolveColorText(call.param("upColor"), QStringLiteral("#FF22C55E"))
                          : trend < 0 ? resolveColorText(call.param("downColor"), QStringLiteral("#FFEF4444"))
                                      : resolveColorText(call.param("neutralColor"), QStringLiteral("#FF94A3B8"));
    QCborMap plotParams{
        {QStringLiteral("style"), paramOr(params, "style", QStringLiteral("line"))},
        {QStringLiteral("color"), color},
        {QStringLiteral("lineWidth"), paramOr(params, "lineWidth", 2.0)},
        {QStringLiteral("histBase"), paramOr(params, "histBase", 0.0)},
        {QStringLiteral("offset"), paramOr(params, "offset", 0)},
        {QStringLiteral("showLast"), paramOr(params, "showLast", 0)},
        {QStringLiteral("trackPrice"), paramOr(params, "trackPrice", false)},
        {QStringLiteral("pane"), paramOr(params, "pane", QStringLiteral("main"))},
        {QStringLiteral("visible"), paramOr(params, "visible", true)},
        {QStringLiteral("zIndex"), paramOr(params, "zIndex", 20)},
        {QStringLiteral("layer"), paramOr(params, "layer", QStringLiteral("overlay"))},
    };
    QCborMap inputs{{QStringLiteral("value"), call.input("value")}, {QStringLiteral("color"), color}};
    const QCborValue connected = call.input("__connectedPorts");
    if (!connected.isUndefined())
        inputs.insert(QStringLiteral("__connectedPorts"), connected);
    return evaluatePlot(inputs, call.node.id(), plotParams, call.nowMs, call.state);
}

namespace {

// The value standing alone: a text read out of a map holds that whole map,
// and a map held twice is copied by its next edit in place.
QCborValue ownValue(const QCborValue &value)
{
    return value.isString() ? QCborValue(value.toString()) : value;
}

// visualString() of the value, kept for the last few texts read on this
// thread: a fill reads the same ids and kinds every bar.
QString keptVisualString(const QCborValue &value)
{
    if (!value.isString())
        return visualString(value);
    struct Kept {
        QCborValue value;
        QString text;
    };
    SCENE_THREAD_LOCAL RecentRing<Kept, 8> kept;
    if (const Kept *known = kept.find([&value](const Kept &entry) { return entry.value == value; }))
        return known->text;
    Kept &slot = kept.replaceOldest();
    slot.text = value.toString();
    slot.value = QCborValue(slot.text);
    return slot.text;
}

// The kind and node id a ref names ("plot" or "hline"), none for anything else.
struct RefTarget {
    QString kind;
    QString nodeId;
};

std::optional<RefTarget> refTarget(const QCborValue &ref)
{
    if (!ref.isMap())
        return std::nullopt;
    // A plot hands out one ref map every bar: its texts are kept beside the
    // last few maps read on this thread.
    struct RefTexts {
        QCborMap ref;
        QString kind;
        QString nodeId;
    };
    SCENE_THREAD_LOCAL RecentRing<RefTexts, 8> keptRefs;
    const QCborMap refMap = ref.toMap();
    RefTexts *known = keptRefs.find(
        [&refMap](const RefTexts &entry) { return !entry.ref.isEmpty() && sharesData(entry.ref, refMap); });
    if (!known) {
        known = &keptRefs.replaceOldest();
        *known = {refMap, keptVisualString(kRefKindKey.value(refMap)), keptVisualString(kRefNodeIdKey.value(refMap))};
    }
    if ((known->kind != u"plot" && known->kind != u"hline") || known->nodeId.isEmpty())
        return std::nullopt;
    return RefTarget{known->kind, known->nodeId};
}

std::optional<QCborMap> nodeOf(const std::optional<RefTarget> &target, BlueprintRuntimeState &state)
{
    if (!target)
        return std::nullopt;
    if (target->kind == u"plot")
        flushHeldPlotPoints(state, target->nodeId);
    // Plots and horizontal lines live in their own layers; the ref's kind names it.
    const std::optional<QCborMap> node = findNode(state,
                                                  target->kind == u"plot" ? kPlotsLayer : QStringLiteral("hline"),
                                                  target->nodeId);
    if (node && keptVisualString(kNodeKindKey.value(*node)) == target->kind)
        return node;
    return std::nullopt;
}

const QCborMap *optionalPointer(const std::optional<QCborMap> &node)
{
    return node ? &*node : nullptr;
}

JoinedFields joinedFields(const QCborMap &node)
{
    return {kNodeIdKey.value(node), kNodeKindKey.value(node), kNodePaneKey.value(node)};
}

QCborMap firstLevel(const QCborMap &node)
{
    return node.value(QStringLiteral("levels")).toArray().first().toMap();
}

bool hasFirstLevel(const QCborMap &node)
{
    const QCborArray levels = node.value(QStringLiteral("levels")).toArray();
    return !levels.isEmpty() && levels.first().isMap();
}

bool isHLineFullWidth(const QCborMap &node)
{
    return !hasFirstLevel(node) || toBool(firstLevel(node).value(QStringLiteral("fullWidth")), false);
}

double floatOrNan(const QCborValue &value)
{
    return toDouble(value, std::nan(""));
}

qint64 pointTime(const QCborValue &point)
{
    // Read in place, without a map made of the point: a fill reads a dozen times a bar.
    const QCborValue anchor = kAnchorKey.value(point);
    return anchor.isMap() ? anchorTime(anchor, -1) : -1;
}

// Whether the anchor is the one anchorForTimestamp(time) makes, told without making it.
bool isPlainTimeAnchor(const QCborMap &anchor, qint64 time)
{
    static const QCborValue typeKey(QStringLiteral("type")), valueKey(QStringLiteral("value")),
        snapKey(QStringLiteral("snap")), timeText(QStringLiteral("time")), nearestText(QStringLiteral("nearest"));
    if (anchor.size() != 3 || time < 0)
        return false;
    auto field = anchor.constBegin();
    if (field.key() != typeKey || field.value() != timeText)
        return false;
    ++field;
    if (field.key() != valueKey || !field.value().isInteger() || field.value().toInteger() != time)
        return false;
    ++field;
    return field.key() == snapKey && field.value() == nearestText;
}

QCborMap bandPoint(const QCborMap &upperPoint, qint64 time, double lower)
{
    const QCborMap source = kAnchorKey.value(upperPoint).toMap();
    // A plot's anchors are plain time anchors: the band's equals the plot's.
    if (isPlainTimeAnchor(source, time))
        return bandPointMap(source, floatOrNan(kPointValueKey.value(upperPoint)), lower);
    const QString type = visualString(source.value(QStringLiteral("type")));
    const QString snap = visualString(source.value(QStringLiteral("snap")));
    const QCborMap copy{{QStringLiteral("type"), type.isEmpty() ? QStringLiteral("time") : type},
                        {QStringLiteral("value"), time},
                        {QStringLiteral("snap"), snap.isEmpty() ? QStringLiteral("nearest") : snap}};
    return bandPointMap(copy, floatOrNan(kPointValueKey.value(upperPoint)), lower);
}

// What a fill over two plots was last built from. A plot only appends a
// point per bar, replaces its newest one within the bar and drops its
// oldest beyond the cap, so while both plots' times rise the band need only
// redo its tail from the older of the two previous newest points.
struct FillMemo {
    QString plot1Id;
    QString plot2Id;
    qint64 last1 = -1;
    qint64 last2 = -1;
    qsizetype bandSize = 0;
    qint64 bandFirst = -1;
    qint64 bandLast = -1;
    // The mark of the fill's write that left the band the memo describes:
    // while the node's mark is the same, the band is read no further.
    std::optional<SceneWriteMark> written;
    // The values of the band's newest point, where the trails' redo wrote it.
    bool newestKnown = false;
    double newestUpper = 0.0;
    double newestLower = 0.0;
};

struct FillMemos {
    IdTable<FillMemo> byNode;
};

FillMemos &fillMemos(BlueprintRuntimeState &state)
{
    auto memos = state.cache<FillMemos>(kFillMemoKey);
    if (!memos) {
        memos = std::make_shared<FillMemos>();
        state.setCache(kFillMemoKey, memos);
    }
    return *memos;
}

// A fill's band as times and values while its node's document lags it,
// telling what changed since it was last taken (see HeldFillBand::takeTail).
// It reads and changes as the band's list does.
class BandMirror {
public:
    using Point = HeldBandTail::Point;

    bool isEmpty() const { return m_points.empty(); }
    qsizetype size() const { return qsizetype(m_points.size()); }
    qint64 timeAt(qsizetype i) const { return m_points[size_t(i)].time; }
    void append(const Point &point)
    {
        m_points.push_back(point);
        ++m_appended;
    }
    void removeLast()
    {
        if (m_appended > 0)
            --m_appended;
        else
            m_cutFrom = std::min(m_cutFrom, m_points.back().time);
        m_points.pop_back();
    }
    void removeFirst()
    {
        m_points.pop_front();
        m_appended = std::min(m_appended, size());
    }
    void clear()
    {
        m_points.clear();
        m_appended = 0;
        m_cutFrom = std::numeric_limits<qint64>::min();
    }
    // What changed since the last take, as the receiver applies it to the band it has.
    HeldBandTail take(const QString &layerId, const QString &nodeId)
    {
        HeldBandTail tail{.layerId = layerId,
                          .nodeId = nodeId,
                          .keepFrom = m_points.empty() ? std::numeric_limits<qint64>::max() : m_points.front().time,
                          .cutFrom = m_cutFrom,
                          .points = {m_points.end() - m_appended, m_points.end()},
                          .length = size()};
        if (!m_points.empty())
            tail.newest = m_points.back();
        m_appended = 0;
        m_cutFrom = std::numeric_limits<qint64>::max();
        return tail;
    }
    // The band's list as the document holds it, when every point is one a
    // mirror's point makes again (a plain time anchor, two numbers).
    static std::optional<BandMirror> of(const QCborArray &band);

private:
    std::deque<Point> m_points;
    qsizetype m_appended = 0;
    qint64 m_cutFrom = std::numeric_limits<qint64>::max();
};

std::optional<BandMirror> BandMirror::of(const QCborArray &band)
{
    static const QCborValue anchorKey(QStringLiteral("anchor")), upperKey(QStringLiteral("upper")),
        lowerKey(QStringLiteral("lower"));
    BandMirror mirror;
    for (const QCborValue &entry : band) {
        const QCborMap point = entry.toMap();
        if (point.size() != 3)
            return std::nullopt;
        auto field = point.constBegin();
        if (field.key() != anchorKey)
            return std::nullopt;
        const qint64 time = pointTime(entry);
        if (!isPlainTimeAnchor(field.value().toMap(), time))
            return std::nullopt;
        const QCborValue upper = (++field).value();
        if (field.key() != upperKey || !upper.isDouble())
            return std::nullopt;
        const QCborValue lower = (++field).value();
        if (field.key() != lowerKey || !lower.isDouble())
            return std::nullopt;
        mirror.m_points.push_back({time, upper.toDouble(), lower.toDouble()});
    }
    return mirror;
}

qint64 timeAt(const QCborArray &band, qsizetype i)
{
    return pointTime(band.at(i));
}

qint64 timeAt(const BandMirror &band, qsizetype i)
{
    return band.timeAt(i);
}

void clearBand(QCborArray &band)
{
    band = QCborArray();
}

void clearBand(BandMirror &band)
{
    band.clear();
}

void trimHead(QCborArray &band, qsizetype cap)
{
    trimListHead(band, cap);
}

void trimHead(BandMirror &band, qsizetype cap)
{
    while (band.size() > cap)
        band.removeFirst();
}

// The band's entry for a point made of the two plots' values.
template <class Band>
auto bandEntry(qint64 time, double upper, double lower)
{
    if constexpr (std::is_same_v<Band, BandMirror>)
        return BandMirror::Point{time, upper, lower};
    else
        // A plot's anchors are plain time anchors (its times are not negative here).
        return bandPointMap(anchorForTimestamp(time), upper, lower);
}

// The points of the rising tail whose times are at least `from`: where
// they start and their times, oldest first, checking on the way that the
// tail rises and that a point stands exactly at `previousLast`; a start of
// -1 when the list does not look like that.
struct RisingTail {
    qsizetype start = -1;
    // A few points long on most bars (held in place, no allocation); the
    // bars since the band was last read when its held write goes in.
    QVarLengthArray<qint64, 8> times;
};

template <class TimeAt>
RisingTail risingTail(qsizetype size, TimeAt timeAt, qint64 from, qint64 previousLast)
{
    RisingTail tail;
    qint64 after = std::numeric_limits<qint64>::max();
    bool sawPreviousLast = false;
    qsizetype i = size - 1;
    for (; i >= 0; --i) {
        const qint64 time = timeAt(i);
        if (time < 0 || time >= after)
            return {};
        sawPreviousLast = sawPreviousLast || time == previousLast;
        if (time <= previousLast && !sawPreviousLast)
            return {};
        if (time < from)
            break;
        after = time;
        tail.times.push_back(time);
    }
    if (!sawPreviousLast)
        return {};
    tail.start = i + 1;
    std::reverse(tail.times.begin(), tail.times.end());
    return tail;
}

RisingTail risingTail(const QCborArray &points, qint64 from, qint64 previousLast)
{
    return risingTail(
        points.size(), [&](qsizetype i) { return pointTime(points.at(i)); }, from, previousLast);
}

RisingTail risingTail(const PlotTrail &trail, qint64 from, qint64 previousLast)
{
    return risingTail(
        qsizetype(trail.times.size()), [&](qsizetype i) { return trail.times[size_t(i)]; }, from, previousLast);
}

// Drops the band's points from `from` on, and those older than `oldest`
// (points a plot dropped from its head); gives the newest time left.
// `bandFirst` is the time of the band's first point where known, kept so.
template <class Band>
qint64 cutBand(Band &band, qint64 bandLast, qint64 from, qint64 oldest, std::optional<qint64> &bandFirst)
{
    while (!band.isEmpty() && bandLast >= from) {
        band.removeLast();
        bandLast = band.isEmpty() ? -1 : timeAt(band, band.size() - 1);
    }
    if (band.isEmpty()) {
        bandFirst.reset();
        return bandLast;
    }
    if (!bandFirst)
        bandFirst = timeAt(band, 0);
    if (*bandFirst >= oldest)
        return bandLast;
    // The band's times rise: its first point kept is found by halves, not
    // by reading the time of every point dropped.
    qsizetype dropped = 0;
    qsizetype kept = band.size();
    std::optional<qint64> keptTime;
    while (kept - dropped > 1) {
        const qsizetype middle = dropped + (kept - dropped) / 2;
        const qint64 time = timeAt(band, middle);
        if (time < oldest) {
            dropped = middle;
        } else {
            kept = middle;
            keptTime = time;
        }
    }
    for (qsizetype i = 0; i < kept; ++i)
        band.removeFirst();
    bandFirst = band.isEmpty() ? std::nullopt : keptTime;
    return bandLast;
}

// Appends a point for each time of the first tail the second holds too,
// made from their positions in the plots; gives the newest time appended,
// else `bandLast`. Both tails rise (a bar's point each, or the bars since
// the band was last read): the second is walked alongside the first.
template <class Band, class MakePoint>
qint64 appendSharedTimes(Band &band, const RisingTail &tail1, const RisingTail &tail2, qint64 bandLast,
                         MakePoint makePoint, qsizetype skip = 0)
{
    qsizetype lower = 0;
    for (qsizetype k = skip; k < tail1.times.size(); ++k) {
        const qint64 time = tail1.times[k];
        while (lower < tail2.times.size() && tail2.times[lower] < time)
            ++lower;
        if (lower == tail2.times.size())
            break;
        if (tail2.times[lower] != time)
            continue;
        band.append(makePoint(time, tail1.start + k, tail2.start + lower));
        bandLast = time;
    }
    return bandLast;
}

// The band's tail redone from the plots' trails (both held, both rising as
// the memo says): the same points the plots' lists give.
// `bandAsLeft`: the band is as the fill's own write left it.
template <class Band>
bool redoBandFromTrails(Band &band, const PlotTrail &trail1, const PlotTrail &trail2, FillMemo &memo, bool bandAsLeft)
{
    const qint64 from = std::min(memo.last1, memo.last2);
    RisingTail tail1 = risingTail(trail1, from, memo.last1);
    RisingTail tail2 = risingTail(trail2, from, memo.last2);
    // Both plots drew more bars than their nodes keep since the band was
    // made: none of its points stays, and it is made again from the whole
    // trails, which hold what the plots' lists hold.
    const bool overrun = (tail1.start < 0 || tail2.start < 0) && !trail1.times.empty() && !trail2.times.empty()
                         && trail1.times.front() > memo.last1 && trail2.times.front() > memo.last2;
    if (overrun) {
        tail1 = risingTail(trail1, trail1.times.front(), trail1.times.front());
        tail2 = risingTail(trail2, trail2.times.front(), trail2.times.front());
    }
    if (tail1.start < 0 || tail2.start < 0)
        return false;
    if (overrun)
        clearBand(band);
    // The band's newest point stands at the first time redone and both
    // plots still hold the values it was made of: it stays as it is (the
    // point made anew would be the same) and the redo starts after it.
    const bool newestStays = bandAsLeft && memo.newestKnown && memo.bandLast == from && tail1.times.front() == from
                             && tail2.times.front() == from
                             && sameBits(trail1.values[size_t(tail1.start)], memo.newestUpper)
                             && sameBits(trail2.values[size_t(tail2.start)], memo.newestLower);
    // The memo holds, so it tells the band's first time.
    std::optional<qint64> bandFirst = memo.bandFirst;
    qint64 bandLast = cutBand(band, memo.bandLast, newestStays ? from + 1 : from,
                              std::max(trail1.times.front(), trail2.times.front()), bandFirst);
    if (band.isEmpty())
        bandFirst.reset();
    const qsizetype appendedBefore = band.size();
    double newestUpper = memo.newestUpper;
    double newestLower = memo.newestLower;
    bandLast = appendSharedTimes(
        band, tail1, tail2, bandLast,
        [&](qint64 time, qsizetype at1, qsizetype at2) {
            newestUpper = trail1.values[size_t(at1)];
            newestLower = trail2.values[size_t(at2)];
            return bandEntry<Band>(time, newestUpper, newestLower);
        },
        newestStays ? 1 : 0);
    const bool newestKnown = band.size() > appendedBefore || (newestStays && !band.isEmpty());
    if (band.size() > kPointCap)
        bandFirst.reset();
    trimHead(band, kPointCap);
    memo.last1 = tail1.times.back();
    memo.last2 = tail2.times.back();
    memo.bandSize = band.size();
    if (band.isEmpty()) {
        memo = {};
        return true;
    }
    memo.bandFirst = bandFirst ? *bandFirst : timeAt(band, 0);
    memo.bandLast = bandLast;
    memo.newestKnown = newestKnown;
    memo.newestUpper = newestUpper;
    memo.newestLower = newestLower;
    return true;
}

// Makes `band` the band on the bars both plots share, in the first plot's
// order: only its tail redone when the memo still describes the band, else
// built whole. The plots' trails, where held, stand for their lists; the
// plot nodes are read where they do not, and without them (null) nothing is
// changed and false given.
// `bandAsLeft`: the band is the one the memo was made for, as the fill's own write left it.
bool fillFromPlots(QCborArray &band, const QCborMap *first, const QCborMap *second, const QString &id1,
                   const QString &id2, FillMemo &memo, const PlotTrail *trail1, const PlotTrail *trail2,
                   bool bandAsLeft)
{
    if (trail1 && trail2 && (trail1->times.empty() || trail2->times.empty())) {
        band = {};
        return true;
    }
    const bool memoHolds =
        memo.last1 >= 0 && memo.last2 >= 0 && memo.plot1Id == id1 && memo.plot2Id == id2 && !band.isEmpty()
        && band.size() == memo.bandSize
        && (bandAsLeft || (pointTime(band.first()) == memo.bandFirst && pointTime(band.last()) == memo.bandLast));
    if (memoHolds && trail1 && trail2 && redoBandFromTrails(band, *trail1, *trail2, memo, bandAsLeft))
        return true;
    if (!first || !second)
        return false;
    const QCborArray points1 = kPointsKey.value(*first).toArray();
    const QCborArray points2 = kPointsKey.value(*second).toArray();
    if (points1.isEmpty() || points2.isEmpty()) {
        band = {};
        return true;
    }
    const qint64 from = memoHolds ? std::min(memo.last1, memo.last2) : 0;
    const RisingTail tail1 = memoHolds ? risingTail(points1, from, memo.last1) : RisingTail{};
    const RisingTail tail2 = memoHolds ? risingTail(points2, from, memo.last2) : RisingTail{};
    const bool incremental = tail1.start >= 0 && tail2.start >= 0;
    // Only a band built from rising plots may later be redone by its tail.
    bool rising = true;
    // The band's newest time as the incremental path changes it.
    qint64 bandLast = memo.bandLast;
    if (incremental) {
        std::optional<qint64> bandFirst;
        bandLast = cutBand(band, bandLast, from, std::max(pointTime(points1.first()), pointTime(points2.first())),
                           bandFirst);
        bandLast = appendSharedTimes(band, tail1, tail2, bandLast, [&](qint64 time, qsizetype at1, qsizetype at2) {
            return bandPoint(points1.at(at1).toMap(), time, floatOrNan(kPointValueKey.value(points2.at(at2))));
        });
    } else {
        band = QCborArray();
        QHash<qint64, double> lowerByTime;
        for (qsizetype i = 0; i < points2.size(); ++i) {
            const qint64 time = pointTime(points2.at(i));
            if (time >= 0)
                lowerByTime.insert(time, floatOrNan(kPointValueKey.value(points2.at(i))));
        }
        qint64 previous = -1;
        for (qsizetype i = 0; i < points1.size(); ++i) {
            const qint64 time = pointTime(points1.at(i));
            rising = rising && time > previous;
            previous = std::max(previous, time);
            const auto lower = lowerByTime.constFind(time);
            if (time >= 0 && lower != lowerByTime.constEnd())
                band.append(bandPoint(points1.at(i).toMap(), time, *lower));
        }
        for (qsizetype i = 1; rising && i < points2.size(); ++i)
            rising = pointTime(points2.at(i)) > pointTime(points2.at(i - 1));
    }
    trimListHead(band, kPointCap);
    memo = {};
    if (rising && !band.isEmpty()) {
        memo = {.plot1Id = id1,
                .plot2Id = id2,
                .last1 = incremental ? tail1.times.back() : pointTime(points1.last()),
                .last2 = incremental ? tail2.times.back() : pointTime(points2.last()),
                .bandSize = band.size(),
                .bandFirst = pointTime(band.first()),
                .bandLast = incremental ? bandLast : pointTime(band.last())};
    }
    return true;
}

// First and last bar time of the fill timeline: the replay's bars up to the
// current one, else the live candles, else the tick time alone.
std::pair<qint64, qint64> fillTimeline(qint64 nowMs, BlueprintRuntimeState &state)
{
    const QString symbol = primarySymbol(state);
    if (!symbol.isEmpty()) {
        const QList<qint64> times = replayTimeline(state, symbol);
        if (!times.isEmpty()) {
            const qint64 last = times.size() - 1;
            const qint64 index = std::clamp<qint64>(toInt(state.value(QStringLiteral("backtest.index")), last), 0,
                                                    last);
            return {times.first(), times.at(index)};
        }
        const QList<qint64> live = liveTimeline(symbol, state);
        if (!live.isEmpty())
            return {live.first(), live.last()};
    }
    return {nowMs, nowMs};
}

// The later (or earlier) of the two levels' anchors under the key.
QCborMap boundAnchor(qint64 fallback, const QCborMap &level1, const QCborMap &level2, const QString &key, bool later)
{
    const QCborValue a = level1.value(key);
    const QCborValue b = level2.value(key);
    if (a.isMap() && b.isMap()) {
        const qint64 ta = anchorTime(a, 0);
        const qint64 tb = anchorTime(b, 0);
        return ((later ? ta >= tb : ta <= tb) ? a : b).toMap();
    }
    if (a.isMap())
        return a.toMap();
    if (b.isMap())
        return b.toMap();
    return anchorForTimestamp(fallback);
}

QCborArray fillFromHLines(const QCborMap &first, const QCborMap &second, qint64 nowMs, BlueprintRuntimeState &state)
{
    if (!hasFirstLevel(first) || !hasFirstLevel(second))
        return {};
    const QCborMap level1 = firstLevel(first);
    const QCborMap level2 = firstLevel(second);
    const double upper = floatOrNan(level1.value(QStringLiteral("value")));
    const double lower = floatOrNan(level2.value(QStringLiteral("value")));
    const auto [firstTime, lastTime] = fillTimeline(nowMs, state);
    if (toBool(level1.value(QStringLiteral("fullWidth")), false)
        && toBool(level2.value(QStringLiteral("fullWidth")), false))
        return {bandPointMap(anchorForTimestamp(lastTime), upper, lower)};
    const QCborMap start = boundAnchor(firstTime, level1, level2, QStringLiteral("start"), true);
    const QCborMap end = boundAnchor(lastTime, level1, level2, QStringLiteral("end"), false);
    const qint64 ts = anchorTime(start, -1);
    const qint64 te = anchorTime(end, -1);
    if (ts < 0 || te < 0)
        return {};
    if (ts == te)
        return {bandPointMap(anchorForTimestamp(ts), upper, lower)};
    // Ranges that do not overlap leave no band.
    if (ts > te)
        return {};
    return {bandPointMap(anchorForTimestamp(ts), upper, lower), bandPointMap(anchorForTimestamp(te), upper, lower)};
}

// The two nodes a fill joins: their fields, and the nodes themselves where
// they were read (a fill over plots whose trails hold reads no node).
struct JoinedNodes {
    JoinedFields first;
    JoinedFields second;
    std::optional<QCborMap> firstNode;
    std::optional<QCborMap> secondNode;
};

bool isHLineFullWidth(const std::optional<QCborMap> &node)
{
    return !node || isHLineFullWidth(*node);
}

FillSetup makeFillSetup(const BlueprintRuntimeNodeCall &call, const JoinedNodes &joined, bool colorConnected,
                        const QString &color)
{
    FillSetup setup{.colorConnected = colorConnected,
                    .color = color,
                    .id1 = ownValue(joined.first.id),
                    .id2 = ownValue(joined.second.id),
                    .kind1Value = ownValue(joined.first.kind),
                    .kind2Value = ownValue(joined.second.kind),
                    .pane1Value = ownValue(joined.first.pane),
                    .pane2Value = ownValue(joined.second.pane)};
    setup.plot1Id = visualString(setup.id1);
    setup.plot2Id = visualString(setup.id2);
    setup.kind1 = visualString(setup.kind1Value);
    setup.kind2 = visualString(setup.kind2Value);
    setup.pane1 = visualString(setup.pane1Value).trimmed();
    setup.pane2 = visualString(setup.pane2Value).trimmed();
    setup.fullWidth = setup.kind1 == u"hline" && isHLineFullWidth(joined.firstNode)
                      && isHLineFullWidth(joined.secondNode);
    const qint64 showLast = toInt(call.param("showLast"), 0);
    setup.recipe = {.kind = QStringLiteral("fill"),
                    .layerId = kFillLayer,
                    .layerLabel = QStringLiteral("Fill"),
                    .layerZIndex = 18,
                    .nodeId = call.node.id(),
                    .pane = setup.pane1.isEmpty() ? resolvePane(call.param("pane")) : setup.pane1,
                    .renderLayer = resolveRenderLayer(call.param("layer"), QStringLiteral("underlay")),
                    .visible = resolveVisible(call.param("visible")),
                    .zIndex = toInt(call.param("zIndex"), 0),
                    .fields = {
                        {QStringLiteral("color"), textValue(color)},
                        {QStringLiteral("showLast"), showLast >= 1 ? QCborValue(showLast) : QCborValue(nullptr)},
                        {QStringLiteral("fillGaps"), toBool(call.param("fillGaps"), true)},
                        {QStringLiteral("plot1Id"), textValue(setup.plot1Id)},
                        {QStringLiteral("plot2Id"), textValue(setup.plot2Id)},
                        {QStringLiteral("sourceKind"), textValue(setup.kind1)},
                        {QStringLiteral("fullWidth"), setup.fullWidth},
                        {QStringLiteral("affectsBounds"), false},
                    }};
    return setup;
}

// The node's setup, made anew when its parameters, its connected colour or
// a field read of the two nodes changes.
std::shared_ptr<const FillSetup> fillSetup(const BlueprintRuntimeNodeCall &call, bool colorConnected,
                                           const JoinedNodes &joined, const PlotTrail *trail1, const PlotTrail *trail2)
{
    const auto color = [&] {
        return nodeColor(QStringLiteral("#1F38BDF8"), call.param("color"), call.inputs, QStringLiteral("color"));
    };
    const QString connectedColor = colorConnected ? color() : QString();
    const auto holds = [&](const FillSetup &kept) {
        const bool sameSetups = kept.fieldsBy1 && kept.fieldsBy1.get() == joined.first.madeBy && kept.fieldsBy2
                                && kept.fieldsBy2.get() == joined.second.madeBy;
        const bool sameFields = sameSetups
                                || (kept.id1 == joined.first.id && kept.id2 == joined.second.id
                                    && kept.kind1Value == joined.first.kind && kept.kind2Value == joined.second.kind
                                    && kept.pane1Value == joined.first.pane && kept.pane2Value == joined.second.pane);
        if (sameFields && !sameSetups && trail1 && trail2 && joined.first.madeBy && joined.second.madeBy) {
            kept.fieldsBy1 = trail1->setup;
            kept.fieldsBy2 = trail2->setup;
        }
        return kept.colorConnected == colorConnected && (!colorConnected || kept.color == connectedColor) && sameFields
               && (kept.kind1 != u"hline"
                   || kept.fullWidth == (isHLineFullWidth(joined.firstNode) && isHLineFullWidth(joined.secondNode)));
    };
    return keptNodeSetup<FillSetup>(call.state, call.node.id(), call.node.params(), holds, [&] {
        return makeFillSetup(call, joined, colorConnected, colorConnected ? connectedColor : color());
    });
}

// Writes the band of a fill over two plots into its node, redone from the
// one the node holds; false when it could not be without the plot nodes
// (`joined` lacks them), the band then written back unchanged.
bool writePlotBand(BlueprintRuntimeState &state, const QString &nodeId, const FillSetup &setup, FillMemo &memo,
                   const JoinedNodes &joined, const PlotTrail *trail1, const PlotTrail *trail2, QCborArray &band)
{
    const std::optional<SceneWriteMark> mark = memo.written ? nodeWriteMark(state, kFillLayer, nodeId) : std::nullopt;
    const bool bandAsLeft = mark && *mark == *memo.written;
    bool nodesWanted = false;
    const SceneWriteMark written = upsertNode(state, setup.recipe, [&](QCborMap &node) {
        QCborArray held = liftList(node, kBandKey);
        nodesWanted = !fillFromPlots(held, optionalPointer(joined.firstNode), optionalPointer(joined.secondNode),
                                     setup.plot1Id, setup.plot2Id, memo, trail1, trail2, bandAsLeft);
        band = std::move(held);
        put(node, kBandKey, band);
    });
    // A band written back unchanged for want of the nodes is not the memo's.
    memo.written = nodesWanted ? std::nullopt : std::optional(written);
    return !nodesWanted;
}

// A fill over two plots whose band waits to be redone: while the state
// allows held writes, both plots' trails hold and share their newest bar (so
// the band is not empty) and the node stands as the band's last write left
// it, a bar leaves the band as it is and the flush redoes it once from the
// trails, as the bars would have one by one.
struct HeldFillBand final : HeldNodeWrites {
    QString nodeId;
    std::shared_ptr<const FillSetup> setup;
    RefTarget target1;
    RefTarget target2;
    bool waiting = false;
    // What the bar that last left the band waiting read, kept while nothing
    // wrote the scene since: a bar reading the same refs and parameters finds
    // the plots' trails, their nodes and the fill's node as that bar did, so
    // it leaves the band waiting once the plots' newest bars agree.
    struct Seen {
        SceneWriteMark scene;
        QCborMap params;
        QCborMap ref1;
        QCborMap ref2;
        // The outputs maps the refs were read out of, where the view told
        // them (empty else): held here, a map sharing its data with one of
        // them still holds the ref read then.
        QCborMap outputs1;
        QCborMap outputs2;
        TrailsSeen trails;
        const PlotTrail *trail1 = nullptr;
        const PlotTrail *trail2 = nullptr;
    };
    std::optional<Seen> seen;
    // While a progress message's receiver was handed the band's changes as
    // they are (see takeTail), the node's document lags them: the band as
    // times and values, made from the node's band as the memo's write left
    // it (`of`), and what the document lacks.
    std::optional<BandMirror> mirror;
    SceneWriteMark mirrorOf;
    std::optional<HeldBandTail> lag;

    void flush(BlueprintRuntimeState &state) override;
    bool takeTail(BlueprintRuntimeState &state, const std::function<bool(const QString &layerId)> &mayHoldBack,
                  HeldTails &tails) override;
    // Forgets the band's changes kept beside the node (the node goes).
    void forgetBand()
    {
        waiting = false;
        mirror.reset();
        lag.reset();
    }

private:
    // Writes what the document lacks of the band into it.
    void writeLag(BlueprintRuntimeState &state);
    // Whether the mirror holds the band the memo's write `written` left, made from the node where it is stale.
    bool mirrors(BlueprintRuntimeState &state, const SceneWriteMark &written);
};

const BlueprintRuntimeStateKey kHeldFillBandsKey{QStringLiteral("runtime.chart.heldFillBands")};

HeldFillBand *heldFillBand(BlueprintRuntimeState &state, const QString &nodeId)
{
    SCENE_THREAD_LOCAL KeptCacheObject<HeldByNode<HeldFillBand>> kept(kHeldFillBandsKey);
    return heldOfNode(state, kept, nodeId);
}

// The same, kept through the node's preparation where it has one.
HeldFillBand *heldFillBand(BlueprintRuntimeState &state, const QString &nodeId, const NodePreparation *planned)
{
    const auto find = [&] { return heldFillBand(state, nodeId); };
    return planned ? planned->heldWrites<HeldFillBand>(state, find) : find();
}

HeldFillBand *heldFillBandToKeep(BlueprintRuntimeState &state, const QString &nodeId)
{
    return heldOfNodeToKeep<HeldFillBand>(state, kHeldFillBandsKey, nodeId);
}

void HeldFillBand::writeLag(BlueprintRuntimeState &state)
{
    if (!lag)
        return;
    const HeldBandTail tail = *std::exchange(lag, std::nullopt);
    // Nothing but the fill writes its node, and its own writes take the lag in first.
    if (nodeWriteMark(state, kFillLayer, nodeId) != std::optional(mirrorOf)) {
        forgetBand();
        fillMemos(state).byNode.remove(nodeId);
        return;
    }
    const SceneWriteMark written = upsertNode(state, setup->recipe, [&](QCborMap &node) {
        QCborArray band = liftList(node, kBandKey);
        applyBandTail(band, tail);
        put(node, kBandKey, band);
    });
    // The band the memo describes, now in the node, as the fill's own write leaves it.
    fillMemos(state).byNode[nodeId].written = written;
    mirrorOf = written;
}

bool HeldFillBand::mirrors(BlueprintRuntimeState &state, const SceneWriteMark &written)
{
    if (mirror && mirrorOf == written)
        return true;
    mirror.reset();
    if (lag)
        return false;
    const std::optional<QCborMap> node = findNode(state, kFillLayer, nodeId);
    if (!node)
        return false;
    mirror = BandMirror::of(kBandKey.value(*node).toArray());
    mirrorOf = written;
    return mirror.has_value();
}

// The band redone from the trails on its mirror, its change handed over as
// it is, while the payload reads no fill: the document takes it (as the
// message's other changes) when someone else reads it.
bool HeldFillBand::takeTail(BlueprintRuntimeState &state,
                            const std::function<bool(const QString &layerId)> &mayHoldBack, HeldTails &tails)
{
    if (!waiting && !lag)
        return true;
    if (!setup || !mayHoldBack(kFillLayer))
        return false;
    FillMemo &memo = fillMemos(state).byNode[nodeId];
    if (!memo.written || nodeWriteMark(state, kFillLayer, nodeId) != memo.written)
        return false;
    if (!waiting)
        return true;
    // As fillFromPlots redoes the band's tail from the trails, or the flush does what it does instead.
    const auto [trail1, trail2] = heldTrails(state, setup->plot1Id, setup->plot2Id);
    if (!trail1 || !trail2 || trail1->times.empty() || trail2->times.empty() || memo.last1 < 0 || memo.last2 < 0
        || memo.plot1Id != setup->plot1Id || memo.plot2Id != setup->plot2Id || !mirrors(state, *memo.written)
        || mirror->isEmpty() || mirror->size() != memo.bandSize)
        return false;
    // The memo and the mirror are left as they were when the redo cannot be made.
    if (!redoBandFromTrails(*mirror, *trail1, *trail2, memo, true))
        return false;
    waiting = false;
    HeldBandTail tail = mirror->take(kFillLayer, nodeId);
    if (lag)
        joinBandTails(*lag, tail);
    else
        lag = tail;
    // A band left empty has no memo: the document takes it now.
    if (mirror->isEmpty())
        return false;
    tails.bands.push_back(std::move(tail));
    return true;
}

void HeldFillBand::flush(BlueprintRuntimeState &state)
{
    seen.reset();
    writeLag(state);
    if (!std::exchange(waiting, false))
        return;
    const auto [trail1, trail2] = heldTrails(state, setup->plot1Id, setup->plot2Id);
    FillMemo &memo = fillMemos(state).byNode[nodeId];
    JoinedNodes joined;
    QCborArray band;
    if (writePlotBand(state, nodeId, *setup, memo, joined, trail1, trail2, band))
        return;
    joined.firstNode = nodeOf(target1, state);
    joined.secondNode = nodeOf(target2, state);
    if (joined.firstNode && joined.secondNode) {
        writePlotBand(state, nodeId, *setup, memo, joined, trail1, trail2, band);
        return;
    }
    removeNode(state, kFillLayer, nodeId);
    fillMemos(state).byNode.remove(nodeId);
}

// Whether a data connection arrives at a fill's port read by view: as its
// plan resolved it where it has one, else asked of the view.
struct FillConnected {
    const NodePreparation *planned;
    const BlueprintRuntimeInputView *view;

    bool operator()(size_t place) const
    {
        return planned ? planned->connected(place) : view->connected(QLatin1StringView(FillPorts::names[place]));
    }
};

// Whether the bar leaves the band waiting as the last one did (see
// HeldFillBand::Seen), and if so leaves it so.
bool leftWaitingAsSeen(HeldFillBand &held, const BlueprintRuntimeNodeCall &call, const BlueprintRuntimeInputView &view,
                       const FillConnected &connected)
{
    const HeldFillBand::Seen &seen = *held.seen;
    if (sceneWriteMark(call.state) != seen.scene || !sharesData(call.node.params(), seen.params)
        || connected(FillPorts::color))
        return false;
    // A ref read out of the outputs map it was read from before is that ref, not made again.
    const auto sameRef = [&](size_t place, QLatin1StringView port, const QCborMap &seenOutputs,
                             const QCborMap &seenRef) {
        const QCborMap *outputs = view.soleSourceOutputs(port);
        if (outputs && !seenOutputs.isEmpty() && sharesData(*outputs, seenOutputs))
            return true;
        if (!connected(place))
            return false;
        const QCborValue ref = view.value(port);
        return ref.isMap() && sharesData(ref.toMap(), seenRef);
    };
    if (!sameRef(FillPorts::plot1, QLatin1StringView("plot1"), seen.outputs1, seen.ref1)
        || !sameRef(FillPorts::plot2, QLatin1StringView("plot2"), seen.outputs2, seen.ref2))
        return false;
    if (!seen.trails.holds(call.state) || seen.trail1->times.empty() || seen.trail2->times.empty()
        || seen.trail1->times.back() != seen.trail2->times.back())
        return false;
    held.waiting = true;
    return true;
}

} // namespace

QCborMap evaluateFill(const BlueprintRuntimeNodeCall &call)
{
    const QString nodeId = call.node.id();
    const BlueprintRuntimeInputView *view = call.inputView;
    const FillConnected connected{NodePreparation::ofView(call), view};
    if (HeldFillBand *held = heldFillBand(call.state, nodeId, connected.planned); held && held->seen) {
        if (view && leftWaitingAsSeen(*held, call, *view, connected))
            return passthrough({}, true);
        held->seen.reset();
    }
    const auto failure = [&](const char *key) {
        // The band waiting was written before this bar removes it.
        if (HeldFillBand *held = heldFillBand(call.state, nodeId, connected.planned))
            held->forgetBand();
        removeNode(call.state, kFillLayer, nodeId);
        fillMemos(call.state).byNode.remove(nodeId);
        return passthroughMessage(key);
    };
    // A colour from a port (maybe several connections) is read from the inputs map.
    if (view && connected(FillPorts::color)) {
        const QCborMap inputs = view->map();
        return evaluateFill(call.withInputs(inputs));
    }
    const QCborArray ports = view ? QCborArray() : connectedPorts(call.inputs);
    const bool refsConnected = view ? connected(FillPorts::plot1) && connected(FillPorts::plot2)
                                    : isConnectedIn(ports, QStringLiteral("plot1"))
                                          && isConnectedIn(ports, QStringLiteral("plot2"));
    if (!refsConnected)
        return failure("blueprint_runtime_chart_fill_missing_refs");
    const QCborValue ref1 = call.input("plot1");
    const QCborValue ref2 = call.input("plot2");
    const std::optional<RefTarget> target1 = refTarget(ref1);
    const std::optional<RefTarget> target2 = refTarget(ref2);
    // Two plots whose trails hold are read from their trails alone: the
    // nodes hold what the plots' upserts wrote.
    const bool refsPlots = target1 && target2 && target1->kind == u"plot" && target2->kind == u"plot";
    const auto [heldTrail1, heldTrail2] = refsPlots ? heldTrails(call.state, target1->nodeId, target2->nodeId)
                                                    : std::pair<const PlotTrail *, const PlotTrail *>{};
    JoinedNodes joined;
    if (heldTrail1 && heldTrail2) {
        joined.first = heldTrail1->fields;
        joined.second = heldTrail2->fields;
    } else {
        joined.firstNode = nodeOf(target1, call.state);
        joined.secondNode = nodeOf(target2, call.state);
        if (!joined.firstNode || !joined.secondNode)
            return failure("blueprint_runtime_chart_fill_plot_not_found");
        joined.first = joinedFields(*joined.firstNode);
        joined.second = joinedFields(*joined.secondNode);
    }
    const std::shared_ptr<const FillSetup> kept = fillSetup(call,
                                                            !view && isConnectedIn(ports, QStringLiteral("color")),
                                                            joined, heldTrail1, heldTrail2);
    const FillSetup &setup = *kept;
    if (!setup.pane1.isEmpty() && !setup.pane2.isEmpty() && setup.pane1 != setup.pane2)
        return failure("blueprint_runtime_chart_fill_refs_different_pane");

    const QString &kind1 = setup.kind1;
    const QString &kind2 = setup.kind2;
    const bool fromPlots = kind1 == kind2 && kind1 == u"plot";
    const auto noBand = [&] {
        return failure(!kind1.isEmpty() && !kind2.isEmpty() && kind1 != kind2
                           ? "blueprint_runtime_chart_fill_mixed_ref_kinds"
                           : "blueprint_runtime_chart_fill_no_segments");
    };
    QCborArray band;
    if (kind1 == kind2 && kind1 == u"hline")
        band = fillFromHLines(*joined.firstNode, *joined.secondNode, call.nowMs, call.state);
    const auto [trail1, trail2] = !fromPlots                 ? std::pair<const PlotTrail *, const PlotTrail *>{}
                                  : heldTrail1 && heldTrail2 ? std::pair(heldTrail1, heldTrail2)
                                                             : heldTrails(call.state, setup.plot1Id, setup.plot2Id);
    const auto hasPoints = [](const std::optional<QCborMap> &plot, const PlotTrail *trail) {
        return trail ? !trail->times.empty() : !kPointsKey.value(*plot).toArray().isEmpty();
    };
    if (fromPlots ? !hasPoints(joined.firstNode, trail1) || !hasPoints(joined.secondNode, trail2) : band.isEmpty())
        return noBand();
    trimListHead(band, kPointCap);

    // A band whose tail cannot be redone from the trails is built from the
    // plot nodes, read before the scene is lifted for the write: the write is
    // then made again with them.
    if (!fromPlots) {
        upsertNode(call.state, setup.recipe, [&](QCborMap &node) { put(node, kBandKey, band); });
        return passthrough({}, true);
    }
    HeldFillBand *held = heldFillBand(call.state, nodeId, connected.planned);
    if (held && held->setup == kept && trail1 && trail2 && trail1->times.back() == trail2->times.back()) {
        const FillMemo &memo = fillMemos(call.state).byNode[nodeId];
        if (memo.written && nodeWriteMark(call.state, kFillLayer, nodeId) == memo.written) {
            held->target1 = *target1;
            held->target2 = *target2;
            held->waiting = true;
            const SceneWriteMark scene = sceneWriteMark(call.state);
            if (view && scene.epoch >= 0) {
                const auto outputsOf = [&](QLatin1StringView port) {
                    const QCborMap *outputs = view->soleSourceOutputs(port);
                    return outputs ? *outputs : QCborMap();
                };
                held->seen = HeldFillBand::Seen{.scene = scene,
                                                .params = call.node.params(),
                                                .ref1 = ref1.toMap(),
                                                .ref2 = ref2.toMap(),
                                                .outputs1 = outputsOf(QLatin1StringView("plot1")),
                                                .outputs2 = outputsOf(QLatin1StringView("plot2")),
                                                .trails = TrailsSeen::of(call.state),
                                                .trail1 = trail1,
                                                .trail2 = trail2};
            }
            return passthrough({}, true);
        }
    }
    // A band waiting goes in first (its flush may drop the memo taken below).
    if (held)
        held->flush(call.state);
    FillMemo &memo = fillMemos(call.state).byNode[nodeId];
    // The band of plots is redone in place from the one the node holds.
    if (!writePlotBand(call.state, nodeId, setup, memo, joined, trail1, trail2, band)) {
        joined.firstNode = nodeOf(target1, call.state);
        joined.secondNode = nodeOf(target2, call.state);
        if (!joined.firstNode || !joined.secondNode)
            return failure("blueprint_runtime_chart_fill_plot_not_found");
        writePlotBand(call.state, nodeId, setup, memo, joined, trail1, trail2, band);
    }
    if (!band.isEmpty()) {
        if (HeldFillBand *keep = held ? held : heldFillBandToKeep(call.state, nodeId)) {
            keep->setup = kept;
            keep->target1 = *target1;
            keep->target2 = *target2;
        }
    }
    // Plots that share no bar leave no band.
    if (band.isEmpty())
        return noBand();
    return passthrough({}, true);
}

QCborMap evaluateColor(const BlueprintRuntimeNodeCall &call)
{
    return {{QStringLiteral("color"), resolveColorText(call.param("color"), QStringLiteral("#FF38BDF8"))}};
}

QCborMap evaluateBarColor(const BlueprintRuntimeNodeCall &call)
{
    if (!call.eventActive)
        return {};
    const QString mode = resolveEnumText(call.param("colorMode"), QStringLiteral("single"));
    const auto text = [&](const char *key) { return visualString(call.param(key)).trimmed(); };
    const QString body = text("bodyColor"), wick = text("wickColor"), border = text("borderColor");
    const QString up = text("upColor"), down = text("downColor");
    if (mode == u"single" && body.isEmpty() && wick.isEmpty() && border.isEmpty())
        return passthroughMessage("blueprint_runtime_chart_bar_color_missing_single");
    if (mode == u"trend" && up.isEmpty() && down.isEmpty())
        return passthroughMessage("blueprint_runtime_chart_bar_color_missing_trend");

    QCborMap style{{QStringLiteral("colorMode"), mode}};
    const auto addColor = [&](const char *key, const QString &color) {
        if (!color.isEmpty())
            style.insert(QLatin1String(key), color);
    };
    if (mode == u"single") {
        addColor("bodyColor", body);
        addColor("wickColor", wick);
        addColor("borderColor", border);
    } else if (mode == u"trend") {
        addColor("upColor", up);
        addColor("downColor", down);
    }
    const QCborMap point{{QStringLiteral("anchor"), anchorForBarsAgo(0, call.nowMs, call.state)},
                         {QStringLiteral("style"), style}};
    const NodeRecipe recipe{.kind = QStringLiteral("barColor"),
                            .layerId = QStringLiteral("barColor"),
                            .layerLabel = QStringLiteral("Bar Color"),
                            .layerZIndex = 10,
                            .nodeId = call.node.id(),
                            .pane = QStringLiteral("main"),
                            .renderLayer = QStringLiteral("overlay"),
                            .visible = resolveVisible(call.param("visible")),
                            .zIndex = toInt(call.param("zIndex"), 0)};
    upsertNode(call.state, recipe, [&](QCborMap &node) {
        QCborArray points = liftList(node, kBarColorPointsKey);
        points.append(point);
        trimListHead(points, kPointCap);
        put(node, kBarColorPointsKey, points);
    });
    return passthrough({}, true);
}

QCborMap evaluateBackground(const BlueprintRuntimeNodeCall &call)
{
    if (!call.eventActive)
        return {};
    const QString color = nodeColor(QStringLiteral("#1F22C55E"), call.param("color"), call.inputs,
                                    QStringLiteral("color"));
    const qint64 current = timestampForBarsAgo(0, call.nowMs, call.state);
    const ChartRange range = resolveRange(call, true);
    const QString cursorKey = QStringLiteral("chart.background.cursor.") + call.node.id();
    const NodeRecipe recipe{.kind = QStringLiteral("background"),
                            .layerId = QStringLiteral("background"),
                            .layerLabel = QStringLiteral("Background"),
                            .layerZIndex = 0,
                            .nodeId = call.node.id(),
                            .pane = resolvePane(call.param("pane")),
                            .renderLayer = resolveRenderLayer(call.param("layer"), QStringLiteral("background")),
                            .visible = resolveVisible(call.param("visible")),
                            .zIndex = toInt(call.param("zIndex"), 0)};
    upsertNode(call.state, recipe, [&](QCborMap &node) {
        QCborArray spans = liftList(node, QStringLiteral("spans"));
        if (!range.fullWidth) {
            spans = {QCborMap{{QStringLiteral("start"), range.start},
                              {QStringLiteral("end"), range.end},
                              {QStringLiteral("color"), color}}};
        } else {
            const QCborMap anchor = anchorForTimestamp(current);
            const QCborMap span{{QStringLiteral("start"), anchor},
                                {QStringLiteral("end"), anchor},
                                {QStringLiteral("color"), color}};
            const qint64 cursor = toInt(call.state.value(cursorKey), -1);
            if (current == cursor && !spans.isEmpty())
                spans[spans.size() - 1] = span;
            else
                spans.append(span);
            trimListHead(spans, kPointCap);
            call.state.insert(cursorKey, current);
        }
        put(node, QStringLiteral("spans"), spans);
    });
    return passthrough({}, true);
}

} // namespace BlueprintRuntimeChartNodes
