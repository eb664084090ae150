#include "chart/src/core/lumtra_chart_controller.h"

#include "chart/src/core/chart_refresh_scheduler.h"
#include "chart/src/drawing/base_tool.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double kEndVisibleRatio = 0.8;
constexpr int kBarsWithoutViewport = 10;
constexpr double kCrosshairMoveEpsilon = 0.01;

int roundHalfAway(double value)
{
    return static_cast<int>(std::round(value));
}

} // namespace

LumtraChartController::LumtraChartController() : LumtraChartController(std::make_unique<QtChartRefreshScheduler>()) {}

LumtraChartController::LumtraChartController(std::unique_ptr<ChartRefreshScheduler> scheduler)
    : m_scheduler(std::move(scheduler))
{
}

LumtraChartController::~LumtraChartController() = default;

double LumtraChartController::countWidth() const
{
    return m_barWidth <= 0 ? 1.0 : m_barWidth;
}

void LumtraChartController::updateViewport(int length, double width)
{
    m_dataLength = length;
    m_viewportWidth = width;
}

void LumtraChartController::placeAtEnd(int length, EndPlacement placement)
{
    m_dataLength = length;
    if (placement == EndPlacement::follow && length <= 0) {
        m_scrollOffset = 0;
        notifyViewChanged();
        return;
    }
    if (hasViewport()) {
        int visible = roundHalfAway(*m_viewportWidth / countWidth() * kEndVisibleRatio);
        visible = std::min(std::max(visible, 2), length);
        m_scrollOffset = std::max(0, length - visible);
    } else {
        m_scrollOffset = std::max(0, length - kBarsWithoutViewport);
    }
    if (placement == EndPlacement::initial)
        m_userPositioned = hasViewport();
    else
        m_userPositioned = m_userPositioned || hasViewport();
}

void LumtraChartController::setInitialDataLength(int length)
{
    placeAtEnd(length, EndPlacement::initial);
    notifyViewChanged();
    notifyListeners();
}

void LumtraChartController::followLatest(int length)
{
    placeAtEnd(length, EndPlacement::follow);
    if (length <= 0)
        return;
    replaceCrosshair();
    notifyViewChanged();
}

void LumtraChartController::resetToEnd(double visibleRatio)
{
    if (!hasViewport() || m_dataLength <= 0)
        return;
    double bars = *m_viewportWidth / countWidth();
    if (visibleRatio > 0 && visibleRatio < 1)
        bars *= visibleRatio;
    const int visible = std::min(std::max(roundHalfAway(bars), 2), m_dataLength);
    m_scrollOffset = std::max(0, m_dataLength - visible);
    m_userPositioned = true;
    replaceCrosshair();
    notifyViewChanged();
    notifyListeners();
}

bool LumtraChartController::isNearEnd(int length) const
{
    if (!hasViewport() || length <= 0)
        return true;
    const int visible = std::max(roundHalfAway(*m_viewportWidth / countWidth()), 1);
    const int maxOffset = std::max(0, length - visible);
    const int threshold = std::clamp(maxOffset - 2, 0, maxOffset);
    return m_scrollOffset >= threshold;
}

void LumtraChartController::setInitialScrollOffset(double offset)
{
    m_scrollOffset = std::max(0.0, offset);
    m_userPositioned = true;
    notifyViewChanged();
    notifyListeners();
}

void LumtraChartController::handleLoadedMore(int count)
{
    if (count <= 0)
        return;
    m_scrollOffset += count;
    m_userPositioned = true;
    notifyViewChanged();
    notifyListeners();
}

void LumtraChartController::zoomIn(double factor)
{
    if (!hasViewport() || m_dataLength <= 0)
        return;
    zoomBy(m_dataLength, factor, *m_viewportWidth / 2);
}

void LumtraChartController::zoomOut(double factor)
{
    zoomIn(factor);
}

void LumtraChartController::zoomBy(int length, double factor, double focalX)
{
    if (factor <= 0)
        return;
    setScale(length, m_barWidth * factor, focalX);
}

void LumtraChartController::setScale(int length, double width, double focalX)
{
    applyScale(length, width, focalX);
}

void LumtraChartController::updateScale(int length, double width, double focalX)
{
    if (width == m_barWidth)
        return;
    applyScale(length, width, focalX);
}

void LumtraChartController::applyScale(int length, double width, double focalX)
{
    const double newWidth = std::clamp(width, kMinBarWidth, kMaxBarWidth);
    const double oldWidth = m_barWidth;
    m_barWidth = newWidth;
    // The bar under focalX stays where it is.
    m_scrollOffset = m_scrollOffset + focalX / oldWidth - focalX / newWidth;
    m_scrollOffset = std::clamp(m_scrollOffset, 0.0, static_cast<double>(std::max(0, length - 1)));
    m_userPositioned = true;
    replaceCrosshair();
    notifyViewChanged();
    notifyListeners();
}

