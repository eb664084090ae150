#include "chart/src/renderer/axis_painter.h"

#include "chart/src/core/lumtra_chart_controller.h"
#include "chart/src/kline_style/lumtra_chart_style.h"
#include "chart/src/renderer/chart_text_painter.h"
#include "chart/src/renderer/dashed_line.h"
#include "chart/src/utils/banded_paint.h"
#include "chart/src/utils/math_utils.h"
#include "chart/src/utils/time_utils.h"

#include <QImage>
#include <QPainter>
#include <QPen>
#include <QRegion>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

namespace {

QPen currentPriceLinePen(QRgb color)
{
    return QPen(QColor::fromRgba(color), 0.8, Qt::SolidLine, Qt::FlatCap);
}

constexpr double kTimeAxisHeight = 20;
constexpr double kFontSize = 10;
constexpr QRgb kWhite = 0xFFFFFFFF;
constexpr int kMaxCandidates = 201;
constexpr int kMaxTicks = 500;

ChartTextStyle axisText(const LumtraChartStyle &style)
{
    return {style.readable(style.axisTextColor()), kFontSize};
}

double clampTop(double y, double top, double bottom, double height)
{
    return std::clamp(y, top, std::max(top, bottom - height));
}

// The first rectangle of `keepOut` that `box` meets, or its end.
QList<QRectF>::const_iterator firstCovering(const QRectF &box, const QList<QRectF> &keepOut)
{
    return std::find_if(keepOut.cbegin(), keepOut.cend(),
                        [&](const QRectF &covered) { return box.intersects(covered); });
}

// `box` moved along its row, rightward or leftward, past every rectangle of
// `keepOut` it meets, while it stays inside `lane`; none when it leaves it.
std::optional<QRectF> clearAlongRow(QRectF box, const QList<QRectF> &keepOut, const QRectF &lane, bool rightward)
{
    for (qsizetype pass = 0; pass <= keepOut.size(); ++pass) {
        if (box.left() < lane.left() || box.right() > lane.right())
            return std::nullopt;
        const auto covering = firstCovering(box, keepOut);
        if (covering == keepOut.cend())
            return box;
        box.moveLeft(rightward ? covering->right() + 8 : covering->left() - 8 - box.width());
    }
    return std::nullopt;
}

} // namespace

