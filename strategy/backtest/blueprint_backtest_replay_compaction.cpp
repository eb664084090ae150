#include "strategy/backtest/blueprint_backtest_replay_compaction.h"

#include "strategy/model/blueprint_json.h"
#include "strategy/model/blueprint_runtime_state_revision.h"
#include "strategy/runtime/blueprint_runtime_matching.h"
#include "strategy/runtime/blueprint_runtime_values.h"
#include "strategy/scene/blueprint_runtime_chart_scene.h"

#include <QCborArray>
#include <QDateTime>

#include <algorithm>
#include <array>
#include <utility>
#include <vector>

using BlueprintRuntimeChartScene::anchorTime;
using BlueprintRuntimeChartScene::LayerChanges;
using BlueprintRuntimeChartScene::layerChangesSince;
using BlueprintRuntimeChartScene::locateNode;
using BlueprintRuntimeChartScene::NodeLocation;
using BlueprintRuntimeChartScene::SceneWriteMark;
using BlueprintRuntimeChartScene::sceneWriteMark;
using BlueprintRuntimeChartScene::writtenSince;

namespace BlueprintBacktestReplayCompaction {

namespace {

// The statistics every progress message carries, in order: their state keys
// hashed once, and a map of them (each undefined) whose values a message
// writes over in key order, with one allocation for all keys.
struct StatisticsKeys {
    std::vector<BlueprintRuntimeStateKey> stateKeys;
    QCborMap prototype;
};

const StatisticsKeys &statisticsKeys()
{
    static const StatisticsKeys keys = [] {
        StatisticsKeys made;
        for (const char *key : {"backtest.index", "stats.realizedPnl", "stats.unrealizedPnl", "stats.maxDrawdownPct",
                                "stats.totalFees", "stats.winTrades", "stats.lossTrades", "stats.equity",
                                "stats.equityPeak", "stats.marginBalance", "stats.liquidated"}) {
            made.stateKeys.emplace_back(QString::fromLatin1(key));
            made.prototype.insert(QLatin1StringView(key), QCborValue());
        }
        return made;
    }();
    return keys;
}

// The state's "position." keys, prepared, as of its keys' stamp (never
// reused, shared by copies): most messages find the keys as the one before
// did, so they do not walk every key of the state.
const std::vector<BlueprintRuntimeStateKey> &positionKeysOf(const BlueprintRuntimeState &state)
{
    struct Kept {
        qint64 keysRevision = -1;
        std::vector<BlueprintRuntimeStateKey> keys;
    };
    thread_local Kept kept;
    if (kept.keysRevision != state.keysRevision()) {
        kept.keys.clear();
        for (const QString &key : state.keys()) {
            if (key.startsWith(QLatin1String("position.")))
                kept.keys.emplace_back(key);
        }
        kept.keysRevision = state.keysRevision();
    }
    return kept.keys;
}

// The statistics' map with the state's position keys after them (each
// null), as of the keys' stamp: a message without a scene writes every value
// over in key order instead of looking each position key up in the map.
const QCborMap &statisticsAndPositionsOf(const BlueprintRuntimeState &state)
{
    struct Kept {
        qint64 keysRevision = -1;
        QCborMap prototype;
    };
    thread_local Kept kept;
    if (kept.keysRevision != state.keysRevision()) {
        kept.prototype = statisticsKeys().prototype;
        for (const BlueprintRuntimeStateKey &key : positionKeysOf(state))
            kept.prototype.insert(key.text(), QCborValue());
        kept.keysRevision = state.keysRevision();
    }
    return kept.prototype;
}

const QStringList &sceneListKeys()
{
    static const QStringList keys = {QStringLiteral("spans"), QStringLiteral("points"), QStringLiteral("levels"),
                                     QStringLiteral("lines"), QStringLiteral("boxes"),  QStringLiteral("bars"),
                                     QStringLiteral("rows"),  QStringLiteral("items")};
    return keys;
}

// The scene list keys as values, for telling a node's keys apart without making texts of them.
const std::array<QCborValue, 8> &sceneListKeyValues()
{
    static const std::array<QCborValue, 8> values = [] {
        std::array<QCborValue, 8> made;
        for (qsizetype i = 0; i < qsizetype(made.size()); ++i)
            made[size_t(i)] = QCborValue(sceneListKeys().at(i));
        return made;
    }();
    return values;
}

// The lists that grow at their end and travel as tails; 0 for the others.
// A receiver keeps as many entries as the run's scene does, so a window that
// plays an early bar back still finds what the run drew there; the messages
// stay small because a list travels whole only once, then as its new tail.
qsizetype progressListLimit(const QString &key)
{
    if (key == QLatin1String("points") || key == QLatin1String("spans") || key == QLatin1String("bars"))
        return BlueprintRuntimeChartScene::kPointCap;
    if (key == QLatin1String("items"))
        return BlueprintRuntimeChartScene::kItemCap;
    return 0;
}

bool isIncrementalList(const QString &key)
{
    return progressListLimit(key) > 0;
}

QCborArray listTail(const QCborArray &list, qsizetype limit)
{
    if (list.size() <= limit)
        return list;
    QCborArray tail;
    for (qsizetype i = list.size() - limit; i < list.size(); ++i)
        tail.append(list.at(i));
    return tail;
}

QCborArray listFrom(const QCborArray &list, qsizetype first)
{
    QCborArray tail;
    for (qsizetype i = first; i < list.size(); ++i)
        tail.append(list.at(i));
    return tail;
}

// Where the items added after `last` start, when the list has only grown at
// its end (and lost items at its head) since `last` was its newest: `last`
// is still in it, the item before it is anchored earlier and every later
// one later (so no new copy of `last` is taken for it). -1 when that cannot
// be told.
qsizetype appendedAfter(const QCborArray &list, const QCborValue &last)
{
    static const BlueprintRuntimeChartScene::MapKey anchorKey{QLatin1StringView("anchor")};
    const auto anchorTimeOf = [](const QCborValue &item) { return anchorTime(anchorKey.value(item), -1); };
    const qint64 lastTime = anchorTimeOf(last);
    if (lastTime < 0)
        return -1;
    // Most lists rise in time (a plot's points, a band): `last` is looked
    // for by halves, so a message does not read the time of every new item.
    // Found there and preceded by an earlier item, the items after it are
    // the new ones; else the walk below tells.
    qsizetype below = -1;
    qsizetype above = list.size();
    while (above - below > 1) {
        const qsizetype middle = below + (above - below) / 2;
        (anchorTimeOf(list.at(middle)) <= lastTime ? below : above) = middle;
    }
    if (below >= 0 && list.at(below) == last) {
        const qint64 before = below == 0 ? 0 : anchorTimeOf(list.at(below - 1));
        if (before >= 0 && before < lastTime)
            return below + 1;
    }
    for (qsizetype i = list.size() - 1; i >= 0; --i) {
        const QCborValue item = list.at(i);
        // An item equal to `last` has its time: later items need no deep comparison.
        if (anchorTimeOf(item) > lastTime)
            continue;
        if (item != last)
            return -1;
        const qint64 before = i == 0 ? 0 : anchorTimeOf(list.at(i - 1));
        return before >= 0 && before < lastTime ? i + 1 : -1;
    }
    return -1;
}

// Every key except the scene lists and "nodes".
QCborMap metaOf(const QCborMap &map)
{
    QCborMap meta;
    for (auto it = map.begin(); it != map.end(); ++it) {
        const QString key = it.key().toString();
        if (!sceneListKeys().contains(key) && key != QLatin1String("nodes"))
            meta.insert(key, it.value());
    }
    return meta;
}

// What the tracker reads out of a node: its keys other than the lists
// (as metaOf gives them) and its lists by scene list key.
struct NodeParts {
    QCborMap meta;
    // Whether `meta` is the kept map handed in, its values unchanged.
    bool metaKept = false;
    std::array<QCborValue, 8> lists;
};

// The node's parts; with the meta keys of the node's last reading, one pass
// that compares the node's keys with them in order and keeps that map while
// every key holds the same value, else metaOf.
NodeParts nodeParts(const QCborMap &node, const QCborMap *kept)
{
    static const QCborValue nodesKey(QStringLiteral("nodes"));
    const std::array<QCborValue, 8> &listKeys = sceneListKeyValues();
    NodeParts parts;
    if (kept) {
        bool same = true;
        std::array<bool, 8> found{};
        auto keptEntry = kept->constBegin();
        for (auto it = node.constBegin(); same && it != node.constEnd(); ++it) {
            const QCborValue key = it.key();
            if (!key.isString()) {
                same = false;
                break;
            }
            if (keptEntry != kept->constEnd() && keptEntry.key() == key) {
                same = keptEntry.value() == it.value();
                ++keptEntry;
                continue;
            }
            const auto list = std::find(listKeys.cbegin(), listKeys.cend(), key);
            if (list != listKeys.cend()) {
                // The first of equal keys, as a find gives it.
                const size_t at = size_t(list - listKeys.cbegin());
                if (!found[at])
                    parts.lists[at] = it.value();
                found[at] = true;
            } else if (key != nodesKey) {
                same = false;
            }
        }
        if (same && keptEntry == kept->constEnd()) {
            parts.meta = *kept;
            parts.metaKept = true;
            return parts;
        }
        parts.lists = {};
    }
    parts.meta = metaOf(node);
    const QStringList &keys = sceneListKeys();
    for (qsizetype i = 0; i < keys.size(); ++i)
        parts.lists[size_t(i)] = node.value(keys.at(i));
    return parts;
}

QString idOf(const QCborMap &map)
{
    return BlueprintJson::text(map.value(QStringLiteral("id")));
}

QCborMap compactNode(const QCborMap &node)
{
    QCborMap compact = metaOf(node);
    for (const QString &key : sceneListKeys()) {
        const QCborValue value = node.value(key);
        if (!value.isArray())
            continue;
        const qsizetype limit = progressListLimit(key);
        compact.insert(key, limit > 0 ? listTail(value.toArray(), limit) : value.toArray());
    }
    return compact;
}

QCborMap compactWithChildren(const QCborMap &map, const QString &childrenKey,
                             QCborMap (*compactChild)(const QCborMap &))
{
    QCborMap compact;
    for (auto it = map.begin(); it != map.end(); ++it) {
        if (it.key().toString() != childrenKey)
            compact.insert(it.key(), it.value());
    }
    QCborArray children;
    for (const QCborValue &child : map.value(childrenKey).toArray()) {
        if (child.isMap())
            children.append(compactChild(child.toMap()));
    }
    compact.insert(childrenKey, children);
    return compact;
}

QCborMap compactLayer(const QCborMap &layer)
{
    return compactWithChildren(layer, QStringLiteral("nodes"), &compactNode);
}

QList<QCborMap> mapsIn(const QCborValue &list)
{
    QList<QCborMap> maps;
    for (const QCborValue &entry : list.toArray()) {
        if (entry.isMap())
            maps.append(entry.toMap());
    }
    return maps;
}

void markListReplacement(QCborMap &entry, const QString &key)
{
    QCborArray lists = entry.value(QStringLiteral("__replaceLists")).toArray();
    if (!key.isEmpty() && !lists.contains(key))
        lists.append(key);
    entry.insert(QStringLiteral("__replaceLists"), lists);
}

void setListLimit(QCborMap &entry, const QString &key, qsizetype limit)
{
    if (limit <= 0)
        return;
    QCborMap limits = entry.value(QStringLiteral("__listLimits")).toMap();
    limits.insert(key, limit);
    entry.insert(QStringLiteral("__listLimits"), limits);
}

} // namespace

ChartSceneProgressTracker::ListRecord ChartSceneProgressTracker::listRecord(const QString &key, const QCborArray &list)
{
    // A growing list is told by its length and newest item, another by all of it.
    return {list.size(), list.isEmpty() ? QCborValue() : list.last(), isIncrementalList(key) ? QCborArray() : list};
}

void ChartSceneProgressTracker::recordFullScene(const QCborMap &scene)
{
    m_fullSceneSent = true;
    m_writeMark = {};
    m_layers.clear();
    m_layerNodeIds.clear();
    m_nodes.clear();
    m_lists.clear();
    for (const QCborMap &layer : mapsIn(scene.value(QStringLiteral("layers")))) {
        const QString layerId = idOf(layer);
        if (layerId.isEmpty())
            continue;
        m_layers.insert(layerId, metaOf(layer));
        QSet<QString> &nodeIds = m_layerNodeIds[layerId];
        for (const QCborMap &node : mapsIn(layer.value(QStringLiteral("nodes")))) {
            const QString nodeId = idOf(node);
            if (nodeId.isEmpty())
                continue;
            nodeIds.insert(nodeId);
            const QString nodeKey = layerId + QStringLiteral("::") + nodeId;
            m_nodes.insert(nodeKey, metaOf(node));
            ListRecords &records = m_lists[nodeKey];
            const QStringList &keys = sceneListKeys();
            for (qsizetype i = 0; i < keys.size(); ++i) {
                const QCborValue list = node.value(keys.at(i));
                if (!list.isArray())
                    continue;
                records[size_t(i)] = listRecord(keys.at(i), list.toArray());
            }
        }
    }
}

std::optional<QCborMap> ChartSceneProgressTracker::buildPayload(const BlueprintRuntimeState &state)
{
    const QString key = QStringLiteral("chart.visual.scene");
    const qint64 revision = runtimeStateRevision(state, key);
    if (m_fullSceneSent && revision != 0 && revision == m_sceneRevision)
        return std::nullopt;
    const QCborValue sceneValue = state.value(key);
    if (!sceneValue.isMap())
        return std::nullopt;
    m_sceneRevision = revision;
    const QCborMap scene = sceneValue.toMap();
    // While every write since the last call went through the scene's own
    // edits, only the layers and nodes they touched are read again: a long
    // run's untouched order plots cost nothing per update.
    const SceneWriteMark mark = m_writeMark;
    const SceneWriteMark now = sceneWriteMark(state);
    const bool marked = m_fullSceneSent && mark.epoch >= 0 && mark.epoch == now.epoch;
    if (!m_fullSceneSent) {
        recordFullScene(scene);
        m_writeMark = now;
        return QCborMap{{QStringLiteral("mode"), QStringLiteral("full")},
                        {QStringLiteral("scene"), compactChartSceneForProgress(scene)}};
    }
    m_writeMark = now;
    QCborArray layerEntries;
    QSet<QString> layerIds;
    for (const QCborMap &layer : mapsIn(scene.value(QStringLiteral("layers")))) {
        const QString layerId = idOf(layer);
        layerIds.insert(layerId);
        if (layerId.isEmpty() || (marked && !writtenSince(state, mark, layerId)))
            continue;
        const auto knownLayer = m_layers.constFind(layerId);
        const NodeParts layerParts = nodeParts(layer, knownLayer != m_layers.cend() ? &*knownLayer : nullptr);
        const bool layerChanged = knownLayer == m_layers.cend()
                                  || (!layerParts.metaKept
                                      && !BlueprintJson::encodesEqual(*knownLayer, layerParts.meta));
        m_layers.insert(layerId, layerParts.meta);
        QCborArray nodeEntries;
        QCborArray removed;
        const std::optional<LayerChanges> changes = marked && !layerChanged ? layerChangesSince(state, mark, layerId)
                                                                            : std::nullopt;
        if (changes)
            readChangedNodes(state, layerId, *changes, nodeEntries, removed);
        else
            readAllNodes(state, layer, layerId, marked && !layerChanged ? &mark : nullptr, layerChanged, nodeEntries,
                         removed);
        if (layerChanged) {
            layerEntries.append(QCborMap{{QStringLiteral("id"), layerId},
                                         {QStringLiteral("replace"), true},
                                         {QStringLiteral("layer"), compactLayer(layer)}});
        } else if (!nodeEntries.isEmpty() || !removed.isEmpty()) {
            QCborMap layerEntry{{QStringLiteral("id"), layerId}, {QStringLiteral("nodes"), nodeEntries}};
            if (!removed.isEmpty())
                layerEntry.insert(QStringLiteral("removed"), removed);
            layerEntries.append(layerEntry);
        }
    }
    const QCborArray removedLayers = forgetLayersOtherThan(layerIds);
    if (layerEntries.isEmpty() && removedLayers.isEmpty())
        return std::nullopt;
    QCborMap patch{{QStringLiteral("mode"), QStringLiteral("patch")}, {QStringLiteral("layers"), layerEntries}};
    if (!removedLayers.isEmpty())
        patch.insert(QStringLiteral("removedLayers"), removedLayers);
    return patch;
}

bool ChartSceneProgressTracker::skipsLayer(const BlueprintRuntimeState &state, const QString &layerId) const
{
    return m_fullSceneSent && m_writeMark.epoch >= 0 && m_writeMark.epoch == sceneWriteMark(state).epoch
           && m_layers.contains(layerId) && !writtenSince(state, m_writeMark, layerId);
}

void ChartSceneProgressTracker::recordPointTails(const BlueprintRuntimeChartScene::HeldTails &tails)
{
    const qsizetype pointsAt = sceneListKeys().indexOf(QStringLiteral("points"));
    for (const BlueprintRuntimeChartScene::HeldBandTail &band : tails.bands) {
        std::optional<ListRecord> &record =
            m_lists[band.layerId + QStringLiteral("::") + band.nodeId][size_t(pointsAt)];
        record = ListRecord{.length = band.length,
                            .last = band.newest ? QCborValue(BlueprintRuntimeChartScene::bandPointMap(*band.newest))
                                                : QCborValue()};
    }
    for (const BlueprintRuntimeChartScene::HeldPointTail &tail : tails.points) {
        if (tail.points.empty())
            continue;
        std::optional<ListRecord> &record =
            m_lists[tail.layerId + QStringLiteral("::") + tail.nodeId][size_t(pointsAt)];
        if (!record)
            record = ListRecord{};
        qsizetype standing = 0;
        for (const BlueprintRuntimeChartScene::HeldPointTail::Point &point : tail.points)
            standing += point.replacesLast && (standing > 0 || record->length > 0) ? 0 : 1;
        record->length = std::min(record->length + standing, progressListLimit(QStringLiteral("points")));
        record->last = BlueprintRuntimeChartScene::heldPointMap(tail.prototype, tail.points.back());
    }
}

// A layer goes from the scene with its last node: the receiver's copy is
// told to drop it, and what was recorded of it is forgotten, so a layer of
// that id made later travels whole.
QCborArray ChartSceneProgressTracker::forgetLayersOtherThan(const QSet<QString> &layerIds)
{
    QCborArray removed;
    for (auto it = m_layers.begin(); it != m_layers.end();) {
        if (layerIds.contains(it.key())) {
            ++it;
            continue;
        }
        removed.append(it.key());
        for (const QString &nodeId : m_layerNodeIds.take(it.key())) {
            const QString nodeKey = it.key() + QStringLiteral("::") + nodeId;
            m_nodes.remove(nodeKey);
            m_lists.remove(nodeKey);
        }
        it = m_layers.erase(it);
    }
    return removed;
}

// Every node of the layer; with a mark, only those written after it are read.
void ChartSceneProgressTracker::readAllNodes(const BlueprintRuntimeState &state, const QCborMap &layer,
                                             const QString &layerId, const SceneWriteMark *mark, bool layerChanged,
                                             QCborArray &nodeEntries, QCborArray &removed)
{
    const QSet<QString> knownIds = m_layerNodeIds.take(layerId);
    QSet<QString> &nodeIds = m_layerNodeIds[layerId];
    qsizetype keptIds = 0;
    for (const QCborMap &node : mapsIn(layer.value(QStringLiteral("nodes")))) {
        const QString nodeId = idOf(node);
        if (!nodeId.isEmpty() && !nodeIds.contains(nodeId)) {
            nodeIds.insert(nodeId);
            keptIds += knownIds.contains(nodeId) ? 1 : 0;
        }
        if (nodeId.isEmpty() || (mark && !writtenSince(state, *mark, layerId, nodeId)))
            continue;
        appendNodeEntry(nodeEntries, layerId, nodeId, node, layerChanged);
    }
    if (keptIds < knownIds.size())
        for (const QString &id : knownIds)
            if (!nodeIds.contains(id))
                removed.append(id);
}

// Only the nodes the scene's journal names: the written ones in the
// document's order, and the removed ones the receiver has.
void ChartSceneProgressTracker::readChangedNodes(const BlueprintRuntimeState &state, const QString &layerId,
                                                 const LayerChanges &changes, QCborArray &nodeEntries,
                                                 QCborArray &removed)
{
    QSet<QString> &nodeIds = m_layerNodeIds[layerId];
    for (const QString &id : changes.removed)
        if (nodeIds.remove(id))
            removed.append(id);
    QList<NodeLocation> written;
    for (const QString &id : changes.written) {
        if (std::optional<NodeLocation> at = locateNode(state, layerId, id)) {
            nodeIds.insert(id);
            written.append(std::move(*at));
        }
    }
    std::sort(written.begin(), written.end(),
              [](const NodeLocation &a, const NodeLocation &b) { return a.node < b.node; });
    for (const NodeLocation &at : written)
        appendNodeEntry(nodeEntries, layerId, idOf(at.map), at.map, false);
}

// The node's entry when the receiver lacks something of it: whole when it
// or its layer changed, else the lists' new tails.
void ChartSceneProgressTracker::appendNodeEntry(QCborArray &nodeEntries, const QString &layerId, const QString &nodeId,
                                                const QCborMap &node, bool layerChanged)
{
    const QString nodeKey = layerId + QStringLiteral("::") + nodeId;
    const auto known = m_nodes.constFind(nodeKey);
    NodeParts parts = nodeParts(node, known != m_nodes.cend() ? &*known : nullptr);
    bool replaced = layerChanged || known == m_nodes.cend()
                    || (!parts.metaKept && !BlueprintJson::encodesEqual(*known, parts.meta));
    m_nodes.insert(nodeKey, parts.meta);
    const QStringList &keys = sceneListKeys();
    const auto records = m_lists.constFind(nodeKey);
    for (qsizetype i = 0; i < keys.size(); ++i) {
        const QCborValue &list = parts.lists[size_t(i)];
        if (replaced)
            break;
        const std::optional<ListRecord> *record = records != m_lists.cend() ? &(*records)[size_t(i)] : nullptr;
        // A list the receiver has and the node no longer holds: the node travels whole.
        if (!list.isArray()) {
            replaced = record && *record;
            continue;
        }
        if (isIncrementalList(keys.at(i)))
            continue;
        // A list sent whole travels again when it changed and would read differently as JSON.
        replaced = !record || !*record || list.toArray().size() < (*record)->length
                   || !((*record)->whole == list.toArray() || BlueprintJson::encodesEqual((*record)->whole, list));
    }
    QCborMap entry = buildNodeEntry(nodeKey, parts.lists, std::move(parts.meta), replaced);
    if (replaced) {
        entry.insert(QStringLiteral("replace"), true);
        nodeEntries.append(entry);
    } else if (entry.contains(QStringLiteral("__sent"))) {
        entry.remove(QStringLiteral("__sent"));
        nodeEntries.append(entry);
    }
}

// The node's meta keys and the lists the receiver lacks. Marks "__sent" when
// a list went out, so the caller knows whether an unreplaced node travels.
QCborMap ChartSceneProgressTracker::buildNodeEntry(const QString &nodeKey, const NodeLists &lists, QCborMap meta,
                                                   bool replaced)
{
    QCborMap entry = std::move(meta);
    bool sent = false;
    const QStringList &keys = sceneListKeys();
    ListRecords &records = m_lists[nodeKey];
    for (qsizetype i = 0; i < keys.size(); ++i) {
        const QString &key = keys.at(i);
        const QCborValue &value = lists[size_t(i)];
        std::optional<ListRecord> &record = records[size_t(i)];
        if (!value.isArray()) {
            record.reset();
            continue;
        }
        const QCborArray list = value.toArray();
        const qsizetype limit = progressListLimit(key);
        const std::optional<ListRecord> known = std::exchange(record, listRecord(key, list));
        if (limit == 0) {
            if (replaced) {
                entry.insert(key, list);
                sent = true;
            }
            continue;
        }
        const qsizetype knownLength = known ? known->length : 0;
        // Of the same length, the same when their newest items read alike as JSON.
        const auto sameNewest = [&] {
            return known && (list.isEmpty() || BlueprintJson::encodesEqual(known->last, list.last()));
        };
        setListLimit(entry, key, limit);
        // A list at its cap (the limit is the run's cap) may have dropped
        // its oldest items as it grew, also when it reached the cap since
        // the last message, so its length tells nothing: its new items are
        // those after the newest the receiver has, and the receiver's own
        // trim to the limit after them gives the same tail. A list longer
        // than the limit is capped further out and tells its new items by
        // its length until it reaches that cap, as does one below it.
        const bool capped = list.size() == limit;
        const qsizetype added = !replaced && knownLength >= 1 && capped ? appendedAfter(list, known->last) : -1;
        if (replaced || knownLength < 1) {
            entry.insert(key, listTail(list, limit));
        } else if (knownLength < list.size() && !capped && list.at(knownLength - 1) == known->last) {
            // Grown at its end, the receiver's newest item as it was (one
            // drawn again, a bar of a longer timeframe, is sent below).
            entry.insert(key, listFrom(list, knownLength));
        } else if (list.size() == knownLength && sameNewest()) {
            continue;
        } else if (added >= 0 && list.size() - added <= limit) {
            if (added == list.size())
                continue;
            entry.insert(key, listFrom(list, added));
        } else {
            markListReplacement(entry, key);
            entry.insert(key, listTail(list, limit));
        }
        sent = true;
    }
    if (sent && !replaced)
        entry.insert(QStringLiteral("__sent"), true);
    return entry;
}

QCborMap buildReplayProgressRuntimeState(const BlueprintRuntimeState &state,
                                         const std::optional<QCborMap> &scenePayload)
{
    const StatisticsKeys &statistics = statisticsKeys();
    const bool withScene = scenePayload && !scenePayload->isEmpty();
    QCborMap delta = withScene ? statistics.prototype : statisticsAndPositionsOf(state);
    auto slot = delta.begin();
    for (const BlueprintRuntimeStateKey &key : statistics.stateKeys) {
        const QCborValue value = state.value(key);
        slot.value() = value.isUndefined() ? QCborValue(QCborValue::Null) : value;
        ++slot;
    }
    if (!withScene) {
        // The prototype holds these keys in this order (both as of the keys' stamp).
        for (const BlueprintRuntimeStateKey &key : positionKeysOf(state)) {
            if (slot == delta.end())
                break;
            slot.value() = state.value(key);
            ++slot;
        }
        return delta;
    }
    const QString mode = BlueprintJson::text(scenePayload->value(QStringLiteral("mode"))).trimmed().toLower();
    const QCborValue scene = scenePayload->value(QStringLiteral("scene"));
    if (mode == QLatin1String("full") && scene.isMap())
        delta.insert(QStringLiteral("chart.visual.scene"), scene);
    else if (mode == QLatin1String("patch"))
        delta.insert(QStringLiteral("chart.visual.scene.patch"), *scenePayload);
    for (const BlueprintRuntimeStateKey &key : positionKeysOf(state))
        delta.insert(key.text(), state.value(key));
    return delta;
}

QCborMap compactChartSceneForProgress(const QCborMap &scene)
{
    return compactWithChildren(scene, QStringLiteral("layers"), &compactLayer);
}

BlueprintRuntimeExecuteResult compactReplayDebugResult(const BlueprintRuntimeExecuteResult &result,
                                                       const QList<BlueprintRuntimeDiagnostic> &diagnostics,
                                                       bool includeTraces)
{
    BlueprintRuntimeExecuteResult compact;
    compact.timeMs = result.timeMs;
    compact.barIndex = result.barIndex;
    compact.trigger = result.trigger;
    compact.estimatedPnlDelta = result.estimatedPnlDelta;
    compact.estimatedDrawdown = result.estimatedDrawdown;
    compact.estimatedWinRate = result.estimatedWinRate;
    for (const BlueprintRuntimeOrderIntent &intent : result.orderIntents)
        compact.orderIntents.append(compactReplayOrderIntent(intent));
    compact.diagnostics = diagnostics;
    if (includeTraces) {
        for (const BlueprintRuntimeNodeTrace &trace : result.nodeTraces)
            compact.nodeTraces.append(compactReplayNodeTrace(trace));
    }
    return compact;
}

BlueprintRuntimeOrderIntent compactReplayOrderIntent(const BlueprintRuntimeOrderIntent &intent)
{
    // Each looked for once, by a Latin-1 key.
    static constexpr std::array<QLatin1StringView, 12>
        keptKeys{QLatin1StringView("openPrice"),   QLatin1StringView("openAmount"),
                 QLatin1StringView("openTimeMs"),  QLatin1StringView("positionOpenTimeMs"),
                 QLatin1StringView("closePrice"),  QLatin1StringView("closeAmount"),
                 QLatin1StringView("closeTimeMs"), QLatin1StringView("fee"),
                 QLatin1StringView("balance"),     QLatin1StringView("equity"),
                 QLatin1StringView("label"),       QLatin1StringView("orderType")};
    // Where each was found last time: a run's intents come from a few nodes,
    // whose extras hold these keys at the same places.
    thread_local const std::array<BlueprintRuntimeValues::KeyPlaceHint, keptKeys.size()> hints = [] {
        return [&]<size_t... I>(std::index_sequence<I...>) {
            return std::array<BlueprintRuntimeValues::KeyPlaceHint, keptKeys.size()>{
                BlueprintRuntimeValues::KeyPlaceHint(keptKeys[I])...};
        }(std::make_index_sequence<keptKeys.size()>());
    }();
    // An extra the matching made holds its layout's keys: where each kept
    // key is in a layout (-1: not there) is looked up once per layout, so
    // no key is searched for, held or not.
    using Places = std::array<qsizetype, keptKeys.size()>;
    struct LayoutPlaces {
        quint64 serial = 0;
        Places places{};
    };
    thread_local std::array<LayoutPlaces, 8> layouts;
    thread_local size_t nextLayout = 0;
    const Places *places = nullptr;
    if (const BlueprintRuntimeMatching::MadeOutcomeLayout made = BlueprintRuntimeMatching::madeOutcomeLayout(
            intent.extra);
        made.serial != 0) {
        for (const LayoutPlaces &layout : layouts) {
            if (layout.serial == made.serial)
                places = &layout.places;
        }
        if (!places) {
            LayoutPlaces &layout = layouts[nextLayout];
            nextLayout = (nextLayout + 1) % layouts.size();
            layout.serial = made.serial;
            for (size_t i = 0; i < keptKeys.size(); ++i) {
                const auto found = made.keys.constFind(keptKeys[i]);
                layout.places[i] = found == made.keys.constEnd() ? -1 : found - made.keys.constBegin();
            }
            places = &layout.places;
        }
    }
    std::array<QCborValue, keptKeys.size()> values;
    quint32 present = 0;
    for (size_t i = 0; i < keptKeys.size(); ++i) {
        QCborMap::ConstIterator found = intent.extra.constEnd();
        if (!places)
            found = hints[i].find(intent.extra);
        else if ((*places)[i] >= 0)
            found = intent.extra.constBegin() + (*places)[i];
        if (found == intent.extra.constEnd())
            continue;
        values[i] = compactDebugTraceValue(found.value());
        present |= 1u << i;
    }
    // Intents hold one of a few sets of these keys (an open's, a close's):
    // the map of each set's keys is made once and its values written in key
    // order, with one allocation instead of one growth per key.
    thread_local QHash<quint32, QCborMap> shapes;
    auto shape = shapes.constFind(present);
    if (shape == shapes.cend()) {
        QCborMap keys;
        for (size_t i = 0; i < keptKeys.size(); ++i) {
            if (present & (1u << i))
                keys.insert(keptKeys[i], QCborValue());
        }
        shape = shapes.insert(present, keys);
    }
    BlueprintRuntimeOrderIntent compact = intent;
    compact.extra = *shape;
    auto slot = compact.extra.begin();
    for (size_t i = 0; i < keptKeys.size(); ++i) {
        if (present & (1u << i)) {
            slot.value() = values[i];
            ++slot;
        }
    }
    return compact;
}

BlueprintRuntimeNodeTrace compactReplayNodeTrace(const BlueprintRuntimeNodeTrace &trace)
{
    BlueprintRuntimeNodeTrace compact = trace;
    compact.inputs = compactDebugTraceValue(trace.inputs).toMap();
    compact.outputs = compactDebugTraceValue(trace.outputs).toMap();
    return compact;
}

QCborValue compactDebugTraceValue(const QCborValue &value, int depth)
{
    constexpr qsizetype maxEntries = 12;
    constexpr qsizetype maxText = 180;
    if (value.isString()) {
        const QString text = value.toString();
        if (text.size() <= maxText)
            return value;
        return text.left(maxText) + QStringLiteral("...[len:") + QString::number(text.size()) + QLatin1Char(']');
    }
    if (value.isDateTime())
        return value.toDateTime().toString(Qt::ISODateWithMs);
    if (value.isMap()) {
        const QCborMap map = value.toMap();
        if (depth >= 2)
            return QStringLiteral("[map:%1]").arg(map.size());
        QCborMap compact;
        qsizetype taken = 0;
        for (auto it = map.begin(); it != map.end() && taken < maxEntries; ++it, ++taken)
            compact.insert(BlueprintJson::text(it.key()), compactDebugTraceValue(it.value(), depth + 1));
        if (map.size() > maxEntries)
            compact.insert(QStringLiteral("__truncated__"), QStringLiteral("[map:%1]").arg(map.size()));
        return compact;
    }
    if (value.isArray()) {
        const QCborArray list = value.toArray();
        if (depth >= 2)
            return QStringLiteral("[list:%1]").arg(list.size());
        QCborArray compact;
        for (qsizetype i = 0; i < list.size() && i < maxEntries; ++i)
            compact.append(compactDebugTraceValue(list.at(i), depth + 1));
        if (list.size() > maxEntries)
            compact.append(QStringLiteral("[more:%1]").arg(list.size() - maxEntries));
        return compact;
    }
    return value;
}

} // namespace BlueprintBacktestReplayCompaction
