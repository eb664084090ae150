#include "chart/src/indicators/market_profile_indicator_renderer.h"

#include "chart/src/indicators/indicator_format.h"
#include "chart/src/indicators/price_profile_grid.h"

#include <QFont>
#include <QPaintDevice>
#include <QPainter>

#include <cmath>
#include <vector>

namespace {

constexpr QRgb kLetterPalette[26] = {0xFFF87171, 0xFFFB923C, 0xFFFBBF24, 0xFFA3E635, 0xFF34D399, 0xFF2DD4BF, 0xFF38BDF8,
                                     0xFF60A5FA, 0xFF818CF8, 0xFFA78BFA, 0xFFE879F9, 0xFFF472B6, 0xFFDC2626, 0xFFEA580C,
                                     0xFFD97706, 0xFF65A30D, 0xFF16A34A, 0xFF0D9488, 0xFF0891B2, 0xFF2563EB, 0xFF4F46E5,
                                     0xFF7C3AED, 0xFFC026D3, 0xFFDB2777, 0xFF475569, 0xFF94A3B8};

QRectF cellRect(const MarketProfileRenderer::BinLayout &layout, qsizetype j)
{
    const double left = layout.startX + double(j) * (layout.cellSize + layout.gap);
    return QRectF(left, layout.centerY - layout.cellSize / 2, layout.cellSize, layout.cellSize);
}

} // namespace

MarketProfileRenderer::MarketProfileRenderer(MarketProfileColors colors)
    : PriceProfileRenderer(QStringLiteral("Market Profile"), QStringLiteral("Time Price Opportunity Profile"), colors,
                           {32, 0.32, 0.88, 0x1F818CF8})
{
}

QRgb MarketProfileRenderer::letterColor(int periodIndex)
{
    return kLetterPalette[periodIndex % 26];
}

std::optional<MarketProfileSnapshot> MarketProfileRenderer::buildProfile(std::span<const KLineEntity> bars) const
{
    const auto grid = PriceProfileGrid::build(bars, std::clamp(rows, 8, 80));
    if (!grid)
        return std::nullopt;
    const int n = grid->rows;
    const size_t period = size_t(std::clamp(periodSize, 1, 96));
    // The periods' cells and row spans first, then each row's cells written
    // into storage of the row's final size.
    struct Span {
        int firstRow;
        int lastRow;
        MarketProfileCell cell;
    };
    std::vector<Span> spans;
    spans.reserve((bars.size() + period - 1) / period);
    std::vector<qsizetype> cellsPerRow(size_t(n), 0);
    int periodIndex = 0;
    for (size_t first = 0; first < bars.size(); first += period, ++periodIndex) {
        const std::span<const KLineEntity> group = bars.subspan(first, std::min(period, bars.size() - first));
        double low = group.front().low;
        double high = group.front().high;
        bool notNumber = false;
        for (const KLineEntity &bar : group) {
            notNumber |= std::isnan(bar.low) || std::isnan(bar.high);
            low = std::min(low, bar.low);
            high = std::max(high, bar.high);
        }
        if (notNumber || !std::isfinite(low) || !std::isfinite(high))
            continue;
        const Span span{grid->rowOf(low),
                        grid->rowOf(high),
                        {periodIndex, QChar(u'A' + periodIndex % 26), group.back().close >= group.front().open}};
        for (int row = span.firstRow; row <= span.lastRow; ++row)
            ++cellsPerRow[size_t(row)];
        spans.push_back(span);
    }
    QList<MarketProfileBin> bins(n);
    std::vector<MarketProfileCell *> next(static_cast<size_t>(n));
    for (int row = 0; row < n; ++row) {
        bins[row].cells.resize(cellsPerRow[size_t(row)]);
        next[size_t(row)] = bins[row].cells.data();
    }
    for (const Span &span : spans) {
        for (int row = span.firstRow; row <= span.lastRow; ++row)
            *next[size_t(row)]++ = span.cell;
    }
    QList<double> counts(n);
    double total = 0;
    for (int row = 0; row < n; ++row) {
        bins[row].low = grid->rowLow(row);
        bins[row].high = grid->rowHigh(row);
        counts[row] = double(bins.at(row).cells.size());
        total += counts.at(row);
    }
    const int pointOfControl = PriceProfileGrid::pointOfControl(counts);
    if (counts.at(pointOfControl) == 0 || total == 0)
        return std::nullopt;
    const auto [high, low] = PriceProfileGrid::valueAreaRange(counts, pointOfControl,
                                                              total * std::clamp(valueAreaPercent, 0.10, 1.00));
    return MarketProfileSnapshot{bins, low, high};
}