void AxisPainter::drawGrid(QPainter &painter) const
{
    if (!m_f.style.showGrid())
        return;
    // The dashes are solid segments computed once per size and scroll phase:
    // a frame draws them all in one call.
    // One grid line's dashes, in order along it, all as tall (a row) or as
    // wide (a column) as the line's box.
    struct Line {
        QRect box;
        qsizetype first = 0;
        qsizetype end = 0;
        bool row = false;
    };
    struct Grid {
        double width = -1;
        double bottom = -1;
        double phase = -1;
        QList<QLineF> dashes;
        QList<QRect> reaches; // the pixels each dash may touch
        QList<Line> lines;
    };
    thread_local Grid grid;
    const double bottom = std::max(0.0, m_f.canvasHeight - (m_f.style.showTimeAxis() ? kTimeAxisHeight : 0));
    double m = std::fmod(m_f.controller.scrollOffset() * m_f.controller.barWidth(), 50.0);
    if (m < 0)
        m += 50;
    if (grid.width != m_f.chartWidth || grid.bottom != bottom || grid.phase != m) {
        grid = {m_f.chartWidth, bottom, m, {}, {}, {}};
        const auto addLine = [](QPointF from, QPointF to, bool row) {
            Line line{{}, grid.dashes.size(), 0, row};
            DashedLine::appendDashes(grid.dashes, from, to);
            line.end = grid.dashes.size();
            for (qsizetype i = line.first; i < line.end; ++i) {
                const QLineF &dash = grid.dashes.at(i);
                grid.reaches.append(QRectF(dash.p1(), dash.p2()).normalized().adjusted(-1, -1, 1, 1).toAlignedRect());
                line.box |= grid.reaches.last();
            }
            grid.lines.append(line);
        };
        for (double y = 50; y < bottom; y += 50)
            addLine({0, y}, {m_f.chartWidth, y}, true);
        for (double x = m == 0 ? 0 : 50 - m; x < m_f.chartWidth; x += 50)
            addLine({x, 0}, {x, bottom}, false);
    }
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false); // on whole pixels
    painter.setPen(QPen(QColor::fromRgba(m_f.style.gridColor()), 0.5, Qt::SolidLine, Qt::FlatCap));
    if (painter.hasClipping() && BandedPaint::onWholePixels(painter)) {
        // Under a clip (a live tick's repaint) on whole pixels: rectangle by
        // rectangle of the clip, the dashes that reach it, clipped to it
        // alone (the rasterizer clips to one rectangle far faster than to
        // the clip's spans; the rectangles do not overlap).
        QList<QLineF> reaching;
        for (const QRect &part : painter.clipRegion()) {
            reaching.clear();
            for (const Line &line : std::as_const(grid.lines)) {
                const QRect meets = part & line.box;
                if (meets.isEmpty())
                    continue;
                const int from = line.row ? meets.left() : meets.top();
                const int to = line.row ? meets.right() : meets.bottom();
                // The dashes lie in order along their line.
                const auto along = [&line](const QRect &reach) { return line.row ? reach.right() : reach.bottom(); };
                auto it = std::lower_bound(grid.reaches.cbegin() + line.first, grid.reaches.cbegin() + line.end, from,
                                           [&](const QRect &reach, int at) { return along(reach) < at; });
                for (; it != grid.reaches.cbegin() + line.end && (line.row ? it->left() : it->top()) <= to; ++it)
                    reaching.append(grid.dashes.at(it - grid.reaches.cbegin()));
            }
            if (reaching.isEmpty())
                continue;
            painter.save();
            painter.setClipRect(part, Qt::ReplaceClip);
            painter.drawLines(reaching);
            painter.restore();
        }
    } else if (painter.hasClipping()) {
        // Under a clip (a live tick's repaint) only the dashes that reach it:
        // along each line, those overlapping the spans the clip leaves of it.
        const QRegion clip = painter.clipRegion();
        QList<QLineF> reaching;
        QList<std::pair<int, int>> spans;
        for (const Line &line : std::as_const(grid.lines)) {
            spans.clear();
            for (const QRect &part : clip.intersected(line.box))
                spans.append(line.row ? std::pair{part.left(), part.right()} : std::pair{part.top(), part.bottom()});
            std::sort(spans.begin(), spans.end());
            qsizetype span = 0;
            for (qsizetype i = line.first; i < line.end && span < spans.size(); ++i) {
                const QRect &reach = grid.reaches.at(i);
                const int from = line.row ? reach.left() : reach.top();
                const int to = line.row ? reach.right() : reach.bottom();
                while (span < spans.size() && spans.at(span).second < from)
                    ++span;
                if (span < spans.size() && spans.at(span).first <= to)
                    reaching.append(grid.dashes.at(i));
            }
        }
        painter.drawLines(reaching);
    } else {
        painter.drawLines(grid.dashes);
    }
    painter.restore();
}

AxisMapping AxisPainter::resolveAxisMapping(const QRectF &rect, const ChartBounds &bounds)
{
    if (!(rect.top() > 0))
        return {bounds, rect};
    const double f = std::clamp(rect.top() / rect.bottom(), 0.0, 0.9);
    const ChartBounds mapped{(bounds.max - bounds.min * f) / (1 - f), bounds.min};
    return {mapped, QRectF(QPointF(rect.left(), 0), rect.bottomRight())};
}

double AxisPainter::niceStepFloor(double x)
{
    if (x <= 0)
        return 1;
    const double p = std::pow(10.0, std::floor(std::log(x) / 2.302585092994046));
    const double c = x / p;
    const double n = c < 1 ? 0.5 : c < 2 ? 1 : c < 2.5 ? 2 : c < 5 ? 2.5 : c < 10 ? 5 : 10;
    return x < n * p ? n / 2 * p : n * p;
}

int AxisPainter::decimalsForStep(double step)
{
    if (step == 0)
        return 0;
    double value = std::abs(step);
    int count = 0;
    while (value < 1 && count < 12) {
        value *= 10;
        ++count;
    }
    return count;
}

int AxisPainter::stableAxisDecimals(int decimals) const
{
    return m_f.controller.stableAxisDecimals(std::clamp(decimals, 2, 12));
}

int AxisPainter::resolveMainAxisDecimals(const ChartBounds &bounds) const
{
    const int precision = std::max(m_f.style.pricePrecision(), 2);
    const double range = bounds.max - bounds.min;
    if (!(range > 0))
        return stableAxisDecimals(precision);
    const double raw = std::ceil(-std::log10(range / 4));
    const int d = std::isfinite(raw) ? int(std::clamp(raw, 0.0, 12.0)) : 0;
    return stableAxisDecimals(std::max(d, precision));
}

int AxisPainter::currentPriceDecimals() const
{
    return stableAxisDecimals(resolvePriceDecimals(std::max(m_f.style.pricePrecision(), 2), m_f.currentPrice));
}

