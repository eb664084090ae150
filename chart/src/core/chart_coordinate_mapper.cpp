#include "chart/src/core/chart_coordinate_mapper.h"

#include "chart/src/core/lumtra_chart_controller.h"
#include "chart/src/indicators/indicator_renderer.h"
#include "chart/src/kline_style/lumtra_chart_style.h"
#include "chart/src/visuals/lumtra_visual_controller.h"

#include <QHash>

#include <algorithm>

namespace {

constexpr double kPaneHeaderHeight = 4;
constexpr double kSceneOnlyPaneBody = 140;
constexpr double kMinMainHeight = 80;
constexpr double kPanePadding = 0.1;
constexpr double kBoundsPadding = 0.08;
constexpr double kMinPriceRange = 1e-9;

struct PaneRequest {
    IndicatorInstancePtr instance; // null for a pane only the scene asks for
    double body = 0;
};

} // namespace

ChartCoordinateMapper::ChartCoordinateMapper(QSizeF size, const LumtraChartController &controller,
                                             const KLineList &bars, QList<IndicatorInstancePtr> indicators,
                                             const QList<std::shared_ptr<IndicatorRenderer>> &indicatorRenderers,
                                             std::optional<ChartBounds> priceBoundsOverride,
                                             const LumtraChartStyle &style,
                                             const LumtraVisualController &visualController)
    : m_size(size),
      m_controller(controller),
      m_bars(bars),
      m_indicators(std::move(indicators)),
      m_priceBoundsOverride(priceBoundsOverride),
      m_style(style),
      m_visualController(visualController)
{
    m_chartContentWidth = size.width();
    m_chartContentHeight = size.height() - (style.showTimeAxis() ? kTimeAxisHeight : 0);
    layoutPanes(std::max(0.0, m_chartContentHeight), indicatorRenderers);
}

void ChartCoordinateMapper::layoutPanes(double available, const QList<std::shared_ptr<IndicatorRenderer>> &renderers)
{
    const double width = m_chartContentWidth;
    QList<IndicatorInstancePtr> instances = m_indicators;
    if (instances.isEmpty()) {
        for (const auto &renderer : renderers)
            instances.append(IndicatorInstance::fromRenderer(renderer));
    }

    QList<PaneRequest> panes;
    for (const IndicatorInstancePtr &instance : instances) {
        if (!instance->isMain())
            panes.append({instance, instance->visible ? instance->height : 0.0});
    }
    const qsizetype paneIndicatorCount = panes.size();
    const qint64 scenePanes = m_visualController.requiredIndicatorPaneCount();
    while (panes.size() < scenePanes)
        panes.append({nullptr, kSceneOnlyPaneBody});

    const auto maximized = std::find_if(panes.begin(), panes.begin() + paneIndicatorCount,
                                        [](const PaneRequest &pane) { return pane.instance->maximized; });
    const bool hasMaximized = maximized != panes.begin() + paneIndicatorCount;

    double requested = 0;
    double bodySum = 0;
    for (const PaneRequest &pane : panes) {
        requested += kPaneHeaderHeight + pane.body;
        bodySum += pane.body;
    }
    if (hasMaximized)
        requested = 0;

    double mainHeight = std::min(std::max(kMinMainHeight, available - requested), available);
    if (hasMaximized)
        mainHeight = available;
    m_mainRect = QRectF(0, 0, width, mainHeight);

    const double paneSpace = std::clamp(available - mainHeight, 0.0, available);
    const double headerSum = kPaneHeaderHeight * double(panes.size());
    const double bodySpace = std::clamp(paneSpace - headerSum, 0.0, paneSpace);
    const double scale = bodySum > 0 && bodySum > bodySpace ? bodySpace / bodySum : 1.0;

    double y = hasMaximized ? 0.0 : m_mainRect.bottom();
    for (auto it = panes.begin(); it != panes.end(); ++it) {
        double paneHeight = 0;
        if (hasMaximized)
            paneHeight = it == maximized ? available : 0.0;
        else
            paneHeight = std::clamp(kPaneHeaderHeight + it->body * scale, 0.0, paneSpace);
        const double header = std::min(paneHeight, kPaneHeaderHeight);
        const double body = std::max(0.0, paneHeight - header);
        m_paneHeaderRects.append(QRectF(0, y, width, header));
        const bool volume = it->instance && it->instance->renderer()->isVolumePane();
        const double padding = volume ? 0.0 : kPanePadding;
        const double inner = (1 - 2 * padding) * body;
        if (inner > 0)
            m_paneRects.append(QRectF(0, y + header + padding * body, width, inner));
        else
            m_paneRects.append(QRectF(0, y + header, width, 0));
        y += paneHeight;
    }
    const double chartBottom = paneIndicatorCount == 0 ? m_mainRect.bottom() : y;
    m_chartRect = QRectF(0, 0, width, chartBottom);
}

double ChartCoordinateMapper::axisLeft() const
{
    return m_style.priceAxisAlignment() == PriceAxisAlignment::left ? m_style.priceAxisWidth() : 0.0;
}

double ChartCoordinateMapper::indexToScreenX(double index) const
{
    return (index - m_controller.scrollOffset()) * m_controller.barWidth() + axisLeft();
}

double ChartCoordinateMapper::screenXToIndex(double x) const
{
    return m_controller.scrollOffset() + (x - axisLeft()) / m_controller.barWidth();
}

