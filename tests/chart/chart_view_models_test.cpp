// The chart view's widget-free parts: top-bar texts and heights, the
// price-axis width and initial fit, the indicator overlay's layout and
// resize arithmetic, the view's indicator list, and the trade-line drag guide.
#include "tests/chart/chart_test_support.h"

#include "chart/src/core/chart_coordinate_mapper.h"
#include "chart/src/core/lumtra_chart_controller.h"
#include "chart/src/interaction/chart_indicator_binding.h"
#include "chart/src/interaction/chart_top_bar_model.h"
#include "chart/src/interaction/indicator_overlay_layout.h"
#include "chart/src/interaction/price_axis_fit.h"
#include "chart/src/interaction/trade_line_interaction.h"
#include "chart/src/kline_style/lumtra_chart_style.h"
#include "chart/src/visuals/lumtra_visual_controller.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

KLineEntity bar(double open, double close, qint64 time = 0)
{
    return {open, std::max(open, close) + 10, std::min(open, close) - 10, close, 1, time};
}

// ---- top bar ----

TEST(ChartTopBarValuesTest, DescribesTheCrosshairBarOrTheLastWithItsChange)
{
    const LumtraChartStyle style;
    const KLineList candles{bar(100, 90), bar(64880, 65000), bar(0, 5)};
    struct Case {
        std::optional<int> crosshair;
        QString close;
        QString percent;
        QRgb color;
    };
    for (const Case &c : {Case{1, "65,000.00 (+120.00, +0.18%)", "+0.18%", style.upColor()},
                          Case{0, "90.00 (-10.00, -10.00%)", "-10.00%", style.downColor()},
                          Case{std::nullopt, "5.00 (+5.00, +0.00%)", "+0.00%", style.upColor()},
                          Case{7, "5.00 (+5.00, +0.00%)", "+0.00%", style.upColor()}}) {
        SCOPED_TRACE(c.close.toStdString());
        const ChartTopBarValues values = ChartTopBarValues::describe(candles, c.crosshair, style);
        EXPECT_EQ(values.closeWithChange(), c.close);
        EXPECT_EQ(values.percent, c.percent);
        EXPECT_EQ(values.valueColor, c.color);
    }
    const ChartTopBarValues none = ChartTopBarValues::describe({}, 3, style);
    EXPECT_EQ((QStringList{none.open, none.high, none.low, none.close, none.change, none.percent}),
              QStringList(6, QStringLiteral("--")));
    EXPECT_EQ(none.valueColor, style.upColor());
    const ChartTopBarValues nan = ChartTopBarValues::describe({bar(NAN, 5)}, 0, style);
    EXPECT_EQ(nan.valueColor, style.downColor()) << "a value that is not a number reads as falling";
}

TEST(ChartTopBarContentTest, VisibilityAndHeights)
{
    ChartTopBarContent content;
    content.showDepthButton = content.showTradeButton = false;
    content.showSymbolTitle = true; // with an empty symbol: built, yet nothing visible
    EXPECT_TRUE(content.isBuilt());
    EXPECT_FALSE(content.hasVisibleContent());
    EXPECT_EQ(content.resolvedHeight(30), 0);
    content.showOhlc = true;
    EXPECT_EQ(content.resolvedHeight(0), 22);
    EXPECT_EQ(content.resolvedHeight(25), 25) << "the measured height when larger";
    content.hasTopRightOverlay = true;
    EXPECT_EQ(content.resolvedHeight(0), 24);
    content.panelShown = true;
    EXPECT_EQ(content.resolvedHeight(120), 87) << "the panel's estimate, whatever was measured";
    content.paneMaximized = true;
    EXPECT_FALSE(content.isBuilt());
    EXPECT_EQ(content.resolvedHeight(30), 0);
    EXPECT_EQ(ChartTopBarContent::topRightLimit(std::nullopt), 280);
    EXPECT_EQ(ChartTopBarContent::topRightLimit(400), 200);
    EXPECT_EQ(ChartTopBarContent::topRightLimit(1000), 280);
}

// ---- price axis ----

TEST(PriceAxisWidthTest, DecimalsOfTheShortestText)
{
    struct Case {
        double value;
        int decimals;
    };
    for (const Case c : {Case{0, 0}, Case{65000, 1}, Case{0.5, 1}, Case{1.25, 2}, Case{0.012345, 6}, Case{1.5e-7, 4},
                         Case{1e-7, 0}, Case{1e21, 0}}) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(PriceAxisWidthTracker::priceDecimals(c.value), c.decimals);
    }
}

