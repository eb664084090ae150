#include "strategy/scene/blueprint_runtime_chart_scene.h"
#include "strategy/scene/blueprint_runtime_chart_thread_local.h"

#include "core/i18n/translation.h"
#include "strategy/model/blueprint_runtime_state_names.h"
#include "strategy/model/blueprint_runtime_state_revision.h"
#include "strategy/runtime/blueprint_runtime_backtest_series.h"
#include "strategy/runtime/blueprint_runtime_same_bits.h"
#include "strategy/runtime/blueprint_runtime_timeframe.h"
#include "strategy/runtime/blueprint_runtime_values.h"
#include "strategy/templates/blueprint_template_texts.h"

#include <QDateTime>
#include <QHash>
#include <QSet>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <deque>
#include <vector>

using namespace BlueprintRuntimeValues;

namespace BlueprintRuntimeChartScene {

namespace {

const BlueprintRuntimeStateKey kSceneKey{QStringLiteral("chart.visual.scene")};
const BlueprintRuntimeStateKey kIndexCacheKey{QStringLiteral("runtime.chart.sceneIndex")};
const BlueprintRuntimeStateKey kJournalCacheKey{QStringLiteral("runtime.chart.sceneJournal")};
const MapKey kLayersKey{QLatin1StringView("layers")};
const MapKey kNodesKey{QLatin1StringView("nodes")};
const MapKey kIdKey{QLatin1StringView("id")};
const MapKey kKindKey{QLatin1StringView("kind")};

// A key's value stamp (0 for an absent key: equal stamps still mean equal
// values), read by the key's place, found again only when the state's layout
// stamp moves.
class KeptKeyRevision {
public:
    explicit KeptKeyRevision(const BlueprintRuntimeStateKey &key) : m_key(&key) {}
    qint64 in(const BlueprintRuntimeState &state)
    {
        if (m_layout == 0 || m_layout != state.layoutStamp()) {
            m_layout = state.layoutStamp();
            m_place = state.placeOf(*m_key);
        }
        return state.valueRevisionAt(m_place);
    }
    // The key's value read by its place, as of the last in() at this layout.
    QCborValue value(const BlueprintRuntimeState &state) const
    {
        const QCborValue *plain = state.plainValueAt(m_place);
        return plain ? *plain : state.value(*m_key);
    }

private:
    const BlueprintRuntimeStateKey *m_key;
    quint64 m_layout = 0;
    qint32 m_place = -1;
};

// Pointers into a set of id tables for the latest (layer, node) pairs
// asked, found by the ids' text data (the plan's own strings, asked every
// bar), so a bar's writes and asks do not look each table up again. A table's
// entries stay where they are until one is removed or the table is cleared:
// whoever does either forgets the places first.
//
// A plan writes its nodes in the same order every bar, so the search starts
// at the slot last found and most finds cost one or two comparisons; the ring
// holds more pairs than a template writes in a bar, so that order never
// evicts a pair before it is asked again. A node asked out of that order (a
// fill asking about its plots after they asked about themselves) is found
// through the slot its node id's text was last found at, tried first.
template <class Place>
class PlaceRing {
public:
    Place *find(const QString &layerId, const QString &nodeId)
    {
        std::uint8_t &hint = m_hints[hintOf(nodeId)];
        if (hint < m_filled && matches(m_slots[hint], layerId, nodeId)) {
            m_lastFound = hint;
            return &m_slots[hint].place;
        }
        // Only the slots filled so far are walked: the first pair asked in a
        // bar is found just after the last one, not past the empty slots.
        for (std::size_t k = 0; k < m_filled; ++k) {
            const std::size_t at = (m_lastFound + k) % m_filled;
            Slot &slot = m_slots[at];
            if (matches(slot, layerId, nodeId)) {
                m_lastFound = at;
                hint = std::uint8_t(at);
                return &slot.place;
            }
        }
        return nullptr;
    }
    Place &remember(const QString &layerId, const QString &nodeId, const Place &place)
    {
        m_lastFound = m_next;
        m_hints[hintOf(nodeId)] = std::uint8_t(m_next);
        Slot &slot = m_slots[m_next];
        m_next = (m_next + 1) % m_slots.size();
        m_filled = std::max(m_filled, m_lastFound + 1);
        slot = {layerId, nodeId, place};
        return slot.place;
    }
    void forget() { *this = {}; }

private:
    struct Slot {
        // Copies of the asking strings, so their text data stays theirs.
        QString layerId;
        QString nodeId;
        Place place;
    };
    static bool matches(const Slot &slot, const QString &layerId, const QString &nodeId)
    {
        return !slot.nodeId.isNull() && sameData(slot.nodeId, nodeId) && sameData(slot.layerId, layerId);
    }
    // Hints are only tried: a stale one (its slot since given to another pair) fails the match.
    static std::size_t hintOf(const QString &nodeId)
    {
        const auto address = reinterpret_cast<std::uintptr_t>(nodeId.constData());
        return (address >> 4 ^ address >> 10) % kHints;
    }
    static constexpr std::size_t kSlots = 48;
    static constexpr std::size_t kHints = 64;
    std::array<Slot, kSlots> m_slots{};
    // Per hashed node id text, the slot it was last found or remembered at.
    std::array<std::uint8_t, kHints> m_hints{};
    std::size_t m_next = 0;
    std::size_t m_lastFound = 0;
    // The slots written since the ring was last forgotten (the first ones).
    std::size_t m_filled = 0;
};

// A layer's recent node writes and removals, oldest first. Only the newest
// are kept; `forgottenUpTo` is the serial of the newest one let go.
struct LayerLog {
    struct Change {
        qint64 serial = 0;
        QString nodeId;
        bool removed = false;
    };
    std::deque<Change> changes;
    qint64 forgottenUpTo = 0;
};

// Enough for every change a layer sees between two progress updates of a
// long backtest; a reader further behind walks the layer instead.
constexpr std::size_t kLayerLogCap = 8192;

// The scene key's revision after the last write made here, how often a
// write found the scene changed by someone else before it, and which layers
// and nodes the writes made here touched (serials, newest highest). A write
// after an outside change starts a new epoch: marks of the old one are void.
struct SceneJournal {
    qint64 revision = -1;
    qint64 outsideWrites = 0;
    qint64 epoch = 0;
    qint64 serial = 0;
    IdTable<qint64> layerSerials;
    IdTable<IdTable<qint64>> nodeSerials;
    IdTable<LayerLog> layerLogs;
    // A node's entries in the three tables, and the journal and epoch they belong to.
    struct Place {
        qint64 *layerSerial = nullptr;
        qint64 *nodeSerial = nullptr;
        LayerLog *log = nullptr;
        const SceneJournal *journal = nullptr;
        qint64 epoch = -1;
    };
    PlaceRing<Place> places;

