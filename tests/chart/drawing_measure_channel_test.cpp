#include "tests/chart/drawing_test_support.h"

#include "chart/src/drawing/measure_object.h"
#include "chart/src/drawing/parallel_channel_object.h"
#include "chart/src/drawing/pitchfork_object.h"
#include "chart/src/drawing/regression_trend_object.h"

namespace {

// ---- Measure ----

class MeasureTest : public DrawingTest {
protected:
    MeasureTest()
    {
        h.bars = makeBars(QList<std::pair<double, double>>(100, {99, 111}), 0, 3'600'000); // hourly
        relayout();
    }
    MeasureObject measure(ChartDataPoint start, ChartDataPoint end) const
    {
        MeasureObject m(mapper, start.index, start.price);
        m.update(end.index, end.price);
        return m;
    }
};

struct DurationCase {
    qint64 milliseconds;
    const char *text;
};

class MeasureDurationTest : public ::testing::TestWithParam<DurationCase> {};

TEST_P(MeasureDurationTest, DaysHoursAndMinutes)
{
    EXPECT_EQ(MeasureObject::formatDuration(GetParam().milliseconds), QString::fromUtf8(GetParam().text));
}

INSTANTIATE_TEST_SUITE_P(Drawings, MeasureDurationTest,
                         ::testing::Values(DurationCase{54 * 3'600'000LL, "2d 6h"},
                                           DurationCase{90 * 60'000LL, "1h 30m"}, DurationCase{0, "0m"},
                                           DurationCase{59'999, "0m"}, DurationCase{-(86'400'000LL + 60'000), "1d 1m"},
                                           DurationCase{3 * 86'400'000LL, "3d"}));

TEST_F(MeasureTest, LabelShowsChangePercentBarsAndDuration)
{
    EXPECT_EQ(measure({10, 100}, {64, 110}).labelText(), u"10.00 (10.00%)\n54 bars, 2d 6h");
    // Right to left and falling: negative change and bars, positive duration.
    EXPECT_EQ(measure({20, 110}, {10, 100}).labelText(), u"-10.00 (-9.09%)\n-10 bars, 10h");
    EXPECT_EQ(measure({10, 100}, {11, 1334.5}).labelText(), u"1,234.50 (1234.50%)\n1 bars, 1h");
    EXPECT_EQ(measure({10, 0}, {12, 5}).labelText(), u"5.00 (0.00%)\n2 bars, 2h");
}

TEST_F(MeasureTest, BarsRoundHalfAwayFromZeroAndColourFollowsTheChange)
{
    EXPECT_EQ(measure({10, 100}, {12.5, 100}).bars(), 3);
    EXPECT_EQ(measure({12.5, 100}, {10, 100}).bars(), -3);
    EXPECT_EQ(measure({10, 100}, {12, 101}).color(), MeasureObject::kRiseColor);
    EXPECT_EQ(measure({10, 100}, {12, 100}).color(), MeasureObject::kFallColor); // no change is red
    EXPECT_EQ(measure({10, 100}, {12, 99}).color(), MeasureObject::kFallColor);
}

TEST_F(MeasureTest, OneCandleGivesNoDurationAndNoHandles)
{
    h.bars = makeBars({{1, 2}});
    relayout();
    const MeasureObject m = measure({0, 1}, {3, 2});
    EXPECT_TRUE(m.labelText().endsWith(u"3 bars, 0m"));
    EXPECT_FALSE(m.interactive());
    EXPECT_FALSE(m.showsToolbar());
    EXPECT_TRUE(m.toolbarActions().isEmpty());
    EXPECT_EQ(m.hitTestHandles(0, 1, 3, 100, 0), std::nullopt);
    EXPECT_TRUE(m.hitTest(3, 2)); // bounds included
    EXPECT_FALSE(m.hitTest(3.01, 2));
}

TEST_F(MeasureTest, LabelSitsBelowTheBoxOrAboveItNearThePaneBottomAndStaysInside)
{
    auto text = std::make_shared<BoxTextPainter>();
    DrawingObject::setTextPainter(text);
    const auto labelTop = [&](MeasureObject m) {
        text->drawn.clear();
        paint(m);
        return text->drawn.isEmpty() ? QRectF() : text->drawn.first().rect;
    };
    const double midHigh = dataAt({0, 100}).price;
    const double midLow = dataAt({0, 150}).price;
    QRectF label = labelTop(measure({40, midHigh}, {50, midLow}));
    EXPECT_NEAR(label.top(), 158, 1e-6);
    EXPECT_EQ(text->drawn.first().style.color, MeasureObject::kFallColor);

    const double bottom = mapper->mainRect().bottom();
    label = labelTop(measure({40, midHigh}, {50, dataAt({0, bottom - 20}).price}));
    EXPECT_NEAR(label.top(), 100 - 8 - 28, 1e-6); // two 14-px lines, above the box

    label = labelTop(measure({0, midHigh}, {1, midLow}));
    EXPECT_NEAR(label.left(), 8, 1e-6); // pushed right to the pane's edge
}

// ---- Parallel channel ----

class ChannelTest : public DrawingTest {
protected:
    // Base line (10, 100) to (20, 110), placed as three presses would.
    std::shared_ptr<ParallelChannelObject> placed(std::optional<double> thirdPrice)
    {
        auto channel = std::make_shared<ParallelChannelObject>(mapper, 10, 100);
        channel->update(20, 110);
        channel->nextStep();
        if (thirdPrice) {
            channel->update(99, *thirdPrice + 10); // the pointer's index is not used
            channel->nextStep();
        }
        return channel;
    }
};

TEST_F(ChannelTest, PlacingSetsTheThirdPointFromThePointersPriceOnly)
{
    auto channel = std::make_shared<ParallelChannelObject>(mapper, 10, 100);
    EXPECT_EQ(channel->step(), 1);
    EXPECT_FALSE(channel->third());
    channel->update(20, 110);
    channel->nextStep();
    EXPECT_EQ(channel->step(), 2);
    ASSERT_TRUE(channel->third());
    EXPECT_DOUBLE_EQ(channel->third()->index, 10); // on the first point right after the second press
    EXPECT_DOUBLE_EQ(channel->third()->price, 100);
    channel->update(35, 110); // sideways at the second point's price: the third point stays
    EXPECT_DOUBLE_EQ(channel->third()->price, 100);
    channel->update(35, 105);
    EXPECT_DOUBLE_EQ(channel->third()->index, 10);
    EXPECT_DOUBLE_EQ(channel->third()->price, 95);
    channel->nextStep();
    EXPECT_EQ(channel->step(), 3);
    channel->nextStep();
    EXPECT_EQ(channel->step(), 3);
}

TEST_F(ChannelTest, HandleSearchTestsTheParallelLineFirst)
{
    // Right after the second press the parallel line lies on the base line.
    const auto fresh = placed(std::nullopt);
    EXPECT_EQ(fresh->hitTestHandles(10, 100, 3, 1, 0), 2);
    EXPECT_EQ(fresh->hitTestHandles(20, 110, 3, 1, 0), 3);

    const auto channel = placed(90);
    EXPECT_EQ(channel->hitTestHandles(20, 100, 3, 1, 0), 3); // fourth corner (20, 100)
    EXPECT_EQ(channel->hitTestHandles(10, 90, 3, 1, 0), 2);
    EXPECT_EQ(channel->hitTestHandles(10, 100, 3, 1, 0), 0);
    EXPECT_EQ(channel->hitTestHandles(20, 110, 3, 1, 0), 1);
    EXPECT_EQ(channel->hitTestHandles(15, 105, 3, 1, 0), 4);
    EXPECT_EQ(channel->hitTestHandles(15, 95, 3, 1, 0), 5);
    EXPECT_EQ(channel->hitTestHandles(15, 100, 3, 1, 0), std::nullopt);

    const ParallelChannelObject unplaced(mapper, 10, 100);
    EXPECT_EQ(unplaced.hitTestHandles(10, 100, 3, 1, 0), 0);
}

TEST_F(ChannelTest, HandleDragsKeepTheChannelParallel)
{
    auto channel = placed(90);
    channel->updateHandle(2, 12, 90); // sideways by two bars
    EXPECT_DOUBLE_EQ(channel->startIndex(), 12);
    EXPECT_DOUBLE_EQ(channel->startPrice(), 100);

    channel = placed(90);
    channel->updateHandle(0, 8, 101);
    EXPECT_DOUBLE_EQ(channel->third()->index, 8);
    EXPECT_DOUBLE_EQ(channel->startPrice(), 101);

    channel = placed(90);
    channel->updateHandle(3, 25, 102); // the fourth corner lands on the pointer
    EXPECT_DOUBLE_EQ(channel->fourth()->index, 25);
    EXPECT_DOUBLE_EQ(channel->fourth()->price, 102);

    channel = placed(90);
    channel->updateHandle(4, 99, 108); // base line middle to 108, vertically only
    EXPECT_DOUBLE_EQ(channel->startIndex(), 10);
    EXPECT_DOUBLE_EQ(channel->endIndex(), 20);
    EXPECT_DOUBLE_EQ(channel->startPrice(), 103);
    EXPECT_DOUBLE_EQ(channel->endPrice(), 113);

    channel = placed(90);
    channel->updateHandle(5, 99, 97); // parallel line middle (95) to 97
    EXPECT_DOUBLE_EQ(channel->third()->price, 92);
}

TEST_F(ChannelTest, BodyIsHitOnItsThreeLinesAndMovesWithAllPoints)
{
    const auto channel = placed(90);
    EXPECT_TRUE(channel->hitTest(15, 105)); // base line
    EXPECT_TRUE(channel->hitTest(15, 95));  // parallel line
    EXPECT_TRUE(channel->hitTest(15, 100)); // centre line
    EXPECT_FALSE(channel->hitTest(15, priceBelow(15, 100, 20)));
    EXPECT_FALSE(ParallelChannelObject(nullptr, 10, 100).hitTest(10, 100));

    channel->startMoving(15, 100);
    channel->updateMoving(17, 101);
    EXPECT_DOUBLE_EQ(channel->startIndex(), 12);
    EXPECT_DOUBLE_EQ(channel->third()->price, 91);
    channel->finishMoving();
    const auto copy = std::dynamic_pointer_cast<ParallelChannelObject>(channel->copyWith(30, 120, 1, 2));
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->step(), 3);
    EXPECT_DOUBLE_EQ(copy->third()->price, 91);
}

