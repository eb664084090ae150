#include "chart/src/widget/chart_gesture_adapter.h"

#include "chart/src/core/chart_refresh_scheduler.h"
#include "chart/src/interaction/chart_input_router.h"

#include <QLineF>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QWheelEvent>

namespace {

int buttonBits(Qt::MouseButtons buttons)
{
    return (buttons & Qt::LeftButton ? ChartPointerButtons::primary : 0)
           | (buttons & Qt::RightButton ? ChartPointerButtons::secondary : 0);
}

template <class Callback, class... Args>
void call(const Callback &callback, Args &&...args)
{
    if (callback)
        callback(std::forward<Args>(args)...);
}

} // namespace

ChartGestureAdapter::ChartGestureAdapter(ChartRefreshScheduler &clock, ChartRefreshScheduler &longPressTimer)
    : m_clock(clock), m_longPressTimer(longPressTimer)
{
}

void ChartGestureAdapter::mousePress(const QMouseEvent &event)
{
    const QPointF local = event.position();
    call(pointerDown, buttonBits(event.buttons() | event.button()), local);
    if (event.button() != Qt::LeftButton)
        return;
    const qint64 now = m_clock.nowMicros();
    if (m_lastTap && now - m_lastTap->first <= kDoubleTapMicros
        && QLineF(m_lastTap->second, local).length() <= kDoubleTapSlop) {
        m_lastTap.reset();
        call(doubleTap, local);
    }
    m_phase = Phase::pressed;
    m_pressLocal = local;
    m_pressGlobal = event.globalPosition();
    m_lastLocal = local;
    m_longPressTimer.schedule(kLongPressMicros, [this] {
        if (m_phase != Phase::pressed)
            return;
        m_phase = Phase::longPress;
        m_lastTap.reset();
        call(longPressStart, m_lastLocal);
    });
}

void ChartGestureAdapter::mouseMove(const QMouseEvent &event)
{
    const QPointF local = event.position();
    switch (m_phase) {
    case Phase::idle:
        call(hover, local);
        return;
    case Phase::longPress:
        m_lastLocal = local;
        call(longPressMove, local);
        return;
    case Phase::pressed:
        m_lastLocal = local;
        if (QLineF(m_pressLocal, local).length() <= kPanSlop)
            return;
        m_longPressTimer.cancel();
        m_lastTap.reset();
        m_phase = Phase::dragging;
        call(scaleStart, m_pressGlobal, m_pressLocal);
        call(scaleUpdate, ChartScaleUpdate{local - m_pressLocal, event.globalPosition(), local, 1.0});
        return;
    case Phase::dragging: {
        const QPointF delta = local - m_lastLocal;
        m_lastLocal = local;
        call(scaleUpdate, ChartScaleUpdate{delta, event.globalPosition(), local, 1.0});
        return;
    }
    }
}

void ChartGestureAdapter::mouseRelease(const QMouseEvent &event)
{
    if (event.button() != Qt::LeftButton)
        return;
    m_longPressTimer.cancel();
    const Phase phase = m_phase;
    m_phase = Phase::idle;
    switch (phase) {
    case Phase::idle:
        return;
    case Phase::longPress:
        call(longPressEnd);
        return;
    case Phase::dragging:
        call(scaleEnd);
        return;
    case Phase::pressed:
        m_lastTap = std::pair{m_clock.nowMicros(), event.position()};
        call(pointerUp, event.position());
        return;
    }
}

void ChartGestureAdapter::leave()
{
    if (m_phase == Phase::idle)
        call(exit);
}

void ChartGestureAdapter::wheelEvent(const QWheelEvent &event)
{
    const QPoint steps = event.angleDelta().isNull() ? event.pixelDelta() : event.angleDelta();
    if (steps.isNull())
        return;
    // A wheel turned towards the user scrolls down and zooms out; a purely
    // sideways scroll zooms in.
    call(wheel, event.position(), steps.y() < 0);
}

bool ChartGestureAdapter::nativeGesture(const QNativeGestureEvent &event)
{
    switch (event.gestureType()) {
    case Qt::BeginNativeGesture:
        m_pinchScale = 1.0;
        m_pinchLocal = event.position();
        call(scaleStart, event.globalPosition(), event.position());
        return true;
    case Qt::ZoomNativeGesture: {
        if (!m_pinchScale)
            return false;
        *m_pinchScale *= 1.0 + event.value();
        const QPointF delta = event.position() - m_pinchLocal;
        m_pinchLocal = event.position();
        call(scaleUpdate, ChartScaleUpdate{delta, event.globalPosition(), event.position(), *m_pinchScale});
        return true;
    }
    case Qt::EndNativeGesture:
        if (!m_pinchScale)
            return false;
        m_pinchScale.reset();
        call(scaleEnd);
        return true;
    default:
        return false;
    }
}

void connectChartGestures(ChartGestureAdapter &adapter, ChartInputRouter &router, ChartInteractionHandler &handler)
{
    adapter.pointerDown = [&router](int buttons, QPointF local) { router.pointerDown(buttons, local); };
    adapter.pointerUp = [&router](QPointF local) { router.pointerUp(local); };
    adapter.scaleStart = [&router](QPointF focal, QPointF local) { router.scaleStart(focal, local); };
    adapter.scaleUpdate = [&router](const ChartScaleUpdate &update) { router.scaleUpdate(update); };
    adapter.scaleEnd = [&router] { router.scaleEnd(); };
    adapter.hover = [&router](QPointF local) { router.hover(local); };
    adapter.exit = [&router] { router.exit(); };
    adapter.doubleTap = [&handler](QPointF local) { handler.onDoubleTap(local); };
    adapter.longPressStart = [&handler](QPointF local) { handler.onLongPress(local); };
    adapter.longPressMove = [&handler](QPointF local) { handler.onLongPress(local); };
    adapter.longPressEnd = [&handler] { handler.onLongPressEnd(); };
    adapter.wheel = [&handler](QPointF local, bool downward) { handler.onWheel(local, downward); };
}
