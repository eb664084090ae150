#pragma once

#include "chart/src/interaction/chart_interaction_handler.h"

#include <QPointF>

#include <functional>
#include <optional>

class ChartInputRouter;
class ChartRefreshScheduler;
class QMouseEvent;
class QNativeGestureEvent;
class QWheelEvent;

// Turns the chart view's Qt mouse, wheel and native pinch events into the
// chart's gestures: pointer down and up, a scale gesture (a one-finger drag
// is a scale of exactly 1.0), double tap, long press, hover, exit and wheel.
// Double taps are timed and long presses fired through injected schedulers,
// so tests drive both without waiting. A gesture that is not connected is
// skipped.
class ChartGestureAdapter {
public:
    static constexpr qint64 kDoubleTapMicros = 300'000;
    static constexpr qint64 kLongPressMicros = 500'000;
    static constexpr double kDoubleTapSlop = 20; // px between the two taps
    static constexpr double kPanSlop = 4;        // px before a press becomes a drag

    // `clock` times double taps; `longPressTimer` fires long presses.
    ChartGestureAdapter(ChartRefreshScheduler &clock, ChartRefreshScheduler &longPressTimer);

    std::function<void(int buttons, QPointF local)> pointerDown;
    std::function<void(QPointF local)> pointerUp; // a release that ended no drag or long press
    std::function<void(QPointF focal, QPointF local)> scaleStart;
    std::function<void(const ChartScaleUpdate &)> scaleUpdate;
    std::function<void()> scaleEnd;
    std::function<void(QPointF local)> doubleTap;
    std::function<void(QPointF local)> longPressStart;
    std::function<void(QPointF local)> longPressMove;
    std::function<void()> longPressEnd;
    std::function<void(QPointF local)> hover;
    std::function<void()> exit;
    std::function<void(QPointF local, bool downward)> wheel;

    void mousePress(const QMouseEvent &event);
    void mouseMove(const QMouseEvent &event);
    void mouseRelease(const QMouseEvent &event);
    void leave();
    void wheelEvent(const QWheelEvent &event);
    // Pinch on a touchpad; true when the event was a pinch.
    bool nativeGesture(const QNativeGestureEvent &event);

private:
    enum class Phase { idle, pressed, dragging, longPress };

    ChartRefreshScheduler &m_clock;
    ChartRefreshScheduler &m_longPressTimer;
    Phase m_phase = Phase::idle;
    QPointF m_pressLocal;
    QPointF m_pressGlobal;
    QPointF m_lastLocal;
    std::optional<std::pair<qint64, QPointF>> m_lastTap;
    std::optional<double> m_pinchScale;
    QPointF m_pinchLocal;
};

// Connects every gesture of the adapter to the chart's input routing and
// interaction handler, as the chart view does.
void connectChartGestures(ChartGestureAdapter &adapter, ChartInputRouter &router, ChartInteractionHandler &handler);
