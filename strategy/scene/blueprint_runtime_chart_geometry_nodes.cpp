#include "strategy/scene/blueprint_runtime_chart_node_families.h"

#include "core/i18n/translation.h"
#include "strategy/runtime/blueprint_runtime_values.h"
#include "strategy/scene/blueprint_runtime_chart_scene.h"
#include "strategy/scene/blueprint_runtime_chart_thread_local.h"

#include <QCborArray>
#include <QHash>

using namespace BlueprintRuntimeChartScene;
using namespace BlueprintRuntimeValues;

namespace BlueprintRuntimeChartNodes {

const QString &literalText(const char *literal)
{
    SCENE_THREAD_LOCAL QHash<const char *, QString> texts;
    auto found = texts.find(literal);
    if (found == texts.end())
        found = texts.insert(literal, QLatin1String(literal));
    return *found;
}

bool portConnected(const BlueprintRuntimeNodeCall &call, const char *port)
{
    return call.inputView ? call.inputView->connected(QLatin1StringView(port))
                          : isConnected(call.inputs, literalText(port));
}

double portNumber(const BlueprintRuntimeNodeCall &call, const char *port)
{
    if (const std::optional<double> published = call.publishedNumberInput(port))
        return *published;
    return toDouble(call.input(port));
}

namespace {

// Bar counts drop their sign: -3 bars ago counts as 3.
qint64 barsAgo(const QCborValue &value)
{
    const qint64 count = toInt(value, 0);
    return count == std::numeric_limits<qint64>::min() ? 0 : std::abs(count);
}

// The inputs for nodeColor: the map only when the colour comes from the port (a view makes it anew).
QCborMap colorInputs(const BlueprintRuntimeNodeCall &call, bool colorConnected)
{
    return colorConnected ? call.inputsMap() : call.inputs;
}

NodeRecipe geometryRecipe(const BlueprintRuntimeNodeCall &call, const char *kind, const char *layerId,
                          const char *label, qint64 layerZIndex, const QString &renderFallback)
{
    return {.kind = literalText(kind),
            .layerId = literalText(layerId),
            .layerLabel = literalText(label),
            .layerZIndex = layerZIndex,
            .nodeId = call.node.id(),
            .pane = resolvePane(call.param("pane")),
            .renderLayer = resolveRenderLayer(call.param("layer"), renderFallback),
            .visible = resolveVisible(call.param("visible")),
            .zIndex = toInt(call.param("zIndex"), 0)};
}

QCborMap level(double value, const ChartRange &range, const QCborValue &color, double lineWidth,
               const QCborValue &strokeStyle, const QCborValue &label)
{
    static const QCborMap keys = keysWithNulls(
        {"value", "start", "end", "color", "lineWidth", "strokeStyle", "label", "fullWidth", "affectsBounds"});
    return keyedMap(keys,
                    {value, range.start, range.end, color, lineWidth, strokeStyle, label, range.fullWidth, false});
}

// What a range reads out of its node's parameters, kept per node and thread
// while the parameters are the same: a level reads them every bar.
struct RangeParams {
    QCborMap params;
    QCborValue startTimeText;
    QCborValue endTimeText;
    qint64 startBars = 0;
    qint64 endBars = 0;
    QString mode;
};

const RangeParams &rangeParams(const BlueprintRuntimeNodeCall &call)
{
    // Bounded: a long session's many documents do not pile up entries.
    constexpr qsizetype kMaxKept = 512;
    SCENE_THREAD_LOCAL IdTable<RangeParams> kept;
    const QCborMap &params = call.node.params();
    RangeParams *found = kept.find(call.node.id());
    if (found && (sharesData(found->params, params) || found->params == params))
        return *found;
    if (!found && kept.size() >= kMaxKept)
        kept.clear();
    RangeParams &entry = found ? *found : kept[call.node.id()];
    entry = {.params = params,
             .startTimeText = call.param("startTimeText"),
             .endTimeText = call.param("endTimeText"),
             .startBars = barsAgo(call.param("startBarsAgo")),
             .endBars = barsAgo(call.param("endBarsAgo")),
             .mode = resolveEnumText(call.param("rangeMode"), QStringLiteral("bars"))};
    return entry;
}

} // namespace

ChartRangeTimes resolveRangeTimes(const BlueprintRuntimeNodeCall &call, bool barsFromInputs)
{
    const RangeParams &fixed = rangeParams(call);
    const auto boundTime = [&](const char *port, const QCborValue &param) {
        std::optional<qint64> time;
        if (portConnected(call, port))
            time = rangeTimestamp(call.input(port));
        return time ? time : rangeTimestamp(param);
    };
    const std::optional<qint64> startTime = boundTime("startTime", fixed.startTimeText);
    const std::optional<qint64> endTime = boundTime("endTime", fixed.endTimeText);
    const bool hasTime = startTime || endTime;

    const bool startConnected = barsFromInputs && portConnected(call, "startValue");
    const bool endConnected = barsFromInputs && portConnected(call, "endValue");
    const qint64 startBars = startConnected ? barsAgo(call.input("startValue")) : fixed.startBars;
    const qint64 endBars = endConnected ? barsAgo(call.input("endValue")) : fixed.endBars;
    const bool hasBars = startConnected || endConnected || startBars != 0 || endBars != 0;
    const QString &mode = fixed.mode;

    ChartRangeTimes range;
    if (hasTime && (!hasBars || mode == u"time")) {
        const qint64 current = timestampForBarsAgo(0, call.nowMs, call.state);
        const qint64 s = startTime.value_or(current);
        const qint64 e = endTime.value_or(current);
        // As anchorForTimestamp takes them.
        range.start = std::max<qint64>(std::min(s, e), 0);
        range.end = std::max<qint64>(std::max(s, e), 0);
    } else if (hasBars) {
        const auto [start, end] = timestampsForBarsAgo(std::max(startBars, endBars), std::min(startBars, endBars),
                                                       call.nowMs, call.state);
        range.start = start;
        range.end = end;
    }
    return range;
}

ChartRange ChartRangeTimes::anchors() const
{
    if (!start || !end)
        return {};
    return {anchorForBarTime(*start), anchorForBarTime(*end), false};
}

ChartRange resolveRange(const BlueprintRuntimeNodeCall &call, bool barsFromInputs)
{
    return resolveRangeTimes(call, barsFromInputs).anchors();
}

namespace {

// A node drawn between two bars: everything but its anchors and its values
// follows from the parameters alone, worked out once per node.
struct SpanSetup {
    NodeRecipe recipe;
    qint64 left = 0;
    qint64 right = 0;
    QCborMap item; // the segment or box, its anchors and values still unset
};

// `make` gives the node's recipe and item from its parameters.
template <class Make>
std::shared_ptr<const SpanSetup> keptSpanSetup(const BlueprintRuntimeNodeCall &call, Make make)
{
    return keptNodeSetup<SpanSetup>(
        call.state, call.node.id(), call.node.params(), [](const SpanSetup &) { return true; },
        [&] {
            auto [recipe, item] = make();
            return SpanSetup{.recipe = std::move(recipe),
                             .left = barsAgo(call.param("leftBarsAgo")),
                             .right = barsAgo(call.param("rightBarsAgo")),
                             .item = std::move(item)};
        });
}

} // namespace

QCborMap evaluateLine(const BlueprintRuntimeNodeCall &call)
{
    if (!hasUsableInputValue(call.input("startValue")) || !hasUsableInputValue(call.input("endValue"))) {
        removeNode(call.state, QStringLiteral("line"), call.node.id());
        return passthroughMessage("blueprint_runtime_chart_line_missing_endpoints");
    }
    const std::shared_ptr<const SpanSetup> setup = keptSpanSetup(call, [&] {
        static const QCborMap keys = keysWithNulls(
            {"start", "end", "startValue", "endValue", "color", "lineWidth", "strokeStyle"});
        return std::pair{geometryRecipe(call, "line", "line", "Line", 40, QStringLiteral("annotation")),
                         keyedMap(keys, {QCborValue(), QCborValue(), 0.0, 0.0,
                                         resolveColorText(call.param("lineColor"), QStringLiteral("#FF38BDF8")),
                                         toDouble(call.param("lineWidth"), 1.2),
                                         resolveEnumText(call.param("strokeStyle"), QStringLiteral("solid"))})};
    });
    const std::pair<qint64, qint64> times = timestampsForBarsAgo(setup->left, setup->right, call.nowMs, call.state);
    // Each write puts the line anew: in a backtest only the newest one goes in, its anchors made then.
    upsertReplacing(call.state, setup, setup->recipe,
                    [made = setup.get(), start = times.first, end = times.second,
                     startValue = portNumber(call, "startValue"),
                     endValue = portNumber(call, "endValue")](QCborMap &node) {
                        QCborMap segment = made->item;
                        segment[QLatin1String("start")] = anchorForBarTime(start);
                        segment[QLatin1String("end")] = anchorForBarTime(end);
                        segment[QLatin1String("startValue")] = startValue;
                        segment[QLatin1String("endValue")] = endValue;
                        put(node, QStringLiteral("affectsBounds"), false);
                        put(node, QStringLiteral("lines"), QCborArray{segment});
                    });
    return passthrough({}, true);
}

QCborMap evaluateBox(const BlueprintRuntimeNodeCall &call)
{
    if (!hasUsableInputValue(call.input("top")) || !hasUsableInputValue(call.input("bottom"))) {
        removeNode(call.state, QStringLiteral("box"), call.node.id());
        return passthroughMessage("blueprint_runtime_chart_box_missing_bounds");
    }
    const std::shared_ptr<const SpanSetup> setup = keptSpanSetup(call, [&] {
        static const QCborMap keys = keysWithNulls({"left", "right", "top", "bottom", "fillColor", "borderColor",
                                                    "borderWidth", "strokeStyle", "text", "textColor"});
        return std::pair{geometryRecipe(call, "box", "box", "Box", 40, QStringLiteral("annotation")),
                         keyedMap(keys, {QCborValue(), QCborValue(), 0.0, 0.0,
                                         visualString(call.param("fillColor")).trimmed(),
                                         resolveColorText(call.param("borderColor"), QStringLiteral("#FF38BDF8")),
                                         toDouble(call.param("borderWidth"), 1.0),
                                         resolveEnumText(call.param("strokeStyle"), QStringLiteral("solid")),
                                         QCborValue(), visualString(call.param("textColor")).trimmed()})};
    });
    const std::pair<qint64, qint64> times = timestampsForBarsAgo(std::max(setup->left, setup->right),
                                                                 std::min(setup->left, setup->right), call.nowMs,
                                                                 call.state);
    // Each write puts the box anew: in a backtest only the newest one goes in, its anchors made then.
    upsertReplacing(call.state, setup, setup->recipe,
                    [made = setup.get(), left = times.first, right = times.second, top = portNumber(call, "top"),
                     bottom = portNumber(call, "bottom"),
                     text = displayTextOrNull(call.input("text"))](QCborMap &node) {
                        QCborMap box = made->item;
                        box[QLatin1String("left")] = anchorForBarTime(left);
                        box[QLatin1String("right")] = anchorForBarTime(right);
                        box[QLatin1String("top")] = top;
                        box[QLatin1String("bottom")] = bottom;
                        box[QLatin1String("text")] = text;
                        put(node, QStringLiteral("affectsBounds"), false);
                        put(node, QStringLiteral("boxes"), QCborArray{box});
                    });
    return passthrough({}, true);
}

QCborMap evaluateHLine(const BlueprintRuntimeNodeCall &call)
{
    const ConnectedPortsScope ports(call.inputs);
    // What the parameters, the colour and the language make, worked out once per node.
    struct HLineSetup {
        NodeRecipe recipe;
        quint64 translations = 0;
        QString color;
        QCborValue colorValue;
        double lineWidth = 1.0;
        QCborValue strokeStyle;
        QCborValue title;
        bool editable = true;
        QCborValue display;
        QCborMap output;
    };
    const quint64 translations = Translation::revision();
    const QString color = nodeColor(QStringLiteral("#FF38BDF8"), call.param("color"),
                                    colorInputs(call, portConnected(call, "color")), QStringLiteral("color"));
    const std::shared_ptr<const HLineSetup> setup = keptNodeSetup<HLineSetup>(
        call.state, call.node.id(), call.node.params(),
        [&](const HLineSetup &kept) { return kept.translations == translations && kept.color == color; },
        [&] {
            const QString display = resolveEnumText(call.param("display"), QStringLiteral("all"));
            NodeRecipe recipe = geometryRecipe(call, "hline", "hline", "HLine", 28, QStringLiteral("overlay"));
            recipe.visible = recipe.visible && display != u"none";
            QCborMap output = passthrough({}, true);
            output.insert(QStringLiteral("hlineRef"), QCborMap{{QStringLiteral("kind"), QStringLiteral("hline")},
                                                               {QStringLiteral("nodeId"), call.node.id()}});
            return HLineSetup{.recipe = std::move(recipe),
                              .translations = translations,
                              .color = color,
                              .colorValue = color,
                              .lineWidth = toDouble(call.param("linewidth"), 1.0),
                              .strokeStyle = resolveEnumText(call.param("linestyle"), QStringLiteral("solid")),
                              .title = shownText(call.param("title")),
                              .editable = toBool(call.param("editable"), true),
                              .display = display,
                              .output = output};
        });
    const double price = portConnected(call, "price") ? portNumber(call, "price") : toDouble(call.param("price"));
    // Each write puts the line anew: in a backtest only the newest one goes in, its anchors made then.
    upsertReplacing(call.state, setup, setup->recipe,
                    [made = setup.get(), price, range = resolveRangeTimes(call, true)](QCborMap &node) {
                        put(node, QStringLiteral("title"), made->title);
                        put(node, QStringLiteral("editable"), made->editable);
                        put(node, QStringLiteral("display"), made->display);
                        put(node, QStringLiteral("levels"),
                            QCborArray{level(price, range.anchors(), made->colorValue, made->lineWidth,
                                             made->strokeStyle, QCborValue(nullptr))});
                    });
    return setup->output;
}

namespace {

// What a level's parameters and colour make, worked out once per node.
struct LevelSetup {
    NodeRecipe recipe;
    bool colorConnected = false;
    QString color;
    QCborValue colorValue;
    double lineWidth = 1.0;
    QCborValue strokeStyle;
    QCborValue label;
};

std::shared_ptr<const LevelSetup> levelSetup(const BlueprintRuntimeNodeCall &call)
{
    const bool colorConnected = portConnected(call, "color");
    const auto color = [&] {
        return nodeColor(QStringLiteral("#FF38BDF8"), call.param("color"), colorInputs(call, colorConnected),
                         QStringLiteral("color"));
    };
    const QString connectedColor = colorConnected ? color() : QString();
    return keptNodeSetup<LevelSetup>(
        call.state, call.node.id(), call.node.params(),
        [&](const LevelSetup &kept) {
            return kept.colorConnected == colorConnected && (!colorConnected || kept.color == connectedColor);
        },
        [&] {
            const QString text = colorConnected ? connectedColor : color();
            return LevelSetup{.recipe = geometryRecipe(call, "level", "levels", "Levels", 30,
                                                       QStringLiteral("overlay")),
                              .colorConnected = colorConnected,
                              .color = text,
                              .colorValue = text,
                              .lineWidth = toDouble(call.param("lineWidth"), 1.0),
                              .strokeStyle = resolveEnumText(call.param("strokeStyle"), QStringLiteral("solid")),
                              .label = shownText(call.param("label"))};
        });
}

} // namespace

QCborMap evaluateLevel(const BlueprintRuntimeNodeCall &call)
{
    const ConnectedPortsScope ports(call.inputs);
    const double value = portConnected(call, "value") ? portNumber(call, "value") : toDouble(call.param("value"));
    const ChartRangeTimes range = resolveRangeTimes(call, false);
    const std::shared_ptr<const LevelSetup> setup = levelSetup(call);
    // Each write puts the line anew: in a backtest only the newest one goes in, its anchors made then.
    const LevelSetup *made = setup.get();
    upsertReplacing(call.state, setup, setup->recipe, [made, value, range](QCborMap &node) {
        put(node, QStringLiteral("levels"),
            QCborArray{
                level(value, range.anchors(), made->colorValue, made->lineWidth, made->strokeStyle, made->label)});
    });
    return passthrough({}, true);
}

} // namespace BlueprintRuntimeChartNodes
