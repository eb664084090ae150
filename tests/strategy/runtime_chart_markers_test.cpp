#include "strategy/scene/blueprint_runtime_chart_markers.h"
#include "strategy/scene/blueprint_runtime_chart_node_families.h"

#include "tests/strategy/runtime_chart_support.h"

#include <cmath>

using namespace BlueprintRuntimeChartMarkers;

namespace {

QString messageOf(const QCborMap &output)
{
    return output.value(QStringLiteral("_message")).toString();
}

QList<double> offsetsOf(const QCborArray &items)
{
    QList<double> offsets;
    for (const QCborValue &item : items)
        offsets.append(std::round(item.toMap().value(QStringLiteral("yOffsetPx")).toDouble() * 1000.0) / 1000.0);
    return offsets;
}

QCborMap shapeParams()
{
    return {{QStringLiteral("location"), QStringLiteral("abovebar")}, {QStringLiteral("text"), QStringLiteral("Buy")}};
}

QCborMap entryTemplate(const QString &type, const QString &shape)
{
    ChartRunner runner;
    return runner
        .run(type == u"exit" ? QStringLiteral("chart.exit_plot") : QStringLiteral("chart.entry_plot"), {},
             {{QStringLiteral("shape"), shape},
              {QStringLiteral("size"), 12},
              {QStringLiteral("textSize"), 12},
              {QStringLiteral("zIndex"), 55}},
             false, 0, QStringLiteral("tpl_") + type)
        .value(QStringLiteral("plotTemplate"))
        .toMap();
}

QCborMap filledIntent(const QString &id, const QString &side, const QCborMap &plotTemplate,
                      const QString &status = QStringLiteral("FILLED_MARKET"))
{
    return {{QStringLiteral("intentId"), id},
            {QStringLiteral("sourceNodeId"), QStringLiteral("order")},
            {QStringLiteral("side"), side},
            {QStringLiteral("status"), status},
            {QStringLiteral("extra"), QCborMap{{QStringLiteral("plotTemplates"), QCborArray{plotTemplate}}}}};
}

// The shape of an order-plot template's first style.
QCborValue shapeOf(const QCborMap &plotTemplate)
{
    return plotTemplate.value(QStringLiteral("shapeStyles")).toArray().first().toMap().value(QStringLiteral("shape"));
}

} // namespace

TEST(BlueprintRuntimeChartMarkers, TextLabelsStackAndSuppressionWritesNothing)
{
    const BacktestCandles candles(10);
    ChartRunner runner;
    runner.useBacktest(candles, 5);
    const QCborMap inputs = connected({{QStringLiteral("value"), 2.5}});
    const QCborMap params{{QStringLiteral("textFallback"), QStringLiteral(" RSI ")}};
    EXPECT_EQ(runner.run(QStringLiteral("chart.text"), inputs, params).value(QStringLiteral("text")).toString(),
              u"RSI 2.5");
    runner.run(QStringLiteral("chart.text"), inputs, params);
    const QCborArray items = runner.list(QStringLiteral("texts"), "items");
    ASSERT_EQ(items.size(), 2);
    EXPECT_EQ(offsetsOf(items), (QList<double>{0.0, 19.0}));
    EXPECT_EQ(runner.node(QStringLiteral("texts")).value(QStringLiteral("affectsBounds")), QCborValue(false));

    runner.state.insert(QStringLiteral("_chart.visual.suppressSideEffects"), true);
    const QCborMap suppressed = runner.run(QStringLiteral("chart.text"), inputs, params, false, 0,
                                           QStringLiteral("n2"));
    EXPECT_EQ(suppressed, (QCborMap{{QStringLiteral("text"), QStringLiteral("RSI 2.5")}}));
    const QCborMap shape = runner.run(QStringLiteral("chart.shapes"), {}, shapeParams(), false, 0,
                                      QStringLiteral("n3"));
    EXPECT_EQ(shape.value(QStringLiteral("shape")).toMap().value(QStringLiteral("kind")).toString(),
              u"chartShapeStyle");
    EXPECT_EQ(runner.layerIds(), QStringList{QStringLiteral("texts")});
}