    void log(const QString &layerId, const QString &nodeId, bool removed)
    {
        if (nodeId.isEmpty())
            return;
        log(layerLogs[layerId], nodeId, removed);
    }
    void log(LayerLog &layerLog, const QString &nodeId, bool removed)
    {
        layerLog.changes.push_back({serial, nodeId, removed});
        if (layerLog.changes.size() > kLayerLogCap) {
            layerLog.forgottenUpTo = layerLog.changes.front().serial;
            layerLog.changes.pop_front();
        }
    }
};

// The scene's journal while it follows the scene's value as it stands (every
// write since made here), else null: asked several times a bar.
SceneJournal *currentJournal(const BlueprintRuntimeState &state)
{
    // One object, so an ask looks the thread's storage up once.
    struct Kept {
        KeptCacheObject<SceneJournal> journals{kJournalCacheKey};
        KeptKeyRevision sceneRevision{kSceneKey};
    };
    SCENE_THREAD_LOCAL Kept kept;
    SceneJournal *journal = kept.journals.in(state);
    return journal && journal->revision == kept.sceneRevision.in(state) ? journal : nullptr;
}

qint64 nextEpoch()
{
    static std::atomic<qint64> epochs{0};
    return ++epochs;
}

void forgetPositions(BlueprintRuntimeState &state);

// Called after a write made here to the layer (and the node, when named),
// with the scene's revision before it and the journal when already at hand.
// `known` is the node's place in the journal as a caller keeps it beside its
// own: used when set (valid while the journal's epoch holds), else found and
// written into it, so a write looks the node up once.
std::shared_ptr<SceneJournal> noteWrite(BlueprintRuntimeState &state, qint64 revisionBefore, const QString &layerId,
                                        const QString &nodeId = {}, std::shared_ptr<SceneJournal> journal = {},
                                        SceneJournal::Place *known = nullptr)
{
    if (!journal)
        journal = state.cache<SceneJournal>(kJournalCacheKey);
    if (!journal) {
        journal = std::make_shared<SceneJournal>();
        state.setCache(kJournalCacheKey, journal);
    }
    if (journal->revision != revisionBefore) {
        ++journal->outsideWrites;
        journal->epoch = nextEpoch();
        journal->places.forget();
        journal->layerSerials.clear();
        journal->nodeSerials.clear();
        journal->layerLogs.clear();
        // The write checked the positions it used; others may be stale now
        // and would be taken as they stand from here on.
        forgetPositions(state);
    }
    journal->revision = runtimeStateRevision(state, kSceneKey);
    const qint64 serial = ++journal->serial;
    if (nodeId.isEmpty()) {
        journal->layerSerials.insert(layerId, serial);
        return journal;
    }
    const bool knownHolds = known && known->journal == journal.get() && known->epoch == journal->epoch;
    SceneJournal::Place *place = knownHolds ? known : journal->places.find(layerId, nodeId);
    if (!place) {
        // Made in the order the tables would get them one by one.
        qint64 *layerSerial = &journal->layerSerials[layerId];
        qint64 *nodeSerial = &journal->nodeSerials[layerId][nodeId];
        place = &journal->places.remember(layerId, nodeId,
                                          {layerSerial, nodeSerial, &journal->layerLogs[layerId], journal.get(),
                                           journal->epoch});
    }
    *place->layerSerial = serial;
    *place->nodeSerial = serial;
    journal->log(*place->log, nodeId, false);
    if (known && known != place)
        *known = *place;
    return journal;
}

// What the last upsert wrote into a layer's and a node's common fields.
struct LayerStamp {
    QString label;
    qint64 zIndex = 0;
    // Where the layer holds its "nodes" key (see KeyPlace).
    qsizetype nodesAt = -1;
};
struct NodeStamp {
    QString kind;
    QString pane;
    QString renderLayer;
    bool visible = true;
    qint64 zIndex = 0;
    QList<std::pair<QString, QCborValue>> fields;
};

// Positions of layers by id and of nodes by layer and id. Only a hint: every
// position is checked against the document before it is used. Beside them
// the common fields last written, true while every write since was made
// here: an upsert that would write the same values leaves them be.
struct SceneIndex {
    IdTable<qsizetype> layers;
    IdTable<IdTable<qsizetype>> nodes;
    IdTable<LayerStamp> layerStamps;
    IdTable<IdTable<NodeStamp>> nodeStamps;
    // A node's entries in the four tables (for writes in place), and in the
    // journal's once a write in place noted it there. Forgotten whenever the
    // journal's tables are cleared or lose an entry (see forgetPositions).
    struct Place {
        qsizetype *layerPos = nullptr;
        LayerStamp *layerStamp = nullptr;
        qsizetype *nodePos = nullptr;
        NodeStamp *nodeStamp = nullptr;
        SceneJournal::Place journal;
    };
    PlaceRing<Place> places;
    // Where the scene holds its "layers" key (see KeyPlace).
    qsizetype layersAt = -1;
};

void forgetPositions(BlueprintRuntimeState &state)
{
    if (const auto index = state.cache<SceneIndex>(kIndexCacheKey))
        *index = {};
}

QString entryId(const QCborValue &entry)
{
    return visualString(kIdKey.value(entry));
}

// The list without its non-map entries.
QCborArray mapEntries(const QCborArray &list)
{
    bool allMaps = true;
    for (const QCborValue &entry : list)
        allMaps = allMaps && entry.isMap();
    if (allMaps)
        return list;
    QCborArray kept;
    for (const QCborValue &entry : list) {
        if (entry.isMap())
            kept.append(entry);
    }
    return kept;
}

std::shared_ptr<SceneIndex> sceneIndex(BlueprintRuntimeState &state)
{
    auto index = state.cache<SceneIndex>(kIndexCacheKey);
    if (!index) {
        index = std::make_shared<SceneIndex>();
        state.setCache(kIndexCacheKey, index);
    }
    return index;
}

// Position of the entry with the id: the index's hint when it holds, else a
// scan that also drops non-map entries and refreshes the hints; -1 when missing.
// While only the functions here wrote the scene (`exact`) the hints follow
// every write, so a hint is taken without reading the entry's id.
qsizetype locate(QCborArray &list, IdTable<qsizetype> &hints, const QString &id, bool exact)
{
    const qsizetype hint = hints.value(id, -1);
    if (hint >= 0 && hint < list.size() && (exact || entryId(list.at(hint)) == id))
        return hint;
    // A complete index whose newest entry still holds knows every id: a miss is real.
    if (hint < 0 && !list.isEmpty() && hints.size() == list.size()
        && hints.value(entryId(list.last()), -1) == list.size() - 1)
        return -1;
    list = mapEntries(list);
    hints.clear();
    for (qsizetype i = list.size() - 1; i >= 0; --i)
        hints.insert(entryId(list.at(i)), i);
    return hints.value(id, -1);
}

// The scene document, lifted out of the state and normalised.
QCborMap liftScene(BlueprintRuntimeState &state)
{
    // The key keeps its place among the state's keys (a missing one is added
    // here, holding null until the write-back), found once for both.
    const QCborValue value = state.exchange(kSceneKey, QCborValue());
    if (!value.isMap())
        return QCborMap{{QStringLiteral("layers"), QCborArray()}};
    return value.toMap();
}

QCborMap liftEntry(QCborArray &list, qsizetype position)
{
    QCborValue value = list.at(position);
    list[position] = QCborValue();
    return value.toMap();
}

QCborMap newNode(const NodeRecipe &recipe)
{
    return {{QStringLiteral("id"), recipe.nodeId},     {QStringLiteral("kind"), recipe.kind},
            {QStringLiteral("pane"), recipe.pane},     {QStringLiteral("visible"), recipe.visible},
            {QStringLiteral("zIndex"), recipe.zIndex}, {QStringLiteral("layer"), recipe.renderLayer}};
}

std::optional<QCborMap> findLayer(const BlueprintRuntimeState &state, const QString &layerId)
{
    const QCborArray layers = kLayersKey.value(state.value(kSceneKey)).toArray();
    for (const QCborValue &layer : layers) {
        if (layer.isMap() && entryId(layer) == layerId)
            return layer.toMap();
    }
    return std::nullopt;
}

} // namespace

QString sceneKey()
{
    return QStringLiteral("chart.visual.scene");
}

MapKey::MapKey(QLatin1StringView text) : m_text(text), m_key(text) {}

QCborMap::ConstIterator MapKey::find(const QCborMap &map) const
{
    const qsizetype position = m_position.load(std::memory_order_relaxed);
    if (position < map.size()) {
        const QCborMap::ConstIterator at = map.constBegin() + position;
        if (at.key() == m_key)
            return at;
    }
    const QCborMap::ConstIterator found = map.constFind(m_text);
    if (found != map.constEnd())
        m_position.store(found - map.constBegin(), std::memory_order_relaxed);
    return found;
}

// The same for a write: the map is held once, so finding copies nothing.
QCborMap::Iterator MapKey::find(QCborMap &map) const
{
    const qsizetype position = m_position.load(std::memory_order_relaxed);
    if (position < map.size()) {
        const QCborMap::Iterator at = map.begin() + position;
        if (at.key() == m_key)
            return at;
    }
    const QCborMap::Iterator found = map.find(m_text);
    if (found != map.end())
        m_position.store(found - map.begin(), std::memory_order_relaxed);
    return found;
}

QCborValue MapKey::value(const QCborMap &map) const
{
    const QCborMap::ConstIterator found = find(map);
    return found == map.constEnd() ? QCborValue() : found.value();
}

QCborValue MapKey::value(const QCborValue &map) const
{
    return map.isMap() ? value(map.toMap()) : QCborValue(QCborValue::Undefined);
}

namespace {

inline QCborValue liftFound(QCborMap &map, QCborMap::Iterator found)
{
    if (found == map.end())
        return QCborValue(QCborValue::Undefined);
    QCborValue value = found.value();
    found.value() = QCborValue();
    return value;
}

inline QCborArray asList(const QCborValue &value)
{
    return value.isArray() ? value.toArray() : QCborArray();
}

// A list lifted out of a map held once, and where it goes back: the map is
// not otherwise changed meanwhile, so the place found for the lift holds.
struct LiftedList {
    QCborMap::Iterator at;
    QCborArray list;
};

LiftedList liftListAt(QCborMap &map, const MapKey &key)
{
    const QCborMap::Iterator at = key.find(map);
    return {at, asList(liftFound(map, at))};
}

// Where a map written only here held a key at its last lift: the writes here
// keep every key in its place, so while nothing else wrote (`trusted`) the
// key is taken there without comparing it; else it is found and noted.
struct KeyPlace {
    qsizetype &at;
    bool trusted;
};

LiftedList liftListAt(QCborMap &map, const MapKey &key, KeyPlace place)
{
    if (place.trusted && place.at >= 0 && place.at < map.size()) {
        const QCborMap::Iterator at = map.begin() + place.at;
        return {at, asList(liftFound(map, at))};
    }
    LiftedList lifted = liftListAt(map, key);
    place.at = lifted.at == map.end() ? -1 : lifted.at - map.begin();
    return lifted;
}

void putBack(QCborMap &map, LiftedList &lifted, const MapKey &key)
{
    if (lifted.at == map.end())
        map.insert(key.key(), lifted.list);
    else
        lifted.at.value() = lifted.list;
    lifted.list = {};
}

} // namespace

QCborValue liftValue(QCborMap &map, const MapKey &key)
{
    return liftFound(map, key.find(map));
}

QCborArray liftList(QCborMap &map, const MapKey &key)
{
    return asList(liftValue(map, key));
}

void put(QCborMap &map, const MapKey &key, const QCborValue &value)
{
    const QCborMap::Iterator found = key.find(map);
    if (found == map.end()) {
        map.insert(key.key(), value);
        return;
    }
    if (value.isContainer() || found.value() != value)
        found.value() = value;
}

QCborValue liftValue(QCborMap &map, const QString &key)
{
    // One search of the keys; the map is held once, so finding for a write copies nothing.
    return liftFound(map, map.find(key));
}

QCborArray liftList(QCborMap &map, const QString &key)
{
    return asList(liftValue(map, key));
}

void trimListHead(QCborArray &list, qsizetype maxLength)
{
    while (list.size() > maxLength)
        list.removeFirst();
}

void put(QCborMap &map, const QString &key, const QCborValue &value)
{
    if (!value.isContainer()) {
        const auto found = map.constFind(key);
        if (found != map.constEnd() && found.value() == value)
            return;
    }
    map.insert(key, value);
}

QCborValue textValue(const QString &text)
{
    // Each text's value is made once per thread: building one from a QString
    // allocates, and node fields write the same few texts every bar.
    SCENE_THREAD_LOCAL QHash<QString, QCborValue> values;
    return keptPerText(values, text, 1024, [&] { return QCborValue(text); });
}

void put(QCborMap &map, const QString &key, const QString &text)
{
    put(map, key, textValue(text));
}

namespace NodeSetups {

namespace {

const BlueprintRuntimeStateKey kSetupsCacheKey{QStringLiteral("runtime.chart.nodeSetups")};
// Bounded: a long session's many documents do not pile up entries.
constexpr qsizetype kMaxEntries = 512;

struct Entries {
    IdTable<Entry> byNode;
};

} // namespace

Entry &entry(BlueprintRuntimeState &state, const QString &nodeId)
{
    auto entries = state.cache<Entries>(kSetupsCacheKey);
    if (!entries) {
        entries = std::make_shared<Entries>();
        state.setCache(kSetupsCacheKey, entries);
    }
    if (Entry *known = entries->byNode.find(nodeId))
        return *known;
    if (entries->byNode.size() >= kMaxEntries)
        entries->byNode.clear();
    return entries->byNode[nodeId];
}

} // namespace NodeSetups

namespace {

bool holdsRecipe(const NodeStamp &written, const NodeRecipe &recipe)
{
    return sameContents(written.kind, recipe.kind) && sameContents(written.pane, recipe.pane)
           && sameContents(written.renderLayer, recipe.renderLayer) && written.visible == recipe.visible
           && written.zIndex == recipe.zIndex;
}

// The common write: while only the functions here wrote the scene, the layer
// and node stand where the index says and hold the fields the last upsert
// here wrote. Then only the node is lifted out; the levels above it are
// edited in place through references (each container held once, so nothing
// is copied), which leaves the same document as lifting each level and
// putting it back. None, with nothing written, when the index cannot tell.
std::optional<SceneWriteMark> upsertInPlace(BlueprintRuntimeState &state, QCborMap &scene, SceneIndex &index,
                                            const std::shared_ptr<SceneJournal> &journal, const NodeRecipe &recipe,
                                            const std::function<void(QCborMap &)> &fill, qint64 revisionBefore)
{
    SceneIndex::Place *place = index.places.find(recipe.layerId, recipe.nodeId);
    if (!place) {
        qsizetype *layerPos = index.layers.find(recipe.layerId);
        LayerStamp *layerStamp = index.layerStamps.find(recipe.layerId);
        IdTable<qsizetype> *nodeHints = index.nodes.find(recipe.layerId);
        IdTable<NodeStamp> *nodeStamps = index.nodeStamps.find(recipe.layerId);
        qsizetype *nodePos = nodeHints ? nodeHints->find(recipe.nodeId) : nullptr;
        NodeStamp *nodeStamp = nodeStamps ? nodeStamps->find(recipe.nodeId) : nullptr;
        if (!layerPos || !layerStamp || !nodePos || !nodeStamp)
            return std::nullopt;
        place = &index.places.remember(recipe.layerId, recipe.nodeId, {layerPos, layerStamp, nodePos, nodeStamp, {}});
    }
    const LayerStamp *layerStamp = place->layerStamp;
    NodeStamp *written = place->nodeStamp;
    if (layerStamp->nodesAt < 0 || !sameContents(layerStamp->label, recipe.layerLabel)
        || layerStamp->zIndex != recipe.layerZIndex || !holdsRecipe(*written, recipe))
        return std::nullopt;
    const qsizetype layerPos = *place->layerPos;
    const qsizetype nodePos = *place->nodePos;
    if (layerPos < 0 || nodePos < 0 || index.layersAt < 0 || index.layersAt >= scene.size())
        return std::nullopt;
    // A reference past a list's end would grow the list: every size is checked first.
    QCborValueRef layers = (scene.begin() + index.layersAt).value();
    if (!layers.isArray() || layerPos >= layers.toArray().size())
        return std::nullopt;
    QCborValueRef layerAt = layers[layerPos];
    if (!layerAt.isMap())
        return std::nullopt;
    // The layer is lifted (its "nodes" taken where the last lift here found
    // it, as the lifting path does), the node list edited in place in it.
    QCborMap layer = layerAt.toMap();
    if (layerStamp->nodesAt >= layer.size())
        return std::nullopt;
    layerAt = QCborValue();
    QCborValueRef nodes = (layer.begin() + layerStamp->nodesAt).value();
    if (!nodes.isArray() || nodePos >= nodes.toArray().size()) {
        layerAt = layer;
        return std::nullopt;
    }
    QCborValueRef nodeAt = nodes[nodePos];
    QCborMap node = nodeAt.toMap();
    nodeAt = QCborValue();
    // A kept recipe's fields are the very list the stamp holds a copy of: equal without comparing.
    if (!sameContents(written->fields, recipe.fields)) {
        for (const auto &[key, value] : recipe.fields)
            put(node, key, value);
        written->fields = recipe.fields;
    }

    // The scene stays lifted out of the state meanwhile, so nothing reaches the lists above the node.
    fill(node);

    nodeAt = node;
    node = {};
    layerAt = layer;
    layer = {};
    state.insert(kSceneKey, scene);
    const auto noted = noteWrite(state, revisionBefore, recipe.layerId, recipe.nodeId, journal, &place->journal);
    return SceneWriteMark{noted->epoch, noted->serial};
}

} // namespace

SceneWriteMark upsertNode(BlueprintRuntimeState &state, const NodeRecipe &recipe,
                          const std::function<void(QCborMap &)> &fill)
{
    const qint64 revisionBefore = runtimeStateRevision(state, kSceneKey);
    const auto index = sceneIndex(state);
    const auto journal = state.cache<SceneJournal>(kJournalCacheKey);
    const bool onlyWrittenHere = journal && journal->revision == revisionBefore;
    if (!onlyWrittenHere) {
        index->places.forget();
        index->layerStamps.clear();
        index->nodeStamps.clear();
    }
    QCborMap scene = liftScene(state);
    if (onlyWrittenHere) {
        if (const std::optional<SceneWriteMark> mark = upsertInPlace(state, scene, *index, journal, recipe, fill,
                                                                     revisionBefore))
            return *mark;
    }
    // The lifting path may clear or drop entries of the index's tables.
    index->places.forget();
    LiftedList liftedLayers = liftListAt(scene, kLayersKey, {index->layersAt, onlyWrittenHere});
    QCborArray &layers = liftedLayers.list;

    qsizetype layerPos = locate(layers, index->layers, recipe.layerId, onlyWrittenHere);
    const bool newLayer = layerPos < 0;
    QCborMap layer;
    if (newLayer) {
        layer = {{QStringLiteral("id"), recipe.layerId},
                 {QStringLiteral("label"), recipe.layerLabel},
                 {QStringLiteral("visible"), true},
                 {QStringLiteral("zIndex"), recipe.layerZIndex},
                 {QStringLiteral("nodes"), QCborArray()}};
        layerPos = layers.size();
        layers.append(QCborValue());
        index->layers.insert(recipe.layerId, layerPos);
        index->nodes.remove(recipe.layerId);
    } else {
        layer = liftEntry(layers, layerPos);
    }
    // A new layer holds these fields already; a kept one is written unless its stamp says it holds them.
    LayerStamp *known = index->layerStamps.find(recipe.layerId);
    const bool unstamped = !known;
    LayerStamp &layerStamp = known ? *known : index->layerStamps[recipe.layerId];
    if (!newLayer && (unstamped || layerStamp.label != recipe.layerLabel || layerStamp.zIndex != recipe.layerZIndex)) {
        put(layer, QStringLiteral("label"), recipe.layerLabel);
        put(layer, QStringLiteral("visible"), true);
        put(layer, QStringLiteral("zIndex"), recipe.layerZIndex);
    }
    layerStamp.label = recipe.layerLabel;
    layerStamp.zIndex = recipe.layerZIndex;

    LiftedList liftedNodes = liftListAt(layer, kNodesKey, {layerStamp.nodesAt, onlyWrittenHere && !newLayer});
    QCborArray &nodes = liftedNodes.list;
    IdTable<qsizetype> &nodeHints = index->nodes[recipe.layerId];
    qsizetype nodePos = locate(nodes, nodeHints, recipe.nodeId, onlyWrittenHere);
    QCborMap node;
    // A stamp made here is empty and holds no kind: it matches no recipe.
    NodeStamp &written = index->nodeStamps[recipe.layerId][recipe.nodeId];
    const bool stamped = holdsRecipe(written, recipe);
    // Whether the node holds the kind's fields as the last upsert here wrote them.
    bool fieldsHeld = false;
    if (nodePos < 0) {
        node = newNode(recipe);
        nodePos = nodes.size();
        nodes.append(QCborValue());
        nodeHints.insert(recipe.nodeId, nodePos);
    } else {
        node = liftEntry(nodes, nodePos);
        if (stamped) {
            // The node holds these very fields: written here, nothing else wrote since.
            fieldsHeld = true;
        } else if (visualString(kKindKey.value(node)) != recipe.kind) {
            node = newNode(recipe);
        } else {
            put(node, QStringLiteral("pane"), recipe.pane);
            put(node, QStringLiteral("visible"), recipe.visible);
            put(node, QStringLiteral("zIndex"), recipe.zIndex);
            put(node, QStringLiteral("layer"), recipe.renderLayer);
        }
    }
    if (!stamped)
        written = {recipe.kind, recipe.pane, recipe.renderLayer, recipe.visible, recipe.zIndex, {}};
    // A kept recipe's fields are the very list the stamp holds a copy of: equal without comparing.
    const bool sameFields = BlueprintRuntimeValues::sameData(written.fields, recipe.fields);
    if (!fieldsHeld || (!sameFields && written.fields != recipe.fields)) {
        for (const auto &[key, value] : recipe.fields)
            put(node, key, value);
        written.fields = recipe.fields;
    }

    fill(node);

    nodes[nodePos] = node;
    node = {};
    putBack(layer, liftedNodes, kNodesKey);
    layers[layerPos] = layer;
    layer = {};
    putBack(scene, liftedLayers, kLayersKey);
    state.insert(kSceneKey, scene);
    const auto noted = noteWrite(state, revisionBefore, recipe.layerId, recipe.nodeId, journal);
    return {noted->epoch, noted->serial};
}

namespace {

const BlueprintRuntimeStateKey kHeldWritesKey{QStringLiteral("runtime.chart.heldWrites")};

struct HeldWritesRegistry {
    std::vector<std::shared_ptr<HeldNodeWrites>> writes;
};

} // namespace

void allowHeldWrites(BlueprintRuntimeState &state)
{
    if (!state.hasCache(kHeldWritesKey))
        state.setCache(kHeldWritesKey, std::make_shared<HeldWritesRegistry>());
}

bool allowsHeldWrites(const BlueprintRuntimeState &state)
{
    return state.hasCache(kHeldWritesKey);
}

void registerHeldWrites(BlueprintRuntimeState &state, std::shared_ptr<HeldNodeWrites> writes)
{
    if (const auto registry = state.cache<HeldWritesRegistry>(kHeldWritesKey))
        registry->writes.push_back(std::move(writes));
}

namespace {

// The anchors made while held writes are flushed, by time: the nodes are
// written one after another, each with its points of the same bars (two
// plots, the fill between them), and those after the first share the first's
// anchors instead of making each again. Each node asks for its times in
// order, so they are kept in order and a find tries first the entry after
// the one found last.
class FlushAnchors {
public:
    const QCborMap *find(qint64 timeMs)
    {
        if (m_next < m_byTime.size() && m_byTime[m_next].first == timeMs)
            return &m_byTime[m_next++].second;
        if (m_byTime.empty() || timeMs > m_byTime.back().first) {
            m_next = m_byTime.size();
            return nullptr;
        }
        const auto at = lowerBound(timeMs);
        m_next = std::size_t(at - m_byTime.begin());
        if (at == m_byTime.end() || at->first != timeMs)
            return nullptr;
        return &m_byTime[m_next++].second;
    }
    void add(qint64 timeMs, const QCborMap &anchor)
    {
        const auto at = m_byTime.empty() || timeMs > m_byTime.back().first ? m_byTime.end() : lowerBound(timeMs);
        m_next = std::size_t(m_byTime.insert(at, {timeMs, anchor}) - m_byTime.begin()) + 1;
    }

private:
    std::vector<std::pair<qint64, QCborMap>>::iterator lowerBound(qint64 timeMs)
    {
        return std::lower_bound(m_byTime.begin(), m_byTime.end(), timeMs,
                                [](const std::pair<qint64, QCborMap> &entry, qint64 time) {
                                    return entry.first < time;
                                });
    }