int AxisPainter::getPriceDecimals(double price)
{
    if (price == 0 || !std::isfinite(price))
        return 0;
    // The shortest round-trip text, in exponent form below 1e-6 and from 1e21.
    char buffer[64];
    const double magnitude = std::abs(price);
    const bool exponent = magnitude < 1e-6 || magnitude >= 1e21;
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, price,
                                      exponent ? std::chars_format::scientific : std::chars_format::fixed);
    std::string text(buffer, result.ptr);
    if (exponent) {
        // "1.5e-07" is written "1.5e-7".
        const size_t e = text.find('e');
        std::string mantissa = text.substr(0, e);
        std::string power = text.substr(e + 1);
        const bool negative = power.front() == '-';
        power.erase(0, power.find_first_not_of("+-"));
        power.erase(0, std::min(power.find_first_not_of('0'), power.size() - 1));
        text = mantissa + (negative ? "e-" : "e+") + power;
    } else if (text.find('.') == std::string::npos) {
        return 1; // a whole number is written with ".0"
    }
    const size_t point = text.find('.');
    return point == std::string::npos ? 0 : int(text.size() - point - 1);
}

int AxisPainter::resolvePriceDecimals(int minimum, double price, int maxDecimals)
{
    return std::clamp(std::max(getPriceDecimals(price), minimum), minimum, maxDecimals);
}

QString AxisPainter::formatAxisPrice(int decimals, double price)
{
    if (std::abs(price) < 0.5 * std::pow(10.0, -decimals))
        price = 0;
    return MathUtils::groupedDecimal(decimals, price);
}

double AxisPainter::drawYAxisLabels(QPainter &painter, const QRectF &mainRect, const ChartBounds &bounds,
                                    bool draw) const
{
    const double defaultWidth = m_f.style.priceAxisWidth();
    if (!(bounds.max - bounds.min > 0) || !(mainRect.height() > 0))
        return defaultWidth;
    const AxisMapping mapping = resolveAxisMapping(mainRect, bounds);
    const double top = mapping.rect.top();
    const double bottom = mapping.rect.bottom();
    const double maximum = mapping.bounds.max;
    const double minimum = mapping.bounds.min;
    const double range = maximum - minimum;
    if (!(range > 0) || !(bottom - top > 0))
        return defaultWidth;

    const ChartTextStyle textStyle = axisText(m_f.style);
    const double h =
        m_f.text.measure(MathUtils::groupedDecimal(m_f.style.pricePrecision(), bounds.max), textStyle).height();
    const double usable = std::max(0.0, (bottom - 10 - h / 2) - (top + 10 + h / 2));
    const int count = usable == 0 ? 2 : std::max(2, int(std::ceil(usable / 46)) + 1);
    const double step = niceStepFloor(range / (count - 1));
    const int decimals = stableAxisDecimals(std::max(decimalsForStep(step), m_f.style.pricePrecision()));

    QList<double> candidates;
    const double lowest = std::floor(minimum / step) * step - step / 2;
    for (double value = std::ceil(maximum / step) * step; value >= lowest && candidates.size() < kMaxCandidates;
         value -= step)
        candidates.append(value);

    double widest = 0;
    QStringList texts;
    for (double value : candidates) {
        texts.append(formatAxisPrice(decimals, value));
        widest = std::max(widest, m_f.text.measure(texts.last(), textStyle).width());
    }
    const double axisWidth = std::max(defaultWidth, widest + 20);
    if (!draw)
        return axisWidth;

    const double labelX = m_f.style.priceAxisAlignment() == PriceAxisAlignment::left
                              ? (mainRect.left() - axisWidth) + 10
                              : m_f.chartWidth + 10;
    std::optional<double> lastY;
    for (qsizetype i = 0; i < candidates.size(); ++i) {
        double y = top + (maximum - candidates.at(i)) / range * (bottom - top);
        if (y < top - h || y > bottom + h)
            continue;
        const QSizeF size = m_f.text.measure(texts.at(i), textStyle);
        if (y < top + 10 || y > bottom - 10)
            continue;
        y -= size.height() / 2;
        const bool edge = i == 0 || i == candidates.size() - 1;
        if (!edge && lastY && std::abs(y - *lastY) < size.height() + 2)
            continue;
        m_f.text.draw(painter, {labelX, y}, texts.at(i), textStyle);
        lastY = y;
    }
    return axisWidth;
}

