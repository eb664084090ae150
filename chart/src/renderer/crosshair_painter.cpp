#include "chart/src/renderer/crosshair_painter.h"

#include "chart/src/core/chart_coordinate_mapper.h"
#include "chart/src/core/lumtra_chart_controller.h"
#include "chart/src/core/lumtra_time_label_context.h"
#include "chart/src/indicators/indicator_renderer.h"
#include "chart/src/kline_style/lumtra_chart_style.h"
#include "chart/src/renderer/chart_text_painter.h"
#include "chart/src/renderer/dashed_line.h"
#include "chart/src/utils/math_utils.h"
#include "chart/src/utils/time_utils.h"

#include <QPainter>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

constexpr double kTimeStrip = 20;
constexpr qint64 kMinuteMs = 60'000;

// A candle spacing in whole minutes, at least one; a spacing too large for
// the time range is held at its end.
qint64 wholeMinutes(double spacingMs)
{
    constexpr double kMaxMinutes = double(std::numeric_limits<qint64>::max() / kMinuteMs);
    const double minutes = std::round(spacingMs / kMinuteMs);
    return std::isnan(minutes) ? 1 : qint64(std::clamp(minutes, 1.0, kMaxMinutes));
}

LumtraTimeAxisUnit unitFor(qint64 intervalMs)
{
    constexpr qint64 day = 86'400'000;
    if (intervalMs >= 365 * day)
        return LumtraTimeAxisUnit::year;
    if (intervalMs >= 28 * day)
        return LumtraTimeAxisUnit::month;
    if (intervalMs >= 7 * day)
        return LumtraTimeAxisUnit::week;
    if (intervalMs >= day)
        return LumtraTimeAxisUnit::day;
    if (intervalMs >= 3'600'000)
        return LumtraTimeAxisUnit::hour;
    return LumtraTimeAxisUnit::minute;
}

void fillBlack(QPainter &painter, const QRectF &rect)
{
    painter.fillRect(rect, Qt::black);
}

} // namespace

std::pair<double, double> CrosshairPainter::paneBand(const Inputs &inputs, qsizetype i) const
{
    const QList<QRectF> &headers = m_mapper.paneHeaderRects();
    const QRectF &pane = inputs.paneRects.at(i);
    const double top = (i < headers.size() ? headers.at(i).top() : pane.top()) + 2;
    const double bottom = (i + 1 < headers.size() ? headers.at(i + 1).top() : pane.bottom()) - 2;
    return {top, std::max(top, bottom)};
}

void CrosshairPainter::draw(QPainter &painter, const Inputs &inputs) const
{
    const LumtraChartController &controller = m_f.controller;
    const auto position = controller.crosshairPosition();
    const auto index = controller.crosshairIndex();
    if (!position || !index)
        return;
    const bool leftAxis = m_f.style.priceAxisAlignment() == PriceAxisAlignment::left;
    const double x = position->x() - (leftAxis ? m_f.style.priceAxisWidth() : 0);
    const double y = position->y();
    const double height = inputs.size.height();

    const bool volumeValid = inputs.volumeRect && inputs.volumeRect->height() > 0;
    const bool volumeIsPane = volumeValid && inputs.paneRects.contains(*inputs.volumeRect);

    double lineBottom = inputs.mainRect.bottom();
    if (!inputs.paneRects.isEmpty())
        lineBottom = inputs.paneRects.last().bottom();
    else if (volumeValid)
        lineBottom = inputs.volumeRect->bottom();
    lineBottom = std::max(lineBottom, height - (m_f.style.showTimeAxis() ? kTimeStrip : 0));

    if (inputs.drawLines) {
        const QPen pen(QColor::fromRgba(m_f.style.readable(0xFFFFFFFF)), 0.5, Qt::SolidLine, Qt::FlatCap);
        if (lineBottom > 0)
            DashedLine::draw(painter, {x, 0}, {x, lineBottom}, pen, 5, 3);
        const auto horizontal = [&](double left, double right) {
            if (right - left > 0)
                DashedLine::draw(painter, {left, y}, {right, y}, pen, 5, 3);
        };
        if (y >= 0 && y <= inputs.mainRect.bottom())
            horizontal(inputs.mainRect.left(), inputs.mainRect.right());
        if (volumeValid && !volumeIsPane && y >= inputs.volumeRect->top() && y <= inputs.volumeRect->bottom())
            horizontal(inputs.volumeRect->left(), inputs.volumeRect->right());
        for (qsizetype i = 0; i < inputs.paneRects.size(); ++i) {
            const auto [top, bottom] = paneBand(inputs, i);
            if (y >= top && y <= bottom)
                horizontal(inputs.paneRects.at(i).left(), inputs.paneRects.at(i).right());
        }
    }
    drawTimeLabel(painter, inputs, x);
    drawValueLabel(painter, inputs, y);
}