void LumtraChartController::updatePan(int length, double dx)
{
    m_scrollOffset -= dx / m_barWidth;
    // Panning stops two bars before the newest end.
    m_scrollOffset = std::clamp(m_scrollOffset, 0.0, static_cast<double>(std::max(0, length - 2)));
    m_userPositioned = true;
    replaceCrosshair();
    notifyViewChanged();
    notifyListeners();
}

void LumtraChartController::replaceCrosshair()
{
    if (!m_crosshairIndex)
        return;
    const double y = m_crosshairPosition ? m_crosshairPosition->y() : 0.0;
    m_crosshairPosition = QPointF((*m_crosshairIndex - m_scrollOffset + 0.5) * m_barWidth, y);
}

void LumtraChartController::showCrosshair(QPointF position, int index, int length)
{
    const std::optional<QPointF> oldPosition = m_crosshairPosition;
    const std::optional<int> oldIndex = m_crosshairIndex;
    m_crosshairPosition = position;

    bool indexChanged = false;
    bool changed = false;
    if (length > 0) {
        m_crosshairIndex = index >= 0 ? std::optional<int>(index) : std::nullopt;
        indexChanged = oldIndex != m_crosshairIndex;
        changed = !oldPosition || std::abs(position.x() - oldPosition->x()) >= kCrosshairMoveEpsilon
                  || std::abs(position.y() - oldPosition->y()) >= kCrosshairMoveEpsilon || indexChanged;
    } else {
        m_crosshairIndex.reset();
        indexChanged = oldIndex.has_value();
        changed = !oldPosition || *oldPosition != position || indexChanged;
    }
    if (changed)
        notifyCrosshairChanged();
    if (indexChanged)
        notifyCrosshairIndexChanged();
}

void LumtraChartController::hideCrosshair()
{
    if (!m_crosshairIndex && !m_crosshairPosition)
        return;
    const bool hadIndex = m_crosshairIndex.has_value();
    m_crosshairIndex.reset();
    m_crosshairPosition.reset();
    notifyCrosshairChanged();
    if (hadIndex)
        notifyCrosshairIndexChanged();
}

void LumtraChartController::setCrosshairBlocked(bool blocked)
{
    if (blocked == m_crosshairBlocked)
        return;
    m_crosshairBlocked = blocked;
    if (blocked)
        hideCrosshair();
}

void LumtraChartController::setTool(std::shared_ptr<BaseTool> tool)
{
    m_currentTool = std::move(tool);
    notifyListeners();
}

void LumtraChartController::setDataRefreshMinInterval(std::chrono::microseconds interval)
{
    m_dataRefreshMinInterval = std::max(interval, std::chrono::microseconds(0));
}

void LumtraChartController::requestDataRefresh(bool force)
{
    const qint64 interval = m_dataRefreshMinInterval.count();
    if (force) {
        acceptDataRefresh(m_scheduler->nowMicros());
        return;
    }
    if (interval <= 0) {
        m_scheduler->cancel();
        m_trailingRefreshPending = false;
        notifyViewChanged();
        return;
    }
    const qint64 now = m_scheduler->nowMicros();
    const qint64 elapsed = now - m_lastDataRefreshMicros;
    if (elapsed >= interval) {
        acceptDataRefresh(now);
        return;
    }
    if (m_trailingRefreshPending || isDisposed())
        return;
    m_trailingRefreshPending = true;
    m_scheduler->schedule(interval - std::max<qint64>(elapsed, 0), [this] { runTrailingRefresh(); });
}

void LumtraChartController::acceptDataRefresh(qint64 nowMicros)
{
    // The accepted repaint already shows the newest data.
    if (m_trailingRefreshPending) {
        m_scheduler->cancel();
        m_trailingRefreshPending = false;
    }
    m_lastDataRefreshMicros = nowMicros;
    notifyViewChanged();
}

void LumtraChartController::runTrailingRefresh()
{
    m_trailingRefreshPending = false;
    if (isDisposed())
        return;
    m_lastDataRefreshMicros = m_scheduler->nowMicros();
    notifyViewChanged();
}

int LumtraChartController::stableAxisDecimals(int decimals)
{
    m_axisDecimals = std::max(m_axisDecimals, decimals);
    return m_axisDecimals;
}

void LumtraChartController::notifyViewChanged()
{
    if (!isDisposed())
        m_viewVersion.setValue(m_viewVersion.value() + 1);
}

void LumtraChartController::notifyCrosshairChanged()
{
    if (!isDisposed())
        m_crosshairVersion.setValue(m_crosshairVersion.value() + 1);
}

void LumtraChartController::notifyCrosshairIndexChanged()
{
    if (!isDisposed())
        m_crosshairIndexVersion.setValue(m_crosshairIndexVersion.value() + 1);
}

void LumtraChartController::dispose()
{
    if (isDisposed())
        return;
    m_scheduler->cancel();
    m_trailingRefreshPending = false;
    ChartChangeNotifier::dispose();
    m_viewVersion.dispose();
    m_crosshairVersion.dispose();
    m_crosshairIndexVersion.dispose();
}