std::optional<QRectF> AxisPainter::drawCurrentPriceLine(QPainter &painter, const QRectF &mainRect,
                                                        const ChartBounds &bounds, double axisWidth,
                                                        int visibleEnd) const
{
    const std::optional<double> row = currentPriceRow(mainRect, bounds);
    if (!row)
        return std::nullopt;
    const double y = *row;
    const QRgb color = currentPriceLineColor(visibleEnd);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false); // on whole pixels
    DashedLine::draw(painter, {mainRect.left(), y}, {mainRect.right(), y}, currentPriceLinePen(color), 0.8, 4);
    painter.restore();

    const CurrentPriceTag tag = currentPriceTag(mainRect, y, axisWidth);
    painter.fillRect(tag.box, QColor::fromRgba(color));
    m_f.text.draw(painter, {tag.box.left() + 10, y - tag.textHeight / 2}, tag.text, {kWhite, kFontSize});
    return tag.box;
}

QRgb AxisPainter::currentPriceLineColor(int visibleEnd) const
{
    const KLineEntity &bar = m_f.bars.at(std::clamp(visibleEnd - 1, 0, int(m_f.bars.size()) - 1));
    return bar.close >= bar.open ? m_f.style.upColor() : m_f.style.downColor();
}

std::pair<int, int> AxisPainter::currentPriceLineRows(double y, qreal ratio)
{
    // A tick asks of its old price's row, which the tick before asked of as
    // its new one. Kept per thread: an image may be painted on any thread.
    thread_local struct {
        double y = std::numeric_limits<double>::quiet_NaN();
        qreal ratio = 0;
        std::pair<int, int> rows;
    } last;
    if (last.y == y && last.ratio == ratio)
        return last.rows;
    // One dash drawn as the line's are (the same pen, translation and pixel
    // ratio, so the same rounding) on a picture a few pixels wide.
    QImage probe(QSize(8, int(std::ceil(std::max(y, 0.0) * ratio)) + 4), QImage::Format_Alpha8);
    probe.fill(0);
    probe.setDevicePixelRatio(ratio);
    {
        QPainter painter(&probe);
        painter.setRenderHint(QPainter::Antialiasing, false);
        DashedLine::draw(painter, {0, y}, {6 / ratio, y}, currentPriceLinePen(0xFFFFFFFF), 6 / ratio, 4);
    }
    std::pair<int, int> rows{-1, -2};
    // Its pen reaches under a pixel either side of its row.
    for (int row = std::max(0, int(std::floor(y * ratio)) - 2); row < probe.height(); ++row) {
        if (probe.constScanLine(row)[2] == 0)
            continue;
        if (rows.first < 0)
            rows.first = row;
        rows.second = row;
    }
    last = {y, ratio, rows};
    return rows;
}

std::optional<QRectF> AxisPainter::currentPriceTagBox(const QRectF &mainRect, const ChartBounds &bounds,
                                                      double axisWidth) const
{
    if (const std::optional<double> y = currentPriceRow(mainRect, bounds))
        return currentPriceTag(mainRect, *y, axisWidth).box;
    return std::nullopt;
}

std::optional<double> AxisPainter::currentPriceRow(const QRectF &mainRect, const ChartBounds &bounds) const
{
    const double range = bounds.max - bounds.min;
    if (!(range > 0) || m_f.bars.isEmpty())
        return std::nullopt;
    const double y = mainRect.top() + mainRect.height() * (1 - (m_f.currentPrice - bounds.min) / range);
    if (!(y >= mainRect.top() && y <= mainRect.bottom()))
        return std::nullopt;
    return y;
}

AxisPainter::CurrentPriceTag AxisPainter::currentPriceTag(const QRectF &mainRect, double y, double axisWidth) const
{
    const QString text = MathUtils::groupedDecimal(currentPriceDecimals(), m_f.currentPrice);
    const QSizeF size = m_f.text.measure(text, {kWhite, kFontSize});
    const double w = std::max(axisWidth, size.width() + 20);
    const double boxHeight = size.height() + 4;
    const double left = m_f.style.priceAxisAlignment() == PriceAxisAlignment::left ? mainRect.left() - w
                                                                                   : mainRect.right();
    return {text, QRectF(left, y - boxHeight / 2, w, boxHeight), size.height()};
}

QRegion movedPriceMarksArea(const QList<PlacedPriceMark> &before, const QList<PlacedPriceMark> &now)
{
    QRegion moved;
    for (const PlacedPriceMark &mark : before)
        if (!now.contains(mark))
            moved += mark.drawn;
    for (const PlacedPriceMark &mark : now)
        if (!before.contains(mark))
            moved += mark.drawn;
    return moved;
}

