#include "tests/chart/drawing_test_support.h"

#include "chart/src/core/chart_coordinate_mapper.h"
#include "chart/src/drawing/line_object.h"
#include "chart/src/interaction/chart_input_router.h"
#include "chart/src/interaction/trade_line_interaction.h"

#include <gtest/gtest.h>

namespace {

LumtraTradeLinePtr line(LumtraTradeLineType type, double price, QString label = {}, QString group = {},
                        bool draggable = true)
{
    LumtraTradeLine::Fields fields;
    fields.type = type;
    fields.price = price;
    fields.label = std::move(label);
    fields.groupKey = std::move(group);
    fields.draggable = draggable;
    return std::make_shared<const LumtraTradeLine>(fields);
}

constexpr auto entry = LumtraTradeLineType::entry;
constexpr auto tp = LumtraTradeLineType::takeProfit;
constexpr auto sl = LumtraTradeLineType::stopLoss;
constexpr auto limit = LumtraTradeLineType::limitOrder;

// 100 candles between 100 and 110 over 800 x 400 px, price axis on the right.
class TradeLineTest : public DrawingTest {
protected:
    TradeLineTest()
    {
        lines.setLayout(mapper, h.style, h.size);
        lines.onTradeLineChanged = [this](const LumtraTradeLineChangeDetails &d) { changes.append(d); };
        lines.onTradeLineChangeEnd = [this](const LumtraTradeLineChangeDetails &d) { ends.append(d); };
        lines.onTradeLineRemoveRequested = [this](const LumtraTradeLineRemoveDetails &d) { removals.append(d); };
    }

    double yOf(double price) const { return mapper->priceToScreenY(price); }
    LumtraTradeLineLabelLayout labelOf(int index) const { return *lines.labelLayout(*lines.tradeLines()[index]); }