// ---- Pitchfork ----

class PitchforkTest : public DrawingTest {
protected:
    std::shared_ptr<PitchforkObject> fork(ChartDataPoint p1, ChartDataPoint p2, ChartDataPoint p3)
    {
        auto pitchfork = std::make_shared<PitchforkObject>(mapper, p1.index, p1.price);
        pitchfork->update(p2.index, p2.price);
        pitchfork->nextStep();
        pitchfork->update(p3.index, p3.price);
        pitchfork->nextStep();
        return pitchfork;
    }
};

TEST_F(PitchforkTest, LevelsAndPlacing)
{
    EXPECT_EQ(PitchforkObject::levelColors(),
              (std::array<QRgb, 5>{0xE62196F3, 0xE64CAF50, 0xFFF44336, 0xE64CAF50, 0xE62196F3}));
    PitchforkObject pitchfork(mapper, 10, 100);
    pitchfork.update(20, 108);
    pitchfork.nextStep();
    EXPECT_FALSE(pitchfork.third()); // none until the pointer moves on
    pitchfork.update(20, 102);
    ASSERT_TRUE(pitchfork.third());
    EXPECT_EQ(pitchfork.step(), 2);
    EXPECT_EQ(pitchfork.hitTestHandles(20, 102, 3, 5, 0), 2); // the third point before the second
    EXPECT_EQ(pitchfork.hitTestHandles(10, 100, 3, 1, 0), 0);
    pitchfork.updateHandle(2, 22, 101);
    EXPECT_DOUBLE_EQ(pitchfork.third()->index, 22);
    EXPECT_EQ(pitchfork.toolbarActions(),
              (QList<DrawingToolbarActionId>{DrawingToolbarActionId::width, DrawingToolbarActionId::lock,
                                             DrawingToolbarActionId::deleteAction}));
}

