#include "core/i18n/translation_fallback.h"
#include "strategy/runtime/blueprint_runtime_values.h"
#include "strategy/scene/blueprint_runtime_chart_markers.h"
#include "strategy/scene/blueprint_runtime_chart_scene.h"

#include <QCborArray>
#include <QSet>

#include <cmath>
#include <numbers>

using namespace BlueprintRuntimeChartScene;
using namespace BlueprintRuntimeValues;

namespace BlueprintRuntimeChartMarkers {

namespace {

const QString kOrderPlotsLayer = QStringLiteral("orderPlots");

QList<QCborMap> templatesOf(const QCborMap &intent)
{
    const QCborValue value = intent.value(QStringLiteral("extra")).toMap().value(QStringLiteral("plotTemplates"));
    const QCborArray list = value.isArray() ? value.toArray() : QCborArray{value};
    QList<QCborMap> templates;
    for (const QCborValue &entry : list) {
        if (entry.isMap() && visualString(entry.toMap().value(QStringLiteral("kind"))) == u"order_plot_template")
            templates.append(entry.toMap());
    }
    return templates;
}

void renderTemplate(qint64 fillTimeMs, const QCborMap &intent, BlueprintRuntimeState &state,
                    const QCborMap &plotTemplate, double positionQtyBefore, double fillPrice)
{
    if (!toBool(plotTemplate.value(QStringLiteral("visible")), true))
        return;
    QString type = visualString(plotTemplate.value(QStringLiteral("templateType"))).trimmed().toLower();
    if (plotTemplate.value(QStringLiteral("templateType")).isUndefined())
        type = QStringLiteral("entry");
    const bool exit = type == u"exit";
    const QString pane = resolvePane(plotTemplate.value(QStringLiteral("pane")));
    const qint64 zIndex = toInt(plotTemplate.value(QStringLiteral("zIndex")), 55);
    const QString renderLayer = resolveRenderLayer(plotTemplate.value(QStringLiteral("layer")),
                                                   QStringLiteral("annotation"));
    const QString location = normalizeLocation(plotTemplate.value(QStringLiteral("location")),
                                               exit ? QStringLiteral("belowbar") : QStringLiteral("abovebar"));
    const Placement placement = resolvePlacementAtTimestamp(fillTimeMs, location, state, fillPrice);

    QList<ShapeStyle> styles;
    const QCborValue rawStyles = plotTemplate.value(QStringLiteral("shapeStyles"));
    for (const QCborValue &entry : rawStyles.isArray() ? rawStyles.toArray() : QCborArray{rawStyles}) {
        const ShapeStyle style = resolveShapeStyle(QStringLiteral("#FF38BDF8"), {}, QStringLiteral("#FFFFFFFF"), entry,
                                                   12.0);
        if (!style.shape.trimmed().isEmpty())
            styles.append(style);
    }
    const QString label = defaultOrderPlotText(intent, type, positionQtyBefore);
    const int dir = location == u"belowbar" ? 1 : -1;
    const QString tag = location == u"abovebar"   ? QStringLiteral("above")
                        : location == u"belowbar" ? QStringLiteral("below")
                                                  : QString();
    QString owner = visualString(plotTemplate.value(QStringLiteral("nodeId")));
    if (owner.isEmpty())
        owner = visualString(intent.value(QStringLiteral("sourceNodeId")));
    const QString nodeId = QStringLiteral("order_plot_") + owner + u'_'
                           + visualString(intent.value(QStringLiteral("intentId"))) + QStringLiteral("_bar");
    const MarkerNode node{kOrderPlotsLayer, QStringLiteral("Order Plots"), nodeId,
                          QCborMap{{QStringLiteral("pane"), pane},
                                   {QStringLiteral("visible"), true},
                                   {QStringLiteral("zIndex"), zIndex},
                                   {QStringLiteral("layer"), renderLayer}}};
    const qsizetype nodesBefore = layerNodeCount(state, kOrderPlotsLayer);

    const QCborMap fillAnchor = anchorForTimestamp(fillTimeMs);
    for (const ShapeStyle &style : styles) {
        if (style.shape == u"text")
            continue;
        const bool sideArrow = style.shape == u"arrow_right_sharp" || style.shape == u"arrow_left_sharp";
        appendItem(node,
                   MarkerItem{.color = style.color,
                              .size = style.size,
                              .value = fillPrice,
                              .shape = style.shape,
                              .textColor = style.textColor.isEmpty() ? QStringLiteral("#FFFFFFFF") : style.textColor,
                              .anchor = fillAnchor,
                              .yOffsetPx = 0.0,
                              .disableStacking = true,
                              .borderColor = QStringLiteral("#FFFFFFFF"),
                              .borderWidth = 1.0,
                              .scaleWithBar = !sideArrow,
                              .barBodyHorizontalPlacement = exit ? QStringLiteral("right") : QStringLiteral("left"),
                              .barBodyOutsideFraction = 2.0 / 3.0},
                   fillTimeMs, state);
    }

    if (!label.trimmed().isEmpty()) {
        const QString textColor = styles.isEmpty() ? QStringLiteral("#FFFFFFFF") : styles.first().textColor;
        const QCborValue textSize = plotTemplate.value(QStringLiteral("textSize"));
        const double fallbackSize = styles.isEmpty() ? 12.0 : std::max(styles.first().size, 10.0);
        const double size = std::max(textSize.isUndefined() ? fallbackSize : toDouble(textSize, fallbackSize), 10.0);
        const bool hasStem = std::any_of(styles.cbegin(), styles.cend(),
                                         [](const ShapeStyle &s) { return s.shape != u"text"; });
        const QCborMap anchor = anchorForTimestamp(placement.timeMs);
        const double stemHalf = halfExtentPx(QStringLiteral("straight_sharp"), size);
        const double labelHalf = std::max(0.5 * size, 4.0);
        const double labelOffset = hasStem ? dir * (stemHalf + 15.0 + 5.0 + labelHalf) : dir * 12.0;
        const double delta = hasStem
                                 ? stackGroupDelta(anchor, tag, dir, {{stemHalf, dir * 15.0}, {labelHalf, labelOffset}},
                                                   nodeId, pane, placement.value, state)
                                 : 0.0;
        const QString bodyPlacement = tag.isEmpty() ? QStringLiteral("above") : QString();
        if (hasStem) {
            appendItem(node,
                       MarkerItem{.color = styles.first().color,
                                  .size = size,
                                  .value = placement.value,
                                  .shape = QStringLiteral("straight_sharp"),
                                  .textColor = QStringLiteral("#FFFFFFFF"),
                                  .anchor = anchor,
                                  .yOffsetPx = dir * 15.0 + delta,
                                  .disableStacking = true,
                                  .borderColor = QStringLiteral("#FFFFFFFF"),
                                  .borderWidth = 1.0,
                                  .barBodyPlacement = bodyPlacement,
                                  .barBodyOutsideFraction = 1.0,
                                  .barExtremaPlacement = tag,
                                  .rotationRadians = exit ? 0.0 : std::numbers::pi},
                       fillTimeMs, state);
        }
        appendItem(node,
                   MarkerItem{.color = textColor,
                              .size = size,
                              .value = placement.value,
                              .shape = QStringLiteral("text"),
                              .text = label,
                              .textColor = textColor,
                              .anchor = anchor,
                              .yOffsetPx = labelOffset + delta,
                              .disableStacking = hasStem,
                              .barBodyPlacement = bodyPlacement,
                              .barExtremaPlacement = tag},
                   fillTimeMs, state);
    }
    // One node per filled intent: keep the newest ones so a long run stays readable by the chart.
    if (layerNodeCount(state, kOrderPlotsLayer) > nodesBefore)
        trimMarkerLayerHead(state, kOrderPlotsLayer, kOrderPlotNodeCap);
}

} // namespace

namespace {

QList<QCborMap> orderPlotRefs(const QCborValue &value)
{
    QList<QCborMap> refs;
    for (const QCborValue &entry : value.isArray() ? value.toArray() : QCborArray{value}) {
        if (entry.isMap() && visualString(entry.toMap().value(QStringLiteral("kind"))) == u"order_plot")
            refs.append(entry.toMap());
    }
    return refs;
}

QString refKey(const QCborMap &ref)
{
    return visualString(ref.value(QStringLiteral("kind"))) + u'|' + visualString(ref.value(QStringLiteral("nodeId")))
           + u'|' + visualString(ref.value(QStringLiteral("templateType")));
}

} // namespace

QCborMap attachOrderPlotRefs(const QCborMap &inputs, const QCborMap &intent)
{
    // Found by its Latin-1 text: no key is compared as UTF-16.
    const QList<QCborMap> refs = orderPlotRefs(inputs.value(QLatin1StringView("plot")));
    if (refs.isEmpty())
        return intent;
    QCborMap extra = intent.value(QStringLiteral("extra")).toMap();
    QCborArray merged;
    QSet<QString> seen;
    for (const QCborMap &ref : orderPlotRefs(extra.value(QStringLiteral("plotRefs"))) + refs) {
        if (!seen.contains(refKey(ref))) {
            seen.insert(refKey(ref));
            merged.append(ref);
        }
    }
    QCborMap result = intent;
    extra.insert(QStringLiteral("plotRefs"), merged);
    result.insert(QStringLiteral("extra"), extra);
    return result;
}

QStringList orderPlotNodeIds(const QCborMap &extra)
{
    QStringList ids;
    // Every order's extra is asked, and most hold no references: nothing is
    // made for those.
    const auto refsValue = extra.constFind(QLatin1StringView("plotRefs"));
    if (refsValue == extra.constEnd())
        return ids;
    for (const QCborMap &ref : orderPlotRefs(refsValue.value())) {
        QString nodeId = visualString(ref.value(QStringLiteral("nodeId")));
        if (!nodeId.isEmpty())
            ids.append(std::move(nodeId));
    }
    return ids;
}

QCborMap hydrateOrderPlotTemplates(const QCborMap &extra, const QHash<QString, QCborMap> &outputs)
{
    QCborArray templates;
    for (const QString &nodeId : orderPlotNodeIds(extra)) {
        const auto output = outputs.constFind(nodeId);
        if (output == outputs.cend())
            continue;
        const QCborValue plotTemplate = output->value(QStringLiteral("plotTemplate"));
        // Copy-on-write values: later edits of the output never reach the intent.
        if (plotTemplate.isMap())
            templates.append(plotTemplate);
    }
    QCborMap hydrated = extra;
    if (templates.isEmpty())
        hydrated.remove(QStringLiteral("plotTemplates"));
    else
        hydrated.insert(QStringLiteral("plotTemplates"), templates);
    return hydrated;
}

QString defaultOrderPlotText(const QCborMap &intent, const QString &templateType, double positionQtyBefore)
{
    const QString side = visualString(intent.value(QStringLiteral("side"))).trimmed().toUpper();
    if (templateType == u"exit") {
        bool closedLong;
        if (positionQtyBefore > 0)
            closedLong = true;
        else if (positionQtyBefore < -0.0000001 || std::isnan(positionQtyBefore))
            closedLong = false;
        else
            closedLong = side == u"SELL";
        return closedLong ? i18nOr(QStringLiteral("chart_marker_exit_long"), QStringLiteral("Exit Long"))
                          : i18nOr(QStringLiteral("chart_marker_exit_short"), QStringLiteral("Exit Short"));
    }
    return side == u"SELL" ? i18nOr(QStringLiteral("chart_marker_enter_short"), QStringLiteral("Enter Short"))
                           : i18nOr(QStringLiteral("chart_marker_enter_long"), QStringLiteral("Enter Long"));
}

void renderAttachedOrderPlots(qint64 fillTimeMs, const QCborMap &intent, BlueprintRuntimeState &state,
                              double positionQtyBefore, double fillPrice)
{
    if (fillTimeMs <= 0 || fillPrice <= 0)
        return;
    const QString status = visualString(intent.value(QStringLiteral("status"))).trimmed().toUpper();
    if (!status.startsWith(u"FILLED") && status != u"LIVE_ACCEPTED")
        return;
    for (const QCborMap &plotTemplate : templatesOf(intent))
        renderTemplate(fillTimeMs, intent, state, plotTemplate, positionQtyBefore, fillPrice);
}

} // namespace BlueprintRuntimeChartMarkers
