#include "chart/src/core/chart_coordinate_mapper.h"
#include "chart/src/core/chart_refresh_scheduler.h"
#include "chart/src/core/drawing_controller.h"
#include "chart/src/core/lumtra_chart_controller.h"
#include "chart/src/interaction/chart_input_router.h"
#include "chart/src/kline_style/lumtra_chart_style.h"
#include "chart/src/visuals/lumtra_visual_controller.h"
#include "chart/src/widget/chart_gesture_adapter.h"
#include "tests/ui/chart_widget/manual_clock.h"

#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QPointingDevice>
#include <QWheelEvent>

#include <gtest/gtest.h>

namespace {

QMouseEvent mouse(QEvent::Type type, QPointF at, Qt::MouseButton button, Qt::MouseButtons held)
{
    return QMouseEvent(type, at, at + QPointF(100, 50), button, held, Qt::NoModifier);
}

class GestureAdapterTest : public ::testing::Test {
protected:
    GestureAdapterTest()
    {
        adapter.pointerDown = [this](int buttons, QPointF at) {
            log << QStringLiteral("down %1 %2").arg(buttons).arg(at.x());
        };
        adapter.pointerUp = [this](QPointF at) { log << QStringLiteral("up %1").arg(at.x()); };
        adapter.scaleStart = [this](QPointF focal, QPointF local) {
            log << QStringLiteral("start %1 %2").arg(focal.x()).arg(local.x());
        };
        adapter.scaleUpdate = [this](const ChartScaleUpdate &u) {
            log << QStringLiteral("update %1 %2 %3").arg(u.focalDelta.x()).arg(u.localFocal.x()).arg(u.scale);
        };
        adapter.scaleEnd = [this] { log << "end"; };
        adapter.doubleTap = [this](QPointF at) { log << QStringLiteral("double %1").arg(at.x()); };
        adapter.longPressStart = [this](QPointF at) { log << QStringLiteral("long %1").arg(at.x()); };
        adapter.longPressMove = [this](QPointF at) { log << QStringLiteral("long-move %1").arg(at.x()); };
        adapter.longPressEnd = [this] { log << "long-end"; };
        adapter.hover = [this](QPointF at) { log << QStringLiteral("hover %1").arg(at.x()); };
        adapter.exit = [this] { log << "exit"; };
        adapter.wheel = [this](QPointF at, bool down) { log << QStringLiteral("wheel %1 %2").arg(at.x()).arg(down); };
    }
    void press(double x, Qt::MouseButton button = Qt::LeftButton)
    {
        adapter.mousePress(mouse(QEvent::MouseButtonPress, {x, 10}, button, button));
    }
    void move(double x, Qt::MouseButtons held = Qt::LeftButton)
    {
        adapter.mouseMove(mouse(QEvent::MouseMove, {x, 10}, Qt::NoButton, held));
    }
    void release(double x, Qt::MouseButton button = Qt::LeftButton)
    {
        adapter.mouseRelease(mouse(QEvent::MouseButtonRelease, {x, 10}, button, Qt::NoButton));
    }
    QStringList take() { return std::exchange(log, {}); }

