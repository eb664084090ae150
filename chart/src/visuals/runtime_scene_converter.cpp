#include "chart/src/visuals/runtime_scene_converter.h"

#include "chart/src/visuals/scene_json_reader.h"
#include "chart/src/visuals/text_shape_stacking.h"

namespace {

using R = SceneJsonReader;

QVariant field(const QVariantMap &map, const char *key)
{
    return map.value(QLatin1String(key));
}

double lineWidth(const QVariant &value, double fallback)
{
    return R::pixelSize(value, fallback, R::kMaxLineWidth);
}

void readCommonFields(const QVariantMap &map, LumtraVisualNode &node)
{
    node.id = R::text(field(map, "id"));
    node.pane = R::pane(field(map, "pane"));
    node.visible = R::flag(field(map, "visible"), true);
    node.zIndex = R::integer(field(map, "zIndex"), 0);
    node.layer = R::renderLayer(field(map, "layer"));
}

std::shared_ptr<LumtraVisualNode> plotNode(const QVariantMap &map)
{
    auto node = std::make_shared<LumtraVisualPlotNode>();
    node->style = R::plotStyle(field(map, "style"));
    for (const QVariantMap &point : R::mapList(field(map, "points"), "points")) {
        node->points.append({R::anchor(field(point, "anchor")), R::real(field(point, "value"), 0.0),
                             R::color(field(point, "color"))});
    }
    node->color = R::color(field(map, "color"), node->color);
    node->lineWidth = lineWidth(field(map, "lineWidth"), 1.0);
    node->histBase = R::real(field(map, "histBase"), 0.0);
    node->showLast = R::numericInteger(field(map, "showLast"));
    node->trackPrice = R::flag(field(map, "trackPrice"), false);
    return node;
}

std::shared_ptr<LumtraVisualNode> fillNode(const QVariantMap &map)
{
    auto node = std::make_shared<LumtraVisualFillNode>();
    for (const QVariantMap &point : R::mapList(field(map, "points"), "points")) {
        node->points.append({R::anchor(field(point, "anchor")), R::real(field(point, "upper"), 0.0),
                             R::real(field(point, "lower"), 0.0)});
    }
    node->color = R::color(field(map, "color"), node->color);
    node->showLast = R::numericInteger(field(map, "showLast"));
    node->fillGaps = R::flag(field(map, "fillGaps"), true);
    node->fullWidth = R::flag(field(map, "fullWidth"), false);
    node->affectsBounds = R::flag(field(map, "affectsBounds"), true);
    return node;
}

std::optional<LumtraVisualAnchor> optionalAnchor(const QVariant &value)
{
    if (R::isMissing(value))
        return std::nullopt;
    return R::anchor(value);
}

std::shared_ptr<LumtraVisualNode> levelNode(const QVariantMap &map)
{
    auto node = std::make_shared<LumtraVisualLevelNode>();
    for (const QVariantMap &entry : R::mapList(field(map, "levels"), "levels")) {
        LumtraVisualLevelLine level;
        level.value = R::real(field(entry, "value"), 0.0);
        level.start = optionalAnchor(field(entry, "start"));
        level.end = optionalAnchor(field(entry, "end"));
        level.color = R::color(field(entry, "color"), level.color);
        level.lineWidth = lineWidth(field(entry, "lineWidth"), 1.0);
        level.strokeStyle = R::strokeStyle(field(entry, "strokeStyle"));
        level.label = R::optionalText(field(entry, "label"));
        level.fullWidth = R::flag(field(entry, "fullWidth"), false);
        level.affectsBounds = R::flag(field(entry, "affectsBounds"), true);
        node->levels.append(std::move(level));
    }
    return node;
}

std::shared_ptr<LumtraVisualNode> lineNode(const QVariantMap &map)
{
    auto node = std::make_shared<LumtraVisualLineNode>();
    for (const QVariantMap &entry : R::mapList(field(map, "lines"), "lines")) {
        LumtraVisualLineSegment segment;
        segment.start = R::anchor(field(entry, "start"));
        segment.end = R::anchor(field(entry, "end"));
        segment.startValue = R::real(field(entry, "startValue"), 0.0);
        segment.endValue = R::real(field(entry, "endValue"), 0.0);
        segment.color = R::color(field(entry, "color"), segment.color);
        segment.lineWidth = lineWidth(field(entry, "lineWidth"), 1.0);
        segment.strokeStyle = R::strokeStyle(field(entry, "strokeStyle"));
        node->lines.append(segment);
    }
    node->affectsBounds = R::flag(field(map, "affectsBounds"), true);
    return node;
}

std::shared_ptr<LumtraVisualNode> boxNode(const QVariantMap &map)
{
    auto node = std::make_shared<LumtraVisualBoxNode>();
    for (const QVariantMap &entry : R::mapList(field(map, "boxes"), "boxes")) {
        LumtraVisualBoxItem box;
        box.left = R::anchor(field(entry, "left"));
        box.right = R::anchor(field(entry, "right"));
        box.top = R::real(field(entry, "top"), 0.0);
        box.bottom = R::real(field(entry, "bottom"), 0.0);
        box.fillColor = R::color(field(entry, "fillColor"));
        box.borderColor = R::color(field(entry, "borderColor"), box.borderColor);
        box.borderWidth = lineWidth(field(entry, "borderWidth"), 1.0);
        box.strokeStyle = R::strokeStyle(field(entry, "strokeStyle"));
        box.text = R::optionalText(field(entry, "text"));
        box.textColor = R::color(field(entry, "textColor"));
        node->boxes.append(std::move(box));
    }
    node->affectsBounds = R::flag(field(map, "affectsBounds"), true);
    return node;
}

std::shared_ptr<LumtraVisualNode> backgroundNode(const QVariantMap &map)
{
    auto node = std::make_shared<LumtraVisualBackgroundNode>();
    for (const QVariantMap &entry : R::mapList(field(map, "spans"), "spans")) {
        LumtraVisualBackgroundSpan span;
        span.start = R::anchor(field(entry, "start"));
        span.end = R::anchor(field(entry, "end"));
        span.color = R::color(field(entry, "color"), span.color);
        span.fillPane = R::flag(field(entry, "fillPane"), false);
        node->spans.append(span);
    }
    return node;
}

std::shared_ptr<LumtraVisualNode> barColorNode(const QVariantMap &map)
{
    auto node = std::make_shared<LumtraVisualBarColorNode>();
    for (const QVariantMap &entry : R::mapList(field(map, "points"), "points"))
        node->points.append({R::anchor(field(entry, "anchor")), R::barStyle(field(entry, "style"))});
    node->layer = LumtraVisualRenderLayer::overlay;
    return node;
}

std::shared_ptr<LumtraVisualNode> textShapeNode(const QVariantMap &map)
{
    auto node = std::make_shared<LumtraVisualTextShapeNode>();
    for (const QVariantMap &entry : R::mapList(field(map, "items"), "items")) {
        LumtraVisualTextShapeItem item;
        std::tie(item.shape, item.iconName) = R::shape(field(entry, "shape"));
        item.anchor = R::anchor(field(entry, "anchor"));
        item.value = R::real(field(entry, "value"), 0.0);
        item.color = R::color(field(entry, "color"), item.color);
        item.yOffsetPx = R::pixelOffset(field(entry, "yOffsetPx"), 0.0, R::kMaxPixelOffset);
        item.text = R::optionalText(field(entry, "text"));
        item.textColor = R::color(field(entry, "textColor"));
        item.size = R::pixelSize(field(entry, "size"), 10.0, R::kMaxShapeSize);
        item.borderColor = R::color(field(entry, "borderColor"));
        item.borderWidth = lineWidth(field(entry, "borderWidth"), 0.0);
        item.scaleWithBar = R::flag(field(entry, "scaleWithBar"), false);
        item.barBodyPlacement = R::optionalText(field(entry, "barBodyPlacement"));
        item.barBodyHorizontalPlacement = R::optionalText(field(entry, "barBodyHorizontalPlacement"));
        item.barExtremaPlacement = R::optionalText(field(entry, "barExtremaPlacement"));
        item.barBodyOutsideFraction = R::real(field(entry, "barBodyOutsideFraction"), 0.0);
        item.rotationRadians = R::real(field(entry, "rotationRadians"), 0.0);
        node->items.append(std::move(item));
    }
    node->affectsBounds = R::flag(field(map, "affectsBounds"), false);
    return node;
}

std::shared_ptr<LumtraVisualNode> tableNode(const QVariantMap &map)
{
    auto node = std::make_shared<LumtraVisualTableNode>();
    node->placement = R::placement(field(map, "placement"));
    for (const QVariantMap &rowMap : R::mapList(field(map, "rows"), "rows")) {
        LumtraVisualTableRow row;
        for (const QVariantMap &cellMap : R::mapList(field(rowMap, "cells"), "cells")) {
            LumtraVisualTableCell cell;
            cell.text = R::text(field(cellMap, "text"));
            cell.backgroundColor = R::color(field(cellMap, "backgroundColor"));
            cell.textColor = R::color(field(cellMap, "textColor"));
            cell.align = R::textAlign(field(cellMap, "align"));
            cell.emphasize = R::flag(field(cellMap, "emphasize"), false);
            row.cells.append(std::move(cell));
        }
        node->rows.append(std::move(row));
    }
    node->title = R::optionalText(field(map, "title"));
    node->backgroundColor = R::color(field(map, "backgroundColor"));
    node->borderColor = R::color(field(map, "borderColor"));
    node->layer = LumtraVisualRenderLayer::annotation;
    return node;
}

LumtraVisualNodePtr convertNode(const QVariantMap &map)
{
    const QString kind = R::text(field(map, "kind"));
    std::shared_ptr<LumtraVisualNode> node;
    if (kind == QLatin1String("plot"))
        node = plotNode(map);
    else if (kind == QLatin1String("fill"))
        node = fillNode(map);
    else if (kind == QLatin1String("level") || kind == QLatin1String("hline"))
        node = levelNode(map);
    else if (kind == QLatin1String("line"))
        node = lineNode(map);
    else if (kind == QLatin1String("box"))
        node = boxNode(map);
    else if (kind == QLatin1String("background"))
        node = backgroundNode(map);
    else if (kind == QLatin1String("barColor"))
        node = barColorNode(map);
    else if (kind == QLatin1String("textShape"))
        node = textShapeNode(map);
    else if (kind == QLatin1String("table"))
        node = tableNode(map);
    else
        return nullptr;
    // Bar colours always paint with the main series, tables over the chart.
    const LumtraVisualRenderLayer fixedLayer = node->layer;
    readCommonFields(map, *node);
    if (kind == QLatin1String("barColor") || kind == QLatin1String("table"))
        node->layer = fixedLayer;
    return node;
}

QList<LumtraVisualLayer> convertLayers(const QVariantMap &document)
{
    QList<LumtraVisualLayer> layers;
    qsizetype nodeCount = 0;
    for (const QVariantMap &layerMap : R::mapList(field(document, "layers"), "layers")) {
        LumtraVisualLayer layer;
        layer.id = R::text(field(layerMap, "id"));
        layer.label = R::optionalText(field(layerMap, "label"));
        layer.visible = R::flag(field(layerMap, "visible"), true);
        layer.zIndex = R::integer(field(layerMap, "zIndex"), 0);
        for (const QVariantMap &nodeMap : R::mapList(field(layerMap, "nodes"), "nodes")) {
            if (nodeCount >= BackTestChartVisualSceneBuilder::kMaxNodes)
                break;
            if (LumtraVisualNodePtr node = convertNode(nodeMap)) {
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
    try {
        auto scene = std::make_shared<LumtraVisualScene>();
        scene->layers = TextShapeStacking::normalizeTextShapeScene(convertLayers(document), bars);
        return {std::move(scene), QString()};
    } catch (const SceneJsonError &error) {
        return {nullptr, QString::fromStdString(error.what())};
    }
}
