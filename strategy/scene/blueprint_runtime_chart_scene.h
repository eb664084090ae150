#pragma once

#include "strategy/model/blueprint_runtime_state.h"
#include "strategy/runtime/blueprint_runtime_same_bits.h"
#include "strategy/scene/blueprint_runtime_chart_id_table.h"

#include <QCborArray>
#include <QCborMap>
#include <QCborValue>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <typeinfo>
#include <utility>
#include <vector>

// The visual scene document that chart nodes write into the runtime state
// under "chart.visual.scene": {"layers": [{"id", "label", "visible", "zIndex",
// "nodes": [{"id", "kind", "pane", "visible", "zIndex", "layer", ...}]}]}.
//
// The document stays inside the state's JSON value and is edited in place:
// an edit lifts the scene, its layer and its node out of their parents (so
// each level is held once and writes do not copy a 6000-point list) and puts
// them back at the same positions. Layers and nodes are found through an index
// cached beside the state's values; the index is checked on every use and
// rebuilt when the document was replaced or reordered from outside.
namespace BlueprintRuntimeChartScene {

inline constexpr int kPointCap = 6000;
inline constexpr int kItemCap = 3000;
// Order-plot nodes (one per filled intent) kept in the scene, newest last.
inline constexpr int kOrderPlotNodeCap = 3000;

QString sceneKey();

// Where a node goes and its fields common to every kind.
struct NodeRecipe {
    QString kind;
    QString layerId;
    QString layerLabel;
    qint64 layerZIndex = 0;
    QString nodeId;
    QString pane;
    QString renderLayer;
    bool visible = true;
    qint64 zIndex = 0;
    // The kind's own fields that stay from bar to bar, written in this order
    // before `fill`; left be while the node holds them as the last upsert here wrote them.
    QList<std::pair<QString, QCborValue>> fields = {};
};

// A point in the writes made here, so a reader of the scene can visit only
// what was written after it. The epoch is -1 while the latest change came
// from elsewhere; a mark of another epoch says nothing.
struct SceneWriteMark {
    qint64 epoch = -1;
    qint64 serial = 0;
    friend bool operator==(const SceneWriteMark &, const SceneWriteMark &) = default;
};
// Creates or updates the node and hands it to `fill` for the kind's own
// fields. A node of the same id and kind keeps its other fields (its points
// accumulate); one of another kind is replaced by a fresh node. Creates the
// layer (appended) when missing and sets its label, visibility and zIndex.
// Gives the write's mark (see nodeWriteMark).
SceneWriteMark upsertNode(BlueprintRuntimeState &state, const NodeRecipe &recipe,
                          const std::function<void(QCborMap &)> &fill);
// Where a node stands: its layer's and its own position in the document.
struct NodeLocation {
    qsizetype layer = -1;
    qsizetype node = -1;
    QCborMap map;
};
// The node found through the index's hints (checked), else by a scan; none when missing.
std::optional<NodeLocation> locateNode(const BlueprintRuntimeState &state, const QString &layerId,
                                       const QString &nodeId);
// How many times the scene was changed other than through the functions
// here (put in whole, a state read from JSON), or -1 while the latest change
// came from elsewhere. An index over the scene that follows the writes made
// here stays true while this number does not move.
qint64 sceneOutsideWrites(const BlueprintRuntimeState &state);
SceneWriteMark sceneWriteMark(const BlueprintRuntimeState &state);
// The mark of the node's latest write made here, none when it was removed
// or the scene was changed from elsewhere since. While it stays equal to the
// mark an upsert gave, the node holds what that upsert left in it.
std::optional<SceneWriteMark> nodeWriteMark(const BlueprintRuntimeState &state, const QString &layerId,
                                            const QString &nodeId);
// Whether the layer (its fields or nodes; with a node id, that node) may have
// been written after the mark: true unless every write since was made here.
bool writtenSince(const BlueprintRuntimeState &state, const SceneWriteMark &mark, const QString &layerId,
                  const QString &nodeId = {});
// The layer's nodes written after the mark and still there, and those
// removed after it and gone now, each named once, newest first. None when the
// journal cannot tell: a change from elsewhere, or more changes than it keeps.
struct LayerChanges {
    QStringList written;
    QStringList removed;
};
std::optional<LayerChanges> layerChangesSince(const BlueprintRuntimeState &state, const SceneWriteMark &mark,
                                              const QString &layerId);
// Removes the node; a layer left without nodes is removed too.
void removeNode(BlueprintRuntimeState &state, const QString &layerId, const QString &nodeId);
// The node as stored (a copy), or none.
std::optional<QCborMap> findNode(const BlueprintRuntimeState &state, const QString &layerId, const QString &nodeId);
// Number of nodes in the layer (0 when it is missing).
qsizetype layerNodeCount(const BlueprintRuntimeState &state, const QString &layerId);
// Drops the layer's oldest nodes beyond `cap`; gives the ids of those dropped.
QStringList trimLayerHead(BlueprintRuntimeState &state, const QString &layerId, qsizetype cap);

// A plot's points written since its receiver was last handed them, handed
// over as times and values instead of made as scene maps first: the
// receiver makes the maps when something reads its scene. Each point goes
// after the list's newest, or in its place when it replaces the last.
struct HeldPointTail {
    struct Point {
        qint64 time = 0;
        double value = 0.0;
        bool replacesLast = false;
    };
    QString layerId;
    QString nodeId;
    // A point of the node's colour: each point writes its anchor and value into a copy.
    QCborMap prototype;
    std::vector<Point> points;
};
// The point's map as the node holds it.
QCborMap heldPointMap(const QCborMap &prototype, const HeldPointTail::Point &point);
// The points onto the list as the bars would have written them, the list
// kept to `cap`: when a list's worth of them stand, the list is those alone
// and the older ones are not made.
void appendHeldPoints(QCborArray &list, const QCborMap &prototype, const std::vector<HeldPointTail::Point> &points,
                      qsizetype cap);
// Drops the oldest points while more than `cap` stand after them (those
// the list would drop anyway): the newest `cap` standing ones are kept.
void dropPointsBeyond(std::vector<HeldPointTail::Point> &points, qsizetype cap);
// The tail's points onto its node in the scene (none when the node is missing).
void appendHeldPoints(QCborMap &scene, const HeldPointTail &tail);
// Runs `write` with the anchors its points make shared by time, as a flush shares them.
void withSharedAnchors(const std::function<void()> &write);

// A fill's band as it changed since its receiver was last handed it, as
// times and values: the receiver's band keeps its points of times from
// `keepFrom` up to before `cutFrom` and takes `points` after them (a band's
// times rise, so a redo that cuts its tail and a plot that drops its head
// both say it so, and two changes join into one).
struct HeldBandTail {
    struct Point {
        qint64 time = 0;
        double upper = 0.0;
        double lower = 0.0;
    };
    QString layerId;
    QString nodeId;
    qint64 keepFrom = std::numeric_limits<qint64>::min();
    qint64 cutFrom = std::numeric_limits<qint64>::max();
    std::vector<Point> points;
    // The band's length and newest point once changed (the sender's own record, not sent).
    qsizetype length = 0;
    std::optional<Point> newest;
};
// A band's point as the fill node holds it, its anchor the time's plain anchor.
QCborMap bandPointMap(const QCborMap &anchor, double upper, double lower);
QCborMap bandPointMap(const HeldBandTail::Point &point);
// The change `newer` makes after `older`, joined into `older`.
void joinBandTails(HeldBandTail &older, const HeldBandTail &newer);
// The band as the tail changes it.
void applyBandTail(QCborArray &band, const HeldBandTail &tail);
// The tail onto its node in the scene (none when the node is missing).
void applyBandTail(QCborMap &scene, const HeldBandTail &tail);
// What a progress message hands over as it is: plots' points and fills' bands.
struct HeldTails {
    std::vector<HeldPointTail> points;
    std::vector<HeldBandTail> bands;
    bool empty() const { return points.empty() && bands.empty(); }
};

// Writes a node holds back from the document while a backtest runs: a
// plot's point of every bar waits beside the scene and goes in with the
// others in one upsert when someone reads the document, so a bar costs no
// edit of it. Whoever reads the scene of a state that allows this flushes
// first; the document is then as if every bar had written it.
class HeldNodeWrites {
public:
    virtual ~HeldNodeWrites() = default;
    // Writes what is held into the document (nothing when nothing is).
    virtual void flush(BlueprintRuntimeState &state) = 0;
    // Hands over the points held since the last call as they are, when all
    // that is held is such points of a node as its last write left it and
    // `mayHoldBack` lets its layer's document lag them; false when the holder
    // must be flushed instead.
    virtual bool takeTail(BlueprintRuntimeState &, const std::function<bool(const QString &layerId)> &, HeldTails &)
    {
        return false;
    }
};
// Lets the state's nodes hold their writes from now on.
void allowHeldWrites(BlueprintRuntimeState &state);
bool allowsHeldWrites(const BlueprintRuntimeState &state);
// Has the writes flushed with the state's others (the state must allow them).
void registerHeldWrites(BlueprintRuntimeState &state, std::shared_ptr<HeldNodeWrites> writes);
// Brings the document up to date with every node's held writes.
void flushHeldWrites(BlueprintRuntimeState &state);
// The same, letting go of `spent` (values made on this thread that no one
// else needs, a list at a time) one before each point the writes make, the
// rest at the end: a point's blocks come from those the last one freed in
// the thread's own cache, not from the heap's bins as they do when a burst
// of frees goes first and one of allocations later.
void flushHeldWrites(BlueprintRuntimeState &state, QList<QList<QCborValue>> spent);
// Lets go of the next of the values the flush under way was given (see above), if any.
void releaseSpentValue();
// flushHeldWrites(state, spent) for a progress message: the holders that
// hand their points over as they are keep them out of the document and give
// them here instead, where `mayHoldBack` says the layer's document may lag
// what its receiver has (its reader does not read that layer's lists).
HeldTails flushHeldWritesButTails(BlueprintRuntimeState &state, QList<QList<QCborValue>> spent,
                                  const std::function<bool(const QString &layerId)> &mayHoldBack);
// flushHeldWrites(state) after a run's last message: the holders that
// handed all they hold over with the messages keep it out of the document,
// which no one reads after (the receiver has it), where `mayHoldBack` lets
// the layer lag; the others flush.
void flushHeldWritesButSent(BlueprintRuntimeState &state,
                            const std::function<bool(const QString &layerId)> &mayHoldBack);
// Writes the node as upsertNode does, for a node whose every write puts the
// same fields anew (a level's line, a box): while the state allows held
// writes, the recipe is the one the node's last write used and nothing else
// wrote the node since, the write waits beside the node instead and only the
// newest waiting one goes in when flushed. The recipe is a kept setup's own,
// named by its address; `owner` keeps it alive while a write waits.
void upsertReplacing(BlueprintRuntimeState &state, std::shared_ptr<const void> owner, const NodeRecipe &recipe,
                     std::function<void(QCborMap &)> fill);
// Writes the node's waiting replacement into the document, if any (for a reader of that node).
void flushReplacing(BlueprintRuntimeState &state, const QString &layerId, const QString &nodeId);

// What a chart node works out from its parameters (its recipe, texts read
// out of them), kept beside the state by node id. `holds` tells whether a
// kept one still fits what else it was made from (a connected colour, say).
namespace NodeSetups {
struct Entry {
    const std::type_info *type = nullptr;
    QCborMap params;
    std::shared_ptr<const void> setup;
};
// The state's entry for the node, made empty when missing.
Entry &entry(BlueprintRuntimeState &state, const QString &nodeId);
} // namespace NodeSetups

using BlueprintRuntimeValues::sharesData;

template <class Setup, class Holds, class Make>
std::shared_ptr<const Setup> keptNodeSetup(BlueprintRuntimeState &state, const QString &nodeId, const QCborMap &params,
                                           Holds holds, Make make)
{
    NodeSetups::Entry &entry = NodeSetups::entry(state, nodeId);
    if (entry.type == &typeid(Setup) && (sharesData(entry.params, params) || entry.params == params)
        && holds(*std::static_pointer_cast<const Setup>(entry.setup)))
        return std::static_pointer_cast<const Setup>(entry.setup);
    auto setup = std::make_shared<const Setup>(make());
    entry = {&typeid(Setup), params, setup};
    return setup;
}

// A state cache's object for a reader asking for it on every bar, looked up
// again only when the state's caches moved: a state holds its caches'
// objects while their stamp stays (copies share both), and stamps are never
// reused. One per thread.
template <class T>
class KeptCacheObject {
public:
    explicit KeptCacheObject(const BlueprintRuntimeStateKey &key) : m_key(&key) {}
    T *in(const BlueprintRuntimeState &state)
    {
        if (m_caches == 0 || m_caches != state.cachesRevision()) {
            m_object = state.cache<T>(*m_key).get();
            m_caches = state.cachesRevision();
        }
        return m_object;
    }

private:
    const BlueprintRuntimeStateKey *m_key;
    qint64 m_caches = 0;
    T *m_object = nullptr;
};

// A map key read on every bar: its text as a value, made once, and the
// position it last stood at, tried first. Maps of one kind keep their keys in
// one order, so most finds cost one key comparison instead of a scan that
// compares texts; a miss scans as QCborMap::find does.
class MapKey {
public:
    explicit MapKey(QLatin1StringView text);
    MapKey(const MapKey &) = delete;
    MapKey &operator=(const MapKey &) = delete;