    std::vector<std::pair<qint64, QCborMap>> m_byTime;
    std::size_t m_next = 0;
};

// The running flush's anchors, null when no flush runs.
SCENE_THREAD_LOCAL FlushAnchors *t_flushAnchors = nullptr;

// Shares the anchors of the writes flushed while it lives (the outermost flush's).
class SharedFlushAnchors {
public:
    SharedFlushAnchors() : m_outermost(!t_flushAnchors)
    {
        if (m_outermost)
            t_flushAnchors = &m_anchors;
    }
    ~SharedFlushAnchors()
    {
        if (m_outermost)
            t_flushAnchors = nullptr;
    }
    SharedFlushAnchors(const SharedFlushAnchors &) = delete;
    SharedFlushAnchors &operator=(const SharedFlushAnchors &) = delete;

private:
    FlushAnchors m_anchors;
    bool m_outermost;
};

} // namespace

void flushHeldWrites(BlueprintRuntimeState &state)
{
    const auto registry = state.cache<HeldWritesRegistry>(kHeldWritesKey);
    if (!registry)
        return;
    const SharedFlushAnchors anchors;
    for (const std::shared_ptr<HeldNodeWrites> &writes : registry->writes)
        writes->flush(state);
}

namespace {

// The values a flush lets go of as it makes points, in the order given.
class SpentValues {
public:
    explicit SpentValues(QList<QList<QCborValue>> &&lists) : m_lists(std::move(lists)) {}