// A text node hands out its label after the write's passthrough, and only the
// label on a bar that draws nothing: the caption its parameters hold now.
TEST(BlueprintRuntimeChartMarkers, TextOutputsCarryTheLabelOfTheParametersNow)
{
    const BacktestCandles candles(10);
    ChartRunner runner;
    runner.useBacktest(candles, 5);
    const QCborMap rsi{{QStringLiteral("textFallback"), QStringLiteral(" RSI ")}};
    const QCborMap adx{{QStringLiteral("textFallback"), QStringLiteral("ADX")}};
    const QCborMap drawn = connected({{QStringLiteral("value"), 2.5}});
    const QCborMap unusable = connected({{QStringLiteral("value"), QCborValue()}});
    const QCborMap unconnected{{QStringLiteral("value"), 2.5}};
    const auto updated = [](const char *text) {
        return QCborMap{{QStringLiteral("_visualUpdated"), true}, {QStringLiteral("text"), QLatin1String(text)}};
    };
    const auto quiet = [](const char *text) { return QCborMap{{QStringLiteral("text"), QLatin1String(text)}}; };
    const struct {
        const char *name;
        QCborMap inputs;
        QCborMap params;
        QCborMap output;
    } bars[] = {
        {"drawn", drawn, rsi, updated("RSI 2.5")},
        {"not connected", unconnected, rsi, quiet("RSI")},
        {"nothing usable", unusable, rsi, quiet("RSI")},
        {"caption changed, not connected", unconnected, adx, quiet("ADX")},
        {"caption changed, drawn", drawn, adx, updated("ADX 2.5")},
        {"caption back", unconnected, rsi, quiet("RSI")},
    };
    for (const auto &bar : bars) {
        SCOPED_TRACE(bar.name);
        EXPECT_EQ(runner.run(QStringLiteral("chart.text"), bar.inputs, bar.params), bar.output);
    }
    EXPECT_EQ(runner.list(QStringLiteral("texts"), "items").size(), 2);
}

// An item holds its own keys in their order, then each optional one it sets,
// in the order the optional keys have.
TEST(BlueprintRuntimeChartMarkers, ItemsHoldTheirOptionalKeysAfterTheirOwnInOrder)
{
    constexpr qint64 kBar = 1'700'000'000'000;
    const QCborMap anchor = BlueprintRuntimeChartScene::anchorForTimestamp(kBar);
    const MarkerItem plain{.color = QStringLiteral("#FF00FF00"),
                           .size = 10.0,
                           .value = 101.5,
                           .shape = QStringLiteral("circle"),
                           .text = QStringLiteral("Buy"),
                           .textColor = QStringLiteral("#FFFFFFFF"),
                           .anchor = anchor,
                           .yOffsetPx = -4.0,
                           .disableStacking = true};
    const auto with = [&plain](auto set) {
        MarkerItem item = plain;
        set(item);
        return item;
    };
    const QList<std::pair<QString, QCborValue>> own{{QStringLiteral("anchor"), anchor},
                                                    {QStringLiteral("value"), 101.5},
                                                    {QStringLiteral("shape"), QStringLiteral("circle")},
                                                    {QStringLiteral("color"), QStringLiteral("#FF00FF00")},
                                                    {QStringLiteral("yOffsetPx"), -4.0},
                                                    {QStringLiteral("text"), QStringLiteral("Buy")},
                                                    {QStringLiteral("textColor"), QStringLiteral("#FFFFFFFF")},
                                                    {QStringLiteral("size"), 10.0}};
    const auto expected = [&own](const QList<std::pair<QString, QCborValue>> &optional) {
        QCborMap map;
        for (const auto &[key, value] : own + optional)
            map.insert(key, value);
        return map;
    };
    const struct {
        const char *name;
        MarkerItem item;
        QCborMap map;
    } cases[] = {
        {"none", plain, expected({})},
        {"blank texts and a zero rotation are left out", with([](MarkerItem &i) {
             i.borderColor = QStringLiteral("  ");
             i.rotationRadians = 0.0;
         }),
         expected({})},
        {"a shape's placement and slot", with([](MarkerItem &i) {
             i.barExtremaPlacement = QStringLiteral("above");
             i.replaceSlot = QStringLiteral("shape");
         }),
         expected({{QStringLiteral("barExtremaPlacement"), QStringLiteral("above")},
                   {QStringLiteral("replaceSlot"), QStringLiteral("shape")}})},
        {"every one, trimmed", with([](MarkerItem &i) {
             i.replaceSlot = QStringLiteral(" slot ");
             i.rotationRadians = 0.5;
             i.barExtremaPlacement = QStringLiteral("below");
             i.barBodyOutsideFraction = 0.25;
             i.barBodyHorizontalPlacement = QStringLiteral("left");
             i.barBodyPlacement = QStringLiteral("top ");
             i.scaleWithBar = true;
             i.borderWidth = 2.0;
             i.borderColor = QStringLiteral(" #FF000000");
         }),
         expected({{QStringLiteral("borderColor"), QStringLiteral("#FF000000")},
                   {QStringLiteral("borderWidth"), 2.0},
                   {QStringLiteral("scaleWithBar"), true},
                   {QStringLiteral("barBodyPlacement"), QStringLiteral("top")},
                   {QStringLiteral("barBodyHorizontalPlacement"), QStringLiteral("left")},
                   {QStringLiteral("barBodyOutsideFraction"), 0.25},
                   {QStringLiteral("barExtremaPlacement"), QStringLiteral("below")},
                   {QStringLiteral("rotationRadians"), 0.5},
                   {QStringLiteral("replaceSlot"), QStringLiteral("slot")}})},
        {"the first and the last", with([](MarkerItem &i) {
             i.borderColor = QStringLiteral("#FF000000");
             i.replaceSlot = QStringLiteral("value");
         }),
         expected({{QStringLiteral("borderColor"), QStringLiteral("#FF000000")},
                   {QStringLiteral("replaceSlot"), QStringLiteral("value")}})},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        BlueprintRuntimeState state;
        const MarkerNode node{QStringLiteral("markers"), QStringLiteral("Markers"), QStringLiteral("n1"), {}};
        appendItem(node, c.item, kBar, state);
        const QCborArray items = BlueprintRuntimeChartScene::findNode(state, QStringLiteral("markers"),
                                                                      QStringLiteral("n1"))
                                     .value_or(QCborMap())
                                     .value(QStringLiteral("items"))
                                     .toArray();
        ASSERT_EQ(items.size(), 1);
        EXPECT_EQ(items.first().toMap(), c.map);
        EXPECT_EQ(items.first().toMap().keys(), c.map.keys());
    }
}