TEST(PriceAxisWidthTest, WidensOnlyBeyondHalfAPixelAndNeverShrinks)
{
    double labelWidth = 40;
    QStringList measured;
    PriceAxisWidthTracker tracker([&](const QString &text) {
        measured.append(text);
        return labelWidth;
    });
    LumtraChartStyle style;
    KLineList candles{bar(100, 110, 0), bar(110, 120, 60'000)};
    tracker.apply(candles, 115, style);
    EXPECT_EQ(style.priceAxisWidth(), 60) << "a 40 px label asks for 60, not more";
    EXPECT_EQ(measured, (QStringList{"90.00", "130.00", "115.00"}));
    labelWidth = 40.1;
    tracker.apply(candles, 115, style);
    EXPECT_EQ(style.priceAxisWidth(), 61);
    labelWidth = 10;
    tracker.apply({bar(1, 2)}, 1, style);
    EXPECT_EQ(style.priceAxisWidth(), 61) << "prices that shrink keep the axis";
    LumtraChartStyle replaced;
    tracker.apply(candles, 115, replaced);
    EXPECT_EQ(replaced.priceAxisWidth(), 61) << "a new style receives the width already reached";

    LumtraChartStyleOptions whole;
    whole.pricePrecision = 0;
    LumtraChartStyle integral(whole);
    measured.clear();
    PriceAxisWidthTracker fresh([&](const QString &text) {
        measured.append(text);
        return 10.0;
    });
    fresh.apply({KLineEntity{100, 120, 90, 110, 1, 0}}, 100, integral);
    EXPECT_EQ(measured.first(), "90.0") << "whole numbers count one decimal";
    measured.clear();
    fresh.apply({}, 100, integral);
    EXPECT_TRUE(measured.isEmpty()) << "no candles: nothing changes";
}

TEST(PriceAxisWidthTest, BoundsFollowAppendsAndRescanWhenTheHistoryChanges)
{
    PriceAxisWidthTracker tracker([](const QString &) { return 10.0; });
    LumtraChartStyle style;
    KLineList candles{bar(100, 100, 0), bar(100, 100, 60'000)};
    tracker.apply(candles, 100, style);
    EXPECT_EQ(tracker.dataMin(), 90);
    EXPECT_EQ(tracker.dataMax(), 110);
    candles.append(bar(200, 200, 120'000)); // appended: scanned from the previous last
    tracker.apply(candles, 100, style);
    EXPECT_EQ(tracker.dataMax(), 210);
    candles.last() = bar(150, 150, 120'000); // the last bar held the high and moved in: full scan
    tracker.apply(candles, 100, style);
    EXPECT_EQ(tracker.dataMax(), 160);
    KLineList older{bar(20, 20, -60'000)}; // older history in front: full scan
    older.append(candles);
    tracker.apply(older, 100, style);
    EXPECT_EQ(tracker.dataMin(), 10);
    KLineList withNan{KLineEntity{NAN, NAN, NAN, NAN, 1, 0}, bar(50, 50, 60'000)};
    tracker.apply(withNan, 50, style);
    EXPECT_EQ(tracker.dataMin(), 40) << "values that are not numbers never hold a bound";
    EXPECT_EQ(tracker.dataMax(), 60);
}

TEST(PriceAxisWidthTest, AxisEdgesFollowTheAlignment)
{
    LumtraChartStyleOptions options;
    options.priceAxisAlignment = PriceAxisAlignment::left;
    LumtraChartStyle left(options);
    EXPECT_EQ(currentChartLeft(left, 500), 60);
    EXPECT_EQ(currentChartRight(left, 500), 500);
    EXPECT_EQ(currentAxisWidth(left, 40), 40) << "never wider than the view";
    options.priceAxisAlignment = PriceAxisAlignment::none;
    EXPECT_EQ(currentChartRight(LumtraChartStyle(options), 500), 500);
    options.priceAxisAlignment = PriceAxisAlignment::right;
    options.showPriceAxis = false;
    EXPECT_EQ(currentChartRight(LumtraChartStyle(options), 500), 500);
}

TEST(InitialFitTest, NewestCandlesFillEightyPercent)
{
    const LumtraChartStyle style;
    struct Case {
        double width;
        double barWidth;
        int count;
        std::optional<double> offset;
    };
    for (const Case c : {Case{500, 8, 1500, 1456}, Case{500, 8, 44, 0}, Case{500, 8, 30, 0}, Case{500, 8, 1, 0},
                         Case{60, 8, 100, std::nullopt}, Case{500, 0, 100, std::nullopt}, Case{500, 8, 0, std::nullopt},
                         Case{70, 8, 100, 98}}) {
        SCOPED_TRACE(c.width);
        EXPECT_EQ(initialFitScrollOffset(c.width, style, c.barWidth, c.count), c.offset);
    }
}

// ---- indicator overlay layout ----

class IndicatorLayoutTest : public ::testing::Test {
protected:
    std::shared_ptr<IndicatorRenderer> pane(double height = 100)
    {
        return std::make_shared<FakeIndicatorRenderer>(false, height);
    }
    ChartCoordinateMapper mapper(const IndicatorController &indicators,
                                 QList<std::shared_ptr<IndicatorRenderer>> renderers)
    {
        return ChartCoordinateMapper(QSizeF(800, 600), controller, bars, indicators.items(), renderers, std::nullopt,
                                     style, visuals);
    }
    LumtraChartController controller;
    KLineList bars = makeBars({{1, 2}, {2, 3}});
    LumtraChartStyle style;
    LumtraVisualController visuals;
};

TEST_F(IndicatorLayoutTest, PanesGetHeadersAndStripsAndAMaximizedPaneHidesTheRest)
{
    const QList<std::shared_ptr<IndicatorRenderer>> renderers{std::make_shared<FakeIndicatorRenderer>(true, 0), pane(),
                                                              pane()};
    const auto indicators = IndicatorController::fromRenderers(renderers);
    const ChartCoordinateMapper map = mapper(*indicators, renderers);
    IndicatorOverlayLayout layout = IndicatorOverlayLayout::compute(*indicators, map, 60, 740, 30);
    EXPECT_TRUE(layout.showMainBlock);
    EXPECT_EQ(layout.mainOrigin, QPointF(64, 30)) << "below the top bar";
    EXPECT_EQ(layout.mainMaxWidth, 732);
    ASSERT_EQ(layout.paneHeaders.size(), 2);
    EXPECT_EQ(layout.paneHeaders.at(0).area.bottom(), map.paneHeaderRects().at(1).top());
    EXPECT_EQ(layout.paneHeaders.at(1).area.bottom(), map.chartRect().bottom());
    EXPECT_EQ(layout.paneHeaders.at(0).area.left(), 60);
    ASSERT_EQ(layout.stripTops.size(), 2);
    EXPECT_EQ(layout.stripTops.at(1), map.paneHeaderRects().at(1).top() - 2.5);

    indicators->toggleMaximized(indicators->paneIndicators().at(1));
    layout = IndicatorOverlayLayout::compute(*indicators, mapper(*indicators, renderers), 0, 800, 0);
    EXPECT_FALSE(layout.showMainBlock);
    ASSERT_EQ(layout.paneHeaders.size(), 1);
    EXPECT_EQ(layout.paneHeaders.at(0).position, 1);
    EXPECT_TRUE(layout.stripTops.isEmpty());
}

TEST_F(IndicatorLayoutTest, ThreePanesWithTwoHeadersShowTwo)
{
    const QList<std::shared_ptr<IndicatorRenderer>> renderers{pane(), pane(), pane()};
    const auto indicators = IndicatorController::fromRenderers(renderers);
    // The mapper laid out for two panes only.
    const auto two = IndicatorController::fromRenderers({renderers.at(0), renderers.at(1)});
    const ChartCoordinateMapper map = mapper(*two, {renderers.at(0), renderers.at(1)});
    const IndicatorOverlayLayout layout = IndicatorOverlayLayout::compute(*indicators, map, 0, 800, 0);
    EXPECT_EQ(layout.paneHeaders.size(), 2);
    EXPECT_EQ(layout.stripTops.size(), 2);
}

TEST_F(IndicatorLayoutTest, StripsAndResizeArithmetic)
{
    EXPECT_EQ(IndicatorOverlayLayout::stripTop({300, 400}, 0), 297.5);
    EXPECT_EQ(IndicatorOverlayLayout::stripTop({300, 302}, 1), 301) << "held between the neighbours";

    const auto indicators = IndicatorController::fromRenderers({pane(100), pane(380)});
    const IndicatorInstancePtr upper = indicators->paneIndicators().at(0);
    const IndicatorInstancePtr lower = indicators->paneIndicators().at(1);
    EXPECT_TRUE(dragBetweenPanes(*indicators, upper, lower, 30));
    EXPECT_EQ(upper->height, 130);
    EXPECT_EQ(lower->height, 350);
    EXPECT_FALSE(dragBetweenPanes(*indicators, upper, lower, -110)) << "the upper pane would be 20 px";
    upper->height = 390;
    lower->height = 60;
    EXPECT_FALSE(dragBetweenPanes(*indicators, upper, lower, 20)) << "the upper pane would be 410 px";
    EXPECT_EQ(upper->height, 390);

    upper->height = 100;
    EXPECT_FALSE(dragTopPaneStrip(*indicators, upper, 80, -10)) << "an 80 px main pane does not give way";
    EXPECT_TRUE(dragTopPaneStrip(*indicators, upper, 80, 70));
    EXPECT_EQ(upper->height, 30);
    EXPECT_FALSE(dragTopPaneStrip(*indicators, upper, 80, 1)) << "not below 30 px";
    EXPECT_TRUE(dragTopPaneStrip(*indicators, upper, 200, -20));
    EXPECT_EQ(upper->height, 50);
}

TEST(IndicatorActiveIndexTest, CrosshairBarElseTheLastWithinTheData)
{
    EXPECT_EQ(indicatorActiveIndex(0, 3), -1);
    EXPECT_EQ(indicatorActiveIndex(10, std::nullopt), 9);
    EXPECT_EQ(indicatorActiveIndex(10, 5), 5);
    EXPECT_EQ(indicatorActiveIndex(10, 42), 9);
}

// ---- the view's indicator list ----

TEST(ChartIndicatorBindingTest, SurvivesTheSameRenderersAndCarriesPaneHeightsToNewOnes)
{
    auto rsi = std::make_shared<FakeIndicatorRenderer>(false, 80);
    auto main = std::make_shared<FakeIndicatorRenderer>(true, 0);
    ChartIndicatorBinding binding({main, rsi});
    QList<QString> removed;
    int changes = 0;
    binding.onRemoved = [&](const IndicatorInstancePtr &instance) { removed.append(instance->name()); };
    binding.onChanged = [&] { ++changes; };
    IndicatorController *first = &binding.controller();
    binding.controller().paneIndicators().at(0)->height = 150;

    EXPECT_FALSE(binding.setRenderers({main, rsi})) << "a new list of the same objects keeps every instance";
    EXPECT_EQ(&binding.controller(), first);

    auto otherRsi = std::make_shared<FakeIndicatorRenderer>(false, 80);
    EXPECT_TRUE(binding.setRenderers({main, otherRsi})) << "an equal but distinct renderer counts as new";
    EXPECT_EQ(binding.controller().paneIndicators().at(0)->height, 150) << "pane height by renderer type";
    EXPECT_TRUE(removed.isEmpty()) << "a replacement reports no removal";

    changes = 0;
    const IndicatorInstancePtr pane = binding.controller().paneIndicators().at(0);
    binding.controller().remove(pane);
    EXPECT_EQ(removed, QList<QString>{pane->name()});
    EXPECT_EQ(changes, 1);
    binding.controller().toggleVisible(binding.controller().items().at(0));
    EXPECT_EQ(removed.size(), 1) << "reported once";
}

// ---- trade-line drag guide ----

TEST(TradeLineDeltaTest, SignedDifferenceAtTheAxisDecimals)
{
    EXPECT_EQ(TradeLineInteraction::formatPriceDelta(2, 1.5), "+1.50");
    EXPECT_EQ(TradeLineInteraction::formatPriceDelta(2, -1234.5), "-1,234.50");
    EXPECT_EQ(TradeLineInteraction::formatPriceDelta(2, 0.001), "0.00");
    EXPECT_EQ(TradeLineInteraction::formatPriceDelta(2, -0.004), "0.00");
}

} // namespace