QList<AxisPainter::PriceMark> AxisPainter::placeVisiblePriceMarks(const QRectF &mainRect,
                                                                  std::span<const KLineEntity> visibleBars,
                                                                  qint64 startIndex, const ChartBounds &bounds,
                                                                  int decimals, const QList<QRectF> &keepOut,
                                                                  const QRectF &axisLane) const
{
    QList<PriceMark> marks;
    if (visibleBars.empty() || !(bounds.max - bounds.min > 0) || !(mainRect.width() > 0) || !(mainRect.height() > 0))
        return marks;
    qsizetype highIndex = 0;
    qsizetype lowIndex = 0;
    for (qsizetype i = 1; i < qsizetype(visibleBars.size()); ++i) {
        if (visibleBars[i].high > visibleBars[highIndex].high)
            highIndex = i;
        if (visibleBars[i].low < visibleBars[lowIndex].low)
            lowIndex = i;
    }
    const double high = visibleBars[highIndex].high;
    const double low = visibleBars[lowIndex].low;
    if (auto mark = placeVisiblePriceMark(mainRect, decimals, bounds, startIndex + highIndex, high, keepOut, axisLane))
        marks << *mark;
    if (!(lowIndex == highIndex && std::abs(high - low) < 1e-12))
        if (auto mark = placeVisiblePriceMark(mainRect, decimals, bounds, startIndex + lowIndex, low, keepOut,
                                              axisLane))
            marks << *mark;
    // What each mark paints: its price and, anti-aliased, its tick, which
    // shows only on the plot and (when drawn) only between what covers it.
    const QRect plot = mainRect.toAlignedRect();
    for (PriceMark &mark : marks) {
        const QRect tick = QRectF(mark.tick.p1(), mark.tick.p2()).normalized().adjusted(-3, -3, 3, 3).toAlignedRect();
        QRegion shown(tick & plot);
        for (const QRectF &covered : keepOut)
            if (const QRect pixels = covered.toAlignedRect(); pixels.intersects(tick))
                shown -= QRegion(pixels);
        mark.drawn = QRegion(mark.box.adjusted(-4, -4, 4, 4).toAlignedRect()) + shown;
    }
    return marks;
}

QList<PlacedPriceMark> AxisPainter::placedOf(const QList<PriceMark> &marks)
{
    QList<PlacedPriceMark> placed;
    placed.reserve(marks.size());
    for (const PriceMark &mark : marks)
        placed << PlacedPriceMark{mark.box, mark.tick, mark.drawn};
    return placed;
}

QList<PlacedPriceMark> AxisPainter::visiblePriceMarks(const QRectF &mainRect, std::span<const KLineEntity> visibleBars,
                                                      qint64 startIndex, const ChartBounds &bounds, int decimals,
                                                      const QList<QRectF> &keepOut, const QRectF &axisLane) const
{
    return placedOf(placeVisiblePriceMarks(mainRect, visibleBars, startIndex, bounds, decimals, keepOut, axisLane));
}

QList<PlacedPriceMark> AxisPainter::drawVisiblePriceMarks(QPainter &painter, const QRectF &mainRect,
                                                          std::span<const KLineEntity> visibleBars, qint64 startIndex,
                                                          const ChartBounds &bounds, int decimals,
                                                          const QList<QRectF> &keepOut, const QRectF &axisLane) const
{
    QList<PriceMark> marks = placeVisiblePriceMarks(mainRect, visibleBars, startIndex, bounds, decimals, keepOut,
                                                    axisLane);
    const QList<PlacedPriceMark> placed = placedOf(marks);
    // Under a clip (a live tick's repaint) a mark wholly outside it is not
    // drawn: it would paint nothing. Its place still counts.
    if (painter.hasClipping()) {
        const QRegion clip = painter.clipRegion();
        marks.removeIf([&clip](const PriceMark &mark) { return !clip.intersects(mark.drawn); });
    }
    if (marks.isEmpty())
        return placed;

    const QRgb color = m_f.style.readable(kWhite);
    const ChartTextStyle textStyle{color, kFontSize};
    painter.save();
    painter.setClipRect(mainRect, Qt::IntersectClip);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(QPen(QColor::fromRgba(color), 1, Qt::SolidLine, Qt::RoundCap));
    // A tick drawn out to a price moved along its row would strike through
    // the legend or header it passed: it shows only between them. Ticks
    // that come near none of them are drawn without that clip.
    const bool meetsCover = std::ranges::any_of(marks, [&keepOut](const PriceMark &mark) {
        const QRect reach = QRectF(mark.tick.p1(), mark.tick.p2()).normalized().adjusted(-2, -2, 2, 2).toAlignedRect();
        return std::ranges::any_of(keepOut, [&reach](const QRectF &covered) {
            return covered.toAlignedRect().intersects(reach);
        });
    });
    if (meetsCover) {
        QRegion tickArea(mainRect.toAlignedRect());
        for (const QRectF &covered : keepOut)
            tickArea -= QRegion(covered.toAlignedRect());
        painter.save();
        painter.setClipRegion(tickArea, Qt::IntersectClip);
    }
    for (const PriceMark &mark : marks) {
        // A tick drawn out past a legend is mostly hidden: only what shows is drawn.
        if (meetsCover)
            painter.drawLines(tickPartsClearOf(mark.tick, keepOut));
        else
            painter.drawLine(mark.tick);
    }
    if (meetsCover)
        painter.restore();
    for (const PriceMark &mark : marks)
        if (!mark.onAxis)
            m_f.text.draw(painter, mark.box.topLeft(), mark.text, textStyle);
    painter.restore();
    // A price moved onto the axis reads over the axis labels it meets.
    for (const PriceMark &mark : marks) {
        if (!mark.onAxis)
            continue;
        painter.save();
        painter.setClipRect(axisLane, Qt::IntersectClip);
        if (qAlpha(m_f.style.backgroundColor()) > 0)
            painter.fillRect(mark.box.adjusted(-2, 0, 2, 0), QColor::fromRgba(m_f.style.backgroundColor()));
        m_f.text.draw(painter, mark.box.topLeft(), mark.text, textStyle);
        painter.restore();
    }
    return placed;
}