TEST_F(PitchforkTest, FiveRaysAreHitBeyondTheForkButNotBehindIt)
{
    const auto pitchfork = fork({10, 105}, {20, 108}, {20, 102});
    EXPECT_TRUE(pitchfork->hitTest(60, 105));     // median far to the right
    EXPECT_TRUE(pitchfork->hitTest(60, 108));     // upper tine
    EXPECT_TRUE(pitchfork->hitTest(60, 103.5));   // inner line
    EXPECT_FALSE(pitchfork->hitTest(5, 105));     // behind the handle
    EXPECT_FALSE(pitchfork->hitTest(60, 105.75)); // between the median and the inner line

    // The first point on the middle of the others: no direction, hit at the origins only.
    const auto flat = fork({20, 105}, {20, 108}, {20, 102});
    EXPECT_TRUE(flat->hitTest(20, 105));
    EXPECT_TRUE(flat->hitTest(20, 106.5));
    EXPECT_FALSE(flat->hitTest(40, 105));
}

TEST_F(PitchforkTest, PaintsTheMedianInRedToTheRightEdge)
{
    const auto pitchfork = fork({10, 105}, {20, 108}, {20, 102});
    pitchfork->setStrokeWidth(2);
    const QImage image = paint(*pitchfork);
    EXPECT_TRUE(anyNear(image, canvas(90, 105).x(), canvas(90, 105).y(), 0xFFF44336));
    EXPECT_TRUE(anyNear(image, canvas(90, 108).x(), canvas(90, 108).y(), 0xFF2196F3));
    EXPECT_TRUE(isBackground(pixelAt(image, canvas(5, 105).x(), canvas(5, 105).y())));
}

