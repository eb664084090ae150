#include "core/shell/title_bar_double_click_tracker.h"

#include "framework/clock.h"

#include <QLineF>

bool TitleBarDoubleClickTracker::isDoubleClick(int buttons, bool isInteractiveArea, QPointF position)
{
    if ((buttons & 1) == 0 || isInteractiveArea) {
        reset();
        return false;
    }
    const qint64 now = Clock::current().nowMicros();
    const auto previousMicros = m_lastMicros;
    const auto previousPosition = m_lastPosition;
    m_lastMicros = now;
    m_lastPosition = position;
    if (!previousMicros || !previousPosition)
        return false;
    if (now - *previousMicros <= kMaxIntervalMicros && QLineF(*previousPosition, position).length() <= kMaxDistance) {
        reset();
        return true;
    }
    return false;
}

void TitleBarDoubleClickTracker::reset()
{
    m_lastMicros.reset();
    m_lastPosition.reset();
}
