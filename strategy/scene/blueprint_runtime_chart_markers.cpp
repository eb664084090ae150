#include "strategy/scene/blueprint_runtime_chart_markers.h"

#include "strategy/runtime/blueprint_runtime_backtest_series.h"
#include "strategy/runtime/blueprint_runtime_values.h"
#include "strategy/scene/blueprint_runtime_chart_scene.h"
#include "strategy/scene/blueprint_runtime_chart_thread_local.h"

#include <QCborArray>
#include <QHash>
#include <QMultiHash>
#include <QVarLengthArray>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <deque>
#include <numbers>

using namespace BlueprintRuntimeChartScene;
using namespace BlueprintRuntimeValues;

namespace BlueprintRuntimeChartMarkers {

namespace {

constexpr int kMaxStackPasses = 200;
constexpr double kStackGapPx = 7.0;

QString textOf(const QCborMap &map, const char *key)
{
    return visualString(map.value(QLatin1String(key)));
}

double numberOf(const QCborMap &map, const char *key, double fallback)
{
    const QCborValue value = map.value(QLatin1String(key));
    return value.isUndefined() ? fallback : toDouble(value, fallback);
}

bool nearlyEqual(double a, double b)
{
    const double difference = std::abs(a - b);
    return !std::isnan(difference) && difference < 0.0001;
}

// Where the text-shape items stand by anchor time, so stacking and the
// same-item test look at the items of one bar instead of every item of the
// scene. Per node, items are numbered from the node's first ever item
// (`base` is the number of items[0]); a node's entry is only trusted while
// its list still has the size and end times the index was left with, else
// that node is indexed anew. Across nodes, `nodesByTime` names the nodes
// that hold items at a time; it is complete while the scene was only written
// through the scene's own functions since `outsideWrites` was read, else the
// whole index is built anew from the scene.
struct NodeItemIndex {
    QString layerId;
    QString nodeId;
    // The items' times in list order: the size and end times the entry was
    // left with, and the next first time when the head is trimmed.
    std::deque<qint64> times;
    bool built = false;
    qint64 base = 0;
    QMultiHash<qint64, qint64> byTime;
    // The stamp of the held list (see HeldItems) this entry was last left
    // describing by a write of its own, 0 when built or left by anything else.
    quint64 heldStamp = 0;
};

struct ItemIndex {
    qint64 outsideWrites = -2;
    QHash<QString, NodeItemIndex> byNode;
    // A bar's few nodes in a list: a set would be made and dropped for every bar.
    QHash<qint64, QStringList> nodesByTime;
};

const BlueprintRuntimeStateKey kItemIndexKey{QStringLiteral("runtime.chart.textShapeIndex")};
constexpr qsizetype kDirectScanItems = 8;

qint64 itemTime(const QCborValue &item)
{
    static const MapKey anchorKey{QLatin1StringView("anchor")};
    return anchorTime(anchorKey.value(item), -1);
}

QString nodeIndexKey(const QString &layerId, const QString &nodeId)
{
    return layerId + QChar(0x1f) + nodeId;
}

void addItemTime(ItemIndex &all, NodeItemIndex &index, const QString &key, qint64 time, qint64 number)
{
    index.byTime.insert(time, number);
    QStringList &nodes = all.nodesByTime[time];
    if (!nodes.contains(key))
        nodes.append(key);
}

void dropItemTime(ItemIndex &all, NodeItemIndex &index, const QString &key, qint64 time, qint64 number)
{
    index.byTime.remove(time, number);
    if (index.byTime.contains(time))
        return;
    const auto found = all.nodesByTime.find(time);
    if (found == all.nodesByTime.end())
        return;
    found->removeOne(key);
    if (found->isEmpty())
        all.nodesByTime.erase(found);
}

// The node's index (under its nodeIndexKey), rebuilt when the list no longer matches it.
NodeItemIndex &indexFor(ItemIndex &all, const QString &key, const QString &layerId, const QString &nodeId,
                        const QCborArray &items)
{
    NodeItemIndex &index = all.byNode[key];
    const bool holds = index.built && qsizetype(index.times.size()) == items.size()
                       && (items.isEmpty()
                           || (itemTime(items.first()) == index.times.front()
                               && itemTime(items.last()) == index.times.back()));
    if (!holds) {
        index.layerId = layerId;
        index.nodeId = nodeId;
        index.base = 0;
        index.byTime.clear();
        index.times.clear();
        for (qsizetype i = 0; i < items.size(); ++i) {
            const qint64 time = itemTime(items.at(i));
            addItemTime(all, index, key, time, i);
            index.times.push_back(time);
        }
        index.built = true;
        index.heldStamp = 0;
    }
    return index;
}

// Positions of the node's items at the time, in list order.
QList<qsizetype> positionsAt(const NodeItemIndex &index, qint64 time)
{
    QList<qsizetype> positions;
    for (auto it = index.byTime.constFind(time); it != index.byTime.constEnd() && it.key() == time; ++it) {
        const qint64 position = it.value() - index.base;
        if (position >= 0 && position < qint64(index.times.size()))
            positions.append(position);
    }
    std::sort(positions.begin(), positions.end());
    return positions;
}

// Makes the index describe the scene: kept while only the scene's own
// functions wrote it, else built anew from every text-shape node.
void syncIndex(ItemIndex &all, const BlueprintRuntimeState &state)
{
    const qint64 outside = sceneOutsideWrites(state);
    if (outside >= 0 && outside == all.outsideWrites)
        return;
    all.byNode.clear();
    all.nodesByTime.clear();
    const QCborArray layers = state.value(sceneKey()).toMap().value(QStringLiteral("layers")).toArray();
    for (const QCborValue &layer : layers) {
        const QString layerId = textOf(layer.toMap(), "id");
        for (const QCborValue &nodeValue : layer.toMap().value(QStringLiteral("nodes")).toArray()) {
            const QCborMap node = nodeValue.toMap();
            if (textOf(node, "kind") == u"textShape") {
                const QString nodeId = textOf(node, "id");
                indexFor(all, nodeIndexKey(layerId, nodeId), layerId, nodeId,
                         node.value(QStringLiteral("items")).toArray());
            }
        }
    }
    all.outsideWrites = outside;
}

// The node's entry and its times leave the index.
void forgetIndexed(ItemIndex &all, const QString &nodeKey)
{
    const NodeItemIndex dropped = all.byNode.take(nodeKey);
    for (auto it = dropped.byTime.cbegin(); it != dropped.byTime.cend(); ++it) {
        const auto times = all.nodesByTime.find(it.key());
        if (times != all.nodesByTime.end()) {
            times->removeOne(nodeKey);
            if (times->isEmpty())
                all.nodesByTime.erase(times);
        }
    }
}

std::shared_ptr<ItemIndex> itemIndex(BlueprintRuntimeState &state)
{
    auto index = state.cache<ItemIndex>(kItemIndexKey);
    if (!index) {
        index = std::make_shared<ItemIndex>();
        state.setCache(kItemIndexKey, index);
    }
    syncIndex(*index, state);
    return index;
}

const BlueprintRuntimeStateKey kHeldItemsKey{QStringLiteral("runtime.chart.heldItems")};

// A marker node's items while a backtest holds them beside the scene (see
// HeldNodeWrites): each bar's item goes into this list as it would go into
// the node's, so stacking and replacing read the same items, and the node
// takes the list in one write when the scene is read.
struct HeldItems final : HeldNodeWrites {
    NodeRecipe recipe;
    // The node's mark as its last write left it: while it stays, nothing else wrote the node.
    SceneWriteMark written;
    QCborArray items;
    // Renewed whenever `items` is put in whole: an index entry left with
    // this stamp by a held write describes the list as it is (only held
    // writes change it in between, and they keep the entry), so the next one
    // needs no check of the list's ends.
    quint64 stamp = 0;
    // Whether the list holds items the node lacks.
    bool waiting = false;