// Past the 3000-item cap a label still stacks on the labels of its own bar,
// and only on those still kept (each new one drops the oldest).
TEST(BlueprintRuntimeChartMarkers, StackingFollowsTheKeptItemsPastTheCap)
{
    const BacktestCandles candles(3001);
    ChartRunner runner;
    runner.useBacktest(candles, 0);
    const QCborMap inputs = connected({{QStringLiteral("value"), 1.0}});
    for (qint64 bar = 0; bar <= 3000; ++bar) {
        runner.atBar(bar);
        runner.run(QStringLiteral("chart.text"), inputs, {}, false, candles.timeline.at(bar));
    }
    ASSERT_EQ(runner.list(QStringLiteral("texts"), "items").size(), 3000);
    const struct {
        int barsAgo;
        double offset;
    } cases[] = {{0, 19.0}, {2998, 19.0}, {2999, 0.0}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.barsAgo);
        runner.run(QStringLiteral("chart.text"), inputs, {{QStringLiteral("barsAgo"), c.barsAgo}}, false,
                   candles.timeline.last());
        const QCborArray items = runner.list(QStringLiteral("texts"), "items");
        ASSERT_EQ(items.size(), 3000);
        EXPECT_EQ(offsetsOf(QCborArray{items.last()}), QList<double>{c.offset});
    }
}

TEST(BlueprintRuntimeChartMarkers, ShapesPlaceTheirGroupAndShiftASecondGroup)
{
    useEnglishTexts();
    const BacktestCandles candles(10);
    ChartRunner runner;
    runner.useBacktest(candles, 5);
    const QCborMap value = connected({{QStringLiteral("value"), 1.0}});
    runner.run(QStringLiteral("chart.shapes"), value, shapeParams(), false, 0, QStringLiteral("s1"));
    QCborArray items = runner.list(QStringLiteral("shapes"), "items", QStringLiteral("s1"));
    EXPECT_EQ(offsetsOf(items), (QList<double>{-14.8, -36.6, -53.6}));
    const QCborMap valueItem = items.at(2).toMap();
    EXPECT_EQ(valueItem.value(QStringLiteral("value")).toDouble(), candles.highs.at(5).toDouble());
    EXPECT_EQ(valueItem.value(QStringLiteral("barExtremaPlacement")).toString(), u"above");
    EXPECT_EQ(valueItem.value(QStringLiteral("replaceSlot")).toString(), u"value");

    // Again on the same bar: the slots are replaced, not added.
    runner.run(QStringLiteral("chart.shapes"), value, shapeParams(), false, 0, QStringLiteral("s1"));
    EXPECT_EQ(runner.list(QStringLiteral("shapes"), "items", QStringLiteral("s1")).size(), 3);

    runner.run(QStringLiteral("chart.shapes"), value, shapeParams(), false, 0, QStringLiteral("s2"));
    EXPECT_EQ(offsetsOf(runner.list(QStringLiteral("shapes"), "items", QStringLiteral("s2"))),
              (QList<double>{-77.4, -99.2, -116.2}));

    QCborMap absolute = shapeParams();
    absolute.insert(QStringLiteral("location"), QStringLiteral("absolute"));
    runner.run(QStringLiteral("chart.shapes"), value, absolute, false, 0, QStringLiteral("s3"));
    EXPECT_EQ(offsetsOf(runner.list(QStringLiteral("shapes"), "items", QStringLiteral("s3"))),
              (QList<double>{0, 14, 28}));

    const QCborMap falseCondition = connected(
        {{QStringLiteral("series"), QCborArray{true, false, false, false, false, false}}});
    EXPECT_EQ(messageOf(runner.run(QStringLiteral("chart.shapes"), falseCondition, shapeParams())),
              u"Shapes condition is false");

    ChartRunner bare;
    EXPECT_EQ(messageOf(bare.run(QStringLiteral("chart.shapes"), {}, shapeParams())),
              u"Shapes is missing close series");
    EXPECT_TRUE(
        bare.run(QStringLiteral("chart.shapes"), {}, absolute).value(QStringLiteral("_visualUpdated")).toBool());
}

