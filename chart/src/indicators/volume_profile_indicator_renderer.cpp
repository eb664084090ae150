#include "chart/src/indicators/volume_profile_indicator_renderer.h"

#include "chart/src/indicators/indicator_format.h"
#include "chart/src/indicators/price_profile_grid.h"

#include <QPainter>
#include <QPainterPath>

#include <cmath>

VolumeProfileRenderer::VolumeProfileRenderer(VolumeProfileColors colors)
    : PriceProfileRenderer(QStringLiteral("VPVR"), QStringLiteral("Visible Range Volume Profile"), colors,
                           {100, 0.28, 0.46, 0x1838BDF8})
{
}

std::optional<VolumeProfileSnapshot> VolumeProfileRenderer::buildProfile(std::span<const KLineEntity> bars) const
{
    const auto grid = PriceProfileGrid::build(bars, std::clamp(rows, 8, 120));
    if (!grid)
        return std::nullopt;
    const int n = grid->rows;
    QList<double> total(n, 0.0), up(n, 0.0), down(n, 0.0);
    double *const totals = total.data();
    double *const ups = up.data();
    double *const downs = down.data();
    for (const KLineEntity &bar : bars) {
        const double volume = bar.volume;
        if (!(volume > 0) || !std::isfinite(volume))
            continue;
        const double lo = std::min(bar.low, bar.high);
        const double hi = std::max(bar.low, bar.high);
        double *const side = bar.close >= bar.open ? ups : downs;
        if (hi - lo < 1e-12) {
            const int row = grid->rowOf(bar.close);
            totals[row] += volume;
            side[row] += volume;
            continue;
        }
        const int last = grid->rowOf(hi);
        for (int row = grid->rowOf(lo); row <= last; ++row) {
            const double overlap = std::max(0.0, std::min(hi, grid->rowHigh(row)) - std::max(lo, grid->rowLow(row)));
            if (overlap > 0) {
                const double share = volume * overlap / (hi - lo);
                totals[row] += share;
                side[row] += share;
            }
        }
    }
    const int pointOfControl = PriceProfileGrid::pointOfControl(total);
    const double maxVolume = total.at(pointOfControl);
    double sum = 0;
    for (double volume : std::as_const(total))
        sum += volume;
    if (!(maxVolume > 0) || !(sum > 0))
        return std::nullopt;
    const auto [high, low] = PriceProfileGrid::valueAreaRange(total, pointOfControl,
                                                              sum * std::clamp(valueAreaPercent, 0.10, 1.00));
    VolumeProfileSnapshot snapshot{{}, low, high, maxVolume};
    for (int row = 0; row < n; ++row)
        snapshot.bins.append({grid->rowLow(row), grid->rowHigh(row), total.at(row), up.at(row), down.at(row)});
    return snapshot;
}

double VolumeProfileRenderer::profileWidth(double rectWidth) const
{
    return PriceProfileGrid::profileWidth(rectWidth, maxWidthRatio, 0.45, 240, 40);
}

void VolumeProfileRenderer::draw(QPainter &painter, const QRectF &rect, std::span<const KLineEntity> visibleBars,
                                 const ChartBounds &bounds, qint64, double, double)
{
    if (visibleBars.empty() || !(rect.height() > 0) || !(rect.width() > 0))
        return;
    const std::optional<VolumeProfileSnapshot> snapshot = buildProfile(visibleBars);
    if (!snapshot)
        return;
    const PriceProfilePane pane = PriceProfilePane::forSnapshot(*snapshot, rect, profileWidth(rect.width()), alignRight,
                                                                heightMode, bounds);
    const PriceToY yForPrice = [&](double price) { return pane.yForPrice(price); };

    painter.save();
    painter.setClipRect(rect, Qt::IntersectClip);
    if (showValueArea)
        pane.fillValueArea(painter, *snapshot, valueAreaColor);
    const QList<BinLayout> layouts = buildBinLayouts(*snapshot, rect, yForPrice, pane.anchorX(), pane.width());
    if (graphStyle != VolumeProfileGraphStyle::bars)
        drawArea(painter, layouts, pane.anchorX());
    if (graphStyle != VolumeProfileGraphStyle::area)
        drawBars(painter, layouts);
    painter.restore();
}

QList<VolumeProfileRenderer::BinLayout> VolumeProfileRenderer::buildBinLayouts(const VolumeProfileSnapshot &snapshot,
                                                                               const QRectF &rect,
                                                                               const PriceToY &yForPrice,
                                                                               double anchorX, double width) const
{
    const double heightRatio = std::clamp(barHeightRatio, 0.20, 1.00);
    QList<BinLayout> layouts;
    for (const VolumeProfileBin &bin : snapshot.bins) {
        const auto row = PriceProfilePane::rowSpan(rect, yForPrice(bin.high), yForPrice(bin.low));
        if (!row)
            continue;
        const auto [rowTop, rowBottom] = *row;
        const double thickness = std::max((rowBottom - rowTop) * heightRatio, 1.0);
        const double centre = (rowTop + rowBottom) / 2;
        const double length = bin.volume * width / snapshot.maxVolume;
        const double left = alignRight ? anchorX - length : anchorX;
        const QRectF barRect(left, centre - thickness / 2, length, thickness);
        const QPointF tip(alignRight ? anchorX - length : anchorX + length, centre);
        layouts.append({bin, barRect, length, tip});
    }
    return layouts;
}

void VolumeProfileRenderer::drawArea(QPainter &painter, const QList<BinLayout> &layouts, double anchorX) const
{
    if (layouts.isEmpty())
        return;
    QPainterPath path(QPointF(anchorX, layouts.first().tip.y()));
    for (const BinLayout &layout : layouts)
        path.lineTo(layout.tip);
    path.lineTo(anchorX, layouts.last().tip.y());
    path.closeSubpath();
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.fillPath(path, QColor::fromRgba(IndicatorFormat::withOpacity(areaColor, opacity * 0.58)));
    painter.setPen(QPen(QColor::fromRgba(IndicatorFormat::withOpacity(areaColor, opacity)), 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(path);
    painter.restore();
}

void VolumeProfileRenderer::drawBars(QPainter &painter, const QList<BinLayout> &layouts) const
{
    const QColor up = QColor::fromRgba(IndicatorFormat::withOpacity(upColor, opacity));
    const QColor down = QColor::fromRgba(IndicatorFormat::withOpacity(downColor, opacity));
    for (const BinLayout &layout : layouts) {
        if (!(layout.bin.volume > 0))
            continue;
        if (!splitBullBear) {
            painter.fillRect(layout.rect, layout.bin.upVolume >= layout.bin.downVolume ? up : down);
            continue;
        }
        const double upLength = std::clamp(layout.bin.upVolume / layout.bin.volume, 0.0, 1.0) * layout.length;
        const double downLength = layout.length - upLength;
        const QRectF &bar = layout.rect;
        // The up part lies next to the anchor, the down part at the far end.
        const QRectF upPart = alignRight ? QRectF(bar.right() - upLength, bar.top(), upLength, bar.height())
                                         : QRectF(bar.left(), bar.top(), upLength, bar.height());
        const QRectF downPart = alignRight ? QRectF(bar.left(), bar.top(), downLength, bar.height())
                                           : QRectF(bar.left() + upLength, bar.top(), downLength, bar.height());
        painter.fillRect(downPart, down);
        painter.fillRect(upPart, up);
    }
}
