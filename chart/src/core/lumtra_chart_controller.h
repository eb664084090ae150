#pragma once

#include "chart/src/core/chart_change_notifier.h"

#include <QPointF>

#include <chrono>
#include <memory>
#include <optional>

class BaseTool;
class ChartRefreshScheduler;

// The view state of one chart: which bars are on screen (a fractional scroll
// offset in bars and a bar width in px), the crosshair, the armed drawing
// tool, the viewport and a throttle for repaints after new data. Renderers
// read its fields on every paint; repaints are driven by the three counters
// so that a crosshair move repaints only the crosshair layer.
class LumtraChartController : public ChartChangeNotifier {
public:
    static constexpr double kMinBarWidth = 2;
    static constexpr double kMaxBarWidth = 50;

    LumtraChartController();
    // Takes the clock and timer of the repaint throttle (tests pass a manual one).
    explicit LumtraChartController(std::unique_ptr<ChartRefreshScheduler> scheduler);
    ~LumtraChartController() override;

    double scrollOffset() const { return m_scrollOffset; }
    double barWidth() const { return m_barWidth; }
    std::optional<int> crosshairIndex() const { return m_crosshairIndex; }
    std::optional<QPointF> crosshairPosition() const { return m_crosshairPosition; }
    bool crosshairBlocked() const { return m_crosshairBlocked; }
    ChartValueNotifier<qint64> &viewVersion() { return m_viewVersion; }
    ChartValueNotifier<qint64> &crosshairVersion() { return m_crosshairVersion; }
    ChartValueNotifier<qint64> &crosshairIndexVersion() { return m_crosshairIndexVersion; }
    const ChartValueNotifier<qint64> &viewVersion() const { return m_viewVersion; }
    const ChartValueNotifier<qint64> &crosshairVersion() const { return m_crosshairVersion; }
    const ChartValueNotifier<qint64> &crosshairIndexVersion() const { return m_crosshairIndexVersion; }
    std::optional<double> viewportWidth() const { return m_viewportWidth; }
    int dataLength() const { return m_dataLength; }
    bool userPositioned() const { return m_userPositioned; }
    std::chrono::microseconds dataRefreshMinInterval() const { return m_dataRefreshMinInterval; }
    qint64 lastDataRefreshMicros() const { return m_lastDataRefreshMicros; }
    const std::shared_ptr<BaseTool> &currentTool() const { return m_currentTool; }

    void updateViewport(int length, double width);
    void setInitialDataLength(int length);
    void followLatest(int length);
    void resetToEnd(double visibleRatio = 0.8);
    bool isNearEnd(int length) const;
    void setInitialScrollOffset(double offset);
    void handleLoadedMore(int count);

    void zoomIn(double factor = 1.1);
    void zoomOut(double factor = 1.0 / 1.1);
    void zoomBy(int length, double factor, double focalX);
    void setScale(int length, double width, double focalX);
    void updateScale(int length, double width, double focalX);
    void updatePan(int length, double dx);

    void showCrosshair(QPointF position, int index, int length);
    void hideCrosshair();
    void setCrosshairBlocked(bool blocked);

    void setTool(std::shared_ptr<BaseTool> tool);

    void setDataRefreshMinInterval(std::chrono::microseconds interval);
    // Asks for a repaint after the candle list changed. A throttled request
    // that is dropped schedules one trailing repaint at the end of the
    // interval, so the last update is always painted.
    void requestDataRefresh(bool force = false);

    // The price-axis decimals of this chart only grow, so labels do not
    // jitter while prices move: returns the larger of decimals and every
    // count asked for before, and remembers it.
    int stableAxisDecimals(int decimals);

    void dispose() override;

private:
    enum class EndPlacement { initial, follow };

    void placeAtEnd(int length, EndPlacement placement);
    void applyScale(int length, double width, double focalX);
    void replaceCrosshair();
    void acceptDataRefresh(qint64 nowMicros);
    void runTrailingRefresh();
    double countWidth() const;
    bool hasViewport() const { return m_viewportWidth && *m_viewportWidth > 0; }
    void notifyViewChanged();
    void notifyCrosshairChanged();
    void notifyCrosshairIndexChanged();

    double m_scrollOffset = 0;
    double m_barWidth = 8;
    std::optional<int> m_crosshairIndex;
    std::optional<QPointF> m_crosshairPosition;
    bool m_crosshairBlocked = false;
    ChartValueNotifier<qint64> m_viewVersion{0};
    ChartValueNotifier<qint64> m_crosshairVersion{0};
    ChartValueNotifier<qint64> m_crosshairIndexVersion{0};
    std::optional<double> m_viewportWidth;
    int m_dataLength = 0;
    bool m_userPositioned = false;
    std::chrono::microseconds m_dataRefreshMinInterval{0};
    qint64 m_lastDataRefreshMicros = 0;
    std::shared_ptr<BaseTool> m_currentTool;
    std::unique_ptr<ChartRefreshScheduler> m_scheduler;
    bool m_trailingRefreshPending = false;
    int m_axisDecimals = 0;
};