TEST(BlueprintRuntimeChartMarkers, PlotCharHasALayerOfItsOwn)
{
    useEnglishTexts();
    const BacktestCandles candles(10);
    ChartRunner runner;
    runner.useBacktest(candles, 5);
    runner.run(QStringLiteral("chart.plots"), connected({{QStringLiteral("value"), 1.0}}), {}, false,
               candles.timeline.at(5), QStringLiteral("p"));
    const QCborMap inputs = connected(
        {{QStringLiteral("series"), true}, {QStringLiteral("shape"), QStringLiteral("circle")}});
    runner.run(QStringLiteral("chart.plotchar"), inputs,
               {{QStringLiteral("char"), QStringLiteral("B")}, {QStringLiteral("yOffset"), 0}});
    // The plots layer keeps its label and order; plotchar files under "plotchar".
    ASSERT_EQ(runner.layerIds(), (QStringList{QStringLiteral("plots"), QStringLiteral("plotchar")}));
    EXPECT_EQ(runner.layers().at(0).toMap().value(QStringLiteral("label")).toString(), u"Plots");
    EXPECT_EQ(runner.layers().at(0).toMap().value(QStringLiteral("zIndex")).toInteger(), 20);
    EXPECT_EQ(runner.layers().at(1).toMap().value(QStringLiteral("label")).toString(), u"PlotChar");
    EXPECT_EQ(runner.layers().at(1).toMap().value(QStringLiteral("zIndex")).toInteger(), 50);
    const QCborArray items = runner.list(QStringLiteral("plotchar"), "items");
    ASSERT_EQ(items.size(), 2);
    EXPECT_EQ(items.at(0).toMap().value(QStringLiteral("yOffsetPx")).toDouble(), -10.0);
    // The text at -30 is pushed clear of the circle's extent.
    EXPECT_LT(items.at(1).toMap().value(QStringLiteral("yOffsetPx")).toDouble(), -30.0 + 1e-9);

    EXPECT_EQ(messageOf(runner.run(QStringLiteral("chart.plotchar"), connected({{QStringLiteral("series"), false}}))),
              u"PlotChar condition is false");
    EXPECT_EQ(messageOf(runner.run(QStringLiteral("chart.plotchar"), connected({{QStringLiteral("series"), true}}))),
              u"PlotChar is missing shape input");
}