    void releaseOne()
    {
        while (m_list < m_lists.size()) {
            QList<QCborValue> &values = m_lists[m_list];
            if (m_value < values.size()) {
                values[m_value++] = QCborValue();
                return;
            }
            values = {};
            ++m_list;
            m_value = 0;
        }
    }

private:
    QList<QList<QCborValue>> m_lists;
    qsizetype m_list = 0;
    qsizetype m_value = 0;
};

SCENE_THREAD_LOCAL SpentValues *t_spentValues = nullptr;

// Makes the values those that releaseSpentValue() lets go of while it lasts.
class SpentDuringFlush {
public:
    explicit SpentDuringFlush(SpentValues &values) : m_outer(std::exchange(t_spentValues, &values)) {}
    ~SpentDuringFlush() { t_spentValues = m_outer; }
    SpentDuringFlush(const SpentDuringFlush &) = delete;
    SpentDuringFlush &operator=(const SpentDuringFlush &) = delete;

private:
    SpentValues *m_outer;
};

} // namespace

void flushHeldWrites(BlueprintRuntimeState &state, QList<QList<QCborValue>> spent)
{
    // What is left of them goes after the flush, once they are no longer this thread's to release.
    SpentValues values(std::move(spent));
    const SpentDuringFlush during(values);
    flushHeldWrites(state);
}

void releaseSpentValue()
{
    if (t_spentValues)
        t_spentValues->releaseOne();
}

HeldTails flushHeldWritesButTails(BlueprintRuntimeState &state, QList<QList<QCborValue>> spent,
                                  const std::function<bool(const QString &layerId)> &mayHoldBack)
{
    HeldTails tails;
    const auto registry = state.cache<HeldWritesRegistry>(kHeldWritesKey);
    if (!registry)
        return tails;
    SpentValues values(std::move(spent));
    const SpentDuringFlush during(values);
    const SharedFlushAnchors anchors;
    for (const std::shared_ptr<HeldNodeWrites> &writes : registry->writes) {
        if (!writes->takeTail(state, mayHoldBack, tails))
            writes->flush(state);
    }
    return tails;
}

void flushHeldWritesButSent(BlueprintRuntimeState &state,
                            const std::function<bool(const QString &layerId)> &mayHoldBack)
{
    const auto registry = state.cache<HeldWritesRegistry>(kHeldWritesKey);
    if (!registry)
        return;
    const SharedFlushAnchors anchors;
    for (const std::shared_ptr<HeldNodeWrites> &writes : registry->writes) {
        // A tail taken now is one no message carried: the document takes it.
        HeldTails unsent;
        if (!writes->takeTail(state, mayHoldBack, unsent) || !unsent.empty())
            writes->flush(state);
    }
}

QCborMap heldPointMap(const QCborMap &prototype, const HeldPointTail::Point &point)
{
    releaseSpentValue();
    QCborMap map = prototype;
    auto entry = map.begin();
    entry.value() = anchorForTimestamp(point.time);
    (++entry).value() = point.value;
    return map;
}

void appendHeldPoints(QCborArray &list, const QCborMap &prototype, const std::vector<HeldPointTail::Point> &points,
                      qsizetype cap)
{
    // The points as the bars leave them in the list, one that replaces the
    // last taking the place of the one before it (the first may replace the
    // list's last).
    std::vector<const HeldPointTail::Point *> standing;
    if (qsizetype(points.size()) >= cap) {
        standing.reserve(points.size());
        for (const HeldPointTail::Point &point : points) {
            if (point.replacesLast && !standing.empty())
                standing.back() = &point;
            else
                standing.push_back(&point);
        }
    }
    if (qsizetype(standing.size()) >= cap) {
        list = QCborArray();
        for (auto it = standing.end() - cap; it != standing.end(); ++it)
            list.append(heldPointMap(prototype, **it));
    } else {
        for (const HeldPointTail::Point &point : points) {
            const QCborMap made = heldPointMap(prototype, point);
            if (point.replacesLast && !list.isEmpty())
                list[list.size() - 1] = made;
            else
                list.append(made);
        }
    }
    trimListHead(list, cap);
}

void dropPointsBeyond(std::vector<HeldPointTail::Point> &points, qsizetype cap)
{
    qsizetype first = qsizetype(points.size());
    qsizetype standing = 0;
    while (first > 0 && standing < cap) {
        --first;
        if (!points[size_t(first)].replacesLast)
            ++standing;
    }
    if (standing == cap && first > 0)
        points.erase(points.begin(), points.begin() + first);
}

namespace {

// Runs `edit` on the node's points in the scene (none when the node is missing).
void editSceneList(QCborMap &scene, const QString &layerId, const QString &nodeId,
                   const std::function<void(QCborArray &)> &edit)
{
    if (!scene.contains(QLatin1StringView("layers")))
        return;
    static const MapKey layersKey{QLatin1StringView("layers")};
    static const MapKey nodesKey{QLatin1StringView("nodes")};
    static const MapKey idKey{QLatin1StringView("id")};
    static const MapKey pointsKey{QLatin1StringView("points")};
    const auto position = [](const QCborArray &list, const QString &id) -> qsizetype {
        for (qsizetype i = list.size() - 1; i >= 0; --i) {
            const QCborValue entry = list.at(i);
            if (entry.isMap() && idKey.value(entry) == QCborValue(id))
                return i;
        }
        return -1;
    };
    // Each level lifted out of the one above while it is edited, so the list grows in place.
    QCborArray layers = liftList(scene, layersKey);
    const qsizetype layerAt = position(layers, layerId);
    if (layerAt >= 0) {
        QCborMap layer = layers.at(layerAt).toMap();
        layers[layerAt] = QCborValue();
        QCborArray nodes = liftList(layer, nodesKey);
        const qsizetype nodeAt = position(nodes, nodeId);
        if (nodeAt >= 0) {
            QCborMap node = nodes.at(nodeAt).toMap();
            nodes[nodeAt] = QCborValue();
            QCborArray points = liftList(node, pointsKey);
            edit(points);
            node.insert(pointsKey.key(), points);
            nodes[nodeAt] = node;
        }
        layer.insert(nodesKey.key(), nodes);
        layers[layerAt] = layer;
    }
    scene.insert(layersKey.key(), layers);
}

} // namespace

void appendHeldPoints(QCborMap &scene, const HeldPointTail &tail)
{
    if (tail.points.empty())
        return;
    editSceneList(scene, tail.layerId, tail.nodeId,
                  [&](QCborArray &points) { appendHeldPoints(points, tail.prototype, tail.points, kPointCap); });
}

QCborMap bandPointMap(const QCborMap &anchor, double upper, double lower)
{
    // Written at their places in a copy of the keys, each value handed over
    // as made: no list of values copied in.
    static const QCborMap keys = keysWithNulls({"anchor", "upper", "lower"});
    releaseSpentValue();
    QCborMap point = keys;
    auto field = point.begin();
    (field++).value() = anchor;
    (field++).value() = upper;
    field.value() = lower;
    return point;
}

QCborMap bandPointMap(const HeldBandTail::Point &point)
{
    return bandPointMap(anchorForTimestamp(point.time), point.upper, point.lower);
}

void joinBandTails(HeldBandTail &older, const HeldBandTail &newer)
{
    std::vector<HeldBandTail::Point> points;
    points.reserve(older.points.size() + newer.points.size());
    for (const HeldBandTail::Point &point : older.points)
        if (point.time >= newer.keepFrom && point.time < newer.cutFrom)
            points.push_back(point);
    points.insert(points.end(), newer.points.begin(), newer.points.end());
    older.points = std::move(points);
    older.keepFrom = std::max(older.keepFrom, newer.keepFrom);
    older.cutFrom = std::min(older.cutFrom, newer.cutFrom);
    older.length = newer.length;
    older.newest = newer.newest;
}

void applyBandTail(QCborArray &band, const HeldBandTail &tail)
{
    const auto timeAt = [&](qsizetype i) { return anchorTime(band.at(i).toMap().value(QStringLiteral("anchor")), -1); };
    while (!band.isEmpty() && timeAt(band.size() - 1) >= tail.cutFrom)
        band.removeLast();
    // The band's times rise: the first kept is found by halves.
    qsizetype dropped = 0;
    qsizetype kept = band.size();
    while (dropped < kept) {
        const qsizetype middle = dropped + (kept - dropped) / 2;
        if (timeAt(middle) < tail.keepFrom)
            dropped = middle + 1;
        else
            kept = middle;
    }
    for (qsizetype i = 0; i < dropped; ++i)
        band.removeFirst();
    for (const HeldBandTail::Point &point : tail.points)
        band.append(bandPointMap(point));
}

void applyBandTail(QCborMap &scene, const HeldBandTail &tail)
{
    editSceneList(scene, tail.layerId, tail.nodeId, [&](QCborArray &band) { applyBandTail(band, tail); });
}

void withSharedAnchors(const std::function<void()> &write)
{
    const SharedFlushAnchors anchors;
    write();
}

namespace {

const BlueprintRuntimeStateKey kHeldReplacementsKey{QStringLiteral("runtime.chart.heldReplacements")};

// A node's newest write while it waits (see upsertReplacing).
struct HeldReplacement final : HeldNodeWrites {
    std::shared_ptr<const void> owner;
    const NodeRecipe *recipe = nullptr;
    // The node's mark as its last write left it: while it stays, nothing else wrote the node.
    SceneWriteMark written;
    // The waiting write, empty when none waits.
    std::function<void(QCborMap &)> fill;