double ChartCoordinateMapper::candleCenterX(double index) const
{
    return indexToScreenX(index) + 0.5 * m_controller.barWidth();
}

double ChartCoordinateMapper::priceToScreenY(double price) const
{
    const ChartBounds bounds = getVisiblePriceBounds();
    double range = bounds.max - bounds.min;
    if (range == 0)
        range = kMinPriceRange;
    return m_mainRect.top() + (bounds.max - price) / range * m_mainRect.height();
}

double ChartCoordinateMapper::screenYToPrice(double y) const
{
    return screenYToPriceUnclamped(std::clamp(y, m_mainRect.top(), m_mainRect.bottom()));
}

double ChartCoordinateMapper::screenYToPriceUnclamped(double y) const
{
    const ChartBounds bounds = getVisiblePriceBounds();
    double range = bounds.max - bounds.min;
    if (range == 0)
        range = kMinPriceRange;
    // A pane without height (no content height at all) maps every y to the top price.
    if (m_mainRect.height() <= 0)
        return bounds.max;
    return bounds.max - (y - m_mainRect.top()) / m_mainRect.height() * range;
}

QPointF ChartCoordinateMapper::dataToScreen(double index, double price) const
{
    return QPointF(indexToScreenX(index), priceToScreenY(price));
}

QPointF ChartCoordinateMapper::dataToCanvas(double index, double price) const
{
    return QPointF(indexToScreenX(index) - axisLeft(), priceToScreenY(price));
}

ChartDataPoint ChartCoordinateMapper::localToData(QPointF point) const
{
    return {screenXToIndex(point.x()), screenYToPrice(point.y())};
}

ChartCrosshairTarget ChartCoordinateMapper::resolveCrosshairTarget(QPointF point, bool snap) const
{
    if (m_bars.isEmpty())
        return {-1, point, false};
    const double slot = std::round(screenXToIndex(point.x()) - 0.5);
    const double bounded = std::clamp(slot, 0.0, double(std::numeric_limits<int>::max()));
    const int index = std::isnan(bounded) ? 0 : int(bounded);
    if (snap)
        return {index, QPointF(candleCenterX(index), point.y()), true};
    return {index, point, false};
}

ChartVisibleRange ChartCoordinateMapper::calculateVisibleRange(double width) const
{
    const int n = int(m_bars.size());
    const double barWidth = m_controller.barWidth() <= 0.000001 ? 1.0 : m_controller.barWidth();
    const double scroll = m_controller.scrollOffset();
    const auto clampIndex = [n](double value) {
        return std::isnan(value) ? 0 : int(std::clamp(value, 0.0, double(n)));
    };
    int start = clampIndex(std::floor(scroll));
    int end = clampIndex(std::ceil(width / barWidth + scroll));
    if (end - start < 2) {
        end = std::min(n, start + 2);
        start = std::max(0, end - 2);
    }
    if (scroll > n - 2) {
        end = n;
        start = std::max(0, n - 2);
    }
    return {start, end};
}

size_t ChartCoordinateMapper::dataSignature(const KLineList &bars)
{
    if (bars.isEmpty())
        return 0;
    const KLineEntity &first = bars.first();
    const KLineEntity &last = bars.last();
    return qHashMulti(0, bars.size(), first.timestamp, first.low, first.high, last.timestamp, last.close);
}

ChartBounds ChartCoordinateMapper::getBaseVisiblePriceBounds() const
{
    if (m_bars.isEmpty())
        return ChartBounds{1, 0};
    const size_t signature = dataSignature(m_bars);
    const qint64 sceneVersion = m_visualController.sceneVersion();
    if (m_cachedBounds && m_cachedScrollOffset == m_controller.scrollOffset()
        && m_cachedBarWidth == m_controller.barWidth() && m_cachedDataSignature == signature
        && m_cachedSceneVersion == sceneVersion)
        return *m_cachedBounds;

    const ChartVisibleRange range = calculateVisibleRange(m_chartContentWidth);
    double low = std::numeric_limits<double>::infinity();
    double high = -std::numeric_limits<double>::infinity();
    for (int i = range.start; i < range.end; ++i) {
        low = std::min(low, m_bars.at(i).low);
        high = std::max(high, m_bars.at(i).high);
    }
    if (const auto scene = m_visualController.priceBoundsForVisibleRange(m_bars, range.start, range.end)) {
        low = std::min(low, scene->min);
        high = std::max(high, scene->max);
    }
    double pad = (high - low) * kBoundsPadding;
    if (pad == 0)
        pad = std::max(std::abs(high), 1.0) * 0.02;
    const ChartBounds bounds{high + pad, low - pad};

    m_cachedBounds = bounds;
    m_cachedScrollOffset = m_controller.scrollOffset();
    m_cachedBarWidth = m_controller.barWidth();
    m_cachedDataSignature = signature;
    m_cachedSceneVersion = sceneVersion;
    return bounds;
}

ChartBounds ChartCoordinateMapper::getVisiblePriceBounds() const
{
    const ChartBounds base = getBaseVisiblePriceBounds();
    if (!m_priceBoundsOverride)
        return base;
    return {std::max(base.max, m_priceBoundsOverride->max), std::min(base.min, m_priceBoundsOverride->min)};
}

qint64 ChartCoordinateMapper::getDurationForIndexCount(qint64 count) const
{
    if (m_bars.size() < 2)
        return 0;
    return count * (m_bars.at(1).timestamp - m_bars.at(0).timestamp);
}