TEST(BlueprintRuntimeChartOrderPlots, EntryAndExitTemplatesDrawAtTheFill)
{
    const BacktestCandles candles(10);
    ChartRunner runner;
    runner.useBacktest(candles, 6);
    const QCborMap entry = entryTemplate(QStringLiteral("entry"), QStringLiteral("arrow_right_sharp"));
    EXPECT_EQ(entry.value(QStringLiteral("location")).toString(), u"abovebar");
    EXPECT_EQ(entry.value(QStringLiteral("textSize")).toDouble(), 12.0);
    const qint64 fillTime = candles.timeline.at(4) + 20'000;
    renderAttachedOrderPlots(fillTime, filledIntent(QStringLiteral("i1"), QStringLiteral("BUY"), entry), runner.state,
                             0.0, 1999.5);

    const QString nodeId = QStringLiteral("order_plot_tpl_entry_i1_bar");
    const QCborMap node = runner.node(QStringLiteral("orderPlots"), nodeId);
    EXPECT_EQ(node.value(QStringLiteral("zIndex")).toInteger(), 55);
    const QCborArray items = node.value(QStringLiteral("items")).toArray();
    ASSERT_EQ(items.size(), 3);
    const QCborMap arrow = items.at(0).toMap();
    EXPECT_EQ(arrow.value(QStringLiteral("color")).toString(), u"#FF38BDF8");
    EXPECT_EQ(arrow.value(QStringLiteral("value")).toDouble(), 1999.5);
    EXPECT_EQ(anchorValue(arrow.value(QStringLiteral("anchor"))), fillTime);
    EXPECT_EQ(arrow.value(QStringLiteral("barBodyHorizontalPlacement")).toString(), u"left");
    EXPECT_FALSE(arrow.contains(QStringLiteral("scaleWithBar")));
    const QCborMap stem = items.at(1).toMap();
    EXPECT_EQ(stem.value(QStringLiteral("shape")).toString(), u"straight_sharp");
    EXPECT_DOUBLE_EQ(stem.value(QStringLiteral("rotationRadians")).toDouble(), M_PI);
    EXPECT_EQ(anchorValue(stem.value(QStringLiteral("anchor"))), candles.timeline.at(4));
    EXPECT_EQ(stem.value(QStringLiteral("value")).toDouble(), candles.highs.at(4).toDouble());
    EXPECT_EQ(offsetsOf(items), (QList<double>{0, -15, -36.8}));
    EXPECT_EQ(items.at(2).toMap().value(QStringLiteral("text")).toString(), u"Enter Long");

    // A second entry on the same bar is shifted clear of the first group.
    renderAttachedOrderPlots(fillTime, filledIntent(QStringLiteral("i2"), QStringLiteral("BUY"), entry), runner.state,
                             0.0, 1999.5);
    const QCborArray shifted = runner.list(QStringLiteral("orderPlots"), "items",
                                           QStringLiteral("order_plot_tpl_entry_i2_bar"));
    EXPECT_LT(shifted.at(1).toMap().value(QStringLiteral("yOffsetPx")).toDouble(), -36.8 - 6.0);

    const QCborMap exit = entryTemplate(QStringLiteral("exit"), QStringLiteral("arrow_left_sharp"));
    renderAttachedOrderPlots(fillTime, filledIntent(QStringLiteral("i3"), QStringLiteral("SELL"), exit), runner.state,
                             0.5, 2001.0);
    const QCborArray exitItems = runner.list(QStringLiteral("orderPlots"), "items",
                                             QStringLiteral("order_plot_tpl_exit_i3_bar"));
    ASSERT_EQ(exitItems.size(), 3);
    EXPECT_EQ(exitItems.at(0).toMap().value(QStringLiteral("color")).toString(), u"#FFF10BED");
    EXPECT_EQ(exitItems.at(0).toMap().value(QStringLiteral("barBodyHorizontalPlacement")).toString(), u"right");
    EXPECT_FALSE(exitItems.at(1).toMap().contains(QStringLiteral("rotationRadians")));
    EXPECT_EQ(exitItems.at(1).toMap().value(QStringLiteral("value")).toDouble(), candles.lows.at(4).toDouble());
    EXPECT_EQ(offsetsOf(exitItems), (QList<double>{0, 15, 36.8}));
    EXPECT_EQ(exitItems.at(2).toMap().value(QStringLiteral("text")).toString(), u"Exit Long");

    // Without a shape: the label alone, 12 px off the bar.
    const QCborMap bare = entryTemplate(QStringLiteral("entry"), QString());
    renderAttachedOrderPlots(candles.timeline.at(8), filledIntent(QStringLiteral("i4"), QStringLiteral("SELL"), bare),
                             runner.state, 0.0, 2000.0);
    const QCborArray label = runner.list(QStringLiteral("orderPlots"), "items",
                                         QStringLiteral("order_plot_tpl_entry_i4_bar"));
    ASSERT_EQ(label.size(), 1);
    EXPECT_EQ(offsetsOf(label), QList<double>{-12});
    EXPECT_EQ(label.first().toMap().value(QStringLiteral("text")).toString(), u"Enter Short");
}

TEST(BlueprintRuntimeChartOrderPlots, OnlyFillsDrawAndLabelsFollowThePosition)
{
    const QCborMap entry = entryTemplate(QStringLiteral("entry"), QStringLiteral("arrow_right_sharp"));
    for (const char *status : {"PENDING", "UNFILLED", "REJECTED", "LIVE_PENDING", "INTENT"}) {
        BlueprintRuntimeState state;
        renderAttachedOrderPlots(1000,
                                 filledIntent(QStringLiteral("i"), QStringLiteral("BUY"), entry, QLatin1String(status)),
                                 state, 0, 10);
        EXPECT_TRUE(state.isEmpty()) << status;
    }
    for (const char *status : {"FILLED_MARKET", "filled_limit", "LIVE_ACCEPTED"}) {
        BlueprintRuntimeState state;
        renderAttachedOrderPlots(1000,
                                 filledIntent(QStringLiteral("i"), QStringLiteral("BUY"), entry, QLatin1String(status)),
                                 state, 0, 10);
        EXPECT_FALSE(state.isEmpty()) << status;
    }
    BlueprintRuntimeState state;
    renderAttachedOrderPlots(0, filledIntent(QStringLiteral("i"), QStringLiteral("BUY"), entry), state, 0, 10);
    renderAttachedOrderPlots(1000, filledIntent(QStringLiteral("i"), QStringLiteral("BUY"), entry), state, 0, 0);
    QCborMap hidden = entry;
    hidden.insert(QStringLiteral("visible"), false);
    renderAttachedOrderPlots(1000, filledIntent(QStringLiteral("i"), QStringLiteral("BUY"), hidden), state, 0, 10);
    EXPECT_TRUE(state.isEmpty());

    const auto sideIntent = [](const char *side) { return QCborMap{{QStringLiteral("side"), QLatin1String(side)}}; };
    const struct {
        const char *side;
        double before;
        const char *exitText;
        const char *entryText;
    } cases[] = {{"SELL", 0.5, "Exit Long", "Enter Short"},         {"SELL", 0.0, "Exit Long", "Enter Short"},
                 {"BUY", 0.0, "Exit Short", "Enter Long"},          {"buy", -2.0, "Exit Short", "Enter Long"},
                 {"BUY", std::nan(""), "Exit Short", "Enter Long"}, {"BUY", 1.0, "Exit Long", "Enter Long"}};
    for (const auto &c : cases) {
        EXPECT_EQ(defaultOrderPlotText(sideIntent(c.side), QStringLiteral("exit"), c.before),
                  QLatin1String(c.exitText));
        EXPECT_EQ(defaultOrderPlotText(sideIntent(c.side), QStringLiteral("entry"), c.before),
                  QLatin1String(c.entryText));
    }
}

