#include "chart/src/visuals/runtime_scene_converter.h"

#include "chart/src/visuals/scene_json_reader.h"
#include "chart/src/visuals/text_shape_stacking.h"

#include <algorithm>
#include <optional>
#include <tuple>
#include <type_traits>

namespace {

using R = SceneJsonReader;

// A field name in both forms a document is read in, built once: converting
// a frame's scene reads a few fields per item, and a key built per read
// would allocate each time.
struct FieldKey {
    QString text;
    QLatin1StringView latin1;
    QCborValue cbor;
};

#define KEY(name)                                                                                                   \
    ([]() -> const FieldKey & {                                                                                     \
        static const FieldKey key{QStringLiteral(name), QLatin1StringView(name), QCborValue(QStringLiteral(name))}; \
        return key;                                                                                                 \
    }())
#define FIELD(map, name) fieldOf(map, KEY(name))

// A list entry of the runtime's scene read as its toVariantMap() reads, one
// field at a time: a playback frame converts the few entries that came into
// view, and building each one's variant map cost more than reading it. A
// map with a key that is no text is converted whole (toVariantMap names
// such keys its own way).
class CborFields {
public:
    explicit CborFields(const QCborMap &map) : m_map(map)
    {
        for (auto it = map.cbegin(); it != map.cend(); ++it)
            if (!(*it).first.isString()) {
                m_whole = map.toVariantMap();
                m_plain = false;
                return;
            }
    }
    bool isPlain() const { return m_plain; }
    // The field's value, the last of a repeated key as toVariantMap() keeps;
    // undefined when absent. Only for a plain map.
    QCborValue cborValue(const FieldKey &key) const
    {
        auto found = m_map.constFind(key.latin1);
        if (found == m_map.cend())
            return {};
        for (auto it = found + 1; it != m_map.cend(); ++it)
            if ((*it).first == key.cbor)
                found = it;
        return found.value();
    }
    QVariant value(const FieldKey &key) const { return m_plain ? cborValue(key).toVariant() : m_whole.value(key.text); }

private:
    QCborMap m_map;
    bool m_plain = true;
    QVariantMap m_whole;
};

QVariant fieldOf(const QVariantMap &map, const FieldKey &key)
{
    return map.value(key.text);
}

QVariant fieldOf(const CborFields &fields, const FieldKey &key)
{
    return fields.value(key);
}

LumtraVisualAnchor anchorField(const QVariantMap &map, const FieldKey &key)
{
    return R::anchor(map.value(key.text));
}

// A plain anchor map is read without converting it; the usual one (a whole
// number, no snap, the type written as "index" or "time" or left out)
// without the lenient readers.
LumtraVisualAnchor anchorField(const CborFields &fields, const FieldKey &key)
{
    if (fields.isPlain()) {
        const QCborValue value = fields.cborValue(key);
        if (value.isMap()) {
            const CborFields anchor(value.toMap());
            if (anchor.isPlain()) {
                const QCborValue position = anchor.cborValue(KEY("value"));
                const QCborValue snap = anchor.cborValue(KEY("snap"));
                const QCborValue type = anchor.cborValue(KEY("type"));
                if (position.isInteger() && snap.isUndefined()) {
                    if (type == KEY("index").cbor)
                        return LumtraVisualAnchor::atIndex(position.toInteger());
                    if (type.isUndefined() || type == KEY("time").cbor)
                        return LumtraVisualAnchor::atTime(position.toInteger());
                }
                return R::anchor(position.toVariant(), snap.toVariant(), type.toVariant());
            }
        }
    }
    return R::anchor(fields.value(key));
}

std::optional<LumtraVisualAnchor> optionalAnchorField(const QVariantMap &map, const FieldKey &key)
{
    const QVariant value = map.value(key.text);
    if (R::isMissing(value))
        return std::nullopt;
    return R::anchor(value);
}

std::optional<LumtraVisualAnchor> optionalAnchorField(const CborFields &fields, const FieldKey &key)
{
    if (fields.isPlain()) {
        // What converts to a missing variant.
        const QCborValue value = fields.cborValue(key);
        if (value.isUndefined() || value.isNull() || value.isInvalid())
            return std::nullopt;
    } else if (R::isMissing(fields.value(key))) {
        return std::nullopt;
    }
    return anchorField(fields, key);
}

double lineWidth(const QVariant &value, double fallback)
{
    return R::pixelSize(value, fallback, R::kMaxLineWidth);
}

struct MemoContext {
    const SceneBuildMemo::Slot *previous = nullptr;
    SceneBuildMemo::Slot *next = nullptr;
};

// Converts each entry, taking over the previous build's item where the entry
// is the very map it converted then (matched in order from where the new list
// starts in the old one).
template <typename Items, typename Convert>
Items convertEntries(const QList<QVariantMap> &entries, MemoContext memo, Convert convert)
{
    using Item = typename Items::value_type;
    const Items *previous = nullptr;
    if (memo.previous && memo.previous->items && memo.previous->type == std::type_index(typeid(Item)))
        previous = static_cast<const Items *>(memo.previous->items.get());
    qsizetype match = -1;
    if (previous && !entries.isEmpty()) {
        const QList<QVariantMap> &maps = memo.previous->maps;
        for (qsizetype k = 0; k < maps.size() && k < previous->size(); ++k)
            if (maps.at(k).isSharedWith(entries.first())) {
                match = k;
                break;
            }
    }
    Items items;
    items.reserve(entries.size());
    for (const QVariantMap &entry : entries) {
        if (match >= 0 && match < previous->size() && memo.previous->maps.at(match).isSharedWith(entry)) {
            items.append(previous->at(match++));
            continue;
        }
        match = -1;
        items.append(convert(entry));
    }
    if (memo.next) {
        memo.next->type = std::type_index(typeid(Item));
        memo.next->maps = entries;
        memo.next->items = std::make_shared<const Items>(items);
    }
    return items;
}

void readCommonFields(const QVariantMap &map, LumtraVisualNode &node)
{
    node.id = R::text(FIELD(map, "id"));
    node.pane = R::pane(FIELD(map, "pane"));
    node.visible = R::flag(FIELD(map, "visible"), true);
    node.zIndex = R::integer(FIELD(map, "zIndex"), 0);
    node.layer = R::renderLayer(FIELD(map, "layer"));
}

// Each kind of node: the list of items it draws, how one item converts, and
// how the node's own fields read. Both the whole-document build and the
// per-frame node templates go through these, so they cannot differ.
struct PlotKind {
    using Node = LumtraVisualPlotNode;
    using Item = LumtraVisualValuePoint;
    static constexpr const char *kList = "points";
    static QList<Item> &list(Node &node) { return node.points; }
    template <class Fields>
    static Item item(const Fields &point)
    {
        return Item{anchorField(point, KEY("anchor")), R::real(FIELD(point, "value"), 0.0),
                    R::color(FIELD(point, "color"))};
    }
    static void fields(const QVariantMap &map, Node &node)
    {
        node.style = R::plotStyle(FIELD(map, "style"));
        node.color = R::color(FIELD(map, "color"), node.color);
        node.lineWidth = lineWidth(FIELD(map, "lineWidth"), 1.0);
        node.histBase = R::real(FIELD(map, "histBase"), 0.0);
        node.showLast = R::numericInteger(FIELD(map, "showLast"));
        node.trackPrice = R::flag(FIELD(map, "trackPrice"), false);
    }
};

struct FillKind {
    using Node = LumtraVisualFillNode;
    using Item = LumtraVisualFillPoint;
    static constexpr const char *kList = "points";
    static QList<Item> &list(Node &node) { return node.points; }
    template <class Fields>
    static Item item(const Fields &point)
    {
        return Item{anchorField(point, KEY("anchor")), R::real(FIELD(point, "upper"), 0.0),
                    R::real(FIELD(point, "lower"), 0.0)};
    }
    static void fields(const QVariantMap &map, Node &node)
    {
        node.color = R::color(FIELD(map, "color"), node.color);
        node.showLast = R::numericInteger(FIELD(map, "showLast"));
        node.fillGaps = R::flag(FIELD(map, "fillGaps"), true);
        node.fullWidth = R::flag(FIELD(map, "fullWidth"), false);
        node.affectsBounds = R::flag(FIELD(map, "affectsBounds"), true);
    }
};

struct LevelKind {
    using Node = LumtraVisualLevelNode;
    using Item = LumtraVisualLevelLine;
    static constexpr const char *kList = "levels";
    static QList<Item> &list(Node &node) { return node.levels; }
    template <class Fields>
    static Item item(const Fields &entry)
    {
        Item level;
        level.value = R::real(FIELD(entry, "value"), 0.0);
        level.start = optionalAnchorField(entry, KEY("start"));
        level.end = optionalAnchorField(entry, KEY("end"));
        level.color = R::color(FIELD(entry, "color"), level.color);
        level.lineWidth = lineWidth(FIELD(entry, "lineWidth"), 1.0);
        level.strokeStyle = R::strokeStyle(FIELD(entry, "strokeStyle"));
        level.label = R::optionalText(FIELD(entry, "label"));
        level.fullWidth = R::flag(FIELD(entry, "fullWidth"), false);
        level.affectsBounds = R::flag(FIELD(entry, "affectsBounds"), true);
        return level;
    }
    static void fields(const QVariantMap &, Node &) {}
};

struct LineKind {
    using Node = LumtraVisualLineNode;
    using Item = LumtraVisualLineSegment;
    static constexpr const char *kList = "lines";
    static QList<Item> &list(Node &node) { return node.lines; }
    template <class Fields>
    static Item item(const Fields &entry)
    {
        Item segment;
        segment.start = anchorField(entry, KEY("start"));
        segment.end = anchorField(entry, KEY("end"));
        segment.startValue = R::real(FIELD(entry, "startValue"), 0.0);
        segment.endValue = R::real(FIELD(entry, "endValue"), 0.0);
        segment.color = R::color(FIELD(entry, "color"), segment.color);
        segment.lineWidth = lineWidth(FIELD(entry, "lineWidth"), 1.0);
        segment.strokeStyle = R::strokeStyle(FIELD(entry, "strokeStyle"));
        return segment;
    }
    static void fields(const QVariantMap &map, Node &node)
    {
        node.affectsBounds = R::flag(FIELD(map, "affectsBounds"), true);
    }
};

struct BoxKind {
    using Node = LumtraVisualBoxNode;
    using Item = LumtraVisualBoxItem;
    static constexpr const char *kList = "boxes";
    static QList<Item> &list(Node &node) { return node.boxes; }
    template <class Fields>
    static Item item(const Fields &entry)
    {
        Item box;
        box.left = anchorField(entry, KEY("left"));
        box.right = anchorField(entry, KEY("right"));
        box.top = R::real(FIELD(entry, "top"), 0.0);
        box.bottom = R::real(FIELD(entry, "bottom"), 0.0);
        box.fillColor = R::color(FIELD(entry, "fillColor"));
        box.borderColor = R::color(FIELD(entry, "borderColor"), box.borderColor);
        box.borderWidth = lineWidth(FIELD(entry, "borderWidth"), 1.0);
        box.strokeStyle = R::strokeStyle(FIELD(entry, "strokeStyle"));
        box.text = R::optionalText(FIELD(entry, "text"));
        box.textColor = R::color(FIELD(entry, "textColor"));
        return box;
    }
    static void fields(const QVariantMap &map, Node &node)
    {
        node.affectsBounds = R::flag(FIELD(map, "affectsBounds"), true);
    }
};

struct BackgroundKind {
    using Node = LumtraVisualBackgroundNode;
    using Item = LumtraVisualBackgroundSpan;
    static constexpr const char *kList = "spans";
    static QList<Item> &list(Node &node) { return node.spans; }
    template <class Fields>
    static Item item(const Fields &entry)
    {
        Item span;
        span.start = anchorField(entry, KEY("start"));
        span.end = anchorField(entry, KEY("end"));
        span.color = R::color(FIELD(entry, "color"), span.color);
        span.fillPane = R::flag(FIELD(entry, "fillPane"), false);
        return span;
    }
    static void fields(const QVariantMap &, Node &) {}
};

struct BarColorKind {
    using Node = LumtraVisualBarColorNode;
    using Item = LumtraVisualBarColorPoint;
    static constexpr const char *kList = "points";
    static QList<Item> &list(Node &node) { return node.points; }
    template <class Fields>
    static Item item(const Fields &entry)
    {
        return Item{anchorField(entry, KEY("anchor")), R::barStyle(FIELD(entry, "style"))};
    }
    static void fields(const QVariantMap &, Node &node) { node.layer = LumtraVisualRenderLayer::overlay; }
};

struct TextShapeKind {
    using Node = LumtraVisualTextShapeNode;
    using Item = LumtraVisualTextShapeItem;
    static constexpr const char *kList = "items";
    static QList<Item> &list(Node &node) { return node.items; }
    template <class Fields>
    static Item item(const Fields &entry)
    {
        Item item;
        std::tie(item.shape, item.iconName) = R::shape(FIELD(entry, "shape"));
        item.anchor = anchorField(entry, KEY("anchor"));
        item.value = R::real(FIELD(entry, "value"), 0.0);
        item.color = R::color(FIELD(entry, "color"), item.color);
        item.yOffsetPx = R::pixelOffset(FIELD(entry, "yOffsetPx"), 0.0, R::kMaxPixelOffset);
        item.text = R::optionalText(FIELD(entry, "text"));
        item.textColor = R::color(FIELD(entry, "textColor"));
        item.size = R::pixelSize(FIELD(entry, "size"), 10.0, R::kMaxShapeSize);
        item.borderColor = R::color(FIELD(entry, "borderColor"));
        item.borderWidth = lineWidth(FIELD(entry, "borderWidth"), 0.0);
        item.scaleWithBar = R::flag(FIELD(entry, "scaleWithBar"), false);
        item.barBodyPlacement = R::optionalText(FIELD(entry, "barBodyPlacement"));
        item.barBodyHorizontalPlacement = R::optionalText(FIELD(entry, "barBodyHorizontalPlacement"));
        item.barExtremaPlacement = R::optionalText(FIELD(entry, "barExtremaPlacement"));
        item.barBodyOutsideFraction = R::real(FIELD(entry, "barBodyOutsideFraction"), 0.0);
        item.rotationRadians = R::real(FIELD(entry, "rotationRadians"), 0.0);
        return item;
    }
    static void fields(const QVariantMap &map, Node &node)
    {
        node.affectsBounds = R::flag(FIELD(map, "affectsBounds"), false);
    }
};

struct TableKind {
    using Node = LumtraVisualTableNode;
    using Item = LumtraVisualTableRow;
    static constexpr const char *kList = "rows";
    static QList<Item> &list(Node &node) { return node.rows; }
    template <class Fields>
    static Item item(const Fields &rowMap)
    {
        Item row;
        for (const QVariantMap &cellMap : R::mapList(FIELD(rowMap, "cells"), "cells")) {
            LumtraVisualTableCell cell;
            cell.text = R::text(FIELD(cellMap, "text"));
            cell.backgroundColor = R::color(FIELD(cellMap, "backgroundColor"));
            cell.textColor = R::color(FIELD(cellMap, "textColor"));
            cell.align = R::textAlign(FIELD(cellMap, "align"));
            cell.emphasize = R::flag(FIELD(cellMap, "emphasize"), false);
            row.cells.append(std::move(cell));
        }
        return row;
    }
    static void fields(const QVariantMap &map, Node &node)
    {
        node.placement = R::placement(FIELD(map, "placement"));
        node.title = R::optionalText(FIELD(map, "title"));
        node.backgroundColor = R::color(FIELD(map, "backgroundColor"));
        node.borderColor = R::color(FIELD(map, "borderColor"));
        node.layer = LumtraVisualRenderLayer::annotation;
    }
};

// The node's own fields (its list left empty): the kind's fields, then the
// common ones, except that bar colours always paint with the main series and
// tables over the chart.
template <class Kind>
std::shared_ptr<typename Kind::Node> shellNode(const QVariantMap &map)
{
    auto node = std::make_shared<typename Kind::Node>();
    Kind::fields(map, *node);
    const LumtraVisualRenderLayer fixedLayer = node->layer;
    readCommonFields(map, *node);
    if constexpr (std::is_same_v<Kind, BarColorKind> || std::is_same_v<Kind, TableKind>)
        node->layer = fixedLayer;
    return node;
}

template <class Kind>
LumtraVisualNodePtr convertKind(const QVariantMap &map, MemoContext memo)
{
    auto node = shellNode<Kind>(map);
    Kind::list(*node) = convertEntries<QList<typename Kind::Item>>(R::mapList(map.value(QLatin1String(Kind::kList)),
                                                                              Kind::kList),
                                                                   memo, &Kind::template item<QVariantMap>);
    return node;
}

// Calls `visit` with the kind a node's "kind" names; false when the chart
// draws no such kind.
template <class Visit>
bool visitKind(const QVariantMap &map, Visit &&visit)
{
    const QString kind = R::text(FIELD(map, "kind"));
    if (kind == QLatin1String("plot"))
        visit(PlotKind{});
    else if (kind == QLatin1String("fill"))
        visit(FillKind{});
    else if (kind == QLatin1String("level") || kind == QLatin1String("hline"))
        visit(LevelKind{});
    else if (kind == QLatin1String("line"))
        visit(LineKind{});
    else if (kind == QLatin1String("box"))
        visit(BoxKind{});
    else if (kind == QLatin1String("background"))
        visit(BackgroundKind{});
    else if (kind == QLatin1String("barColor"))
        visit(BarColorKind{});
    else if (kind == QLatin1String("textShape"))
        visit(TextShapeKind{});
    else if (kind == QLatin1String("table"))
        visit(TableKind{});
    else
        return false;
    return true;
}

LumtraVisualNodePtr convertNode(const QVariantMap &map, MemoContext memo)
{
    LumtraVisualNodePtr node;
    visitKind(map, [&](auto kind) { node = convertKind<decltype(kind)>(map, memo); });
    return node;
}

LumtraVisualLayer readLayerFields(const QVariantMap &layerMap)
{
    LumtraVisualLayer layer;
    layer.id = R::text(FIELD(layerMap, "id"));
    layer.label = R::optionalText(FIELD(layerMap, "label"));
    layer.visible = R::flag(FIELD(layerMap, "visible"), true);
    layer.zIndex = R::integer(FIELD(layerMap, "zIndex"), 0);
    return layer;
}

template <class Kind>
class KindTemplate final : public SceneNodeTemplate {
public:
    explicit KindTemplate(const QVariantMap &map) : m_shell(shellNode<Kind>(map))
    {
        Kind::list(
            *m_shell) = convertEntries<QList<Item>>(R::mapList(map.value(QLatin1String(Kind::kList)), Kind::kList), {},
                                                    &Kind::template item<QVariantMap>);
    }
    const char *listKey() const override { return Kind::kList; }
    LumtraVisualNodePtr node() const override { return m_shell; }
    LumtraVisualNodePtr withItems(const QCborArray &items, const ItemRuns &runs) override
    {
        if (m_last && runs == m_lastRuns)
            return m_last;
        if (m_converted.size() != size_t(items.size())) {
            m_converted.assign(size_t(items.size()), Item{});
            m_isConverted.assign(size_t(items.size()), kNotYet);
            m_notYet = items.size();
            m_failed = 0;
        }
        qsizetype count = 0;
        for (const ItemRun &run : runs) {
            count += run.end - run.begin;
            if (m_notYet + m_failed == 0)
                continue;
            const auto end = m_isConverted.begin() + run.end;
            const auto pending = [](quint8 state) { return state != kConverted; };
            for (auto it = std::find_if(m_isConverted.begin() + run.begin, end, pending); it != end;
                 it = std::find_if(it, end, pending)) {
                const qsizetype at = it - m_isConverted.begin();
                m_converted[size_t(at)] = Kind::item(CborFields(items.at(at).toMap()));
                --(*it == kNotYet ? m_notYet : m_failed);
                *it = kConverted;
            }
        }
        convertTheRest(items);
        auto node = std::make_shared<Node>(*m_shell);
        QList<Item> &list = Kind::list(*node);
        // One run (the usual case: the newest entries) is copied in one go.
        if (runs.size() == 1) {
            list = QList<Item>(m_converted.cbegin() + runs.front().begin, m_converted.cbegin() + runs.front().end);
        } else {
            list.clear();
            list.reserve(count);
            for (const ItemRun &run : runs)
                for (qsizetype at = run.begin; at < run.end; ++at)
                    list.append(m_converted[size_t(at)]);
        }
        m_lastRuns = runs;
        m_last = node;
        return node;
    }
    void editItems(const ItemEdit &edit) override
    {
        // Positions now name other entries unless nothing moved or changed.
        if (edit.dropped != 0 || !edit.changed.empty() || qsizetype(m_converted.size()) > edit.size) {
            m_last.reset();
            m_lastRuns.clear();
        }
        if (m_converted.empty())
            return;
        const size_t dropped = std::min(size_t(std::max<qsizetype>(edit.dropped, 0)), m_converted.size());
        m_converted.erase(m_converted.begin(), m_converted.begin() + qsizetype(dropped));
        m_isConverted.erase(m_isConverted.begin(), m_isConverted.begin() + qsizetype(dropped));
        m_converted.resize(size_t(std::max<qsizetype>(edit.size, 0)));
        m_isConverted.resize(size_t(std::max<qsizetype>(edit.size, 0)), kNotYet);
        for (const qsizetype at : edit.changed)
            if (at >= 0 && size_t(at) < m_converted.size())
                m_isConverted[size_t(at)] = kNotYet;
        m_notYet = std::count(m_isConverted.cbegin(), m_isConverted.cend(), quint8(kNotYet));
        m_failed = std::count(m_isConverted.cbegin(), m_isConverted.cend(), quint8(kFailedAhead));
    }

private:
    using Node = typename Kind::Node;
    using Item = typename Kind::Item;
    enum : quint8 { kNotYet, kConverted, kFailedAhead };

