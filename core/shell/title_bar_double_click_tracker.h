#pragma once

#include <QPointF>

#include <optional>

// Double-click detection for custom title bars: two primary-button presses on
// free space within 420 ms and 8 logical pixels of each other.
class TitleBarDoubleClickTracker {
public:
    static constexpr qint64 kMaxIntervalMicros = 420'000;
    static constexpr double kMaxDistance = 8.0;

    bool isDoubleClick(int buttons, bool isInteractiveArea, QPointF position);
    void reset();

private:
    std::optional<qint64> m_lastMicros;
    std::optional<QPointF> m_lastPosition;
};