TEST(BlueprintRuntimeChartOrderPlots, TheNewest3000OrderPlotNodesAreKept)
{
    const QCborMap entry = entryTemplate(QStringLiteral("entry"), QString());
    BlueprintRuntimeState state;
    for (int i = 0; i < 3005; ++i)
        renderAttachedOrderPlots(1000 + i, filledIntent(QString::number(i), QStringLiteral("BUY"), entry), state, 0,
                                 10);
    ASSERT_EQ(BlueprintRuntimeChartScene::layerNodeCount(state, QStringLiteral("orderPlots")), 3000);
    EXPECT_FALSE(BlueprintRuntimeChartScene::findNode(state, QStringLiteral("orderPlots"),
                                                      QStringLiteral("order_plot_tpl_entry_4_bar")));
    EXPECT_TRUE(BlueprintRuntimeChartScene::findNode(state, QStringLiteral("orderPlots"),
                                                     QStringLiteral("order_plot_tpl_entry_5_bar")));
}

TEST(BlueprintRuntimeChartOrderPlots, ReferencesMergeAndTemplatesHydrateFromTheTick)
{
    const QCborMap ref{{QStringLiteral("kind"), QStringLiteral("order_plot")},
                       {QStringLiteral("nodeId"), QStringLiteral("tpl")},
                       {QStringLiteral("templateType"), QStringLiteral("entry")}};
    const QCborMap inputs{{QStringLiteral("plot"), QCborArray{ref, ref, 5}}};
    const QCborMap intent = attachOrderPlotRefs(inputs, {{QStringLiteral("intentId"), QStringLiteral("i")}});
    const QCborMap extra = intent.value(QStringLiteral("extra")).toMap();
    EXPECT_EQ(extra.value(QStringLiteral("plotRefs")).toArray(), QCborArray{ref});
    EXPECT_EQ(attachOrderPlotRefs({}, intent), intent);

    const QCborMap plotTemplate = entryTemplate(QStringLiteral("entry"), QStringLiteral("arrow_right_sharp"));
    const QCborMap hydrated = hydrateOrderPlotTemplates(extra, {{QStringLiteral("tpl"),
                                                                 {{QStringLiteral("plotTemplate"), plotTemplate}}}});
    EXPECT_EQ(hydrated.value(QStringLiteral("plotTemplates")).toArray(), QCborArray{plotTemplate});
    EXPECT_FALSE(hydrateOrderPlotTemplates(hydrated, {}).contains(QStringLiteral("plotTemplates")));
}

TEST(BlueprintRuntimeChartOrderPlots, ATemplateFollowsItsNodesEditedParameters)
{
    // The same node id evaluated again after an edit of its type or parameters.
    ChartRunner runner;
    const auto templateOf = [&](const char *schemaId, const QCborMap &params) {
        return runner.run(QLatin1String(schemaId), {}, params, false, 0, QStringLiteral("tpl_edit"))
            .value(QStringLiteral("plotTemplate"))
            .toMap();
    };
    const QCborMap arrow{{QStringLiteral("shape"), QStringLiteral("arrow_up")}, {QStringLiteral("zIndex"), 5}};
    EXPECT_EQ(shapeOf(templateOf("chart.entry_plot", arrow)), QCborValue(QStringLiteral("arrow_up")));
    EXPECT_EQ(templateOf("chart.entry_plot", arrow).value(QStringLiteral("zIndex")), QCborValue(5));
    const QCborMap cross{{QStringLiteral("shape"), QStringLiteral("cross")}, {QStringLiteral("zIndex"), 5}};
    EXPECT_EQ(shapeOf(templateOf("chart.entry_plot", cross)), QCborValue(QStringLiteral("cross")));
    const QCborMap exit = templateOf("chart.exit_plot", cross);
    EXPECT_EQ(exit.value(QStringLiteral("templateType")), QCborValue(QStringLiteral("exit")));
    EXPECT_EQ(exit.value(QStringLiteral("location")), QCborValue(QStringLiteral("belowbar")));
    EXPECT_EQ(templateOf("chart.exit_plot", {}).value(QStringLiteral("shapeStyles")).toArray(), QCborArray());
}