    void flush(BlueprintRuntimeState &state) override
    {
        if (!fill)
            return;
        const std::function<void(QCborMap &)> waiting = std::exchange(fill, {});
        written = upsertNode(state, *recipe, waiting);
    }
};

struct HeldReplacements {
    IdTable<IdTable<std::shared_ptr<HeldReplacement>>> byLayer;
};

HeldReplacement *heldReplacement(BlueprintRuntimeState &state, const QString &layerId, const QString &nodeId)
{
    const auto held = state.cache<HeldReplacements>(kHeldReplacementsKey);
    if (!held)
        return nullptr;
    IdTable<std::shared_ptr<HeldReplacement>> *layer = held->byLayer.find(layerId);
    std::shared_ptr<HeldReplacement> *entry = layer ? layer->find(nodeId) : nullptr;
    return entry ? entry->get() : nullptr;
}

// A node removed here takes its waiting write with it: the write came first.
void dropReplacing(BlueprintRuntimeState &state, const QString &layerId, const QString &nodeId)
{
    if (HeldReplacement *held = heldReplacement(state, layerId, nodeId))
        held->fill = {};
}

} // namespace

void upsertReplacing(BlueprintRuntimeState &state, std::shared_ptr<const void> owner, const NodeRecipe &recipe,
                     std::function<void(QCborMap &)> fill)
{
    HeldReplacement *held = heldReplacement(state, recipe.layerId, recipe.nodeId);
    if (held && owner && held->owner == owner && held->recipe == &recipe
        && nodeWriteMark(state, recipe.layerId, recipe.nodeId) == std::optional(held->written)) {
        held->fill = std::move(fill);
        return;
    }
    if (held)
        held->flush(state);
    const SceneWriteMark written = upsertNode(state, recipe, fill);
    if (!held) {
        if (!allowsHeldWrites(state))
            return;
        auto table = state.cache<HeldReplacements>(kHeldReplacementsKey);
        if (!table) {
            table = std::make_shared<HeldReplacements>();
            state.setCache(kHeldReplacementsKey, table);
        }
        std::shared_ptr<HeldReplacement> &entry = table->byLayer[recipe.layerId][recipe.nodeId];
        entry = std::make_shared<HeldReplacement>();
        registerHeldWrites(state, entry);
        held = entry.get();
    }
    held->owner = std::move(owner);
    held->recipe = &recipe;
    held->written = written;
}

void flushReplacing(BlueprintRuntimeState &state, const QString &layerId, const QString &nodeId)
{
    if (HeldReplacement *held = heldReplacement(state, layerId, nodeId))
        held->flush(state);
}

void removeNode(BlueprintRuntimeState &state, const QString &layerId, const QString &nodeId)
{
    dropReplacing(state, layerId, nodeId);
    const std::optional<QCborMap> existing = findLayer(state, layerId);
    if (!existing || kNodesKey.value(*existing).toArray().isEmpty())
        return;
    const qint64 revisionBefore = runtimeStateRevision(state, kSceneKey);
    const auto index = sceneIndex(state);
    index->places.forget();
    QCborMap scene = liftScene(state);
    QCborArray layers = liftList(scene, kLayersKey);
    const qsizetype layerPos = locate(layers, index->layers, layerId, false);
    QCborMap layer = liftEntry(layers, layerPos);
    QCborArray nodes = liftList(layer, kNodesKey);
    for (qsizetype i = nodes.size() - 1; i >= 0; --i) {
        if (nodes.at(i).isMap() && entryId(nodes.at(i)) == nodeId)
            nodes.removeAt(i);
    }
    index->nodes.remove(layerId);
    if (IdTable<NodeStamp> *stamps = index->nodeStamps.find(layerId))
        stamps->remove(nodeId);
    const bool layerRemoved = nodes.isEmpty();
    if (layerRemoved) {
        layers.removeAt(layerPos);
        index->layers.clear();
    } else {
        put(layer, kNodesKey, nodes);
        layers[layerPos] = layer;
    }
    put(scene, kLayersKey, layers);
    state.insert(kSceneKey, scene);
    const auto journal = noteWrite(state, revisionBefore, layerId);
    journal->places.forget();
    journal->nodeSerials[layerId].remove(nodeId);
    journal->log(layerId, nodeId, true);
    if (layerRemoved) {
        journal->layerSerials.remove(layerId);
        journal->nodeSerials.remove(layerId);
    }
}

namespace {

// The node through the index's hints, taken as they stand while only the
// functions here wrote the scene (`onlyWrittenHere`), else checked.
std::optional<NodeLocation> locateNodeIn(const BlueprintRuntimeState &state, const QString &layerId,
                                         const QString &nodeId, bool onlyWrittenHere)
{
    const QCborArray layers = kLayersKey.value(state.value(kSceneKey)).toArray();
    const auto index = state.cache<SceneIndex>(kIndexCacheKey);
    const auto find = [onlyWrittenHere](const QCborArray &list, const IdTable<qsizetype> *hints, const QString &id) {
        const qsizetype hint = hints ? hints->value(id, -1) : -1;
        if (hint >= 0 && hint < list.size()
            && (onlyWrittenHere || (list.at(hint).isMap() && entryId(list.at(hint)) == id)))
            return hint;
        for (qsizetype i = 0; i < list.size(); ++i) {
            if (list.at(i).isMap() && entryId(list.at(i)) == id)
                return i;
        }
        return qsizetype(-1);
    };
    const qsizetype layerPos = find(layers, index ? &index->layers : nullptr, layerId);
    if (layerPos < 0)
        return std::nullopt;
    const QCborArray nodes = kNodesKey.value(layers.at(layerPos)).toArray();
    const IdTable<qsizetype> *hints = index ? std::as_const(index->nodes).find(layerId) : nullptr;
    const qsizetype nodePos = find(nodes, hints, nodeId);
    if (nodePos < 0)
        return std::nullopt;
    return NodeLocation{layerPos, nodePos, nodes.at(nodePos).toMap()};
}

} // namespace

std::optional<QCborMap> findNode(const BlueprintRuntimeState &state, const QString &layerId, const QString &nodeId)
{
    // While the latest write was made here the index knows where the node
    // stands: a fill reading its plots each bar does not scan the scene.
    if (sceneOutsideWrites(state) >= 0) {
        std::optional<NodeLocation> at = locateNodeIn(state, layerId, nodeId, true);
        return at ? std::optional<QCborMap>(std::move(at->map)) : std::nullopt;
    }
    const std::optional<QCborMap> layer = findLayer(state, layerId);
    if (!layer)
        return std::nullopt;
    for (const QCborValue &node : kNodesKey.value(*layer).toArray()) {
        if (node.isMap() && entryId(node) == nodeId)
            return node.toMap();
    }
    return std::nullopt;
}

qsizetype layerNodeCount(const BlueprintRuntimeState &state, const QString &layerId)
{
    const std::optional<QCborMap> layer = findLayer(state, layerId);
    return layer ? kNodesKey.value(*layer).toArray().size() : 0;
}

QStringList trimLayerHead(BlueprintRuntimeState &state, const QString &layerId, qsizetype cap)
{
    if (layerNodeCount(state, layerId) <= cap)
        return {};
    const qint64 revisionBefore = runtimeStateRevision(state, kSceneKey);
    const auto index = sceneIndex(state);
    index->places.forget();
    QCborMap scene = liftScene(state);
    QCborArray layers = liftList(scene, kLayersKey);
    const qsizetype layerPos = locate(layers, index->layers, layerId, false);
    QCborMap layer = liftEntry(layers, layerPos);
    QCborArray nodes = liftList(layer, kNodesKey);
    const qsizetype dropped = nodes.size() - cap;
    QStringList droppedIds;
    for (qsizetype i = 0; i < dropped; ++i) {
        droppedIds.append(entryId(nodes.at(i)));
        dropReplacing(state, layerId, droppedIds.last());
    }
    trimListHead(nodes, cap);
    // Shift the surviving hints instead of rescanning the layer.
    IdTable<qsizetype> &hints = index->nodes[layerId];
    QStringList gone;
    hints.forEach([&](const QString &id, qsizetype &position) {
        position -= dropped;
        if (position < 0)
            gone.append(id);
    });
    for (const QString &id : gone)
        hints.remove(id);
    // The dropped nodes' stamps go too (the places into them were forgotten above).
    if (IdTable<NodeStamp> *stamps = index->nodeStamps.find(layerId)) {
        for (const QString &id : droppedIds)
            stamps->remove(id);
    }
    put(layer, kNodesKey, nodes);
    layers[layerPos] = layer;
    put(scene, kLayersKey, layers);
    state.insert(kSceneKey, scene);
    const auto journal = noteWrite(state, revisionBefore, layerId);
    journal->places.forget();
    IdTable<qint64> &serials = journal->nodeSerials[layerId];
    for (const QString &id : droppedIds) {
        serials.remove(id);
        journal->log(layerId, id, true);
    }
    return droppedIds;
}

std::optional<NodeLocation> locateNode(const BlueprintRuntimeState &state, const QString &layerId,
                                       const QString &nodeId)
{
    return locateNodeIn(state, layerId, nodeId, sceneOutsideWrites(state) >= 0);
}

qint64 sceneOutsideWrites(const BlueprintRuntimeState &state)
{
    const SceneJournal *journal = currentJournal(state);
    if (!journal)
        return -1;
    return journal->outsideWrites;
}

SceneWriteMark sceneWriteMark(const BlueprintRuntimeState &state)
{
    const SceneJournal *journal = currentJournal(state);
    if (!journal)
        return {};
    return {journal->epoch, journal->serial};
}

std::optional<SceneWriteMark> nodeWriteMark(const BlueprintRuntimeState &state, const QString &layerId,
                                            const QString &nodeId)
{
    SceneJournal *journal = currentJournal(state);
    if (!journal)
        return std::nullopt;
    if (const SceneJournal::Place *place = journal->places.find(layerId, nodeId))
        return SceneWriteMark{journal->epoch, *place->nodeSerial};
    // Found for a write, so an asking string of the same text is pinned: chart nodes ask every bar.
    IdTable<qint64> *layer = journal->nodeSerials.find(layerId);
    if (!layer)
        return std::nullopt;
    qint64 *serial = layer->find(nodeId);
    if (!serial)
        return std::nullopt;
    // A node written here has all three entries; its place serves this string's next ask.
    qint64 *layerSerial = journal->layerSerials.find(layerId);
    LayerLog *log = journal->layerLogs.find(layerId);
    if (layerSerial && log)
        journal->places.remember(layerId, nodeId, {layerSerial, serial, log, journal, journal->epoch});
    return SceneWriteMark{journal->epoch, *serial};
}

bool writtenSince(const BlueprintRuntimeState &state, const SceneWriteMark &mark, const QString &layerId,
                  const QString &nodeId)
{
    const SceneWriteMark now = sceneWriteMark(state);
    if (now.epoch < 0 || now.epoch != mark.epoch)
        return true;
    const auto journal = state.cache<SceneJournal>(kJournalCacheKey);
    if (nodeId.isEmpty())
        return journal->layerSerials.value(layerId, 0) > mark.serial;
    IdTable<qint64> *layer = journal->nodeSerials.find(layerId);
    return layer && layer->value(nodeId, 0) > mark.serial;
}

std::optional<LayerChanges> layerChangesSince(const BlueprintRuntimeState &state, const SceneWriteMark &mark,
                                              const QString &layerId)
{
    const SceneWriteMark now = sceneWriteMark(state);
    if (now.epoch < 0 || now.epoch != mark.epoch)
        return std::nullopt;
    const auto journal = state.cache<SceneJournal>(kJournalCacheKey);
    LayerChanges changes;
    const LayerLog *layerLog = journal->layerLogs.find(layerId);
    if (!layerLog)
        return changes;
    if (layerLog->forgottenUpTo > mark.serial)
        return std::nullopt;
    // Newest first, so each node's first change met is its latest. A layer's
    // few nodes are logged again and again with the very strings of their
    // first entry: the latest ids met are tried by their text data before the
    // set is asked.
    QSet<QString> seen;
    std::array<QString, 8> recent;
    std::size_t nextRecent = 0;
    for (auto it = layerLog->changes.crbegin(); it != layerLog->changes.crend() && it->serial > mark.serial; ++it) {
        const bool metRecently = std::any_of(recent.cbegin(), recent.cend(), [&](const QString &id) {
            return !id.isNull() && BlueprintRuntimeValues::sameData(id, it->nodeId);
        });
        if (metRecently || seen.contains(it->nodeId))
            continue;
        seen.insert(it->nodeId);
        recent[nextRecent] = it->nodeId;
        nextRecent = (nextRecent + 1) % recent.size();
        (it->removed ? changes.removed : changes.written).append(it->nodeId);
    }
    return changes;
}

namespace {

QCborMap timeAnchor(qint64 timeMs)
{
    static const QCborMap prototype{{QStringLiteral("type"), QStringLiteral("time")},
                                    {QStringLiteral("value"), 0},
                                    {QStringLiteral("snap"), QStringLiteral("nearest")}};
    // The chart nodes of a bar anchor at the same few times: the anchors of
    // the latest ones are kept on this thread and handed out shared (a write
    // to one copies it first), so a bar makes each anchor once.
    struct Kept {
        qint64 time = -1;
        QCborMap anchor;
    };
    SCENE_THREAD_LOCAL std::array<Kept, 4> kept;
    SCENE_THREAD_LOCAL std::size_t next = 0;
    // A flush's nodes after the first find their anchors among its own, in
    // the order they ask for them: handed out as they are, not kept again.
    if (t_flushAnchors) {
        if (const QCborMap *shared = t_flushAnchors->find(timeMs))
            return *shared;
    }
    for (const Kept &entry : kept) {
        if (entry.time == timeMs && !entry.anchor.isEmpty())
            return entry.anchor;
    }
    QCborMap anchor = prototype;
    // The prototype's second key is "value".
    (anchor.begin() + 1).value() = timeMs;
    if (t_flushAnchors)
        t_flushAnchors->add(timeMs, anchor);
    kept[next] = {timeMs, anchor};
    next = (next + 1) % kept.size();
    return anchor;
}

} // namespace

QCborMap anchorForTimestamp(qint64 timeMs)
{
    return timeAnchor(std::max<qint64>(timeMs, 0));
}

QCborMap anchorForBarsAgo(qint64 barsAgo, qint64 nowMs, BlueprintRuntimeState &state)
{
    return anchorForBarTime(timestampForBarsAgo(barsAgo, nowMs, state));
}

QCborMap anchorForBarTime(qint64 timeMs)
{
    return timeAnchor(timeMs);
}

namespace {

struct KeptTimeline {
    QString symbol;
    QList<qint64> times;
};

const BlueprintRuntimeStateKey kTimelineCacheKey{QStringLiteral("runtime.chart.replayTimeline")};

// What timestampForBarsAgo counts back from: the replay's bar times at its
// bar, else the live candles' times from their last, else steps of the
// interval from now (while `times` is empty).
struct BarClock {
    QList<qint64> times;
    qint64 current = 0;
    qint64 nowMs = 0;
    qint64 step = 0;

