#include "chart/src/visuals/runtime_scene_converter.h"

#include "chart/src/visuals/scene_json_reader.h"
#include "chart/src/visuals/text_shape_stacking.h"

namespace {

using R = SceneJsonReader;

// Keys are built at compile time: converting a frame's scene reads a few
// fields per item, and a key built per read would allocate each time.
#define FIELD(map, key) (map).value(QStringLiteral(key))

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

std::shared_ptr<LumtraVisualNode> plotNode(const QVariantMap &map, MemoContext memo)
{
    auto node = std::make_shared<LumtraVisualPlotNode>();
    node->style = R::plotStyle(FIELD(map, "style"));
    using Item = decltype(node->points)::value_type;
    node->points = convertEntries<decltype(node->points)>(R::mapList(FIELD(map, "points"), "points"), memo,
                                                          [](const QVariantMap &point) {
                                                              return Item{R::anchor(FIELD(point, "anchor")),
                                                                          R::real(FIELD(point, "value"), 0.0),
                                                                          R::color(FIELD(point, "color"))};
                                                          });
    node->color = R::color(FIELD(map, "color"), node->color);
    node->lineWidth = lineWidth(FIELD(map, "lineWidth"), 1.0);
    node->histBase = R::real(FIELD(map, "histBase"), 0.0);
    node->showLast = R::numericInteger(FIELD(map, "showLast"));
    node->trackPrice = R::flag(FIELD(map, "trackPrice"), false);
    return node;
}

std::shared_ptr<LumtraVisualNode> fillNode(const QVariantMap &map, MemoContext memo)
{
    auto node = std::make_shared<LumtraVisualFillNode>();
    using Item = decltype(node->points)::value_type;
    node->points = convertEntries<decltype(node->points)>(R::mapList(FIELD(map, "points"), "points"), memo,
                                                          [](const QVariantMap &point) {
                                                              return Item{R::anchor(FIELD(point, "anchor")),
                                                                          R::real(FIELD(point, "upper"), 0.0),
                                                                          R::real(FIELD(point, "lower"), 0.0)};
                                                          });
    node->color = R::color(FIELD(map, "color"), node->color);
    node->showLast = R::numericInteger(FIELD(map, "showLast"));
    node->fillGaps = R::flag(FIELD(map, "fillGaps"), true);
    node->fullWidth = R::flag(FIELD(map, "fullWidth"), false);
    node->affectsBounds = R::flag(FIELD(map, "affectsBounds"), true);
    return node;
}

std::optional<LumtraVisualAnchor> optionalAnchor(const QVariant &value)
{
    if (R::isMissing(value))
        return std::nullopt;
    return R::anchor(value);
}

std::shared_ptr<LumtraVisualNode> levelNode(const QVariantMap &map, MemoContext memo)
{
    auto node = std::make_shared<LumtraVisualLevelNode>();
    node->levels =
        convertEntries<decltype(node->levels)>(R::mapList(FIELD(map, "levels"), "levels"), memo,
                                               [](const QVariantMap &entry) {
                                                   LumtraVisualLevelLine level;
                                                   level.value = R::real(FIELD(entry, "value"), 0.0);
                                                   level.start = optionalAnchor(FIELD(entry, "start"));
                                                   level.end = optionalAnchor(FIELD(entry, "end"));
                                                   level.color = R::color(FIELD(entry, "color"), level.color);
                                                   level.lineWidth = lineWidth(FIELD(entry, "lineWidth"), 1.0);
                                                   level.strokeStyle = R::strokeStyle(FIELD(entry, "strokeStyle"));
                                                   level.label = R::optionalText(FIELD(entry, "label"));
                                                   level.fullWidth = R::flag(FIELD(entry, "fullWidth"), false);
                                                   level.affectsBounds = R::flag(FIELD(entry, "affectsBounds"), true);
                                                   return level;
                                               });
    return node;
}

std::shared_ptr<LumtraVisualNode> lineNode(const QVariantMap &map, MemoContext memo)
{
    auto node = std::make_shared<LumtraVisualLineNode>();
    node->lines =
        convertEntries<decltype(node->lines)>(R::mapList(FIELD(map, "lines"), "lines"), memo,
                                              [](const QVariantMap &entry) {
                                                  LumtraVisualLineSegment segment;
                                                  segment.start = R::anchor(FIELD(entry, "start"));
                                                  segment.end = R::anchor(FIELD(entry, "end"));
                                                  segment.startValue = R::real(FIELD(entry, "startValue"), 0.0);
                                                  segment.endValue = R::real(FIELD(entry, "endValue"), 0.0);
                                                  segment.color = R::color(FIELD(entry, "color"), segment.color);
                                                  segment.lineWidth = lineWidth(FIELD(entry, "lineWidth"), 1.0);
                                                  segment.strokeStyle = R::strokeStyle(FIELD(entry, "strokeStyle"));
                                                  return segment;
                                              });
    node->affectsBounds = R::flag(FIELD(map, "affectsBounds"), true);
    return node;
}

std::shared_ptr<LumtraVisualNode> boxNode(const QVariantMap &map, MemoContext memo)
{
    auto node = std::make_shared<LumtraVisualBoxNode>();
    node->boxes = convertEntries<decltype(node->boxes)>(R::mapList(FIELD(map, "boxes"), "boxes"), memo,
                                                        [](const QVariantMap &entry) {
                                                            LumtraVisualBoxItem box;
                                                            box.left = R::anchor(FIELD(entry, "left"));
                                                            box.right = R::anchor(FIELD(entry, "right"));
                                                            box.top = R::real(FIELD(entry, "top"), 0.0);
                                                            box.bottom = R::real(FIELD(entry, "bottom"), 0.0);
                                                            box.fillColor = R::color(FIELD(entry, "fillColor"));
                                                            box.borderColor = R::color(FIELD(entry, "borderColor"),
                                                                                       box.borderColor);
                                                            box.borderWidth = lineWidth(FIELD(entry, "borderWidth"),
                                                                                        1.0);
                                                            box.strokeStyle = R::strokeStyle(
                                                                FIELD(entry, "strokeStyle"));
                                                            box.text = R::optionalText(FIELD(entry, "text"));
                                                            box.textColor = R::color(FIELD(entry, "textColor"));
                                                            return box;
                                                        });
    node->affectsBounds = R::flag(FIELD(map, "affectsBounds"), true);
    return node;
}

std::shared_ptr<LumtraVisualNode> backgroundNode(const QVariantMap &map, MemoContext memo)
{
    auto node = std::make_shared<LumtraVisualBackgroundNode>();
    node->spans = convertEntries<decltype(node->spans)>(R::mapList(FIELD(map, "spans"), "spans"), memo,
                                                        [](const QVariantMap &entry) {
                                                            LumtraVisualBackgroundSpan span;
                                                            span.start = R::anchor(FIELD(entry, "start"));
                                                            span.end = R::anchor(FIELD(entry, "end"));
                                                            span.color = R::color(FIELD(entry, "color"), span.color);
                                                            span.fillPane = R::flag(FIELD(entry, "fillPane"), false);
                                                            return span;
                                                        });
    return node;
}

std::shared_ptr<LumtraVisualNode> barColorNode(const QVariantMap &map, MemoContext memo)
{
    auto node = std::make_shared<LumtraVisualBarColorNode>();
    using Item = decltype(node->points)::value_type;
    node->points = convertEntries<decltype(node->points)>(
        R::mapList(FIELD(map, "points"), "points"), memo, [](const QVariantMap &entry) {
            return Item{R::anchor(FIELD(entry, "anchor")), R::barStyle(FIELD(entry, "style"))};
        });
    node->layer = LumtraVisualRenderLayer::overlay;
    return node;
}

std::shared_ptr<LumtraVisualNode> textShapeNode(const QVariantMap &map, MemoContext memo)
{
    auto node = std::make_shared<LumtraVisualTextShapeNode>();
    node->items = convertEntries<decltype(node->items)>(
        R::mapList(FIELD(map, "items"), "items"), memo, [](const QVariantMap &entry) {
            LumtraVisualTextShapeItem item;
            std::tie(item.shape, item.iconName) = R::shape(FIELD(entry, "shape"));
            item.anchor = R::anchor(FIELD(entry, "anchor"));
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
        });
    node->affectsBounds = R::flag(FIELD(map, "affectsBounds"), false);
    return node;
}

std::shared_ptr<LumtraVisualNode> tableNode(const QVariantMap &map, MemoContext memo)
{
    auto node = std::make_shared<LumtraVisualTableNode>();
    node->placement = R::placement(FIELD(map, "placement"));
    node->rows = convertEntries<decltype(node->rows)>(R::mapList(FIELD(map, "rows"), "rows"), memo,
                                                      [](const QVariantMap &rowMap) {
                                                          LumtraVisualTableRow row;
                                                          for (const QVariantMap &cellMap :
                                                               R::mapList(FIELD(rowMap, "cells"), "cells")) {
                                                              LumtraVisualTableCell cell;
                                                              cell.text = R::text(FIELD(cellMap, "text"));
                                                              cell.backgroundColor = R::color(
                                                                  FIELD(cellMap, "backgroundColor"));
                                                              cell.textColor = R::color(FIELD(cellMap, "textColor"));
                                                              cell.align = R::textAlign(FIELD(cellMap, "align"));
                                                              cell.emphasize = R::flag(FIELD(cellMap, "emphasize"),
                                                                                       false);
                                                              row.cells.append(std::move(cell));
                                                          }
                                                          return row;
                                                      });
    node->title = R::optionalText(FIELD(map, "title"));
    node->backgroundColor = R::color(FIELD(map, "backgroundColor"));
    node->borderColor = R::color(FIELD(map, "borderColor"));
    node->layer = LumtraVisualRenderLayer::annotation;
    return node;
}

LumtraVisualNodePtr convertNode(const QVariantMap &map, MemoContext memo)
{
    const QString kind = R::text(FIELD(map, "kind"));
    std::shared_ptr<LumtraVisualNode> node;
    if (kind == QLatin1String("plot"))
        node = plotNode(map, memo);
    else if (kind == QLatin1String("fill"))
        node = fillNode(map, memo);
    else if (kind == QLatin1String("level") || kind == QLatin1String("hline"))
        node = levelNode(map, memo);
    else if (kind == QLatin1String("line"))
        node = lineNode(map, memo);
    else if (kind == QLatin1String("box"))
        node = boxNode(map, memo);
    else if (kind == QLatin1String("background"))
        node = backgroundNode(map, memo);
    else if (kind == QLatin1String("barColor"))
        node = barColorNode(map, memo);
    else if (kind == QLatin1String("textShape"))
        node = textShapeNode(map, memo);
    else if (kind == QLatin1String("table"))
        node = tableNode(map, memo);
    else
        return nullptr;
    // Bar colours always paint with the main series, tables over the chart.
    const LumtraVisualRenderLayer fixedLayer = node->layer;
    readCommonFields(map, *node);
    if (kind == QLatin1String("barColor") || kind == QLatin1String("table"))
        node->layer = fixedLayer;
    return node;
}

QList<LumtraVisualLayer> convertLayers(const QVariantMap &document, SceneBuildMemo *memo)
{
    std::vector<SceneBuildMemo::Slot> previous;
    if (memo)
        previous.swap(memo->nodeSlots);
    qsizetype ordinal = 0;
    QList<LumtraVisualLayer> layers;
    qsizetype nodeCount = 0;
    for (const QVariantMap &layerMap : R::mapList(FIELD(document, "layers"), "layers")) {
        LumtraVisualLayer layer;
        layer.id = R::text(FIELD(layerMap, "id"));
        layer.label = R::optionalText(FIELD(layerMap, "label"));
        layer.visible = R::flag(FIELD(layerMap, "visible"), true);
        layer.zIndex = R::integer(FIELD(layerMap, "zIndex"), 0);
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

#undef FIELD
