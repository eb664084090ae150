#pragma once

#include "chart/src/core/chart_pointer_mode.h"
#include "chart/src/drawing/drawing_interaction.h"

#include <QPointF>
#include <QSizeF>

#include <functional>
#include <memory>

class DrawingController;
class LumtraChartController;
class LumtraChartStyle;

// Button bits of a pointer press.
namespace ChartPointerButtons {
inline constexpr int primary = 1;
inline constexpr int secondary = 2;
} // namespace ChartPointerButtons

// What the handler knows of the chart view's latest layout.
struct ChartInteractionLayout {
    QSizeF constraints; // the whole view, price axis included
    int barCount = 0;
    ChartPointerMode pointerMode = ChartPointerMode::crosshair;
    std::shared_ptr<ChartCoordinateMapper> mapper;
    std::shared_ptr<const LumtraChartStyle> style;
};

// One step of a scale gesture. A one-finger pan is a scale of exactly 1.0.
struct ChartScaleUpdate {
    QPointF focalDelta; // focal movement since the previous update
    QPointF focal;      // focal point in window coordinates
    QPointF localFocal; // focal point in the view's coordinates
    double scale = 1.0; // relative to the gesture's start
};

// Turns the chart view's pointer input into chart actions: pan, zoom, wheel,
// crosshair, asking for older history, and (through `DrawingInteraction`)
// placing, selecting, moving and reshaping drawings. It never paints; the
// controllers it changes repaint the view. Positions are in the view's
// coordinates (price axis included, origin top-left); zoom focal points are
// turned into offsets from the content's left edge, so the bar under the
// pointer stays put whichever side the price axis stands on.
class ChartInteractionHandler {
public:
    // Reports the end of a load-more request; false when it failed.
    using LoadMoreDone = std::function<void(bool succeeded)>;

    static constexpr double kWheelZoomOut = 0.95;
    static constexpr double kWheelZoomIn = 1.05;
    static constexpr double kResetBarWidth = 10;
    static constexpr double kLoadMoreEdge = 0.1; // bars from the oldest one

    ChartInteractionHandler(LumtraChartController &chart, DrawingController &drawings);
    ~ChartInteractionHandler();

    // Tells the embedding screen the user moved or zoomed the chart.
    std::function<void()> onViewportInteraction;
    // Asks the embedding screen for older candles; it calls `done` once.
    std::function<void(LoadMoreDone done)> onLoadMore;
    // Opens a finished or double-tapped text or note for in-place editing.
    void setBeginTextEdit(std::function<void(const DrawingObjectPtr &)> beginTextEdit);

    DrawingInteraction &drawings() { return m_drawings; }
    bool isLoadingMore() const { return m_loadingMore; }

    // After every layout.
    void update(ChartInteractionLayout layout);

    void onPointerDown(int buttons, QPointF local);
    void onScaleStart(QPointF focal, QPointF localFocal);
    void onScaleUpdate(const ChartScaleUpdate &update);
    void onScaleEnd();
    void onHover(QPointF local);
    void onExit();
    // The second tap of a double tap: opens a text or note for editing, else
    // resets the bar width. True when editing started.
    bool onDoubleTap(QPointF local);
    // A wheel step; `downward` is a scroll towards the user (zooms out).
    void onWheel(QPointF local, bool downward);
    // A long press shows the crosshair even where hover would not.
    void onLongPress(QPointF local);
    void onLongPressEnd();

    // Whether a position lies off the plotting area (axes, beyond the view).
    bool isOutsideChart(QPointF local) const;

private:
    double contentLeft() const;
    double contentX(QPointF local) const { return local.x() - contentLeft(); }
    void viewportChanged();
    void zoomTo(double barWidth, double focalX);
    void maybeLoadMore();
    void updateCrosshair(QPointF local);

    LumtraChartController &m_chart;
    DrawingController &m_drawingList;
    DrawingInteraction m_drawings;
    ChartInteractionLayout m_layout;

    bool m_gestureForDrawings = false;
    double m_scaleStartBarWidth = 0;

    bool m_loadingMore = false;
    int m_lastLoadMoreLength = -1;
    // Lets a late `done` know whether the handler still exists.
    std::shared_ptr<ChartInteractionHandler *> m_self;

    std::optional<QPointF> m_lastCrosshairPosition;
    int m_lastCrosshairIndex = -1;
};