QList<QLineF> AxisPainter::tickPartsClearOf(const QLineF &tick, const QList<QRectF> &covers)
{
    if (tick.y1() != tick.y2() || !std::isfinite(tick.y1()))
        return {tick};
    // The rows a pen of a pixel lights about the tick's row, anti-aliasing and caps included.
    const int row = int(std::floor(tick.y1()));
    const QRect rows(QPoint(0, row - 2), QPoint(0, row + 2));
    QList<std::pair<double, double>> hidden;
    for (const QRectF &cover : covers) {
        const QRect area = cover.toAlignedRect();
        if (area.top() <= rows.top() && area.bottom() >= rows.bottom() && area.width() > 4)
            hidden.append({area.left() + 2.0, area.left() + area.width() - 2.0});
    }
    std::sort(hidden.begin(), hidden.end());
    QList<QLineF> parts;
    double from = std::min(tick.x1(), tick.x2());
    const double to = std::max(tick.x1(), tick.x2());
    for (const auto &[start, end] : hidden) {
        if (end <= from)
            continue;
        if (start >= to)
            break;
        if (start > from)
            parts.append(QLineF(from, tick.y1(), start, tick.y1()));
        from = end;
    }
    if (from < to)
        parts.append(QLineF(from, tick.y1(), to, tick.y1()));
    return parts;
}