    ManualClock clock;
    ManualClock longPress;
    ChartGestureAdapter adapter{clock, longPress};
    QStringList log;
};

TEST_F(GestureAdapterTest, ADragBeyondTheSlopIsAScaleOfOne)
{
    press(10);
    move(13);
    EXPECT_EQ(take(), (QStringList{"down 1 10"})) << "within the slop";
    move(20);
    move(25);
    release(25);
    EXPECT_EQ(take(), (QStringList{"start 110 10", "update 10 20 1", "update 5 25 1", "end"}));
    move(30, Qt::NoButton);
    adapter.leave();
    EXPECT_EQ(take(), (QStringList{"hover 30", "exit"}));
}

TEST_F(GestureAdapterTest, TwoQuickTapsNearEachOtherAreADoubleTap)
{
    struct Case {
        qint64 gap;
        double secondX;
        bool isDouble;
    };
    for (const Case c :
         {Case{200'000, 12, true}, Case{300'000, 10, true}, Case{300'001, 10, false}, Case{100'000, 40, false}}) {
        SCOPED_TRACE(c.gap);
        clock.advance(10'000'000);
        press(10);
        release(10);
        clock.advance(c.gap);
        take();
        press(c.secondX);
        EXPECT_EQ(take().contains(QStringLiteral("double %1").arg(c.secondX)), c.isDouble);
        release(c.secondX);
    }
}

TEST_F(GestureAdapterTest, AHeldPressBecomesALongPressAndNeverADrag)
{
    press(10);
    longPress.advance(ChartGestureAdapter::kLongPressMicros);
    move(40);
    release(40);
    EXPECT_EQ(take(), (QStringList{"down 1 10", "long 10", "long-move 40", "long-end"}));

    press(10);
    move(30); // a drag cancels the long press
    longPress.advance(ChartGestureAdapter::kLongPressMicros);
    release(30);
    EXPECT_FALSE(take().contains("long 10"));
}

TEST_F(GestureAdapterTest, SecondaryPressesReportTheirBitAndWheelDirections)
{
    press(10, Qt::RightButton);
    release(10, Qt::RightButton);
    EXPECT_EQ(take(), (QStringList{"down 2 10"}));

    const auto wheel = [&](QPoint angle) {
        adapter.wheelEvent(
            QWheelEvent({50, 10}, {150, 60}, {}, angle, Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false));
    };
    wheel({0, -120});
    wheel({0, 120});
    wheel({120, 0});
    EXPECT_EQ(take(), (QStringList{"wheel 50 1", "wheel 50 0", "wheel 50 0"}));
}

TEST_F(GestureAdapterTest, APinchAccumulatesItsScale)
{
    const auto pinch = [&](Qt::NativeGestureType type, double value) {
        QNativeGestureEvent event(type, QPointingDevice::primaryPointingDevice(), 2, {50, 10}, {50, 10}, {150, 60},
                                  value, {});
        return adapter.nativeGesture(event);
    };
    EXPECT_TRUE(pinch(Qt::BeginNativeGesture, 0));
    pinch(Qt::ZoomNativeGesture, 0.5);
    pinch(Qt::ZoomNativeGesture, 1.0);
    pinch(Qt::EndNativeGesture, 0);
    EXPECT_EQ(take(), (QStringList{"start 150 50", "update 0 50 1.5", "update 0 50 3", "end"}));
}

// The real adapter, router and handler over a laid-out chart of 1500 candles.
TEST(GestureWiringTest, MouseDragsPanWheelZoomsAndHoverMovesTheCrosshair)
{
    LumtraChartController controller;
    KLineList bars;
    for (int i = 0; i < 1500; ++i)
        bars.append(KLineEntity{100.0, 101.0, 99.0, 100.5, 1.0, i * 60000LL});
    auto style = std::make_shared<LumtraChartStyle>();
    LumtraVisualController visuals;
    const QSizeF size(800, 400);
    auto mapper = std::make_shared<ChartCoordinateMapper>(size, controller, bars, QList<IndicatorInstancePtr>{},
                                                          QList<std::shared_ptr<IndicatorRenderer>>{}, std::nullopt,
                                                          *style, visuals);
    DrawingController drawings;
    ChartInteractionHandler handler(controller, drawings);
    handler.update({size, int(bars.size()), ChartPointerMode::crosshair, mapper, style});
    TradeLineInteraction tradeLines(controller, [](const QString &) { return QSizeF(40, 12); });
    tradeLines.setLayout(mapper, style, size);
    ChartInputRouter router(handler, tradeLines);
    ManualClock clock;
    ManualClock longPress;
    ChartGestureAdapter adapter(clock, longPress);
    connectChartGestures(adapter, router, handler);

    controller.updatePan(int(bars.size()), -8000); // 1000 bars in
    const double offset = controller.scrollOffset();
    adapter.mousePress(mouse(QEvent::MouseButtonPress, {300, 200}, Qt::LeftButton, Qt::LeftButton));
    adapter.mouseMove(mouse(QEvent::MouseMove, {340, 200}, Qt::NoButton, Qt::LeftButton));
    adapter.mouseRelease(mouse(QEvent::MouseButtonRelease, {340, 200}, Qt::LeftButton, Qt::NoButton));
    EXPECT_DOUBLE_EQ(controller.scrollOffset(), offset - 5);

    adapter.wheelEvent(
        QWheelEvent({300, 200}, {400, 250}, {}, {0, 120}, Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false));
    EXPECT_DOUBLE_EQ(controller.barWidth(), 8 * 1.05);

    adapter.mouseMove(mouse(QEvent::MouseMove, {200, 100}, Qt::NoButton, Qt::NoButton));
    ASSERT_TRUE(controller.crosshairPosition());
    EXPECT_EQ(controller.crosshairPosition()->y(), 100);
    adapter.leave();
    EXPECT_FALSE(controller.crosshairPosition());
}

} // namespace