// ---- Regression trend ----

class RegressionTest : public DrawingTest {
protected:
    std::shared_ptr<RegressionTrendObject> trend(ChartDataPoint start, ChartDataPoint end)
    {
        auto drawing = std::make_shared<RegressionTrendObject>(mapper, start.index, start.price);
        drawing->update(end.index, end.price);
        return drawing;
    }
    void setCloses(const QList<double> &closes)
    {
        for (qsizetype i = 0; i < closes.size(); ++i)
            h.bars[i].close = closes.at(i);
    }
};

TEST_F(RegressionTest, FitsTheClosesWithThePopulationDeviation)
{
    setCloses({1, 3, 3, 1});
    const auto fit = trend({0, 50}, {3, 70})->computeRegression();
    EXPECT_NEAR(fit.slope, 0, 1e-12);
    EXPECT_NEAR(fit.intercept, 2, 1e-12);
    EXPECT_NEAR(fit.standardDeviation, 1, 1e-12); // not the sample deviation 1.1547

    setCloses({10, 12, 14, 16, 18});
    const auto rising = trend({4, 0}, {0, 0})->computeRegression(); // right to left fits the same candles
    EXPECT_NEAR(rising.slope, 2, 1e-12);
    EXPECT_NEAR(rising.intercept, 10, 1e-12);
    EXPECT_NEAR(rising.standardDeviation, 0, 1e-9);
}

TEST_F(RegressionTest, FewerThanTwoCandlesFallBackToTheLineThroughTheAnchors)
{
    setCloses({1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 20, 30});
    const auto between = trend({10.2, 0}, {10.8, 0})->computeRegression(); // candles 10 and 11
    EXPECT_NEAR(between.at(10), 20, 1e-9);
    EXPECT_NEAR(between.at(11), 30, 1e-9);

    const auto sameIndex = trend({10, 100}, {10, 104})->computeRegression();
    EXPECT_DOUBLE_EQ(sameIndex.slope, 4); // the index distance counts as 1
    EXPECT_DOUBLE_EQ(sameIndex.at(10), 100);
    EXPECT_EQ(sameIndex.standardDeviation, 0);

    const auto beyond = trend({200, 100}, {210, 110})->computeRegression();
    EXPECT_DOUBLE_EQ(beyond.at(205), 105);
    const auto farOut = trend({-1e300, 1}, {1e300, 1})->computeRegression(); // a huge span fits the candles there are
    EXPECT_TRUE(std::isfinite(farOut.intercept));

    const RegressionTrendObject unmapped(nullptr, 1, 10);
    EXPECT_DOUBLE_EQ(unmapped.computeRegression().intercept, 10);
    EXPECT_FALSE(unmapped.hitTest(1, 10));
}