void CrosshairPainter::drawTimeLabel(QPainter &painter, const Inputs &inputs, double x) const
{
    const KLineList &bars = m_f.bars;
    const qint64 index = *m_f.controller.crosshairIndex();
    qint64 interval = kMinuteMs;
    if (bars.size() >= 2)
        interval = wholeMinutes(double(bars.at(1).timestamp) - double(bars.at(0).timestamp)) * kMinuteMs;
    qint64 timestamp = 0;
    if (index >= 0 && index < bars.size())
        timestamp = bars.at(index).timestamp;
    else if (!bars.isEmpty())
        timestamp = TimeUtils::saturatedStep(bars.last().timestamp, interval, index - bars.size() + 1);
    const LumtraTimeLabelContext context(timestamp, interval, unitFor(interval), true, LumtraChartTimeZone::local());
    const QString text = m_f.style.formatCrosshairTimeLabel(context);
    const ChartTextStyle style{0xFFFFFFFF, 11};
    const QSizeF size = m_f.text.measure(text, style);
    const double boxWidth = size.width() + 7;
    const double boxHeight = size.height() + 7;
    const double width = inputs.size.width();
    const double left = std::max(0.0, std::min(x - boxWidth / 2, width - boxWidth));
    const double top = inputs.size.height() - kTimeStrip + (kTimeStrip - boxHeight) / 2;
    fillBlack(painter, QRectF(left, top, boxWidth, boxHeight));
    m_f.text.draw(painter, {left + 3.5, top + 3.5}, text, style);
}

void CrosshairPainter::drawValueLabel(QPainter &painter, const Inputs &inputs, double y) const
{
    const ChartTextStyle style{0xFFFFFFFF, 10};
    const bool rightSide = m_f.style.priceAxisAlignment() != PriceAxisAlignment::left;
    const double width = inputs.size.width();

    if (y >= 0 && y <= inputs.mainRect.bottom()) {
        const AxisMapping mapping = AxisPainter::resolveAxisMapping(inputs.mainRect, inputs.mainBounds);
        const double range = mapping.bounds.max - mapping.bounds.min;
        double price = 0;
        if (range > 0 && mapping.rect.height() > 0) {
            const double clamped = std::clamp(y, mapping.rect.top(), mapping.rect.bottom());
            const double f = std::clamp((clamped - mapping.rect.top()) / mapping.rect.height(), 0.0, 1.0);
            price = mapping.bounds.max - f * range;
        } else {
            price = m_mapper.screenYToPrice(y);
        }
        const QString text = MathUtils::groupedDecimal(m_axis.currentPriceDecimals(), price);
        const QSizeF size = m_f.text.measure(text, style);
        const double labelWidth = std::max(inputs.axisWidth, size.width() + 20);
        const double labelHeight = size.height() + 6;
        const double left = rightSide ? inputs.mainRect.right() : inputs.mainRect.left() - labelWidth;
        const double top = std::max(mapping.rect.top(),
                                    std::min(y - labelHeight / 2, mapping.rect.bottom() - labelHeight));
        fillBlack(painter, QRectF(left, top, labelWidth, labelHeight));
        m_f.text.draw(painter, {left + 10, top + 3}, text, style);
        return;
    }

    // Volume and indicator labels share one shape; only the text inset differs.
    const auto paneLabel = [&](const QRectF &rect, const QString &text, double inset) {
        const QSizeF size = m_f.text.measure(text, style);
        const double labelWidth = std::max(inputs.axisWidth, size.width() + 12);
        const double labelHeight = size.height() + 8;
        const double left = std::clamp(rightSide ? rect.right() : rect.left() - labelWidth, 0.0, std::max(0.0, width));
        const double top = std::clamp(y - labelHeight / 2, rect.top(),
                                      std::max(rect.top(), rect.bottom() - labelHeight));
        fillBlack(painter, QRectF(left, top, labelWidth, labelHeight));
        m_f.text.draw(painter, {left + inset, top + (labelHeight - size.height()) / 2}, text, style);
    };

    if (inputs.volumeRect && inputs.volumeRect->height() > 0 && y >= inputs.volumeRect->top()
        && y <= inputs.volumeRect->bottom()) {
        if (!inputs.volumeMax)
            return;
        const QRectF &rect = *inputs.volumeRect;
        const double volume = std::clamp(*inputs.volumeMax * (rect.bottom() - y) / rect.height(), 0.0,
                                         *inputs.volumeMax);
        paneLabel(rect, AxisPainter::formatVolume(volume), 10);
        return;
    }

    for (qsizetype i = 0; i < inputs.paneRects.size(); ++i) {
        const auto [top, bottom] = paneBand(inputs, i);
        if (y < top || y > bottom)
            continue;
        const QRectF &rect = inputs.paneRects.at(i);
        if (i >= inputs.paneIndicators.size() || !(rect.height() > 0))
            return;
        const IndicatorInstancePtr &indicator = inputs.paneIndicators.at(i);
        if (!indicator || !indicator->visible || i >= inputs.paneBounds.size() || !inputs.paneBounds.at(i))
            return;
        const auto value = indicator->renderer()->crosshairValue(inputs.axisDecimals, *inputs.paneBounds.at(i), rect,
                                                                 std::clamp(y, rect.top(), rect.bottom()));
        if (value)
            paneLabel(rect, value->text, 6);
        return;
    }
}