    bool holds(const BlueprintRuntimeState &state) const
    {
        return nodeWriteMark(state, recipe.layerId, recipe.nodeId) == std::optional(written);
    }
    void flush(BlueprintRuntimeState &state) override
    {
        // A node removed since took its items with it, as it would have taken them written.
        if (!std::exchange(waiting, false) || !holds(state))
            return;
        written = upsertNode(state, recipe, [this](QCborMap &node) {
            put(node, QStringLiteral("affectsBounds"), false);
            put(node, QStringLiteral("items"), items);
        });
    }
};

struct HeldItemsTable {
    IdTable<IdTable<std::shared_ptr<HeldItems>>> byLayer;
};

HeldItems *heldItems(const BlueprintRuntimeState &state, const QString &layerId, const QString &nodeId)
{
    const auto table = state.cache<HeldItemsTable>(kHeldItemsKey);
    if (!table)
        return nullptr;
    IdTable<std::shared_ptr<HeldItems>> *layer = table->byLayer.find(layerId);
    std::shared_ptr<HeldItems> *entry = layer ? layer->find(nodeId) : nullptr;
    return entry ? entry->get() : nullptr;
}

quint64 newHeldStamp()
{
    static std::atomic<quint64> last{0};
    return last.fetch_add(1, std::memory_order_relaxed) + 1;
}

// The node's index entry for a held write: the one the last held write left
// while the list is still the one it described, else checked by indexFor.
NodeItemIndex &heldIndexFor(ItemIndex &all, const QString &key, const QString &layerId, const QString &nodeId,
                            const HeldItems &held)
{
    if (const auto kept = all.byNode.find(key);
        held.stamp != 0 && kept != all.byNode.end() && kept->heldStamp == held.stamp)
        return *kept;
    return indexFor(all, key, layerId, nodeId, held.items);
}

HeldItems *makeHeldItems(BlueprintRuntimeState &state, const QString &layerId, const QString &nodeId)
{
    auto table = state.cache<HeldItemsTable>(kHeldItemsKey);
    if (!table) {
        table = std::make_shared<HeldItemsTable>();
        state.setCache(kHeldItemsKey, table);
    }
    std::shared_ptr<HeldItems> &entry = table->byLayer[layerId][nodeId];
    entry = std::make_shared<HeldItems>();
    registerHeldWrites(state, entry);
    return entry.get();
}

// The node's items as its writes so far left them: held beside the scene, else the document's.
QCborArray currentItems(const BlueprintRuntimeState &state, const QString &layerId, const QString &nodeId,
                        const QCborMap &node)
{
    if (const HeldItems *held = heldItems(state, layerId, nodeId); held && held->holds(state))
        return held->items;
    return node.value(QStringLiteral("items")).toArray();
}

// An item that shares the bar and side (and tag or price) of the new item.
struct Obstacle {
    double half;
    double offset;
};

// `time` is the anchor's.
QList<Obstacle> obstacles(const QCborMap &anchor, qint64 time, const QString &extremaPlacement, const QString &pane,
                          const BlueprintRuntimeState &state, const QString &skipNodeId,
                          const std::function<bool(double)> &acceptsOffset, double value)
{
    QList<Obstacle> found;
    // Most bars' items meet no other: with the index kept, a time no node holds items at has none to read.
    const auto index = state.cache<ItemIndex>(kItemIndexKey);
    if (index) {
        syncIndex(*index, state);
        if (!index->nodesByTime.contains(time))
            return found;
    }
    QString type = textOf(anchor, "type");
    if (type.isEmpty())
        type = QStringLiteral("time");
    const QString key = extremaPlacement.trimmed().toLower();
    const qint64 slot = valueSlot(value);
    const auto consider = [&](const QCborMap &item) {
        const QCborValue itemAnchor = item.value(QStringLiteral("anchor"));
        if (!itemAnchor.isMap() || anchorTime(itemAnchor, -1) != time)
            return;
        QString itemType = textOf(itemAnchor.toMap(), "type");
        if ((itemType.isEmpty() ? QStringLiteral("time") : itemType) != type)
            return;
        const double offset = numberOf(item, "yOffsetPx", 0.0);
        if (!acceptsOffset(offset))
            return;
        if (!key.isEmpty()) {
            if (textOf(item, "barExtremaPlacement").trimmed().toLower() != key)
                return;
        } else if (valueSlot(numberOf(item, "value", std::nan(""))) != slot) {
            return;
        }
        found.append({halfExtentPx(textOf(item, "shape"), numberOf(item, "size", 12.0)), offset});
    };
    const auto considerNode = [&](const QCborMap &node, const QCborArray &items, const NodeItemIndex *nodeIndex) {
        if (textOf(node, "kind") != u"textShape" || textOf(node, "pane") != pane)
            return;
        if (!skipNodeId.isEmpty() && textOf(node, "id") == skipNodeId)
            return;
        // A few items (an order plot's) are read faster than looked up.
        if (!nodeIndex || items.size() <= kDirectScanItems) {
            for (const QCborValue &item : items)
                consider(item.toMap());
            return;
        }
        for (const qsizetype position : positionsAt(*nodeIndex, time))
            consider(items.at(position).toMap());
    };

    if (!index) {
        // No index kept beside this state: read every text-shape node.
        const QCborArray layers = state.value(sceneKey()).toMap().value(QStringLiteral("layers")).toArray();
        for (const QCborValue &layer : layers) {
            for (const QCborValue &node : layer.toMap().value(QStringLiteral("nodes")).toArray())
                considerNode(node.toMap(), node.toMap().value(QStringLiteral("items")).toArray(), nullptr);
        }
        return found;
    }
    // Only the nodes with items at the time, in document order.
    struct Candidate {
        qsizetype layer;
        qsizetype node;
        QCborMap map;
        QCborArray items;
        const NodeItemIndex *index;
    };
    QList<Candidate> candidates;
    QStringList gone;
    for (const QString &nodeKey : index->nodesByTime.value(time)) {
        const auto entry = index->byNode.constFind(nodeKey);
        if (entry == index->byNode.cend())
            continue;
        const std::optional<NodeLocation> location = locateNode(state, entry->layerId, entry->nodeId);
        if (!location || textOf(location->map, "kind") != u"textShape") {
            gone.append(nodeKey);
            continue;
        }
        const QCborArray items = currentItems(state, entry->layerId, entry->nodeId, location->map);
        const NodeItemIndex &nodeIndex = indexFor(*index, nodeKey, entry->layerId, entry->nodeId, items);
        candidates.append({location->layer, location->node, location->map, items, &nodeIndex});
    }
    std::sort(candidates.begin(), candidates.end(), [](const Candidate &a, const Candidate &b) {
        return a.layer != b.layer ? a.layer < b.layer : a.node < b.node;
    });
    for (const Candidate &candidate : candidates)
        considerNode(candidate.map, candidate.items, candidate.index);
    // Nodes dropped from the scene by other means leave the index.
    for (const QString &nodeKey : gone)
        forgetIndexed(*index, nodeKey);
    return found;
}

// The optional keys an item may have, in the order they follow its own.
constexpr std::array kOptionalItemKeys{"borderColor",
                                       "borderWidth",
                                       "scaleWithBar",
                                       "barBodyPlacement",
                                       "barBodyHorizontalPlacement",
                                       "barBodyOutsideFraction",
                                       "barExtremaPlacement",
                                       "rotationRadians",
                                       "replaceSlot"};

// The keys of an item holding the optional keys of the mask (bit i for
// kOptionalItemKeys[i]), made once per mask and thread: items are filled in
// place instead of growing by a key at a time.
const QCborMap &itemKeys(unsigned mask)
{
    SCENE_THREAD_LOCAL std::array<QCborMap, 1u << kOptionalItemKeys.size()> kept;
    QCborMap &keys = kept[mask];
    if (keys.isEmpty()) {
        keys = keysWithNulls({"anchor", "value", "shape", "color", "yOffsetPx", "text", "textColor", "size"});
        for (size_t i = 0; i < kOptionalItemKeys.size(); ++i) {
            if (mask & (1u << i))
                keys.insert(QLatin1String(kOptionalItemKeys[i]), QCborValue());
        }
    }
    return keys;
}

QCborMap buildItem(const MarkerItem &item, const QCborMap &anchor, double yOffsetPx)
{
    QVarLengthArray<QCborValue, kOptionalItemKeys.size()> optionals;
    unsigned mask = 0;
    const auto optional = [&](size_t key, bool present, const auto &value) {
        if (!present)
            return;
        mask |= 1u << key;
        optionals.append(QCborValue(value));
    };
    optional(0, !item.borderColor.trimmed().isEmpty(), item.borderColor.trimmed());
    optional(1, item.borderWidth.has_value(), item.borderWidth.value_or(0.0));
    optional(2, item.scaleWithBar, true);
    optional(3, !item.barBodyPlacement.trimmed().isEmpty(), item.barBodyPlacement.trimmed());
    optional(4, !item.barBodyHorizontalPlacement.trimmed().isEmpty(), item.barBodyHorizontalPlacement.trimmed());
    optional(5, item.barBodyOutsideFraction.has_value(), item.barBodyOutsideFraction.value_or(0.0));
    optional(6, !item.barExtremaPlacement.trimmed().isEmpty(), item.barExtremaPlacement.trimmed());
    optional(7, item.rotationRadians && *item.rotationRadians != 0.0, item.rotationRadians.value_or(0.0));
    optional(8, !item.replaceSlot.trimmed().isEmpty(), item.replaceSlot.trimmed());
    QCborMap map = itemKeys(mask);
    // begin() makes the map its own once; its keys are as many as the values, in their order.
    auto slot = map.begin();
    for (const QCborValue &value :
         {QCborValue(anchor), QCborValue(item.value), textValue(item.shape), textValue(item.color),
          QCborValue(yOffsetPx), QCborValue(item.text), textValue(item.textColor), QCborValue(item.size)})
        (slot++).value() = value;
    for (const QCborValue &value : optionals)
        (slot++).value() = value;
    return map;
}

// Whether two items' anchors name the same place: equal anchors do (a
// bar's anchors are mostly one shared map), others as their identities read.
bool sameAnchor(const QCborMap &existing, const QCborMap &candidate)
{
    static const MapKey anchorKey{QLatin1StringView("anchor")};
    const QCborValue a = anchorKey.value(existing);
    const QCborValue b = anchorKey.value(candidate);
    return a == b || anchorIdentity(a) == anchorIdentity(b);
}

bool isSameReplaceSlot(const QCborMap &existing, const QCborMap &candidate)
{
    const QString slot = textOf(existing, "replaceSlot");
    return !slot.isEmpty() && slot == textOf(candidate, "replaceSlot") && sameAnchor(existing, candidate);
}

} // namespace

qint64 valueSlot(double value)
{
    if (!std::isfinite(value) || std::abs(value * 1000000.0) >= 9.2e18)
        return 2147483647;
    return std::llround(value * 1000000.0);
}

double halfExtentPx(const QString &shapeName, double size)
{
    const QString shape = shapeName.trimmed();
    const double s = std::max(size, 4.0);
    if (shape == u"circle" || shape == u"square")
        return 0.6 * s;
    if (shape == u"diamond")
        return 0.8 * s;
    static const QStringList full{QStringLiteral("triangleUp"), QStringLiteral("triangleDown"),
                                  QStringLiteral("arrowUp"),    QStringLiteral("arrowDown"),
                                  QStringLiteral("labelUp"),    QStringLiteral("labelDown"),
                                  QStringLiteral("flag")};
    if (full.contains(shape))
        return s;
    if (shape == u"text")
        return std::max(0.5 * size, 4.0);
    return std::max(1.8 * size, 8.0) / 2.0;
}

bool isSameVisualItem(const QCborMap &existing, const QCborMap &candidate)
{
    if (!sameAnchor(existing, candidate))
        return false;
    if (valueSlot(numberOf(existing, "value", std::nan(""))) != valueSlot(numberOf(candidate, "value", std::nan(""))))
        return false;
    for (const char *key : {"shape", "color", "text", "textColor", "barExtremaPlacement", "barBodyPlacement",
                            "barBodyHorizontalPlacement"}) {
        if (textOf(existing, key) != textOf(candidate, key))
            return false;
    }
    return nearlyEqual(numberOf(existing, "size", 0.0), numberOf(candidate, "size", 0.0))
           && nearlyEqual(numberOf(existing, "yOffsetPx", 0.0), numberOf(candidate, "yOffsetPx", 0.0))
           && nearlyEqual(numberOf(existing, "barBodyOutsideFraction", -1.0),
                          numberOf(candidate, "barBodyOutsideFraction", -1.0))
           && nearlyEqual(numberOf(existing, "rotationRadians", 0.0), numberOf(candidate, "rotationRadians", 0.0));
}

void trimMarkerLayerHead(BlueprintRuntimeState &state, const QString &layerId, qsizetype cap)
{
    const QStringList dropped = trimLayerHead(state, layerId, cap);
    const auto index = state.cache<ItemIndex>(kItemIndexKey);
    if (!index)
        return;
    for (const QString &nodeId : dropped)
        forgetIndexed(*index, nodeIndexKey(layerId, nodeId));
}

namespace {

// Puts the item into the node's items as a write does: over the bar's item
// of the same slot, else over one that looks the same, else at the end; the
// oldest beyond the cap go.
void placeItem(ItemIndex &all, NodeItemIndex &nodeIndex, const QString &key, QCborArray &items, const QCborMap &built,
               qint64 time, bool slotted)
{
    // Items that share the anchor share its time (`time`, the built item's): only those can be replaced.
    const QList<qsizetype> sameBar = positionsAt(nodeIndex, time);
    qsizetype replaceAt = -1;
    if (slotted) {
        for (qsizetype i = 0; i < sameBar.size() && replaceAt < 0; ++i) {
            if (isSameReplaceSlot(items.at(sameBar.at(i)).toMap(), built))
                replaceAt = sameBar.at(i);
        }
    }
    for (qsizetype i = 0; i < sameBar.size() && replaceAt < 0; ++i) {
        if (isSameVisualItem(items.at(sameBar.at(i)).toMap(), built))
            replaceAt = sameBar.at(i);
    }
    // The index holds the items' times (see indexFor): none is read again.
    if (replaceAt >= 0) {
        items[replaceAt] = built;
        nodeIndex.times[size_t(replaceAt)] = time;
    } else {
        addItemTime(all, nodeIndex, key, time, nodeIndex.base + items.size());
        items.append(built);
        nodeIndex.times.push_back(time);
    }
    while (items.size() > kItemCap) {
        dropItemTime(all, nodeIndex, key, nodeIndex.times.front(), nodeIndex.base);
        ++nodeIndex.base;
        items.removeFirst();
        nodeIndex.times.pop_front();
    }
}

bool sameRecipe(const NodeRecipe &a, const NodeRecipe &b)
{
    return a.kind == b.kind && a.layerId == b.layerId && a.layerLabel == b.layerLabel && a.layerZIndex == b.layerZIndex
           && a.nodeId == b.nodeId && a.pane == b.pane && a.renderLayer == b.renderLayer && a.visible == b.visible
           && a.zIndex == b.zIndex && a.fields == b.fields;
}

// What a marker node's params make of its writes (the recipe, the bars ago
// of its anchor, its key in the items' index), worked out once per node
// while the params are the same: a node that marks every bar reads them then.
struct MarkerSetup {
    QCborMap params;
    qint64 barsAgo = 0;
    QString indexKey;
    NodeRecipe recipe;
};

struct MarkerSetups {
    IdTable<IdTable<MarkerSetup>> byLayer;
    qsizetype count = 0;
};

// Bounded: a run's order plots, a node each, do not pile up entries.
constexpr qsizetype kMaxMarkerSetups = 512;

const BlueprintRuntimeStateKey kMarkerSetupsKey{QStringLiteral("runtime.chart.markerSetups")};

const MarkerSetup &markerSetup(const MarkerNode &node, BlueprintRuntimeState &state)
{
    auto setups = state.cache<MarkerSetups>(kMarkerSetupsKey);
    if (!setups) {
        setups = std::make_shared<MarkerSetups>();
        state.setCache(kMarkerSetupsKey, setups);
    }
    IdTable<MarkerSetup> *layer = setups->byLayer.find(node.layerId);
    MarkerSetup *known = layer ? layer->find(node.nodeId) : nullptr;
    if (!known && setups->count >= kMaxMarkerSetups) {
        setups->byLayer.clear();
        setups->count = 0;
    }
    if (!known)
        ++setups->count;
    MarkerSetup &setup = known ? *known : setups->byLayer[node.layerId][node.nodeId];
    if (!setup.indexKey.isNull() && (sharesData(setup.params, node.params) || setup.params == node.params)
        && setup.recipe.layerLabel == node.layerLabel)
        return setup;
    setup = {.params = node.params,
             .barsAgo = std::abs(toInt(node.params.value(QStringLiteral("barsAgo")), 0)),
             .indexKey = nodeIndexKey(node.layerId, node.nodeId),
             .recipe = {.kind = QStringLiteral("textShape"),
                        .layerId = node.layerId,
                        .layerLabel = node.layerLabel,
                        .layerZIndex = 50,
                        .nodeId = node.nodeId,
                        .pane = resolvePane(node.params.value(QStringLiteral("pane"))),
                        .renderLayer = resolveRenderLayer(node.params.value(QStringLiteral("layer")),
                                                          QStringLiteral("annotation")),
                        .visible = resolveVisible(node.params.value(QStringLiteral("visible"))),
                        .zIndex = toInt(node.params.value(QStringLiteral("zIndex")), 0)}};
    return setup;
}

const BlueprintRuntimeStateKey kSuppressSideEffectsKey{QStringLiteral("_chart.visual.suppressSideEffects")};

} // namespace

QCborMap appendItem(const MarkerNode &node, const MarkerItem &item, qint64 nowMs, BlueprintRuntimeState &state)
{
    if (state.value(kSuppressSideEffectsKey).isTrue())
        return {};
    const MarkerSetup &setup = markerSetup(node, state);
    const NodeRecipe &recipe = setup.recipe;
    const qint64 barTime = item.anchor ? 0 : timestampForBarsAgo(setup.barsAgo, nowMs, state);
    const QCborMap anchor = item.anchor ? *item.anchor : anchorForBarTime(barTime);
    const qint64 time = item.anchor ? anchorTime(*item.anchor, -1) : barTime;
    double yOffsetPx = item.yOffsetPx.value_or(0.0);
    if (!item.disableStacking)
        yOffsetPx = stackYOffset(anchor, item.barExtremaPlacement, recipe.pane, state, yOffsetPx,
                                 halfExtentPx(item.shape, item.size), item.value);
    const QCborMap built = buildItem(item, anchor, yOffsetPx);
    const auto index = itemIndex(state);
    const QString &key = setup.indexKey;
    const bool slotted = !item.replaceSlot.trimmed().isEmpty();
    HeldItems *held = node.heldInBacktest ? heldItems(state, node.layerId, node.nodeId) : nullptr;
    if (held && held->holds(state) && sameRecipe(held->recipe, recipe)) {
        NodeItemIndex &nodeIndex = heldIndexFor(*index, key, node.layerId, node.nodeId, *held);
        placeItem(*index, nodeIndex, key, held->items, built, time, slotted);
        nodeIndex.heldStamp = held->stamp;
        held->waiting = true;
        return passthrough({}, true);
    }
    if (held)
        held->flush(state);
    QCborArray written;
    const SceneWriteMark mark = upsertNode(state, recipe, [&](QCborMap &target) {
        put(target, QStringLiteral("affectsBounds"), false);
        QCborArray items = liftList(target, QStringLiteral("items"));
        placeItem(*index, indexFor(*index, key, node.layerId, node.nodeId, items), key, items, built, time, slotted);
        put(target, QStringLiteral("items"), items);
        written = items;
    });
    if (node.heldInBacktest && allowsHeldWrites(state)) {
        if (!held)
            held = makeHeldItems(state, node.layerId, node.nodeId);
        held->recipe = recipe;
        held->written = mark;
        held->items = written;
        held->stamp = newHeldStamp();
        held->waiting = false;
    }
    return passthrough({}, true);
}

QString normalizeLocation(const QCborValue &value, const QString &fallback)
{
    QString text = visualString(value).trimmed();
    if (value.isNull() || value.isUndefined() || text.isEmpty())
        text = fallback;
    text = text.toLower().remove(u' ').remove(u'\t');
    static const QStringList above{QStringLiteral("top"), QStringLiteral("up"), QStringLiteral("above"),
                                   QStringLiteral("abovebar"), QStringLiteral("upper")};
    static const QStringList below{QStringLiteral("bottom"), QStringLiteral("down"), QStringLiteral("below"),
                                   QStringLiteral("belowbar"), QStringLiteral("lower")};
    static const QStringList absolute{QStringLiteral("absolute"), QStringLiteral("value"), QStringLiteral("price")};
    if (above.contains(text))
        return QStringLiteral("abovebar");
    if (below.contains(text))
        return QStringLiteral("belowbar");
    if (absolute.contains(text))
        return QStringLiteral("absolute");
    return text;
}

int locationDirection(const QString &location)
{
    if (location == u"abovebar")
        return -1;
    return location == u"belowbar" ? 1 : 0;
}

namespace {

// Closes, highs and lows of the bars so far: the replay's bars, else the live candles.
struct BarPrices {
    QList<double> close;
    QList<double> high;
    QList<double> low;
    qint64 index = 0;
    bool backtest = false;
};

BarPrices barPrices(BlueprintRuntimeState &state)
{
    BarPrices prices;
    const QString symbol = primarySymbol(state);
    if (symbol.isEmpty())
        return prices;
    const BlueprintBacktestOhlcvBundle bundle = BlueprintRuntimeBacktestSeries::resolveOhlcvBundle(state, symbol,
                                                                                                   std::nullopt);
    if (bundle.size() > 0) {
        prices.close = bundle.close;
        prices.high = bundle.high;
        prices.low = bundle.low;
        prices.backtest = true;
        prices.index = std::clamp<qint64>(toInt(state.value(QStringLiteral("backtest.index")), bundle.size() - 1), 0,
                                          bundle.size() - 1);
        return prices;
    }
    prices.close = liveOhlcvSeries(QStringLiteral("close"), symbol, state);
    prices.high = liveOhlcvSeries(QStringLiteral("high"), symbol, state);
    prices.low = liveOhlcvSeries(QStringLiteral("low"), symbol, state);
    prices.index = std::max<qint64>(prices.close.size() - 1, 0);
    return prices;
}

} // namespace

std::optional<Placement> resolvePlacement(const QString &location, qint64 nowMs, qint64 offsetBars,
                                          BlueprintRuntimeState &state, const QCborValue &valueInput,
                                          bool valueConnected, double defaultValue, double valueShift)
{
    const BarPrices prices = barPrices(state);
    const bool hasCloses = !prices.close.isEmpty();
    if (!hasCloses && location != u"absolute")
        return std::nullopt;
    const qint64 index = prices.index;
    double value = defaultValue;
    if (location == u"absolute") {
        value = valueConnected ? resolveIndexedNumericValue(valueInput, index, defaultValue) : defaultValue;
    } else {
        const QList<double> &series = location == u"belowbar" ? prices.low : prices.high;
        if (index < series.size())
            value = series.at(index);
        else if (hasCloses)
            value = prices.close.at(std::min<qint64>(index, prices.close.size() - 1));
    }
    if (!std::isfinite(value))
        value = hasCloses ? prices.close.at(std::min<qint64>(index, prices.close.size() - 1)) : defaultValue;
    return Placement{timestampForBarsAgo(-offsetBars, nowMs, state), value + valueShift};
}

Placement resolvePlacementAtTimestamp(qint64 timeMs, const QString &location, BlueprintRuntimeState &state,
                                      double price)
{
    const qint64 time = std::max<qint64>(timeMs, 0);
    if (location == u"absolute")
        return {time, price};
    const QString symbol = primarySymbol(state);
    const BlueprintBacktestOhlcvBundle bundle = symbol.isEmpty()
                                                    ? BlueprintBacktestOhlcvBundle{}
                                                    : BlueprintRuntimeBacktestSeries::resolveOhlcvBundle(state, symbol,
                                                                                                         std::nullopt);
    const qsizetype i = seriesIndexForTimestamp(time, bundle.openTimes);
    if (i < 0)
        return {time, price};
    const QList<double> &extremes = location == u"belowbar" ? bundle.low : bundle.high;
    double value = i < extremes.size() ? extremes.at(i) : price;
    if (!std::isfinite(value) && i < bundle.close.size() && std::isfinite(bundle.close.at(i)))
        value = bundle.close.at(i);
    return {bundle.openTimes.at(i), std::isfinite(value) ? value : price};
}

double stackYOffset(const QCborMap &anchor, const QString &extremaPlacement, const QString &pane,
                    const BlueprintRuntimeState &state, double requestedOffsetPx, double halfExtent, double value)
{
    const qint64 time = anchorTime(anchor, -1);
    if (time < 0)
        return requestedOffsetPx;
    const double sign = std::signbit(requestedOffsetPx) ? -1.0 : 1.0;
    const QList<Obstacle> found = obstacles(
        anchor, time, extremaPlacement, pane, state, {},
        [sign](double offset) { return (std::signbit(offset) ? -1.0 : 1.0) == sign; }, value);
    double offset = requestedOffsetPx;
    for (int pass = 0; pass < kMaxStackPasses; ++pass) {
        bool moved = false;
        for (const Obstacle &obstacle : found) {
            const double need = halfExtent + obstacle.half + kStackGapPx;
            const double distance = std::abs(offset - obstacle.offset);
            if (std::isnan(distance) || distance < need) {
                offset = obstacle.offset + need * sign;
                moved = true;
            }
        }
        if (!moved)
            break;
    }
    return offset;
}

double stackGroupDelta(const QCborMap &anchor, const QString &extremaPlacement, int direction,
                       const QList<GroupMember> &group, const QString &nodeId, const QString &pane, double value,
                       const BlueprintRuntimeState &state)
{
    const qint64 time = group.isEmpty() ? -1 : anchorTime(anchor, -1);
    if (time < 0)
        return 0.0;
    const double dir = direction < 0 ? -1.0 : 1.0;
    const QList<Obstacle> found = obstacles(
        anchor, time, extremaPlacement, pane, state, nodeId,
        [dir](double offset) { return (std::signbit(offset) ? -1.0 : 1.0) == dir; }, value);
    if (found.isEmpty())
        return 0.0;
    QList<std::pair<double, double>> spans;
    for (const Obstacle &obstacle : found)
        spans.append({dir * obstacle.offset - obstacle.half, dir * obstacle.offset + obstacle.half});
    std::sort(spans.begin(), spans.end());
    double groupStart = std::numeric_limits<double>::infinity();
    double groupEnd = -std::numeric_limits<double>::infinity();
    for (const GroupMember &member : group) {
        groupStart = std::min(groupStart, dir * member.offsetPx - member.halfExtentPx);
        groupEnd = std::max(groupEnd, dir * member.offsetPx + member.halfExtentPx);
    }
    double shift = 0.0;
    for (int pass = 0; pass < kMaxStackPasses; ++pass) {
        bool moved = false;
        for (const auto &[start, end] : spans) {
            if (start < groupEnd + shift + kStackGapPx && groupStart + shift < end + kStackGapPx) {
                const double next = end + kStackGapPx - groupStart;
                moved = next != shift;
                shift = next;
                break;
            }
        }
        if (!moved)
            break;
    }
    return shift * dir;
}

ShapeStyle resolveShapeStyle(const QString &color, const QString &defaultShape, const QString &fallbackTextColor,
                             const QCborValue &value, double size)
{
    if (value.isMap()) {
        const QCborMap map = value.toMap();
        const QCborValue shape = optionalText(map.value(QStringLiteral("shape")));
        const QCborValue textColor = optionalText(map.value(QStringLiteral("textColor")));
        const QCborValue sizeValue = map.value(QStringLiteral("size"));
        return {resolveColorText(map.value(QStringLiteral("color")), color),
                shape.isNull() ? defaultShape : shape.toString(),
                sizeValue.isInteger() || sizeValue.isDouble() ? sizeValue.toDouble() : toDouble(sizeValue, size),
                textColor.isNull() ? fallbackTextColor : textColor.toString()};
    }
    if (value.isString() && !value.toString().trimmed().isEmpty())
        return {color, value.toString().trimmed(), size, fallbackTextColor};
    return {color, defaultShape, size, fallbackTextColor};
}

QList<ShapeStyle> resolveShapeStyles(const QString &color, const QCborValue &value, double size,
                                     const QString &fallbackTextColor)
{
    const QString defaultShape = QStringLiteral("close_sharp");
    QList<ShapeStyle> styles;
    if (value.isArray()) {
        for (const QCborValue &element : value.toArray())
            styles.append(resolveShapeStyle(color, defaultShape, fallbackTextColor, element, size));
    }
    if (styles.isEmpty())
        styles.append(
            resolveShapeStyle(color, defaultShape, fallbackTextColor, value.isArray() ? QCborValue() : value, size));
    return styles;
}

QCborMap shapeStyleOutput(const ShapeStyle &style)
{
    QCborMap output{{QStringLiteral("kind"), QStringLiteral("chartShapeStyle")},
                    {QStringLiteral("shape"), style.shape},
                    {QStringLiteral("color"), style.color},
                    {QStringLiteral("size"), style.size}};
    if (!style.textColor.trimmed().isEmpty())
        output.insert(QStringLiteral("textColor"), style.textColor.trimmed());
    return output;
}

} // namespace BlueprintRuntimeChartMarkers
