#include "tests/chart/chart_test_support.h"

#include "chart/src/core/chart_refresh_scheduler.h"
#include "chart/src/core/lumtra_chart_controller.h"
#include "chart/src/drawing/base_tool.h"
#include "tests/support/task_runner.h"

#include <gtest/gtest.h>

namespace {

// A clock the test moves by hand and a timer it fires by hand.
class ManualScheduler : public ChartRefreshScheduler {
public:
    qint64 now = 1'000'000'000;
    std::optional<qint64> pendingDelay;
    std::function<void()> pending;

    qint64 nowMicros() const override { return now; }
    void schedule(qint64 delayMicros, std::function<void()> callback) override
    {
        pendingDelay = delayMicros;
        pending = std::move(callback);
    }
    void cancel() override
    {
        pendingDelay.reset();
        pending = nullptr;
    }
    void fire()
    {
        auto callback = std::exchange(pending, nullptr);
        pendingDelay.reset();
        if (callback)
            callback();
    }
};

class ChartControllerTest : public ::testing::Test {
protected:
    ChartControllerTest()
    {
        auto owned = std::make_unique<ManualScheduler>();
        scheduler = owned.get();
        controller = std::make_unique<LumtraChartController>(std::move(owned));
        controller->addListener([this] { ++notifications; });
    }

    qint64 viewVersion() const { return controller->viewVersion().value(); }