    const QCborValue &key() const { return m_key; }
    QCborMap::ConstIterator find(const QCborMap &map) const;
    // Finds for a write; the map should be held once, or it is copied.
    QCborMap::Iterator find(QCborMap &map) const;
    QCborValue value(const QCborMap &map) const;
    // The value under the key of a map value; undefined for anything else.
    QCborValue value(const QCborValue &map) const;
    bool contains(const QCborMap &map) const { return find(map) != map.constEnd(); }

private:
    QLatin1StringView m_text;
    QCborValue m_key;
    // Only a hint, checked before use, so relaxed atomics do for threads.
    mutable std::atomic<qsizetype> m_position{0};
};

// The value under the key of a map that is held once, lifted out (the key
// keeps its place, holding null until it is written back).
QCborValue liftValue(QCborMap &map, const QString &key);
QCborValue liftValue(QCborMap &map, const MapKey &key);
// The list under the key, lifted out; a new empty list when it is not a list.
QCborArray liftList(QCborMap &map, const QString &key);
QCborArray liftList(QCborMap &map, const MapKey &key);
// Drops the oldest entries beyond maxLength.
void trimListHead(QCborArray &list, qsizetype maxLength);
// Writes the value unless the key already holds an equal one: a map keeps
// every text written into it until it is copied, so rewriting the same
// texts each bar would only grow it. Lists and maps are always written.
void put(QCborMap &map, const QString &key, const QCborValue &value);
void put(QCborMap &map, const MapKey &key, const QCborValue &value);
// The same for a text, compared without building a new text value.
void put(QCborMap &map, const QString &key, const QString &text);
// The text as a value, made once per thread for the texts written every bar.
QCborValue textValue(const QString &text);

// Time anchors: {"type": "time", "value": ms, "snap": "nearest"}.
QCborMap anchorForTimestamp(qint64 timeMs);
QCborMap anchorForBarsAgo(qint64 barsAgo, qint64 nowMs, BlueprintRuntimeState &state);
// The anchor anchorForBarsAgo gives for the bar time timestampForBarsAgo gave (the time as it is).
QCborMap anchorForBarTime(qint64 timeMs);
qint64 timestampForBarsAgo(qint64 barsAgo, qint64 nowMs, BlueprintRuntimeState &state);
// timestampForBarsAgo of two counts at once: what they count back from is looked up once.
std::pair<qint64, qint64> timestampsForBarsAgo(qint64 first, qint64 second, qint64 nowMs, BlueprintRuntimeState &state);
// "type|value|snap" of an anchor; a non-map value's own text.
QString anchorIdentity(const QCborValue &anchor);
// The anchor's "value" as an integer, else the fallback.
qint64 anchorTime(const QCborValue &anchor, qint64 fallback);

// The normalised "backtest.primarySymbol", else "context.symbol"; may be empty.
QString primarySymbol(const BlueprintRuntimeState &state);
// The same, normalising each value once (kept beside it in the state).
QString primarySymbol(BlueprintRuntimeState &state);
// The replay's bar times of the symbol (BlueprintRuntimeBacktestSeries::
// resolveParsedTimeline, which parses them once per state), kept beside the
// state for the symbol last asked: chart nodes ask several times a bar.
QList<qint64> replayTimeline(BlueprintRuntimeState &state, const QString &symbol);
// Bar open times of the candle payload market.ohlcv.<SYM>.<interval>.
QList<qint64> liveTimeline(const QString &symbol, const BlueprintRuntimeState &state);
// The payload's float list ("close", "high", "low"), non-finite entries dropped.
QList<double> liveOhlcvSeries(const QString &field, const QString &symbol, const BlueprintRuntimeState &state);
// Milliseconds of a range bound: numbers above 99999999999 are
// milliseconds, smaller positive ones seconds; texts read as integers or as
// "yyyy-MM-dd[ HH:mm:ss]" local time. None for anything else.
std::optional<qint64> rangeTimestamp(const QCborValue &value);
// Index of the entry of an ascending timeline nearest to the time (the
// earlier of two equally near, the first of equals), -1 when empty.
qsizetype seriesIndexForTimestamp(qint64 timeMs, const QList<qint64> &timeline);

// Parameter readers.
QString resolvePane(const QCborValue &value, const QString &fallback = QStringLiteral("main"));
QString resolveRenderLayer(const QCborValue &value, const QString &fallback = QStringLiteral("overlay"));
bool resolveVisible(const QCborValue &value);
QString resolveEnumText(const QCborValue &value, const QString &fallback);
QString resolveColorText(const QCborValue &value, const QString &fallback);
// Trimmed text, null when empty.
QCborValue optionalText(const QCborValue &value);
// optionalText for a text the chart shows: a built-in template's own label
// or title reads in the current language.
QCborValue shownText(const QCborValue &value);
QString visualString(const QCborValue &value);
bool hasUsableInputValue(const QCborValue &value);

// The scalar behind a series or a result map.
QCborValue displayScalarValue(const QCborValue &value);
// "--" when there is nothing to show.
QString displayText(const QCborValue &value);
QCborValue displayTextOrNull(const QCborValue &value);
// Six decimals, trailing zeros (and a bare point) cut: 2.5, 3, 1234.567891, 0.
QString formatCompactNumber(double value);

// {"_message"} when the message is not blank, plus {"_visualUpdated": true} when drawn.
QCborMap passthrough(const QString &message = {}, bool visualUpdated = false);
// passthrough() of the text under the translation key, made once per key and
// language on this thread: a node that draws nothing hands it out every bar.
QCborMap passthroughMessage(const char *key);

// The scene's tables, each as {"layer": layer id, "node": the table node}. A
// table carries no time, so the scene holds only the one drawn last: whoever
// shows an earlier bar keeps them as they stood then (copies share their data).
QCborArray sceneTables(const QCborMap &scene);
// The scene with each of its tables that has a kept one (same layer and id) put back as kept.
QCborMap withSceneTables(const QCborMap &scene, const QCborArray &tables);

} // namespace BlueprintRuntimeChartScene