    // Converts every entry not converted yet, once: playback then moves
    // through the list copying what it keeps, converting nothing. An entry
    // that does not convert is left to fail the frame that keeps it (as it
    // would without this pass), and is not tried again before.
    void convertTheRest(const QCborArray &items)
    {
        if (m_notYet == 0)
            return;
        const auto end = m_isConverted.end();
        for (auto it = std::find(m_isConverted.begin(), end, quint8(kNotYet)); it != end;
             it = std::find(it, end, quint8(kNotYet))) {
            const qsizetype at = it - m_isConverted.begin();
            try {
                m_converted[size_t(at)] = Kind::item(CborFields(items.at(at).toMap()));
                *it = kConverted;
            } catch (const SceneJsonError &) {
                *it = kFailedAhead;
                ++m_failed;
            }
        }
        m_notYet = 0;
    }

    std::shared_ptr<Node> m_shell;
    // Entries converted so far, by position (contiguous, so a run copies at once).
    std::vector<Item> m_converted;
    std::vector<quint8> m_isConverted; // bytes, so a run's unconverted entries are found at once
    qsizetype m_notYet = 0;            // entries in kNotYet
    qsizetype m_failed = 0;            // entries in kFailedAhead
    ItemRuns m_lastRuns;
    LumtraVisualNodePtr m_last;
};

QList<LumtraVisualLayer> convertLayers(const QVariantMap &document, SceneBuildMemo *memo)
{
    std::vector<SceneBuildMemo::Slot> previous;
    if (memo)
        previous.swap(memo->nodeSlots);
    qsizetype ordinal = 0;
    QList<LumtraVisualLayer> layers;
    qsizetype nodeCount = 0;
    for (const QVariantMap &layerMap : R::mapList(FIELD(document, "layers"), "layers")) {
        LumtraVisualLayer layer = readLayerFields(layerMap);
        for (const QVariantMap &nodeMap : R::mapList(FIELD(layerMap, "nodes"), "nodes")) {
            if (nodeCount >= BackTestChartVisualSceneBuilder::kMaxNodes)
                break;
            MemoContext context;
            if (memo) {
                if (ordinal < qsizetype(previous.size()))
                    context.previous = &previous[size_t(ordinal)];
                memo->nodeSlots.emplace_back();
                context.next = &memo->nodeSlots.back();
            }
            ++ordinal;
            if (LumtraVisualNodePtr node = convertNode(nodeMap, context)) {
                layer.nodes.append(std::move(node));
                ++nodeCount;
            }
        }
        layers.append(std::move(layer));
    }
    return layers;
}

} // namespace