// A template node asked bar after bar with the plan's own strings hands out
// what it made for them; the same strings with edited parameters, or the
// same id as another template type, make their own.
TEST(BlueprintRuntimeChartMarkers, AnOrderPlotTemplateAskedWithTheSameStringsFollowsItsEdits)
{
    ChartRunner runner;
    const QString id = QStringLiteral("tpl_kept");
    const QString entry = QStringLiteral("chart.entry_plot");
    const QString exit = QStringLiteral("chart.exit_plot");
    const QCborMap arrow{{QStringLiteral("shape"), QStringLiteral("arrow_up")}};
    const QCborMap cross{{QStringLiteral("shape"), QStringLiteral("cross")}};
    const auto templateOf = [&](const QString &schemaId, const QCborMap &params) {
        return runner.run(schemaId, {}, params, false, 0, id).value(QStringLiteral("plotTemplate")).toMap();
    };
    const auto typeOf = [](const QCborMap &plotTemplate) { return plotTemplate.value(QStringLiteral("templateType")); };
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        for (int bar = 0; bar < 3; ++bar)
            EXPECT_EQ(shapeOf(templateOf(entry, arrow)), QCborValue(QStringLiteral("arrow_up")));
        EXPECT_EQ(shapeOf(templateOf(entry, cross)), QCborValue(QStringLiteral("cross")));
        const QCborMap asExit = templateOf(exit, cross);
        EXPECT_EQ(typeOf(asExit), QCborValue(QStringLiteral("exit")));
        EXPECT_EQ(shapeOf(asExit), QCborValue(QStringLiteral("cross")));
        EXPECT_EQ(typeOf(templateOf(entry, cross)), QCborValue(QStringLiteral("entry")));
    }
}

TEST(BlueprintRuntimeChartTables, RowsAreWrittenOnlyWithTheEventFlag)
{
    useEnglishTexts();
    ChartRunner runner;
    const QString table = QStringLiteral("chart.tables");
    const QCborMap params{{QStringLiteral("itemCount"), 3},
                          {QStringLiteral("label2"), QStringLiteral("  ")},
                          {QStringLiteral("borderColor"), QStringLiteral("#FF4B4C4E")}};
    const QCborMap inputs = connected(
        {{QStringLiteral("value1"), QCborArray{1, 2.5}}, {QStringLiteral("value3"), true}});
    EXPECT_TRUE(runner.run(table, inputs, params, false).isEmpty());
    EXPECT_TRUE(runner.layerIds().isEmpty());
    EXPECT_TRUE(runner.run(table, inputs, params, true).value(QStringLiteral("_visualUpdated")).toBool());
    QCborMap node = runner.node(QStringLiteral("tables"));
    EXPECT_EQ(node.value(QStringLiteral("pane")).toString(), u"chart");
    EXPECT_EQ(node.value(QStringLiteral("layer")).toString(), u"annotation");
    EXPECT_EQ(node.value(QStringLiteral("placement")).toString(), u"topRight");
    QCborArray rows = node.value(QStringLiteral("rows")).toArray();
    ASSERT_EQ(rows.size(), 3);
    const auto cellText = [&](int row, int cell) {
        return rows.at(row)
            .toMap()
            .value(QStringLiteral("cells"))
            .toArray()
            .at(cell)
            .toMap()
            .value(QStringLiteral("text"))
            .toString();
    };
    EXPECT_EQ(cellText(0, 0), u"Metric 1");
    EXPECT_EQ(cellText(0, 1), u"2.5");
    EXPECT_EQ(cellText(1, 0), u"Metric 2");
    EXPECT_EQ(cellText(1, 1), u"--");
    EXPECT_EQ(cellText(2, 1), u"true");

    // A data-pass evaluation leaves the table as it was.
    EXPECT_TRUE(runner.run(table, {}, params, false).isEmpty());
    EXPECT_EQ(runner.node(QStringLiteral("tables")), node);

    QCborMap top = params;
    top.insert(QStringLiteral("labelPosition"), QStringLiteral("top"));
    const struct {
        QCborValue columnCount;
        qsizetype valueRows;
    } counts[] = {{9, 6}, {0, 1}, {QStringLiteral("x"), 3}};
    const QCborMap topInputs = connected(
        {{QStringLiteral("value1"), QCborArray{1.5, 2, 3.25}},
         {QStringLiteral("value2"), 42.0},
         {QStringLiteral("value3"), QCborMap{{QStringLiteral("close"), QCborArray{10, 11}}}}});
    for (const auto &c : counts) {
        top.insert(QStringLiteral("columnCount"), c.columnCount);
        runner.run(table, topInputs, top, true);
        rows = runner.list(QStringLiteral("tables"), "rows");
        ASSERT_EQ(rows.size(), c.valueRows + 1);
    }
    const QCborMap header = rows.at(0).toMap().value(QStringLiteral("cells")).toArray().at(0).toMap();
    EXPECT_EQ(header.value(QStringLiteral("backgroundColor")).toString(), u"#474B4C4E");
    EXPECT_TRUE(header.value(QStringLiteral("emphasize")).toBool());
    EXPECT_EQ(cellText(1, 0), u"1.5");
    EXPECT_EQ(cellText(2, 0), u"2");
    EXPECT_EQ(cellText(3, 0), u"3.25");
    EXPECT_EQ(cellText(1, 1), u"42");
    EXPECT_EQ(cellText(2, 1), u"");
    EXPECT_EQ(cellText(1, 2), u"10");
    EXPECT_EQ(cellText(2, 2), u"11");
    EXPECT_EQ(cellText(3, 2), u"");
}