TEST_F(RegressionTest, HandlesSitOnTheFittedLineAndAVerticalMoveKeepsTheFit)
{
    setCloses({10, 12, 14, 16, 18});
    const auto drawing = trend({0, 50}, {4, 60});
    EXPECT_EQ(drawing->hitTestHandles(0, 10, 3, 0.5, 0), 0);
    EXPECT_EQ(drawing->hitTestHandles(4, 18, 3, 0.5, 0), 1);
    EXPECT_EQ(drawing->hitTestHandles(0, 50, 3, 0.5, 0), std::nullopt); // the anchor's own price is off the line
    EXPECT_TRUE(drawing->hitTest(2, 14));
    drawing->startMoving(2, 14);
    drawing->updateMoving(2, 20);
    drawing->finishMoving();
    EXPECT_DOUBLE_EQ(drawing->startPrice(), 56);
    EXPECT_NEAR(drawing->computeRegression().at(2), 14, 1e-9);
    drawing->updateHandle(5, 3, 0); // any number but 0 moves the second anchor
    EXPECT_DOUBLE_EQ(drawing->endIndex(), 3);
}

TEST_F(RegressionTest, CopyKeepsTheStyleAndHidesTheGuides)
{
    auto drawing = trend({0, 50}, {4, 60});
    EXPECT_TRUE(drawing->showGuides);
    drawing->baseColor = 0xFF00FF00;
    drawing->setStrokeWidth(3);
    drawing->style = LineStyle::dotted;
    drawing->locked = true;
    const auto copy = std::dynamic_pointer_cast<RegressionTrendObject>(drawing->copyWith(8, 1, 2, 3));
    ASSERT_TRUE(copy);
    EXPECT_FALSE(copy->showGuides);
    EXPECT_EQ(copy->baseColor, 0xFF00FF00u);
    EXPECT_EQ(copy->strokeWidth(), 3);
    EXPECT_EQ(copy->style, LineStyle::dotted);
    EXPECT_FALSE(copy->locked);
    EXPECT_DOUBLE_EQ(copy->startIndex(), 2);
    EXPECT_DOUBLE_EQ(copy->endIndex(), 8);
}

TEST_F(RegressionTest, PaintsTheBandsAboveAndBelowTheLine)
{
    // Closes 1, 3, 3, 1, ... fit a level line at 2 with a deviation of 1.
    QList<std::pair<double, double>> openClose;
    for (int i = 0; i < 100; ++i)
        openClose.append({i % 4 == 1 || i % 4 == 2 ? 3.0 : 1.0, i % 4 == 1 || i % 4 == 2 ? 3.0 : 1.0});
    h.bars = makeCandles(openClose);
    relayout();
    const auto drawing = trend({0, 0}, {7, 0});
    drawing->showGuides = false;
    drawing->setStrokeWidth(2);
    const QImage image = paint(*drawing);
    const QPointF onLine = canvas(3.5, 2);
    const QPointF upperLine = canvas(3.5, 4);
    EXPECT_TRUE(anyNear(image, onLine.x(), onLine.y(), 0xFF2196F3));
    EXPECT_TRUE(anyNear(image, upperLine.x(), upperLine.y(), RegressionTrendObject::kUpperBandColor));
    const QPointF lowerLine = canvas(3.5, 0);
    EXPECT_TRUE(anyNear(image, lowerLine.x(), lowerLine.y(), RegressionTrendObject::kLowerBandColor));
}

} // namespace
