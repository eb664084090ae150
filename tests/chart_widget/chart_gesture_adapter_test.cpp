#include "chart/src/core/chart_refresh_scheduler.h"
#include "chart/src/widget/chart_gesture_adapter.h"

#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QPointingDevice>
#include <QWheelEvent>

#include <gtest/gtest.h>

namespace {

// Manual time and one pending callback.
class ManualClock final : public ChartRefreshScheduler {
public:
    qint64 now = 1'000'000;
    std::function<void()> pending;
    qint64 due = 0;

    qint64 nowMicros() const override { return now; }
    void schedule(qint64 delayMicros, std::function<void()> callback) override
    {
        due = now + delayMicros;
        pending = std::move(callback);
    }
    void cancel() override { pending = {}; }
    void advance(qint64 micros)
    {
        now += micros;
        if (pending && due <= now)
            std::exchange(pending, {})();
    }
};

QMouseEvent mouse(QEvent::Type type, QPointF at, Qt::MouseButton button, Qt::MouseButtons held)
{
    return QMouseEvent(type, at, at + QPointF(100, 50), button, held, Qt::NoModifier);
}

class GestureAdapterTest : public ::testing::Test {
protected:
    GestureAdapterTest()
    {
        adapter.pointerDown = [this](int buttons, QPointF at) { log << QStringLiteral("down %1 %2").arg(buttons).arg(at.x()); };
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
    for (const Case c : {Case{200'000, 12, true}, Case{300'000, 10, true}, Case{300'001, 10, false},
                         Case{100'000, 40, false}}) {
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
    move(30);   // a drag cancels the long press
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
        adapter.wheelEvent(QWheelEvent({50, 10}, {150, 60}, {}, angle, Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase,
                                       false));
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

} // namespace