    qint64 at(qint64 barsAgo) const
    {
        if (times.isEmpty())
            return nowMs - barsAgo * step;
        return times.at(std::clamp<qint64>(current - barsAgo, 0, times.size() - 1));
    }
};

// A replay's clock as its bar made it: the bar's chart nodes count back from
// it several times. It holds while the keys it was made of hold the writes
// they held (a key's revision stamps one write, never reused) and the kept
// timeline is the one it was made of (watched, not kept alive).
struct KeptBarClock {
    qint64 indexRevision = 0;
    qint64 backtestSymbolRevision = 0;
    qint64 contextSymbolRevision = 0;
    std::weak_ptr<KeptTimeline> timeline;
    // The timeline's object: while the watch says it lives, no other object stands at its address.
    const KeptTimeline *timelineObject = nullptr;
    qint64 current = 0;
};

// A thread's kept clock with the keys read by their places and the timeline
// as found while the state's caches stand: one object, so a bar's asks look
// the thread's storage up once each.
struct BarClockMemo {
    KeptBarClock kept;
    KeptKeyRevision index{BlueprintRuntimeStateNames::backtestIndex};
    KeptKeyRevision backtestSymbol{BlueprintRuntimeStateNames::backtestPrimarySymbol};
    KeptKeyRevision contextSymbol{BlueprintRuntimeStateNames::contextSymbol};
    KeptCacheObject<KeptTimeline> timelines{kTimelineCacheKey};
};

BarClockMemo &barClockMemo()
{
    SCENE_THREAD_LOCAL BarClockMemo memo;
    return memo;
}

// The kept timeline while the clock kept beside it holds (the replay's bar
// in it brought up to date), else null: read where it stands, not copied.
const KeptTimeline *keptTimeline(BarClockMemo &memo, const BlueprintRuntimeState &state)
{
    KeptBarClock &kept = memo.kept;
    const qint64 indexRevision = memo.index.in(state);
    if (kept.backtestSymbolRevision != memo.backtestSymbol.in(state)
        || kept.contextSymbolRevision != memo.contextSymbol.in(state))
        return nullptr;
    const KeptTimeline *timeline = memo.timelines.in(state);
    if (!timeline || timeline != kept.timelineObject || kept.timeline.expired())
        return nullptr;
    // The symbol and its timeline stand: a new bar reads only where it is.
    if (kept.indexRevision != indexRevision) {
        const qint64 last = timeline->times.size() - 1;
        kept.current = std::clamp<qint64>(toInt(memo.index.value(state), last), 0, last);
        kept.indexRevision = indexRevision;
    }
    return timeline;
}

BarClock barClock(qint64 nowMs, BlueprintRuntimeState &state)
{
    namespace Names = BlueprintRuntimeStateNames;
    BarClockMemo &memo = barClockMemo();
    if (const KeptTimeline *timeline = keptTimeline(memo, state))
        return {timeline->times, memo.kept.current};
    const qint64 indexRevision = memo.index.in(state);
    const qint64 backtestSymbolRevision = memo.backtestSymbol.in(state);
    const qint64 contextSymbolRevision = memo.contextSymbol.in(state);
    KeptBarClock &kept = memo.kept;
    const QString symbol = primarySymbol(state);
    if (!symbol.isEmpty()) {
        QList<qint64> timeline = replayTimeline(state, symbol);
        if (!timeline.isEmpty()) {
            const qint64 last = timeline.size() - 1;
            const qint64 current = std::clamp<qint64>(toInt(state.value(Names::backtestIndex), last), 0, last);
            const std::shared_ptr<KeptTimeline> made = state.cache<KeptTimeline>(kTimelineCacheKey);
            kept = {indexRevision, backtestSymbolRevision, contextSymbolRevision, made, made.get(), current};
            return {std::move(timeline), current};
        }
        QList<qint64> live = liveTimeline(symbol, state);
        if (!live.isEmpty()) {
            const qint64 last = live.size() - 1;
            return {std::move(live), last};
        }
    }
    QCborValue interval = state.value(BlueprintRuntimeStateNames::backtestInterval);
    if (interval.isUndefined() || interval.isNull())
        interval = state.value(BlueprintRuntimeStateNames::contextInterval);
    qint64 step = BlueprintRuntimeTimeframe::intervalToMilliseconds(textOr(interval, QStringLiteral("1m")).trimmed());
    if (step <= 0)
        step = 60000;
    return {{}, 0, nowMs, step};
}

} // namespace

qint64 timestampForBarsAgo(qint64 barsAgo, qint64 nowMs, BlueprintRuntimeState &state)
{
    BarClockMemo &memo = barClockMemo();
    if (const KeptTimeline *timeline = keptTimeline(memo, state); timeline && !timeline->times.isEmpty())
        return timeline->times.at(std::clamp<qint64>(memo.kept.current - barsAgo, 0, timeline->times.size() - 1));
    return barClock(nowMs, state).at(barsAgo);
}

std::pair<qint64, qint64> timestampsForBarsAgo(qint64 first, qint64 second, qint64 nowMs, BlueprintRuntimeState &state)
{
    const BarClock clock = barClock(nowMs, state);
    return {clock.at(first), clock.at(second)};
}

QString anchorIdentity(const QCborValue &anchor)
{
    if (!anchor.isMap())
        return anchor.isNull() || anchor.isUndefined() ? QString() : visualString(anchor);
    const QCborMap map = anchor.toMap();
    return visualString(map.value(QStringLiteral("type"))) + u'|' + visualString(map.value(QStringLiteral("value")))
           + u'|' + visualString(map.value(QStringLiteral("snap")));
}

qint64 anchorTime(const QCborValue &anchor, qint64 fallback)
{
    static const MapKey valueKey{QLatin1StringView("value")};
    if (!anchor.isMap())
        return fallback;
    return toInt(valueKey.value(anchor.toMap()), fallback);
}

QString primarySymbol(const BlueprintRuntimeState &state)
{
    const QString backtest = normalizeSymbol(state.value(BlueprintRuntimeStateNames::backtestPrimarySymbol));
    return backtest.isEmpty() ? normalizeSymbol(state.value(BlueprintRuntimeStateNames::contextSymbol)) : backtest;
}

namespace {

// The symbol as last worked out from the two keys' values: chart nodes ask
// for it several times a bar, and the keys are rewritten with the same texts.
struct KeptPrimarySymbol {
    QCborValue backtest;
    QCborValue context;
    QString symbol;
    // The keys' revisions when the values were last found equal: unchanged
    // stamps mean unwritten keys, told without reading the values.
    qint64 backtestRevision = 0;
    qint64 contextRevision = 0;
};

const BlueprintRuntimeStateKey kPrimarySymbolCacheKey{QStringLiteral("runtime.chart.primarySymbol")};

} // namespace

QString primarySymbol(BlueprintRuntimeState &state)
{
    namespace Names = BlueprintRuntimeStateNames;
    const qint64 backtestRevision = runtimeStateRevision(state, Names::backtestPrimarySymbol);
    const qint64 contextRevision = runtimeStateRevision(state, Names::contextSymbol);
    const auto kept = state.cache<KeptPrimarySymbol>(kPrimarySymbolCacheKey);
    if (kept && kept->backtestRevision == backtestRevision && kept->contextRevision == contextRevision)
        return kept->symbol;
    const QCborValue backtest = state.value(Names::backtestPrimarySymbol);
    const QCborValue context = state.value(Names::contextSymbol);
    // A new object rather than an edit: copies of the state share their caches.
    if (kept && kept->backtest == backtest && kept->context == context) {
        state.setCache(kPrimarySymbolCacheKey, std::make_shared<KeptPrimarySymbol>(backtest, context, kept->symbol,
                                                                                   backtestRevision, contextRevision));
        return kept->symbol;
    }
    const QString normalized = normalizeSymbol(backtest);
    const QString symbol = normalized.isEmpty() ? normalizeSymbol(context) : normalized;
    state.setCache(kPrimarySymbolCacheKey,
                   std::make_shared<KeptPrimarySymbol>(backtest, context, symbol, backtestRevision, contextRevision));
    return symbol;
}

QList<qint64> replayTimeline(BlueprintRuntimeState &state, const QString &symbol)
{
    const auto kept = state.cache<KeptTimeline>(kTimelineCacheKey);
    if (kept && kept->symbol == symbol)
        return kept->times;
    const QList<qint64> times = BlueprintRuntimeBacktestSeries::resolveParsedTimeline(state, symbol);
    // A new object rather than an edit: copies of the state share their caches.
    state.setCache(kTimelineCacheKey, std::make_shared<KeptTimeline>(symbol, times));
    return times;
}

namespace {

QCborMap liveCandlePayload(const QString &symbol, const BlueprintRuntimeState &state)
{
    QCborValue interval = state.value(QStringLiteral("context.interval"));
    if (interval.isUndefined() || interval.isNull())
        interval = state.value(QStringLiteral("backtest.interval"));
    QString text = textOr(interval, QStringLiteral("1m")).trimmed();
    // The month "1M" keeps its case so its candles never mix with the minute's.
    if (!BlueprintRuntimeTimeframe::isMonthTimeframe(text))
        text = text.toLower();
    return state.value(QStringLiteral("market.ohlcv.") + symbol + u'.' + text).toMap();
}

} // namespace

QList<qint64> liveTimeline(const QString &symbol, const BlueprintRuntimeState &state)
{
    QList<qint64> times;
    for (const QCborValue &entry : liveCandlePayload(symbol, state).value(QStringLiteral("time")).toArray()) {
        const qint64 time = toInt(entry, -1);
        if (time >= 0)
            times.append(time);
    }
    return times;
}

QList<double> liveOhlcvSeries(const QString &field, const QString &symbol, const BlueprintRuntimeState &state)
{
    QList<double> values;
    for (const QCborValue &entry : liveCandlePayload(symbol, state).value(field).toArray()) {
        const double value = toDouble(entry, std::nan(""));
        if (std::isfinite(value))
            values.append(value);
    }
    return values;
}

std::optional<qint64> rangeTimestamp(const QCborValue &value)
{
    if (!hasUsableInputValue(value))
        return std::nullopt;
    const auto fromNumber = [](qint64 n) -> std::optional<qint64> {
        if (n <= 0)
            return std::nullopt;
        // Seconds stop well short of the millisecond range; guard the multiplication all the same.
        if (n >= 100000000000LL)
            return n;
        return n * 1000;
    };
    if (value.isInteger())
        return fromNumber(value.toInteger());
    if (value.isDouble()) {
        const double number = value.toDouble();
        if (!std::isfinite(number) || std::abs(number) >= 9.2e18)
            return std::nullopt;
        return fromNumber(static_cast<qint64>(number));
    }
    if (!value.isString())
        return std::nullopt;
    QString text = value.toString().trimmed();
    bool isInteger = false;
    const qint64 number = text.toLongLong(&isInteger);
    if (isInteger)
        return fromNumber(number);
    const qsizetype blank = text.indexOf(u' ');
    if (blank >= 0)
        text[blank] = u'T';
    QDateTime time = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!time.isValid()) {
        const QDate date = QDate::fromString(text, Qt::ISODate);
        if (!date.isValid())
            return std::nullopt;
        time = date.startOfDay();
    }
    return time.toMSecsSinceEpoch();
}