std::optional<AxisPainter::PriceMark> AxisPainter::placeVisiblePriceMark(const QRectF &mainRect, int decimals,
                                                                         const ChartBounds &bounds, qint64 index,
                                                                         double price, const QList<QRectF> &keepOut,
                                                                         const QRectF &axisLane) const
{
    const double y = mainRect.top() + (bounds.max - price) / (bounds.max - bounds.min) * mainRect.height();
    if (!(y >= mainRect.top() && y <= mainRect.bottom()))
        return std::nullopt;
    const double x = mainRect.left()
                     + (double(index) - m_f.controller.scrollOffset() + 0.5) * m_f.controller.barWidth();
    const QString text = formatAxisPrice(decimals, price);
    const QSizeF size = m_f.text.measure(text, {m_f.style.readable(kWhite), kFontSize});
    const double top = clampTop(y - size.height() / 2, mainRect.top(), mainRect.bottom(), size.height());
    PriceMark mark{text, QRectF(QPointF(x + 24, top), size), QLineF(x, y, x + 20, y), false, {}};
    if (firstCovering(mark.box, keepOut) == keepOut.cend())
        return mark;
    // Never under what the view lays over the chart, and always on its own
    // row: the price moves past what covers it, right of its bar or else
    // left of it with its tick drawn out to it, or else onto the price axis
    // beside its row. Only a row with no room anywhere sends it to the
    // nearest free row, its tick staying on its own.
    if (auto right = clearAlongRow(mark.box, keepOut, mainRect, true)) {
        mark.box = *right;
        mark.tick.setP2({mark.box.left() - 4, y});
        return mark;
    }
    if (auto left = clearAlongRow(mark.box.translated(-size.width() - 48, 0), keepOut, mainRect, false)) {
        mark.box = *left;
        mark.tick.setP2({mark.box.right() + 4, y});
        return mark;
    }
    if (axisLane.width() >= size.width() + 4) {
        const QRectF onAxis(QPointF(axisLane.left() + 4, top), size);
        if (axisLane.contains(onAxis) && firstCovering(onAxis, keepOut) == keepOut.cend()) {
            mark.box = onAxis;
            mark.onAxis = true;
            return mark;
        }
    }
    // Else the free row nearest its own, just below or above something it
    // would cover, at its bar or along that row.
    QList<double> rows;
    for (const QRectF &covered : keepOut)
        for (const double row : {covered.bottom() + 2, covered.top() - 2 - size.height()})
            if (row >= mainRect.top() && row + size.height() <= mainRect.bottom())
                rows << row;
    std::ranges::stable_sort(rows, {}, [top](double row) { return std::abs(row - top); });
    for (const double row : std::as_const(rows)) {
        const QRectF box(QPointF(mark.box.left(), row), size);
        std::optional<QRectF> free;
        if (firstCovering(box, keepOut) == keepOut.cend())
            free = box;
        if (!free)
            free = clearAlongRow(box, keepOut, mainRect, true);
        if (!free)
            free = clearAlongRow(box.translated(-size.width() - 48, 0), keepOut, mainRect, false);
        if (free) {
            mark.box = *free;
            return mark;
        }
    }
    for (qsizetype pass = 0; pass < keepOut.size(); ++pass) {
        const auto covering = firstCovering(mark.box, keepOut);
        if (covering == keepOut.cend())
            break;
        mark.box.moveTop(clampTop(covering->bottom() + 2, mainRect.top(), mainRect.bottom(), size.height()));
    }
    return mark;
}

QString AxisPainter::formatVolume(double volume)
{
    if (volume >= 1e9)
        return QString::number(volume / 1e9, 'f', 2) + u'B';
    if (volume >= 1e6)
        return QString::number(volume / 1e6, 'f', 2) + u'M';
    if (volume >= 1e3)
        return QString::number(volume / 1e3, 'f', 2) + u'K';
    if (volume == 0)
        return QStringLiteral("0");
    return QString::number(volume, 'f', 0);
}

bool AxisPainter::clipMissesPaneLabels(const QPainter &painter, const QRectF &paneRect)
{
    if (!painter.hasClipping())
        return false;
    // The labels start 10 px right of the pane and stay within its rows
    // (but for a pane lower than a label); their glyphs reach a little further.
    constexpr double kReach = 24;
    const QRectF labels(QPointF(paneRect.right() + 10 - kReach, paneRect.top() - kReach),
                        QPointF(paneRect.right() + (1 << 20), paneRect.bottom() + kReach));
    return !painter.clipRegion().intersects(labels.toAlignedRect());
}

void AxisPainter::drawVolumeAxis(QPainter &painter, const QRectF &paneRect, double maxVolume) const
{
    if (!(maxVolume > 0) || !(paneRect.height() > 0) || clipMissesPaneLabels(painter, paneRect))
        return;
    const int n = std::clamp(int(std::floor(paneRect.height() / 24)), 2, 5);
    const ChartTextStyle textStyle = axisText(m_f.style);
    std::optional<double> lastY;
    for (int i = 0; i < n; ++i) {
        const double value = (1 - double(i) / (n - 1)) * maxVolume;
        const QString text = formatVolume(value);
        const QSizeF size = m_f.text.measure(text, textStyle);
        const double y = clampTop(paneRect.top() + (1 - value / maxVolume) * paneRect.height() - size.height() / 2,
                                  paneRect.top(), paneRect.bottom(), size.height());
        const bool edge = i == 0 || i == n - 1;
        if (!edge && lastY && std::abs(y - *lastY) < size.height() + 2)
            continue;
        m_f.text.draw(painter, {paneRect.right() + 10, y}, text, textStyle);
        lastY = y;
    }
}