    TradeLineInteraction lines{h.controller, [](const QString &text) { return QSizeF(text.size() * 6.0, 12); }};
    QList<LumtraTradeLineChangeDetails> changes;
    QList<LumtraTradeLineChangeDetails> ends;
    QList<LumtraTradeLineRemoveDetails> removals;
};

TEST_F(TradeLineTest, DraggedPricesStayWithinTheirConstraints)
{
    struct Case {
        const char *name;
        QList<LumtraTradeLinePtr> list; // the dragged line first
        double to;
        double expected;
    };
    const QList<Case> cases = {
        {"long stop above its entry", {line(sl, 95, "long sl", "g"), line(entry, 100, {}, "g")}, 105, 100},
        {"long stop below its entry", {line(sl, 95, "Long", "g"), line(entry, 100, {}, "g")}, 95, 95},
        {"short stop below its entry", {line(sl, 105, "SHORT", "g"), line(entry, 100, {}, "g")}, 95, 100},
        {"short stop above its entry", {line(sl, 105, "SHORT", "g"), line(entry, 100, {}, "g")}, 105, 105},
        {"short by position", {line(sl, 110, {}, "g"), line(entry, 100, {}, "g")}, 95, 100},
        {"both words: short wins", {line(sl, 90, "long/short"), line(entry, 100, "SHORT")}, 95, 100},
        {"nearest entry", {line(sl, 111, {}, "g"), line(entry, 100, {}, "g"), line(entry, 120, {}, "g")}, 130, 120},
        {"nearest entry, below it",
         {line(sl, 111, {}, "g"), line(entry, 100, {}, "g"), line(entry, 120, {}, "g")},
         115,
         115},
        {"tie: the earlier entry",
         {line(sl, 110, {}, "g"), line(entry, 100, {}, "g"), line(entry, 120, {}, "g")},
         90,
         100},
        {"other group ignored", {line(sl, 95, "long", "g"), line(entry, 100, {}, "h")}, 105, 105},
        {"token without key", {line(sl, 95, "LONG"), line(entry, 90, "short"), line(entry, 100, "long")}, 105, 100},
        {"no key, no token: every entry", {line(sl, 95), line(entry, 100, "short")}, 105, 100},
        {"hidden entry ignored", {line(sl, 95, "long", "g"), line(entry, 100, {}, "g")->copyWith({}, false)}, 105, 105},
        {"limit above its take-profit",
         {line(limit, 100, {}, "g"), line(tp, 120, {}, "g"), line(sl, 90, {}, "g")},
         130,
         120},
        {"limit below its stop", {line(limit, 100, {}, "g"), line(tp, 120, {}, "g"), line(sl, 90, {}, "g")}, 80, 90},
        {"limit between", {line(limit, 100, {}, "g"), line(tp, 120, {}, "g"), line(sl, 90, {}, "g")}, 100, 100},
        {"limit with only a take-profit", {line(limit, 100, {}, "g"), line(tp, 120, {}, "g")}, 130, 130},
        {"limit with both above",
         {line(limit, 100, {}, "g"), line(tp, 110, {}, "g"), line(sl, 120, {}, "g")},
         100,
         110},
        {"limit without group", {line(limit, 100), line(tp, 120), line(sl, 90)}, 130, 130},
        {"take-profit free", {line(tp, 120, {}, "g"), line(entry, 100, {}, "g")}, 50, 50},
        {"entry free", {line(entry, 100, {}, "g"), line(sl, 90, {}, "g")}, 50, 50},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        lines.setTradeLines(c.list, true);
        EXPECT_DOUBLE_EQ(lines.constrainDraggedPrice(0, c.to), c.expected);
    }
    EXPECT_DOUBLE_EQ(lines.constrainDraggedPrice(7, 42), 42) << "an index outside the list";
}

TEST_F(TradeLineTest, DragWidensThePriceScaleOnlyBeyondTheBaseBounds)
{
    const ChartBounds base = mapper->getBaseVisiblePriceBounds();
    EXPECT_FALSE(lines.buildDragPriceBoundsOverride((base.max + base.min) / 2));
    EXPECT_FALSE(lines.buildDragPriceBoundsOverride(base.max));
    const double far = base.max + 20;
    const std::optional<ChartBounds> widened = lines.buildDragPriceBoundsOverride(far);
    ASSERT_TRUE(widened);
    const double pad = (far - base.min) * 0.08;
    EXPECT_DOUBLE_EQ(widened->max, far + pad);
    EXPECT_DOUBLE_EQ(widened->min, base.min - pad);
}

TEST_F(TradeLineTest, AxisDecimalsAndLabelTexts)
{
    EXPECT_EQ(lines.axisDecimals(), 2);
    LumtraChartStyleOptions options;
    options.pricePrecision = 6;
    h.useStyle(options);
    mapper = h.mapper();
    lines.setLayout(mapper, h.style, h.size);
    EXPECT_EQ(lines.axisDecimals(), 6);

    EXPECT_EQ(TradeLineInteraction::formatAxisPrice(2, 65000), "65,000.00");
    EXPECT_EQ(TradeLineInteraction::formatAxisPrice(2, -0.004), "0.00") << "no minus sign on a zero";
    EXPECT_EQ(lines.formatLabel(*line(tp, 65000), 2), "TP 65,000.00");
}

TEST_F(TradeLineTest, DragStepsReportEveryMoveAndTheEndOnlyWhenTheLineMoved)
{
    lines.setTradeLines({line(entry, 103, {}, "g"), line(tp, 105, {}, "g")}, true);
    ASSERT_TRUE(lines.startLabelDrag(1));
    EXPECT_TRUE(h.controller.crosshairBlocked());
    EXPECT_EQ(lines.displayEntries().size(), 3) << "the ghost at the start and the preview";

    lines.updateLabelDrag(QPointF(300, yOf(107)));
    lines.updateLabelDrag(QPointF(300, yOf(107))); // no move: nothing reported
    ASSERT_EQ(changes.size(), 1);
    EXPECT_DOUBLE_EQ(changes[0].previousLine->price(), 105);
    EXPECT_NEAR(changes[0].nextLine->price(), 107, 1e-9);

    lines.updateLabelDrag(QPointF(300, yOf(105)));
    EXPECT_EQ(changes.size(), 2);
    EXPECT_TRUE(lines.endLabelDrag());
    EXPECT_TRUE(ends.isEmpty()) << "back at the start";
    EXPECT_FALSE(h.controller.crosshairBlocked());

    // The end carries the stored origin even when the parent replaced the line.
    const LumtraTradeLinePtr origin = lines.tradeLines()[1];
    lines.startLabelDrag(1);
    lines.updateLabelDrag(QPointF(300, yOf(108)));
    lines.setTradeLines({lines.tradeLines()[0], changes.last().nextLine}, true);
    lines.endLabelDrag();
    ASSERT_EQ(ends.size(), 1);
    EXPECT_EQ(ends[0].previousLine, origin);
    EXPECT_NEAR(ends[0].nextLine->price(), 108, 1e-9);
    EXPECT_FALSE(lines.endLabelDrag()) << "no drag left";
}

TEST_F(TradeLineTest, TheDragGuideJoinsTheStartAndThePreviewWithTheDifference)
{
    lines.setTradeLines({line(entry, 103, {}, "g"), line(tp, 105, {}, "g")}, true);
    EXPECT_FALSE(lines.dragGuide()) << "no drag";
    ASSERT_TRUE(lines.startLabelDrag(1));
    lines.updateLabelDrag(QPointF(300, yOf(105) + 0.5));
    EXPECT_FALSE(lines.dragGuide()) << "within a pixel of the start";
    lines.updateLabelDrag(QPointF(300, yOf(107)));
    const std::optional<TradeLineDragGuide> guide = lines.dragGuide();
    ASSERT_TRUE(guide);
    EXPECT_EQ(guide->text, "+2.00");
    EXPECT_EQ(guide->line.left(), 47);
    EXPECT_EQ(guide->line.width(), 6);
    EXPECT_NEAR(guide->line.top(), yOf(107), 1e-6);
    EXPECT_NEAR(guide->line.bottom(), yOf(105), 1e-6);
    EXPECT_EQ(guide->textRect.left(), 58);
    EXPECT_NEAR(guide->textRect.center().y(), (yOf(105) + yOf(107)) / 2, 1e-6);
    EXPECT_EQ(guide->color, lines.tradeLines()[1]->color());
    lines.updateLabelDrag(QPointF(300, yOf(101)));
    EXPECT_EQ(lines.dragGuide()->text, "-4.00");
    lines.endLabelDrag();
    EXPECT_FALSE(lines.dragGuide());
}

TEST_F(TradeLineTest, LabelsStayBelowTheTopBar)
{
    lines.setTradeLines({line(tp, 109.9, {}, "g")}, true);
    const double lineY = yOf(109.9);
    ASSERT_LT(lineY, 60);
    lines.setLabelTopInset(87);
    EXPECT_GE(labelOf(0).boxRect.top(), 87) << "a line under the quick-trade panel keeps its label clear of it";
    lines.setLabelTopInset(0);
    EXPECT_NEAR(labelOf(0).boxRect.center().y(), lineY, 1);
}

TEST_F(TradeLineTest, ADragFollowsTheGrabbedLineWhenTheListIsReordered)
{
    const LumtraTradeLinePtr stop = line(sl, 101, "long", "a");
    const LumtraTradeLinePtr other = line(sl, 102, "long", "b");
    lines.setTradeLines({stop, other}, true);
    ASSERT_TRUE(lines.startLabelDrag(0));

    lines.setTradeLines({other, stop}, true); // a live update reorders the orders
    lines.updateLabelDrag(QPointF(300, yOf(100)));
    ASSERT_EQ(changes.size(), 1);
    EXPECT_EQ(changes[0].index, 1);
    EXPECT_EQ(changes[0].previousLine->groupKey(), "a");
    EXPECT_EQ(lines.drag().index, 1);

    // The grabbed order disappears: the drag ends without committing anything.
    lines.setTradeLines({other}, true);
    EXPECT_FALSE(lines.isDragging());
    EXPECT_FALSE(h.controller.crosshairBlocked());
    lines.updateLabelDrag(QPointF(300, yOf(104)));
    EXPECT_FALSE(lines.endLabelDrag());
    EXPECT_EQ(changes.size(), 1);
    EXPECT_TRUE(ends.isEmpty());
}

TEST_F(TradeLineTest, SurfacePressesOnHandlesAndBands)
{
    QList<LumtraTradeLinePtr> taps;
    lines.onTradeLineTap = [&](const LumtraTradeLineTapDetails &d) { taps.append(d.line); };
    lines.setTradeLines({line(tp, 105, {}, "g"), line(entry, 103, {}, "g")}, true);
    const LumtraTradeLineLabelLayout label = labelOf(0);
    ASSERT_TRUE(label.hasDragHandle && label.hasCloseHandle);
    EXPECT_FALSE(labelOf(1).hasDragHandle) << "entry lines have no handles";

    EXPECT_FALSE(lines.pointerDown(2, label.dragHandleRect.center())) << "secondary button only";
    EXPECT_EQ(lines.findHitAt(label.dragHandleRect.center(), true), (TradeLineHit{0, TradeLineHitTarget::dragHandle}));
    EXPECT_EQ(lines.findHitAt(QPointF(20, yOf(103) + 3), true), (TradeLineHit{1, TradeLineHitTarget::body}));
    EXPECT_FALSE(lines.findHitAt(QPointF(20, yOf(103) + 9), true)) << "beyond the 8 px band";

    // A press on the drag handle taps and arms the drag for the next gesture.
    EXPECT_TRUE(lines.pointerDown(1, label.dragHandleRect.center()));
    EXPECT_EQ(taps.size(), 1);
    EXPECT_TRUE(lines.scaleStart(QPointF(20, 20)));
    EXPECT_TRUE(lines.isDragging());
    lines.scaleUpdate(QPointF(20, yOf(106)));
    EXPECT_TRUE(lines.scaleEnd());
    EXPECT_EQ(ends.size(), 1);

    // Without a tap callback bands are no hits, handles still are.
    lines.onTradeLineTap = nullptr;
    EXPECT_FALSE(lines.findHitAt(QPointF(20, yOf(103)), true));
    lines.onTradeLineRemoveRequested = nullptr;
    EXPECT_FALSE(lines.pointerDown(1, labelOf(0).closeHandleRect.center())) << "no close handle without a callback";
}

TEST_F(TradeLineTest, ACloseHandleRemovesOnReleaseOverItselfAndNeverAfterADrag)
{
    lines.setTradeLines({line(tp, 105, {}, "g")}, true);
    const QPointF close = labelOf(0).closeHandleRect.center();

    EXPECT_TRUE(lines.pointerDown(1, close));
    EXPECT_TRUE(removals.isEmpty()) << "not on the press";
    EXPECT_TRUE(lines.pointerUp(close));
    ASSERT_EQ(removals.size(), 1);
    EXPECT_EQ(removals[0].index, 0);

    lines.pointerDown(1, close);
    EXPECT_TRUE(lines.scaleStart(close)) << "the drag stays with the handle";
    lines.scaleUpdate(close + QPointF(0, 40));
    lines.scaleEnd();
    EXPECT_FALSE(lines.pointerUp(close));
    EXPECT_EQ(removals.size(), 1);
    EXPECT_TRUE(changes.isEmpty());

    lines.pointerDown(1, close);
    lines.pointerUp(QPointF(20, 20));
    EXPECT_EQ(removals.size(), 1) << "released elsewhere";
}

} // namespace

