#include "chart/src/interaction/chart_interaction_handler.h"

#include "chart/src/core/chart_coordinate_mapper.h"
#include "chart/src/core/drawing_controller.h"
#include "chart/src/core/lumtra_chart_controller.h"
#include "chart/src/kline_style/lumtra_chart_style.h"

#include <cmath>

ChartInteractionHandler::ChartInteractionHandler(LumtraChartController &chart, DrawingController &drawings)
    : m_chart(chart),
      m_drawingList(drawings),
      m_drawings(chart, drawings),
      m_self(std::make_shared<ChartInteractionHandler *>(this))
{
}

ChartInteractionHandler::~ChartInteractionHandler()
{
    *m_self = nullptr;
}

void ChartInteractionHandler::setBeginTextEdit(std::function<void(const DrawingObjectPtr &)> beginTextEdit)
{
    m_drawings.placement().editText = std::move(beginTextEdit);
}

void ChartInteractionHandler::update(ChartInteractionLayout layout)
{
    m_layout = std::move(layout);
    m_drawings.setMapper(m_layout.mapper);
}

double ChartInteractionHandler::contentLeft() const
{
    // The mapper's frame: bar positions start after a left-hand axis.
    return m_layout.mapper ? m_layout.mapper->axisLeft() : 0.0;
}

bool ChartInteractionHandler::isOutsideChart(QPointF local) const
{
    const LumtraChartStyle *style = m_layout.style.get();
    const double axis = style && style->showPriceAxis() ? style->priceAxisWidth() : 0.0;
    const double time = style && style->showTimeAxis() ? ChartCoordinateMapper::kTimeAxisHeight : 0.0;
    const PriceAxisAlignment alignment = style ? style->priceAxisAlignment() : PriceAxisAlignment::right;
    const double left = alignment == PriceAxisAlignment::left ? axis : 0.0;
    const double right = m_layout.constraints.width() - (alignment == PriceAxisAlignment::right ? axis : 0.0);
    return local.x() < left || local.x() > right || local.y() < 0 || local.y() > m_layout.constraints.height() - time;
}

void ChartInteractionHandler::viewportChanged()
{
    if (onViewportInteraction)
        onViewportInteraction();
}

void ChartInteractionHandler::onPointerDown(int buttons, QPointF local)
{
    if (buttons & ChartPointerButtons::primary)
        viewportChanged();
    m_drawings.press(local, (buttons & ChartPointerButtons::secondary) != 0);
}

void ChartInteractionHandler::onScaleStart(QPointF focal, QPointF localFocal)
{
    Q_UNUSED(focal);
    viewportChanged();
    m_scaleStartBarWidth = m_chart.barWidth();
    m_gestureForDrawings = m_drawings.dragStart(localFocal);
}

void ChartInteractionHandler::onScaleUpdate(const ChartScaleUpdate &update)
{
    if (m_gestureForDrawings) {
        if (m_drawings.dragUpdate(update.localFocal)) {
            viewportChanged();
            updateCrosshair(update.localFocal);
        }
        return;
    }
    if (update.scale == 1.0) {
        m_chart.updatePan(m_layout.barCount, update.focalDelta.x());
        maybeLoadMore();
        if (update.focalDelta.x() != 0)
            viewportChanged();
    } else {
        zoomTo(m_scaleStartBarWidth * update.scale, contentX(update.localFocal));
    }
    updateCrosshair(update.localFocal);
}

void ChartInteractionHandler::onScaleEnd()
{
    m_drawings.dragEnd();
    m_gestureForDrawings = false;
}

void ChartInteractionHandler::zoomTo(double barWidth, double focalX)
{
    m_chart.updateScale(m_layout.barCount, barWidth, focalX);
    // Zooming out can bring the oldest bar to the edge as well as panning.
    maybeLoadMore();
    viewportChanged();
}

void ChartInteractionHandler::maybeLoadMore()
{
    if (m_loadingMore || !onLoadMore || m_chart.scrollOffset() > kLoadMoreEdge
        || m_layout.barCount == m_lastLoadMoreLength)
        return;
    m_loadingMore = true;
    m_lastLoadMoreLength = m_layout.barCount;
    std::weak_ptr<ChartInteractionHandler *> self = m_self;
    auto reported = std::make_shared<bool>(false);
    onLoadMore([self, reported](bool succeeded) {
        const auto alive = self.lock();
        if (!alive || !*alive || *reported)
            return;
        *reported = true;
        ChartInteractionHandler &handler = **alive;
        handler.m_loadingMore = false;
        // A failure must not stall history for good: the next pan or zoom
        // that reaches the start asks again.
        if (!succeeded)
            handler.m_lastLoadMoreLength = -1;
    });
}

void ChartInteractionHandler::onHover(QPointF local)
{
    updateCrosshair(local);
    m_drawings.hover(local);
}

void ChartInteractionHandler::onExit()
{
    m_chart.hideCrosshair();
    m_lastCrosshairPosition.reset();
    m_lastCrosshairIndex = -1;
    m_drawings.pointerLeft();
}

bool ChartInteractionHandler::onDoubleTap(QPointF local)
{
    if (m_drawings.doubleTap(local))
        return true;
    const double centre = m_layout.constraints.width() / 2;
    zoomTo(kResetBarWidth, centre - contentLeft());
    return false;
}

void ChartInteractionHandler::onWheel(QPointF local, bool downward)
{
    if (!m_layout.mapper || isOutsideChart(local))
        return;
    zoomTo(m_chart.barWidth() * (downward ? kWheelZoomOut : kWheelZoomIn), contentX(local));
}

void ChartInteractionHandler::onLongPress(QPointF local)
{
    if (!m_layout.mapper || m_layout.barCount == 0) {
        m_chart.showCrosshair(local, -1, m_layout.barCount);
        return;
    }
    const ChartCrosshairTarget target = m_layout.mapper->resolveCrosshairTarget(local,
                                                                                m_layout.pointerMode
                                                                                    == ChartPointerMode::crosshair);
    m_chart.showCrosshair(target.position, target.index, m_layout.barCount);
}

void ChartInteractionHandler::onLongPressEnd()
{
    m_chart.hideCrosshair();
}

void ChartInteractionHandler::updateCrosshair(QPointF local)
{
    if (!m_layout.mapper || m_chart.crosshairBlocked())
        return;
    if (isOutsideChart(local)) {
        m_lastCrosshairPosition.reset();
        m_lastCrosshairIndex = -1;
        m_chart.hideCrosshair();
        return;
    }
    const ChartCrosshairTarget target = m_layout.mapper->resolveCrosshairTarget(local,
                                                                                m_layout.pointerMode
                                                                                    == ChartPointerMode::crosshair);
    if (target.index == m_lastCrosshairIndex && m_lastCrosshairPosition
        && std::abs(target.position.x() - m_lastCrosshairPosition->x()) < 0.01
        && std::abs(target.position.y() - m_lastCrosshairPosition->y()) < 0.01)
        return;
    m_lastCrosshairPosition = target.position;
    m_lastCrosshairIndex = target.index;
    m_chart.showCrosshair(target.position, target.index, m_layout.barCount);
}