std::unique_ptr<SceneNodeTemplate> SceneNodeTemplate::make(const QVariantMap &node)
{
    std::unique_ptr<SceneNodeTemplate> made;
    visitKind(node, [&](auto kind) { made = std::make_unique<KindTemplate<decltype(kind)>>(node); });
    return made;
}

SceneBuildResult BackTestChartVisualSceneBuilder::build(const QVariantMap &document, const KLineList &bars)
{
    return build(document, bars, nullptr);
}

SceneBuildResult BackTestChartVisualSceneBuilder::build(const QVariantMap &document, const KLineList &bars,
                                                        SceneBuildMemo &memo)
{
    return build(document, bars, &memo);
}

SceneBuildResult BackTestChartVisualSceneBuilder::build(const QVariantMap &document, const KLineList &bars,
                                                        SceneBuildMemo *memo)
{
    try {
        auto scene = std::make_shared<LumtraVisualScene>();
        scene->layers = TextShapeStacking::normalizeTextShapeScene(convertLayers(document, memo), bars);
        return {std::move(scene), QString()};
    } catch (const SceneJsonError &error) {
        // Half a build's items are not a base for the next.
        if (memo)
            memo->clear();
        return {nullptr, QString::fromStdString(error.what())};
    }
}

LumtraVisualLayer BackTestChartVisualSceneBuilder::layerFields(const QVariantMap &layer)
{
    return readLayerFields(layer);
}

SceneBuildResult BackTestChartVisualSceneBuilder::assemble(const QList<LumtraVisualLayer> &layers,
                                                           const KLineList &bars)
{
    try {
        auto scene = std::make_shared<LumtraVisualScene>();
        scene->layers = TextShapeStacking::normalizeTextShapeScene(layers, bars);
        return {std::move(scene), QString()};
    } catch (const SceneJsonError &error) {
        return {nullptr, QString::fromStdString(error.what())};
    }
}

#undef FIELD
#undef KEY