namespace {

class RouterTest : public TradeLineTest {
protected:
    RouterTest()
    {
        handler.update({h.size, int(h.bars.size()), ChartPointerMode::crosshair, mapper, h.style});
        lines.setTradeLines({line(tp, 105, {}, "g")}, true);
    }
    DrawingController drawings;
    ChartInteractionHandler handler{h.controller, drawings};
    ChartInputRouter router{handler, lines};
};

TEST_F(RouterTest, TradeLinesTakeTheirGesturesFirstAndTheRestPansTheChart)
{
    h.controller.updatePan(int(h.bars.size()), -400);
    const double offset = h.controller.scrollOffset();
    const QPointF grip = labelOf(0).dragHandleRect.center();
    router.pointerDown(1, grip);
    router.scaleStart(grip, grip);
    router.scaleUpdate({QPointF(16, 20), grip + QPointF(16, 20), grip + QPointF(16, 20), 1.0});
    router.scaleEnd();
    EXPECT_EQ(ends.size(), 1);
    EXPECT_DOUBLE_EQ(h.controller.scrollOffset(), offset) << "the line's drag does not pan";

    const QPointF free(300, 330);
    router.pointerDown(1, free);
    router.scaleStart(free, free);
    router.scaleUpdate({QPointF(16, 0), free + QPointF(16, 0), free + QPointF(16, 0), 1.0});
    router.scaleEnd();
    EXPECT_DOUBLE_EQ(h.controller.scrollOffset(), offset - 2);
    EXPECT_EQ(ends.size(), 1);
}

TEST_F(RouterTest, BackspaceDuringTextEditingNeverDeletesTheDrawing)
{
    auto drawing = std::make_shared<LineObject>(mapper, 10, 101);
    drawings.addObject(drawing);
    drawings.setSelectedObject(drawing);
    bool editing = true;
    router.isEditingText = [&] { return editing; };
    EXPECT_FALSE(router.keyPress(Qt::Key_Backspace));
    EXPECT_FALSE(router.keyPress(Qt::Key_Delete));
    EXPECT_EQ(drawings.objects().size(), 1);
    editing = false;
    EXPECT_TRUE(router.keyPress(Qt::Key_Backspace));
    EXPECT_TRUE(drawings.objects().isEmpty());
}

} // namespace