qsizetype seriesIndexForTimestamp(qint64 timeMs, const QList<qint64> &timeline)
{
    if (timeline.isEmpty())
        return -1;
    // Bar times ascend: a binary search, so a fill late in a long replay
    // costs no more than an early one.
    const auto at = std::lower_bound(timeline.cbegin(), timeline.cend(), timeMs);
    const qsizetype right = at - timeline.cbegin();
    if (right < timeline.size() && timeline.at(right) == timeMs)
        return right;
    if (right == 0)
        return 0;
    // The earlier of two equally near bars wins, and of equal times the first.
    const qint64 leftTime = timeline.at(right - 1);
    const qsizetype left = std::lower_bound(timeline.cbegin(), timeline.cbegin() + right, leftTime) - timeline.cbegin();
    if (right == timeline.size())
        return left;
    const quint64 toLeft = quint64(timeMs) - quint64(leftTime);
    const quint64 toRight = quint64(timeline.at(right)) - quint64(timeMs);
    return toRight < toLeft ? right : left;
}

QString resolvePane(const QCborValue &value, const QString &fallback)
{
    const QString text = visualString(value).trimmed();
    return text.isEmpty() ? fallback : text;
}

QString resolveRenderLayer(const QCborValue &value, const QString &fallback)
{
    const QString text = visualString(value).trimmed().toLower();
    return text.isEmpty() ? fallback : text;
}