double MarketProfileRenderer::profileWidth(double rectWidth) const
{
    return PriceProfileGrid::profileWidth(rectWidth, maxWidthRatio, 0.55, 360, 48);
}

QList<MarketProfileRenderer::BinLayout> MarketProfileRenderer::buildBinLayouts(const MarketProfileSnapshot &snapshot,
                                                                               const QRectF &rect,
                                                                               const PriceToY &yForPrice,
                                                                               double anchorX, double width) const
{
    const double size = std::clamp(cellSize, 6.0, 24.0);
    constexpr double gap = 0.5;
    QList<BinLayout> layouts;
    for (const MarketProfileBin &bin : snapshot.bins) {
        if (bin.cells.isEmpty())
            continue;
        const auto row = PriceProfilePane::rowSpan(rect, yForPrice(bin.high), yForPrice(bin.low));
        if (!row)
            continue;
        const auto [rowTop, rowBottom] = *row;
        const double side = std::min(size, std::max(std::max(rowBottom - rowTop, 1.0) - gap, 1.0));
        const qsizetype capacity = std::max<qsizetype>(1, qsizetype(std::floor(width / (side + gap))));
        BinLayout layout;
        layout.cells = bin.cells.size() > capacity ? bin.cells.mid(bin.cells.size() - capacity) : bin.cells;
        const double rowWidth = double(layout.cells.size()) * side + double(layout.cells.size() - 1) * gap;
        layout.centerY = (rowTop + rowBottom) / 2;
        layout.startX = alignRight ? anchorX - rowWidth : anchorX;
        layout.cellSize = side;
        layout.gap = gap;
        layouts.append(layout);
    }
    return layouts;
}

void MarketProfileRenderer::draw(QPainter &painter, const QRectF &rect, std::span<const KLineEntity> visibleBars,
                                 const ChartBounds &bounds, qint64, double, double)
{
    if (visibleBars.empty() || !(rect.height() > 0) || !(rect.width() > 0))
        return;
    const std::optional<MarketProfileSnapshot> snapshot = buildProfile(visibleBars);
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
    if (tpoStyle == MarketProfileTpoStyle::letters)
        drawLetterCells(painter, layouts);
    else
        drawBlockCells(painter, layouts);
    painter.restore();
}

void MarketProfileRenderer::drawBlockCells(QPainter &painter, const QList<BinLayout> &layouts) const
{
    for (const BinLayout &layout : layouts) {
        for (qsizetype j = 0; j < layout.cells.size(); ++j) {
            const QRgb color = splitBullBear ? (layout.cells.at(j).isUp ? upColor : downColor) : cellColor;
            painter.fillRect(cellRect(layout, j), QColor::fromRgba(IndicatorFormat::withOpacity(color, opacity)));
        }
    }
}

void MarketProfileRenderer::drawLetterCells(QPainter &painter, const QList<BinLayout> &layouts) const
{
    QFont font = painter.font();
    font.setWeight(QFont::Normal);
    // Pixel sizes are whole numbers in Qt; a point size keeps the fraction (3.51 px in dense rows).
    const double dpi = painter.device() ? painter.device()->logicalDpiY() : 96.0;
    for (const BinLayout &layout : layouts) {
        font.setPointSizeF(std::max(layout.cellSize * 0.78, 1.0) * 72.0 / dpi);
        painter.setFont(font);
        painter.setPen(QColor(Qt::black));
        for (qsizetype j = 0; j < layout.cells.size(); ++j) {
            const MarketProfileCell &cell = layout.cells.at(j);
            const QRectF square = cellRect(layout, j);
            painter.fillRect(square,
                             QColor::fromRgba(IndicatorFormat::withOpacity(letterColor(cell.periodIndex), opacity)));
            painter.drawText(square, Qt::AlignCenter, QString(cell.letter));
        }
    }
}