    ManualScheduler *scheduler = nullptr;
    std::unique_ptr<LumtraChartController> controller;
    int notifications = 0;
};

TEST_F(ChartControllerTest, NewControllerHasDefaultsAndIsNearEndWithoutViewport)
{
    EXPECT_EQ(controller->scrollOffset(), 0);
    EXPECT_EQ(controller->barWidth(), 8);
    EXPECT_FALSE(controller->crosshairIndex());
    EXPECT_FALSE(controller->crosshairPosition());
    EXPECT_FALSE(controller->userPositioned());
    for (int length : {0, 1, 500, 100000})
        EXPECT_TRUE(controller->isNearEnd(length)) << length;
}

struct EndPlacementCase {
    std::optional<double> viewport;
    double barWidth;
    int length;
    double expectedOffset;
    bool expectedUserPositioned;
};

class EndPlacementTest : public ChartControllerTest, public ::testing::WithParamInterface<EndPlacementCase> {};

TEST_P(EndPlacementTest, InitialDataLengthPlacesNewestBarsAtEightyPercent)
{
    const EndPlacementCase &c = GetParam();
    if (c.barWidth != 8)
        controller->setScale(0, c.barWidth, 0);
    if (c.viewport)
        controller->updateViewport(c.length, *c.viewport);
    const qint64 before = viewVersion();
    const int notifiedBefore = notifications;
    controller->setInitialDataLength(c.length);
    EXPECT_EQ(controller->scrollOffset(), c.expectedOffset);
    EXPECT_EQ(controller->userPositioned(), c.expectedUserPositioned);
    EXPECT_EQ(viewVersion(), before + 1);
    EXPECT_EQ(notifications, notifiedBefore + 1);
    EXPECT_TRUE(controller->isNearEnd(c.length));
}

INSTANTIATE_TEST_SUITE_P(Cases, EndPlacementTest,
                         ::testing::Values(EndPlacementCase{std::nullopt, 8, 500, 490, false},
                                           EndPlacementCase{std::nullopt, 8, 10, 0, false},
                                           EndPlacementCase{std::nullopt, 8, 7, 0, false},
                                           EndPlacementCase{800.0, 8, 500, 420, true},
                                           EndPlacementCase{800.0, 8, 50, 0, true},
                                           EndPlacementCase{40.0, 50, 30, 28, true}));

TEST_F(ChartControllerTest, ResetToEndUsesWholeViewportForRatiosOutsideZeroToOne)
{
    controller->updateViewport(500, 800);
    controller->resetToEnd(1.5);
    EXPECT_EQ(controller->scrollOffset(), 400);
    controller->resetToEnd();
    EXPECT_EQ(controller->scrollOffset(), 420);
    EXPECT_TRUE(controller->userPositioned());
}

TEST_F(ChartControllerTest, ResetToEndWithoutViewportDoesNothing)
{
    controller->setInitialDataLength(500);
    const qint64 before = viewVersion();
    controller->resetToEnd();
    EXPECT_EQ(viewVersion(), before);
    EXPECT_EQ(controller->scrollOffset(), 490);
}

TEST_F(ChartControllerTest, IsNearEndThresholdIsTwoBarsBeforeTheEnd)
{
    controller->updateViewport(500, 800);
    controller->setInitialScrollOffset(398);
    EXPECT_TRUE(controller->isNearEnd(500));
    controller->setInitialScrollOffset(397.9);
    EXPECT_FALSE(controller->isNearEnd(500));
}

TEST_F(ChartControllerTest, ZoomAtMaximumWidthStillPositionsAndNotifies)
{
    controller->updateViewport(500, 800);
    controller->setScale(500, 50, 0);
    const qint64 before = viewVersion();
    const int notifiedBefore = notifications;
    controller->zoomIn();
    EXPECT_EQ(controller->barWidth(), 50);
    EXPECT_TRUE(controller->userPositioned());
    EXPECT_EQ(viewVersion(), before + 1);
    EXPECT_EQ(notifications, notifiedBefore + 1);
}

TEST_F(ChartControllerTest, UpdateScaleToCurrentWidthDoesNothing)
{
    const qint64 before = viewVersion();
    controller->updateScale(100, 8, 400);
    EXPECT_EQ(viewVersion(), before);
    EXPECT_EQ(notifications, 0);
    EXPECT_FALSE(controller->userPositioned());
}

TEST_F(ChartControllerTest, ZoomKeepsTheBarUnderTheFocalPoint)
{
    controller->setInitialScrollOffset(100);
    controller->setScale(500, 16, 400);
    EXPECT_DOUBLE_EQ(controller->scrollOffset(), 125);
}

TEST_F(ChartControllerTest, ZoomOutAndInAboutTheViewportMiddle)
{
    controller->updateViewport(500, 800);
    controller->setInitialScrollOffset(100);
    controller->zoomOut();
    EXPECT_DOUBLE_EQ(controller->barWidth(), 8 / 1.1);
    EXPECT_DOUBLE_EQ(controller->scrollOffset(), 100 + 400 / 8.0 - 400 / (8 / 1.1));
    controller->zoomBy(500, 0, 400);
    EXPECT_DOUBLE_EQ(controller->barWidth(), 8 / 1.1);
}

TEST_F(ChartControllerTest, PanStopsTwoBarsBeforeTheEndAndZoomOneBar)
{
    controller->updatePan(100, -100000);
    EXPECT_EQ(controller->scrollOffset(), 98);
    controller->updatePan(100, 100000);
    EXPECT_EQ(controller->scrollOffset(), 0);
    controller->setInitialScrollOffset(1000);
    controller->setScale(100, 8, 0);
    EXPECT_EQ(controller->scrollOffset(), 99);
}

TEST_F(ChartControllerTest, HandleLoadedMoreShiftsByTheInsertedBars)
{
    controller->setInitialScrollOffset(10);
    controller->handleLoadedMore(0);
    controller->handleLoadedMore(-3);
    EXPECT_EQ(controller->scrollOffset(), 10);
    controller->handleLoadedMore(200);
    EXPECT_EQ(controller->scrollOffset(), 210);
}

TEST_F(ChartControllerTest, FollowLatestKeepsTheCrosshairOnItsBar)
{
    controller->updateViewport(500, 800);
    controller->showCrosshair(QPointF(10, 33), 450, 500);
    const qint64 crosshairBefore = controller->crosshairVersion().value();
    const int notifiedBefore = notifications;
    controller->followLatest(501);
    EXPECT_EQ(controller->scrollOffset(), 421);
    EXPECT_EQ(*controller->crosshairPosition(), QPointF((450 - 421 + 0.5) * 8, 33));
    EXPECT_EQ(controller->crosshairVersion().value(), crosshairBefore);
    EXPECT_EQ(notifications, notifiedBefore);
    controller->followLatest(0);
    EXPECT_EQ(controller->scrollOffset(), 0);
}

TEST_F(ChartControllerTest, CrosshairVersionsFollowMovesAndBarChanges)
{
    auto &crosshair = controller->crosshairVersion();
    auto &index = controller->crosshairIndexVersion();

    controller->showCrosshair(QPointF(10, 10), 3, 100);
    EXPECT_EQ(crosshair.value(), 1);
    EXPECT_EQ(index.value(), 1);

    controller->showCrosshair(QPointF(10.005, 10), 3, 100); // below the 0.01 px threshold
    EXPECT_EQ(crosshair.value(), 1);

    controller->showCrosshair(QPointF(12, 10), 3, 100);
    EXPECT_EQ(crosshair.value(), 2);
    EXPECT_EQ(index.value(), 1);

    controller->showCrosshair(QPointF(12, 10), -1, 100);
    EXPECT_FALSE(controller->crosshairIndex());
    EXPECT_EQ(*controller->crosshairPosition(), QPointF(12, 10));
    EXPECT_EQ(crosshair.value(), 3);
    EXPECT_EQ(index.value(), 2);

    controller->hideCrosshair();
    EXPECT_FALSE(controller->crosshairPosition());
    EXPECT_EQ(crosshair.value(), 4);
    EXPECT_EQ(index.value(), 2); // there was no index to lose
    controller->hideCrosshair();
    EXPECT_EQ(crosshair.value(), 4);
}

TEST_F(ChartControllerTest, BlockingHidesTheCrosshair)
{
    controller->showCrosshair(QPointF(1, 1), 2, 10);
    controller->setCrosshairBlocked(true);
    EXPECT_TRUE(controller->crosshairBlocked());
    EXPECT_FALSE(controller->crosshairIndex());
    controller->setCrosshairBlocked(false);
    EXPECT_FALSE(controller->crosshairPosition());
}

TEST_F(ChartControllerTest, SetToolArmsAndNotifies)
{
    struct LineTool : BaseTool {
        int requiredClicks() const override { return 2; }
    };
    auto tool = std::make_shared<LineTool>();
    controller->setTool(tool);
    EXPECT_EQ(controller->currentTool(), tool);
    EXPECT_EQ(notifications, 1);
    controller->setTool(nullptr);
    EXPECT_FALSE(controller->currentTool());
}

TEST_F(ChartControllerTest, ThrottledRefreshDropsRequestsInsideTheIntervalAndPaintsTheLastOneLater)
{
    controller->setDataRefreshMinInterval(std::chrono::milliseconds(60));
    controller->requestDataRefresh();
    EXPECT_EQ(viewVersion(), 1);
    EXPECT_EQ(controller->lastDataRefreshMicros(), scheduler->now);

    scheduler->now += 20'000;
    controller->requestDataRefresh();
    controller->requestDataRefresh();
    EXPECT_EQ(viewVersion(), 1);
    ASSERT_TRUE(scheduler->pendingDelay);
    EXPECT_EQ(*scheduler->pendingDelay, 40'000);

    scheduler->now += 40'000;
    scheduler->fire();
    EXPECT_EQ(viewVersion(), 2);
    EXPECT_EQ(controller->lastDataRefreshMicros(), scheduler->now);
}

TEST_F(ChartControllerTest, ForcedRefreshAlwaysPaintsAndCancelsTheTrailingOne)
{
    controller->setDataRefreshMinInterval(std::chrono::milliseconds(60));
    controller->requestDataRefresh();
    scheduler->now += 1'000;
    controller->requestDataRefresh();
    EXPECT_TRUE(scheduler->pending);
    controller->requestDataRefresh(true);
    EXPECT_EQ(viewVersion(), 2);
    EXPECT_FALSE(scheduler->pending);
    EXPECT_EQ(controller->lastDataRefreshMicros(), scheduler->now);
}

TEST_F(ChartControllerTest, UnthrottledRefreshLeavesTheRefreshTimeAlone)
{
    controller->setDataRefreshMinInterval(std::chrono::milliseconds(-5));
    EXPECT_EQ(controller->dataRefreshMinInterval().count(), 0);
    controller->requestDataRefresh();
    controller->requestDataRefresh();
    EXPECT_EQ(viewVersion(), 2);
    EXPECT_EQ(controller->lastDataRefreshMicros(), 0);
}

TEST_F(ChartControllerTest, DisposeStopsNotificationsButNotFieldChanges)
{
    controller->setDataRefreshMinInterval(std::chrono::milliseconds(60));
    controller->requestDataRefresh();
    scheduler->now += 1'000;
    controller->requestDataRefresh();
    controller->dispose();
    EXPECT_FALSE(scheduler->pending);
    controller->setScale(100, 20, 0);
    EXPECT_EQ(controller->barWidth(), 20);
    EXPECT_EQ(viewVersion(), 1);
    EXPECT_EQ(notifications, 0);
    controller->notifyListeners();
    EXPECT_EQ(notifications, 0);
    controller->dispose();
    EXPECT_TRUE(controller->isDisposed());
}

TEST_F(ChartControllerTest, AxisDecimalsOnlyGrowPerController)
{
    EXPECT_EQ(controller->stableAxisDecimals(2), 2);
    EXPECT_EQ(controller->stableAxisDecimals(5), 5);
    EXPECT_EQ(controller->stableAxisDecimals(3), 5);
    LumtraChartController other(std::make_unique<ManualScheduler>());
    EXPECT_EQ(other.stableAxisDecimals(1), 1);
}

} // namespace

namespace {

using testing_support::waitUntil;

TEST(QtChartRefreshSchedulerTest, RunsTheLatestCallbackOnceAndCancels)
{
    QtChartRefreshScheduler scheduler;
    int first = 0;
    int second = 0;
    scheduler.schedule(1'000, [&] { ++first; });
    scheduler.schedule(2'000, [&] { ++second; });
    ASSERT_TRUE(waitUntil([&] { return second == 1; }, std::chrono::seconds(2)));
    EXPECT_EQ(first, 0);

    int cancelled = 0;
    scheduler.schedule(1'000, [&] { ++cancelled; });
    scheduler.cancel();
    int marker = 0;
    scheduler.schedule(3'000, [&] { ++marker; });
    ASSERT_TRUE(waitUntil([&] { return marker == 1; }, std::chrono::seconds(2)));
    EXPECT_EQ(cancelled, 0);
    EXPECT_GT(scheduler.nowMicros(), 1'700'000'000'000'000);
}

} // namespace
