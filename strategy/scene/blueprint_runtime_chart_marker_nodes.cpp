#include "core/i18n/translation.h"
#include "strategy/runtime/blueprint_runtime_node_evaluator.h"
#include "strategy/runtime/blueprint_runtime_same_bits.h"
#include "strategy/runtime/blueprint_runtime_values.h"
#include "strategy/scene/blueprint_runtime_chart_markers.h"
#include "strategy/scene/blueprint_runtime_chart_node_families.h"
#include "strategy/scene/blueprint_runtime_chart_recent_ring.h"
#include "strategy/scene/blueprint_runtime_chart_scene.h"
#include "strategy/scene/blueprint_runtime_chart_thread_local.h"

#include <QCborArray>
#include <QHash>

#include <cmath>
#include <numbers>

using namespace BlueprintRuntimeChartMarkers;
using namespace BlueprintRuntimeChartScene;
using namespace BlueprintRuntimeValues;

namespace BlueprintRuntimeChartNodes {

namespace {

MarkerNode markerNode(const BlueprintRuntimeNodeCall &call, const char *layerId, const char *label)
{
    return {literalText(layerId), literalText(label), call.node.id(), call.node.params(), true};
}

QString composeLabel(const QString &caption, const QString &valueText)
{
    const QString a = caption.trimmed();
    const QString b = valueText.trimmed();
    if (a.isEmpty())
        return b;
    return b.isEmpty() ? a : a + u' ' + b;
}

QCborMap withOutput(QCborMap output, const char *key, const QCborValue &value)
{
    output.insert(QLatin1String(key), value);
    return output;
}

} // namespace

QCborMap evaluateText(const BlueprintRuntimeNodeCall &call)
{
    // The caption and style follow from the parameters and the language
    // alone, and so does the output of a bar that draws nothing.
    struct TextSetup {
        quint64 translations = 0;
        QString caption;
        QString color;
        double size = 12.0;
        QCborMap quietOutput;
    };
    const quint64 translations = Translation::revision();
    const std::shared_ptr<const TextSetup> setup = keptNodeSetup<TextSetup>(
        call.state, call.node.id(), call.node.params(),
        [translations](const TextSetup &kept) { return kept.translations == translations; },
        [&] {
            TextSetup made{.translations = translations,
                           .caption = visualString(shownText(call.param("textFallback"))),
                           .color = resolveColorText(call.param("color"), QStringLiteral("#FFFFFFFF")),
                           .size = toDouble(call.param("size"), 12.0)};
            made.quietOutput = withOutput({}, "text", composeLabel(made.caption, {}));
            return made;
        });
    const QCborValue value = call.input("value");
    if (!portConnected(call, "value") || !hasUsableInputValue(value))
        return setup->quietOutput;
    const double number = toDouble(value);
    const QString label = composeLabel(setup->caption, formatCompactNumber(number));
    MarkerItem item{.color = setup->color,
                    .size = setup->size,
                    .value = number,
                    .shape = QStringLiteral("text"),
                    .text = label,
                    .textColor = setup->color};
    const QCborMap output = appendItem(markerNode(call, "texts", "Text"), item, call.nowMs, call.state);
    // The passthrough of a write, or nothing while side effects are suppressed: the label goes after it.
    static const QCborMap drawnKeys{{QStringLiteral("_visualUpdated"), true}, {QStringLiteral("text"), QCborValue()}};
    if (output.isEmpty())
        return withOutput(output, "text", label);
    QCborMap drawn = drawnKeys;
    (drawn.begin() + 1).value() = label;
    return drawn;
}

QCborMap evaluateShape(const BlueprintRuntimeNodeCall &call)
{
    // An older document's "condition" is no input port, so only the whole inputs map holds what it delivers.
    if (call.inputView && call.inputView->connected(QLatin1StringView("condition")))
        return evaluateShape(call.withInputs(call.inputView->map()));
    const ConnectedPortsScope ports(call.inputs);
    QCborValue condition(QCborValue::Undefined);
    if (portConnected(call, "series"))
        condition = call.input("series");
    else if (portConnected(call, "condition"))
        condition = call.input("condition");

    // The style and its output follow from the parameters alone: most bars hand the output out and stop.
    struct ShapeSetup {
        QString location;
        ShapeStyle style;
        double textSize = 12.0;
        QString valueColor;
        double valueSize = 12.0;
        QCborMap styleOutput;
        // The output of a bar whose condition is false, and the passthrough it was made of.
        mutable bool quietMade = false;
        mutable QCborMap quietMessage;
        mutable QCborMap quietOutput;
    };
    const std::shared_ptr<const ShapeSetup> setup = keptNodeSetup<ShapeSetup>(
        call.state, call.node.id(), call.node.params(), [](const ShapeSetup &) { return true; },
        [&] {
            const ShapeStyle style{resolveColorText(call.param("color"), QStringLiteral("#FF38BDF8")),
                                   resolveEnumText(call.param("shape"), QStringLiteral("close_sharp")),
                                   toDouble(call.param("size"), 12.0),
                                   resolveColorText(call.param("textColor"), QStringLiteral("#FFFFFFFF"))};
            return ShapeSetup{.location = normalizeLocation(call.param("location"), QStringLiteral("absolute")),
                              .style = style,
                              .textSize = toDouble(call.param("textSize"), 12.0),
                              .valueColor = resolveColorText(call.param("valueColor"), QStringLiteral("#FFFFFFFF")),
                              .valueSize = toDouble(call.param("valueSize"), 12.0),
                              .styleOutput = shapeStyleOutput(style)};
        });
    const QString &location = setup->location;
    const ShapeStyle &style = setup->style;
    const double textSize = setup->textSize;
    const QString &valueColor = setup->valueColor;
    const double valueSize = setup->valueSize;
    const QCborMap &styleOutput = setup->styleOutput;

    if (!condition.isUndefined() && !BlueprintRuntimeNodeEvaluator::resolveChartBooleanInput(condition, call.state)) {
        const QCborMap message = passthroughMessage("blueprint_runtime_chart_shapes_condition_false");
        if (!setup->quietMade || !sharesData(setup->quietMessage, message)) {
            setup->quietMessage = message;
            setup->quietOutput = withOutput(message, "shape", styleOutput);
            setup->quietMade = true;
        }
        return setup->quietOutput;
    }
    const std::optional<Placement> placement = resolvePlacement(location, call.nowMs, toInt(call.param("offset"), 0),
                                                                call.state, call.input("value"),
                                                                portConnected(call, "value"),
                                                                toDouble(call.param("value"), 0.0), 0.0);
    if (!placement)
        return withOutput(passthroughMessage("blueprint_runtime_chart_shapes_missing_close_series"), "shape",
                          styleOutput);

    QCborValue text = displayTextOrNull(call.input("text"));
    if (text.isNull())
        text = shownText(call.param("text"));
    const bool hasText = !visualString(text).trimmed().isEmpty();
    const bool hasValue = portConnected(call, "value");

    const double t = halfExtentPx(style.shape, style.size);
    const double u = std::max(0.5 * textSize, 4.0);
    const double v = std::max(0.5 * valueSize, 4.0);
    const int dir = locationDirection(location);
    double shapeOffset = 0.0, textOffset = 14.0, valueOffset = hasText ? 28.0 : 14.0;
    if (dir != 0) {
        const double d0 = 4.0 + t;
        const double d1 = d0 + t + 5.0 + u;
        const double dv = (hasText ? d1 + u : d0 + t) + 5.0 + v;
        shapeOffset = dir * d0;
        textOffset = dir * d1;
        valueOffset = dir * dv;
    }
    QList<GroupMember> group{{t, shapeOffset}};
    if (hasText)
        group.append({u, textOffset});
    if (hasValue)
        group.append({v, valueOffset});

    const QCborMap anchor = anchorForTimestamp(placement->timeMs);
    const QString tag = dir < 0 ? QStringLiteral("above") : dir > 0 ? QStringLiteral("below") : QString();
    const QString pane = resolvePane(call.param("pane"));
    const double delta = stackGroupDelta(anchor, tag, dir == 0 ? 1 : dir, group, call.node.id(), pane, placement->value,
                                         call.state);
    const MarkerNode node = markerNode(call, "shapes", "Shapes");
    const auto item = [&](const QString &color, double size, const QString &shape, const QString &itemText,
                          const QString &textColor, double offset, const char *slot) {
        return MarkerItem{.color = color,
                          .size = size,
                          .value = placement->value,
                          .shape = shape,
                          .text = itemText,
                          .textColor = textColor,
                          .anchor = anchor,
                          .yOffsetPx = offset + delta,
                          .disableStacking = true,
                          .replaceSlot = QLatin1String(slot),
                          .barExtremaPlacement = tag};
    };
    QCborMap output = appendItem(node,
                                 item(style.color, style.size, style.shape, {}, style.textColor, shapeOffset, "shape"),
                                 call.nowMs, call.state);
    if (hasText)
        appendItem(node,
                   item(style.textColor, textSize, QStringLiteral("text"), visualString(text).trimmed(),
                        style.textColor, textOffset, "text"),
                   call.nowMs, call.state);
    if (hasValue)
        appendItem(node,
                   item(valueColor, valueSize, QStringLiteral("text"), formatCompactNumber(placement->value),
                        valueColor, valueOffset, "value"),
                   call.nowMs, call.state);
    return withOutput(output, "shape", styleOutput);
}

QCborMap evaluatePlotChar(const BlueprintRuntimeNodeCall &call)
{
    // Most bars draw nothing: a condition its source published as a number or
    // boolean reads as its value would (non-zero, NaN too, is true), without that value made.
    // Its ports resolved with the plan, where it has one.
    const NodePreparation *planned = NodePreparation::ofView(call);
    std::optional<bool> published;
    if (planned)
        published = publishedTruth(planned->port(PlotCharPorts::series), *call.inputView);
    else if (const std::optional<BlueprintExpressionScalar> plain = call.plainInput("series"))
        published = plain->toBool();
    if (published ? !*published
                  : !BlueprintRuntimeNodeEvaluator::resolveChartBooleanInput(call.input("series"), call.state))
        return passthroughMessage("blueprint_runtime_chart_plot_char_condition_false");
    // Read by port, most bars stop above; one that draws takes its whole inputs map.
    if (call.inputView) {
        // Without a shape nothing draws: the map (with the sources' lists in it) is not made for that.
        if (!(planned ? planned->connected(PlotCharPorts::shape)
                      : call.inputView->connected(QLatin1StringView("shape"))))
            return passthroughMessage("blueprint_runtime_chart_plot_char_missing_shape");
        const QCborMap inputs = call.inputView->map();
        return evaluatePlotChar(call.withInputs(inputs));
    }
    if (!isConnected(call.inputs, QStringLiteral("shape")))
        return passthroughMessage("blueprint_runtime_chart_plot_char_missing_shape");
    const QString location = normalizeLocation(call.param("location"), QStringLiteral("abovebar"));
    const bool vertical = location == u"abovebar" || location == u"belowbar";
    double y = toDouble(call.param("yOffset"), vertical ? 20.0 : 0.0);
    if (vertical && y == 0.0)
        y = 20.0;
    const double c = location == u"abovebar" ? -y : location == u"belowbar" ? y : 0.0;
    const QCborValue valueParam = call.param("value");
    const std::optional<Placement> placement =
        resolvePlacement(location, call.nowMs, toInt(call.param("offset"), 0), call.state, call.input("value"),
                         isConnected(call.inputs, QStringLiteral("value")),
                         valueParam.isUndefined() ? std::nan("") : toDouble(valueParam, std::nan("")),
                         location == u"absolute" ? y : 0.0);
    if (!placement)
        return passthroughMessage("blueprint_runtime_chart_plot_char_missing_close_series");

    const QString color = resolveColorText(call.param("color"), QStringLiteral("#FF67E8F9"));
    const QList<ShapeStyle> styles = resolveShapeStyles(color, call.input("shape"), toDouble(call.param("size"), 12.0));
    QCborValue textValue = displayTextOrNull(call.input("text"));
    if (textValue.isNull())
        textValue = optionalText(call.param("char"));
    const QString text = visualString(textValue);
    const double shapeOffset = location == u"abovebar" ? c + 10.0 : location == u"belowbar" ? c - 10.0 : 0.0;
    const double textOffset = location == u"abovebar" ? c - 10.0 : location == u"belowbar" ? c + 10.0 : -10.0;
    const QCborMap anchor = anchorForTimestamp(placement->timeMs);
    // Its own layer, so plot lines keep the "Plots" label and paint order.
    const MarkerNode node = markerNode(call, "plotchar", "PlotChar");
    const ShapeStyle *textStyle = nullptr;
    for (const ShapeStyle &style : styles) {
        if (style.shape == u"text")
            continue;
        if (!textStyle)
            textStyle = &style;
        std::optional<double> offset;
        if (!text.isEmpty())
            offset = shapeOffset;
        else if (vertical)
            offset = c;
        appendItem(node,
                   MarkerItem{.color = style.color,
                              .size = style.size,
                              .value = placement->value,
                              .shape = style.shape,
                              .textColor = style.textColor.isEmpty() ? QStringLiteral("#FFFFFFFF") : style.textColor,
                              .anchor = anchor,
                              .yOffsetPx = offset},
                   call.nowMs, call.state);
    }
    if (!text.isEmpty()) {
        const ShapeStyle &ts = textStyle ? *textStyle : styles.first();
        const QString textColor = !ts.textColor.isEmpty() ? ts.textColor
                                  : ts.shape == u"text"   ? ts.color
                                                          : QStringLiteral("#FFFFFFFF");
        appendItem(node,
                   MarkerItem{.color = ts.color,
                              .size = ts.size,
                              .value = placement->value,
                              .shape = QStringLiteral("text"),
                              .text = text,
                              .textColor = textColor,
                              .anchor = anchor,
                              .yOffsetPx = textOffset},
                   call.nowMs, call.state);
    }
    return passthrough({}, !call.state.value(QStringLiteral("_chart.visual.suppressSideEffects")).isTrue());
}

namespace {

QCborMap buildOrderPlotTemplate(const BlueprintRuntimeNodeCall &call)
{
    const bool exit = call.node.schemaId() == u"chart.exit_plot";
    const QString type = exit ? QStringLiteral("exit") : QStringLiteral("entry");
    QCborArray styles;
    const QString shape = visualString(call.param("shape")).trimmed();
    if (!shape.isEmpty()) {
        styles.append(
            QCborMap{{QStringLiteral("kind"), QStringLiteral("chartShapeStyle")},
                     {QStringLiteral("shape"), shape},
                     {QStringLiteral("color"), exit ? QStringLiteral("#FFF10BED") : QStringLiteral("#FF38BDF8")},
                     {QStringLiteral("size"), toDouble(call.param("size"), 12.0)},
                     {QStringLiteral("textColor"), QStringLiteral("#FFFFFFFF")}});
    }
    const QCborValue textSize = call.param("textSize");
    const double firstSize = styles.isEmpty() ? 12.0 : styles.first().toMap().value(QStringLiteral("size")).toDouble();
    const QCborMap plotTemplate{{QStringLiteral("kind"), QStringLiteral("order_plot_template")},
                                {QStringLiteral("nodeId"), call.node.id()},
                                {QStringLiteral("templateType"), type},
                                {QStringLiteral("location"),
                                 exit ? QStringLiteral("belowbar") : QStringLiteral("abovebar")},
                                {QStringLiteral("pane"), resolvePane(call.param("pane"))},
                                {QStringLiteral("visible"), resolveVisible(call.param("visible"))},
                                {QStringLiteral("zIndex"), toInt(call.param("zIndex"), 0)},
                                {QStringLiteral("layer"),
                                 resolveRenderLayer(call.param("layer"), QStringLiteral("annotation"))},
                                {QStringLiteral("shapeStyles"), styles},
                                {QStringLiteral("textSize"),
                                 textSize.isUndefined() ? firstSize : toDouble(textSize, firstSize)}};
    return {{QStringLiteral("plotRef"), QCborMap{{QStringLiteral("kind"), QStringLiteral("order_plot")},
                                                 {QStringLiteral("nodeId"), call.node.id()},
                                                 {QStringLiteral("templateType"), type}}},
            {QStringLiteral("plotTemplate"), plotTemplate}};
}

// What an order-plot template node handed out, by node id: its output
// follows from its type and parameters alone, so a node evaluated every bar
// builds it once. Per thread, so runs on other threads never share it.
struct OrderPlotTemplateOutput {
    QString schemaId;
    QCborMap params;
    QCborMap output;
};

// The same for the last few nodes asked, each beside the very strings and
// parameters it was made from, so the plan's own ones asked again bar after
// bar are found by their data, nothing compared or hashed.
struct RecentOrderPlotTemplate {
    QString nodeId;
    QString schemaId;
    QCborMap params;
    QCborMap output;
};

} // namespace

QCborMap evaluateOrderPlotTemplate(const BlueprintRuntimeNodeCall &call)
{
    SCENE_THREAD_LOCAL RecentRing<RecentOrderPlotTemplate, 16> recent;
    const BlueprintNodeInstance &node = call.node;
    if (const RecentOrderPlotTemplate *known = recent.find([&node](const RecentOrderPlotTemplate &entry) {
            return sameData(entry.nodeId, node.id()) && sameData(entry.schemaId, node.schemaId())
                   && sharesData(entry.params, node.params());
        }))
        return known->output;
    // Bounded: a long session's many documents do not pile up entries.
    constexpr qsizetype kMaxKept = 512;
    SCENE_THREAD_LOCAL IdTable<OrderPlotTemplateOutput> kept;
    const OrderPlotTemplateOutput *found = kept.find(node.id());
    QCborMap output;
    if (found && found->schemaId == node.schemaId()
        && (sharesData(found->params, node.params()) || found->params == node.params())) {
        output = found->output;
    } else {
        if (!found && kept.size() >= kMaxKept)
            kept.clear();
        output = buildOrderPlotTemplate(call);
        kept.insert(node.id(), {node.schemaId(), node.params(), output});
    }
    recent.replaceOldest() = {node.id(), node.schemaId(), node.params(), output};
    return output;
}

} // namespace BlueprintRuntimeChartNodes