bool resolveVisible(const QCborValue &value)
{
    return toBool(value, true);
}

QString resolveEnumText(const QCborValue &value, const QString &fallback)
{
    const QString text = (value.isNull() || value.isUndefined()) ? fallback.trimmed() : visualString(value).trimmed();
    return text.isEmpty() ? fallback : text;
}

QString resolveColorText(const QCborValue &value, const QString &fallback)
{
    const QString text = visualString(value).trimmed();
    return text.isEmpty() ? fallback : text;
}

QCborValue optionalText(const QCborValue &value)
{
    const QString text = visualString(value).trimmed();
    return text.isEmpty() ? QCborValue(nullptr) : QCborValue(text);
}

QCborValue shownText(const QCborValue &value)
{
    const QCborValue text = optionalText(value);
    return text.isString() ? QCborValue(BlueprintTemplateTexts::shown(text.toString())) : text;
}

QString visualString(const QCborValue &value)
{
    if (value.isString())
        return value.toString();
    if (value.isInteger())
        return QString::number(value.toInteger());
    if (value.isDouble())
        return QString::number(value.toDouble(), 'g', 17);
    if (value.isBool())
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    return {};
}

bool hasUsableInputValue(const QCborValue &value)
{
    if (value.isNull() || value.isUndefined())
        return false;
    return !value.isString() || !value.toString().trimmed().isEmpty();
}

QCborValue displayScalarValue(const QCborValue &value)
{
    if (value.isArray()) {
        const QCborArray list = value.toArray();
        return list.isEmpty() ? value : list.last();
    }
    if (!value.isMap())
        return value;
    const QCborMap map = value.toMap();
    for (const char *key : {"value", "latest", "result", "signal"}) {
        if (map.contains(QLatin1String(key)))
            return map.value(QLatin1String(key));
    }
    for (const char *key : {"series", "close", "items", "open", "high", "low"}) {
        const QCborArray list = map.value(QLatin1String(key)).toArray();
        if (!list.isEmpty())
            return list.last();
    }
    const QCborArray close = map.value(QStringLiteral("ohlcv")).toMap().value(QStringLiteral("close")).toArray();
    return close.isEmpty() ? value : close.last();
}

QString displayText(const QCborValue &value)
{
    // Iterative, so nested result maps cannot exhaust the stack.
    QCborValue current = value;
    for (;;) {
        if (!hasUsableInputValue(current))
            return QStringLiteral("--");
        const QCborValue scalar = displayScalarValue(current);
        if (scalar == current)
            break;
        current = scalar;
    }
    if (current.isString())
        return current.toString().trimmed();
    if (current.isInteger())
        return formatCompactNumber(static_cast<double>(current.toInteger()));
    if (current.isDouble())
        return formatCompactNumber(current.toDouble());
    if (current.isBool())
        return current.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    if (current.isMap() || current.isArray())
        return QStringLiteral("--");
    return visualString(current);
}

QCborValue displayTextOrNull(const QCborValue &value)
{
    return hasUsableInputValue(value) ? QCborValue(displayText(value)) : QCborValue(nullptr);
}

QString formatCompactNumber(double value)
{
    if (!std::isfinite(value))
        return QString::number(value);
    QString text = QString::number(value, 'f', 6);
    if (text.contains(u'.')) {
        while (text.endsWith(u'0'))
            text.chop(1);
        if (text.endsWith(u'.'))
            text.chop(1);
    }
    if (text == u"-0")
        return QStringLiteral("0");
    return text;
}

QCborMap passthrough(const QString &message, bool visualUpdated)
{
    // Most chart nodes hand out this one every bar.
    static const QCborMap updated{{QStringLiteral("_visualUpdated"), true}};
    if (visualUpdated && message.isEmpty())
        return updated;
    QCborMap output;
    if (!message.trimmed().isEmpty())
        output.insert(QStringLiteral("_message"), message);
    if (visualUpdated)
        output.insert(QStringLiteral("_visualUpdated"), true);
    return output;
}

QCborMap passthroughMessage(const char *key)
{
    // The nodes of a bar that draw nothing mostly give the message handed out
    // last: it is tried before the table of every key.
    struct Last {
        const char *key = nullptr;
        quint64 revision = 0;
        QCborMap message;
    };
    SCENE_THREAD_LOCAL Last last;
    const quint64 revision = Translation::revision();
    if (last.key != key || last.revision != revision)
        last = {key, revision, keptForTexts<QCborMap>(key, [](const QString &text) { return passthrough(text); })};
    return last.message;
}

namespace {

bool isTableNode(const QCborValue &node)
{
    return visualString(kKindKey.value(node)).trimmed() == u"table";
}

} // namespace

QCborArray sceneTables(const QCborMap &scene)
{
    QCborArray tables;
    for (const QCborValue &layer : scene.value(QStringLiteral("layers")).toArray())
        for (const QCborValue &node : layer.toMap().value(QStringLiteral("nodes")).toArray())
            if (isTableNode(node))
                tables.append(QCborMap{{QStringLiteral("layer"), entryId(layer)}, {QStringLiteral("node"), node}});
    return tables;
}

QCborMap withSceneTables(const QCborMap &scene, const QCborArray &tables)
{
    if (tables.isEmpty())
        return scene;
    QCborArray layers = scene.value(QStringLiteral("layers")).toArray();
    bool changed = false;
    for (qsizetype l = 0; l < layers.size(); ++l) {
        QCborMap layer = layers.at(l).toMap();
        const QString layerId = entryId(layer);
        QCborArray nodes = layer.value(QStringLiteral("nodes")).toArray();
        bool layerChanged = false;
        for (qsizetype n = 0; n < nodes.size(); ++n) {
            if (!isTableNode(nodes.at(n)))
                continue;
            const QString nodeId = entryId(nodes.at(n));
            for (const QCborValue &kept : tables) {
                const QCborMap keptNode = kept.toMap().value(QStringLiteral("node")).toMap();
                if (visualString(kept.toMap().value(QStringLiteral("layer"))) == layerId
                    && entryId(keptNode) == nodeId) {
                    nodes[n] = keptNode;
                    layerChanged = true;
                }
            }
        }
        if (layerChanged) {
            layer.insert(QStringLiteral("nodes"), nodes);
            layers[l] = layer;
            changed = true;
        }
    }
    if (!changed)
        return scene;
    QCborMap result = scene;
    result.insert(QStringLiteral("layers"), layers);
    return result;
}

} // namespace BlueprintRuntimeChartScene