void AxisPainter::drawIndicatorAxis(QPainter &painter, const QRectF &paneRect, const ChartBounds &bounds,
                                    std::optional<int> decimals) const
{
    const double range = bounds.max - bounds.min;
    if (!(range > 0) || !(paneRect.height() > 0) || clipMissesPaneLabels(painter, paneRect))
        return;
    const int n = std::clamp(int(std::floor(paneRect.height() / 24)), 2, 5);
    const int digits = decimals.value_or(
        resolvePriceDecimals(2, std::max(std::abs(bounds.max), std::abs(bounds.min)), 8));
    const ChartTextStyle textStyle = axisText(m_f.style);
    std::optional<double> lastY;
    for (int i = 0; i < n; ++i) {
        const double fraction = double(i) / (n - 1);
        const QString text = QString::number(bounds.max - fraction * range, 'f', digits);
        const QSizeF size = m_f.text.measure(text, textStyle);
        const double y = clampTop(paneRect.top() + fraction * paneRect.height() - size.height() / 2, paneRect.top(),
                                  paneRect.bottom(), size.height());
        const bool edge = i == 0 || i == n - 1;
        if (!edge && lastY && std::abs(y - *lastY) < size.height() + 2)
            continue;
        m_f.text.draw(painter, {paneRect.right() + 10, y}, text, textStyle);
        lastY = y;
    }
}

void AxisPainter::drawXAxis(QPainter &painter, QSizeF size, qint64 startIndex) const
{
    if (m_f.bars.isEmpty())
        return;
    const double axisTop = size.height() - kTimeAxisHeight;
    // Outside a clip that leaves the axis alone (a live tick's repaint) its
    // labels are not worked out.
    // The axis line is drawn on whole pixels from axisTop down.
    if (painter.hasClipping()
        && !painter.clipRegion().intersects(QRectF(0, axisTop, size.width(), kTimeAxisHeight).toAlignedRect()))
        return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false); // on whole pixels
    painter.setPen(QPen(QColor::fromRgba(m_f.style.gridColor()), 0.6));
    painter.drawLine(QPointF(0, axisTop), QPointF(size.width(), axisTop));
    painter.setClipRect(QRectF(0, axisTop, size.width(), kTimeAxisHeight), Qt::IntersectClip);

    const double barWidth = m_f.controller.barWidth();
    const qint64 interval = TimeUtils::resolveCandleIntervalMs(m_f.bars);
    const qint64 visibleBars = qint64(std::ceil(size.width() / barWidth));
    // Ticks exist only within the calendar's range; times beyond it are held
    // at its ends (the zone conversion refuses them).
    constexpr qint64 kLimit = LumtraChartTimeZoneSupport::maxTimestampMs;
    const qint64 start = std::clamp(TimeUtils::timestampForIndex(m_f.bars, startIndex, interval), -kLimit, kLimit);
    const qint64 end = std::clamp(TimeUtils::timestampForIndex(m_f.bars, startIndex + visibleBars, interval), -kLimit,
                                  kLimit);
    const LumtraTimeAxisTickSpec tickSpec =
        TimeUtils::resolveTimeTickSpec(interval, std::max(interval, TimeUtils::saturatedStep(end, -1, start)),
                                       barWidth);
    const LumtraChartTimeZone zone = LumtraChartTimeZone::local();
    QDateTime t = TimeUtils::alignToTick(LumtraChartTimeZoneSupport::resolveDateTime(start, zone), tickSpec);
    // Times beyond the calendar's range have no ticks (the loops below would
    // never reach them).
    for (int skipped = 0; t.isValid() && t.toMSecsSinceEpoch() < start && skipped < kMaxTicks; ++skipped)
        t = TimeUtils::advanceTick(t, tickSpec);

    const qint64 first = m_f.bars.first().timestamp;
    double lastRight = -std::numeric_limits<double>::infinity();
    for (int visited = 0; t.isValid() && t.toMSecsSinceEpoch() <= end && visited < kMaxTicks; ++visited) {
        const qint64 ms = t.toMSecsSinceEpoch();
        const double x = ((double(ms) - double(first)) / double(interval) - m_f.controller.scrollOffset() + 0.5)
                         * barWidth;
        if (x >= -80 && x <= size.width() + 80) {
            const bool major = TimeUtils::isMajorTick(t, tickSpec);
            const LumtraTimeLabelContext context(ms, interval, tickSpec.unit, major, zone);
            const QString text = m_f.style.formatTimeAxisLabel(context);
            const ChartTextStyle textStyle{m_f.style.readable(m_f.style.axisTextColor()), 11, major ? 600 : 400};
            const QSizeF textSize = m_f.text.measure(text, textStyle);
            const double left = x - textSize.width() / 2;
            const double right = left + textSize.width();
            if (right >= 0 && left <= size.width() && (major || left >= lastRight + 6)) {
                m_f.text.draw(painter, {left, axisTop + 10 - textSize.height() / 2}, text, textStyle);
                lastRight = right;
            }
        }
        const QDateTime next = TimeUtils::advanceTick(t, tickSpec);
        if (next <= t)
            break;
        t = next;
    }
    painter.restore();
}