TEST(BlueprintRuntimeChartTables, HeaderTints)
{
    const struct {
        const char *in, *out;
    } cases[] = {{"#FF4B4C4E", "#474B4C4E"},
                 {"0xff4b4c4e", "#474B4C4E"},
                 {"#4b4c4e", "#474B4C4E"},
                 {"0X4B4C4E", "#474B4C4E"},
                 {"#abc", "#ABC"},
                 {"red", "red"},
                 {"  ", ""},
                 {"0x12", "0x12"}};
    for (const auto &c : cases)
        EXPECT_EQ(BlueprintRuntimeChartNodes::applyTransparency(QLatin1String(c.in)), QLatin1String(c.out)) << c.in;
}

TEST(BlueprintRuntimeChartTables, CellsFollowParamsChangedMidRun)
{
    useEnglishTexts();
    ChartRunner runner;
    const QString table = QStringLiteral("chart.tables");
    const QCborMap inputs = connected({{QStringLiteral("value1"), 1.5}, {QStringLiteral("value2"), 2}});
    const auto cellAt = [&](int row, int cell) {
        return runner.list(QStringLiteral("tables"), "rows")
            .at(row)
            .toMap()
            .value(QStringLiteral("cells"))
            .toArray()
            .at(cell)
            .toMap();
    };
    const struct {
        const char *textColor, *labelAlign, *valueAlign, *label1, *position;
        int labelRow, labelCell, valueRow, valueCell;
    } steps[] = {
        {"#FF111111", "start", "end", "A", "", 0, 0, 0, 1},    {"#FF222222", "center", "end", "A", "", 0, 0, 0, 1},
        {"#FF222222", "center", "start", "B", "", 0, 0, 0, 1}, {"#FF333333", "end", "center", "C", "top", 0, 0, 1, 0},
        {"#FF111111", "start", "end", "A", "", 0, 0, 0, 1},
    };
    for (const auto &step : steps) {
        const QCborMap params{{QStringLiteral("itemCount"), 2},
                              {QStringLiteral("textColor"), QLatin1String(step.textColor)},
                              {QStringLiteral("labelAlign"), QLatin1String(step.labelAlign)},
                              {QStringLiteral("valueAlign"), QLatin1String(step.valueAlign)},
                              {QStringLiteral("label1"), QLatin1String(step.label1)},
                              {QStringLiteral("labelPosition"), QLatin1String(step.position)}};
        runner.run(table, inputs, params, true);
        const QCborMap label = cellAt(step.labelRow, step.labelCell);
        const QCborMap value = cellAt(step.valueRow, step.valueCell);
        EXPECT_EQ(label.value(QStringLiteral("text")).toString(), QLatin1String(step.label1)) << step.textColor;
        EXPECT_EQ(label.value(QStringLiteral("textColor")).toString(), QLatin1String(step.textColor));
        EXPECT_EQ(label.value(QStringLiteral("align")).toString(), QLatin1String(step.labelAlign));
        EXPECT_TRUE(label.value(QStringLiteral("emphasize")).toBool());
        EXPECT_EQ(value.value(QStringLiteral("text")).toString(), u"1.5");
        EXPECT_EQ(value.value(QStringLiteral("textColor")).toString(), QLatin1String(step.textColor));
        EXPECT_EQ(value.value(QStringLiteral("align")).toString(), QLatin1String(step.valueAlign));
        EXPECT_FALSE(value.value(QStringLiteral("emphasize")).toBool());
        EXPECT_EQ(value.keys().size(), 4);
    }
}
