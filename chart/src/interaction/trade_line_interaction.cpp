#include "chart/src/interaction/trade_line_interaction.h"

#include "chart/src/interaction/price_axis_fit.h"

#include "chart/src/core/chart_coordinate_mapper.h"
#include "chart/src/core/lumtra_chart_controller.h"
#include "chart/src/kline_style/lumtra_chart_style.h"
#include "chart/src/utils/math_utils.h"

#include <algorithm>
#include <cmath>
#include <limits>

TradeLineInteraction::TradeLineInteraction(LumtraChartController &chart, TextMeasurer measure)
    : m_chart(chart), m_measure(std::move(measure))
{
}

TradeLineInteraction::LineKey TradeLineInteraction::keyOf(const LumtraTradeLine &line)
{
    return {line.type(), line.groupKey().trimmed(), line.label()};
}

std::optional<int> TradeLineInteraction::findLine(const LineKey &key, std::optional<int> preferred) const
{
    if (preferred && validIndex(*preferred) && keyOf(*m_lines[*preferred]) == key)
        return preferred;
    for (int i = 0; i < m_lines.size(); ++i) {
        if (keyOf(*m_lines[i]) == key)
            return i;
    }
    return std::nullopt;
}

void TradeLineInteraction::setTradeLines(QList<LumtraTradeLinePtr> lines, bool showTradeLines)
{
    m_lines = std::move(lines);
    m_showTradeLines = showTradeLines;
    if (!showTradeLines) {
        clearInteractionState();
        return;
    }
    if (m_dragKey) {
        m_dragIndex = findLine(*m_dragKey, m_dragIndex);
        if (!m_dragIndex)
            clearInteractionState(); // the order is gone: nothing to commit
    }
    if (m_pendingClose) {
        const std::optional<int> index = findLine(m_pendingClose->second, m_pendingClose->first);
        if (index)
            m_pendingClose->first = *index;
        else
            m_pendingClose.reset();
    }
    if (m_pendingDragIndex && !validIndex(*m_pendingDragIndex))
        m_pendingDragIndex.reset();
    if (m_hovered && !validIndex(m_hovered->index))
        m_hovered.reset();
}

void TradeLineInteraction::setLayout(std::shared_ptr<const ChartCoordinateMapper> mapper,
                                     std::shared_ptr<const LumtraChartStyle> style, QSizeF constraints)
{
    m_mapper = std::move(mapper);
    m_style = std::move(style);
    m_constraints = constraints;
}

void TradeLineInteraction::changed()
{
    if (onStateChanged)
        onStateChanged();
}

QList<TradeLineDisplayEntry> TradeLineInteraction::displayEntries() const
{
    QList<TradeLineDisplayEntry> entries;
    if (!m_showTradeLines)
        return entries;
    const bool dragging = m_dragIndex && m_previewPrice && m_origin;
    for (int i = 0; i < m_lines.size(); ++i) {
        if (dragging && i == *m_dragIndex) {
            entries.append({i, m_origin, 1.0, false});
            entries.append({i, m_lines[i]->copyWith(*m_previewPrice), 1.0, true});
        } else {
            entries.append({i, m_lines[i], 1.0, true});
        }
    }
    return entries;
}

bool TradeLineInteraction::isWithinVisibleBounds(const LumtraTradeLine &line) const
{
    if (!line.visible() || !std::isfinite(line.price()) || !m_mapper)
        return false;
    const ChartBounds bounds = m_mapper->getVisiblePriceBounds();
    return line.price() >= bounds.min && line.price() <= bounds.max;
}

double TradeLineInteraction::chartLeft() const
{
    return m_style ? currentChartLeft(*m_style, m_constraints.width()) : 0.0;
}

double TradeLineInteraction::chartRight() const
{
    return m_style ? currentChartRight(*m_style, m_constraints.width()) : m_constraints.width();
}

std::optional<LumtraTradeLineLabelLayout> TradeLineInteraction::labelLayout(const LumtraTradeLine &line) const
{
    if (!isWithinVisibleBounds(line) || chartLeft() >= chartRight())
        return std::nullopt;
    const QRectF main = m_mapper->mainRect();
    const QRectF lane(QPointF(chartLeft(), main.top()), QPointF(chartRight(), main.bottom()));
    const QString text = formatLabel(line, axisDecimals());
    const bool handles = line.type() != LumtraTradeLineType::entry;
    const QSizeF textSize = m_measure ? m_measure(text) : QSizeF();
    const double lineY = m_mapper->priceToScreenY(line.price());
    LumtraTradeLineLabelLayout layout = buildLumtraTradeLineLabelLayout(main, lane, handles, handles, textSize, lineY);
    const bool underBar = m_labelTopInset > main.top() && m_labelTopInset < main.bottom()
                          && layout.boxRect.top() < m_labelTopInset;
    const bool overLegend = std::ranges::any_of(m_labelKeepOut + m_labelYielding,
                                                [&](const QRectF &shown) { return layout.boxRect.intersects(shown); });
    if (!underBar && !overLegend)
        return layout;
    // Along its line, right of everything the bar shows at that height; the
    // box may sit a few pixels off centre (its line still runs through its
    // middle) to pass below or above the edge of what it would touch.
    // Past the headers too where the line leaves room, else over a header,
    // whose values under the label give way.
    const QList<QRectF> keepOut = m_labelKeepOut + m_labelYielding;
    for (const QList<QRectF> *rects : {&keepOut, &m_labelKeepOut}) {
        if (rects->isEmpty())
            continue;
        for (const double dy : {0.0, 2.0, -2.0, 4.0, -4.0, 6.0, -6.0}) {
            const QRectF row = layout.boxRect.translated(0, dy);
            if (row.top() < main.top() || row.bottom() > main.bottom())
                continue;
            double left = row.left();
            for (bool moved = true; moved;) {
                moved = false;
                for (const QRectF &shown : *rects) {
                    if (QRectF(left, row.top(), row.width(), row.height()).intersects(shown)) {
                        left = shown.right() + 8;
                        moved = true;
                    }
                }
            }
            if (left + row.width() <= lane.right() - 4) {
                const double dx = left - layout.boxRect.left();
                for (QRectF *rect :
                     {&layout.boxRect, &layout.dragHandleRect, &layout.textRect, &layout.closeHandleRect})
                    if (!rect->isNull())
                        rect->translate(dx, dy);
                return layout;
            }
        }
    }
    // A line with no room beside a header keeps its label on it.
    if (!underBar)
        return layout;
    QRectF below = main;
    below.setTop(m_labelTopInset);
    return buildLumtraTradeLineLabelLayout(below, lane, handles, handles, textSize, lineY);
}

int TradeLineInteraction::axisDecimals() const
{
    const int precision = std::max(m_style ? m_style->pricePrecision() : 2, 2);
    if (!m_mapper)
        return precision;
    const ChartBounds bounds = m_mapper->getVisiblePriceBounds();
    const double range = bounds.max - bounds.min;
    if (!std::isfinite(range) || range <= 0)
        return precision;
    const double c = std::ceil(-std::log(range / 4) / 2.302585092994046);
    return std::max(int(std::clamp(c, 0.0, 12.0)), precision);
}

QString TradeLineInteraction::formatLabel(const LumtraTradeLine &line, int decimals) const
{
    const QString prefix = m_style ? line.displayLabelPrefixWith(m_style->localizations()) : QString();
    return prefix + QLatin1Char(' ') + formatAxisPrice(decimals, line.price());
}

QString TradeLineInteraction::formatAxisPrice(int decimals, double value)
{
    // A value that rounds to zero never carries a minus sign.
    if (std::abs(value) < 0.5 * std::pow(10.0, -decimals))
        value = 0;
    return MathUtils::groupedDecimal(decimals, value);
}

std::optional<TradeLineHit> TradeLineInteraction::findHitAt(QPointF local, bool allowClose) const
{
    if (!m_mapper || !m_showTradeLines)
        return std::nullopt;
    const QRectF main = m_mapper->mainRect();
    if (local.y() < main.top() - 10 || local.y() > main.bottom() + 10 || local.x() < 0
        || local.x() > m_constraints.width())
        return std::nullopt;

    std::optional<TradeLineHit> best;
    int bestPriority = std::numeric_limits<int>::max();
    double bestDistance = std::numeric_limits<double>::infinity();
    const auto consider = [&](const QRectF &rect, int index, TradeLineHitTarget target, int priority) {
        // Left and top edges inclusive, right and bottom exclusive.
        if (local.x() < rect.left() || local.x() >= rect.right() || local.y() < rect.top()
            || local.y() >= rect.bottom())
            return;
        const QPointF d = local - rect.center();
        const double distance = d.x() * d.x() + d.y() * d.y();
        if (priority < bestPriority || (priority == bestPriority && distance < bestDistance)) {
            best = TradeLineHit{index, target};
            bestPriority = priority;
            bestDistance = distance;
        }
    };
    const double m = kHandleMargin;
    for (const TradeLineDisplayEntry &entry : displayEntries()) {
        if (!entry.interactive)
            continue;
        const std::optional<LumtraTradeLineLabelLayout> label = labelLayout(*entry.line);
        if (!label)
            continue;
        if (entry.line->draggable() && label->hasDragHandle)
            consider(label->dragHandleRect.adjusted(-m, -m, m, m), entry.index, TradeLineHitTarget::dragHandle, 0);
        if (allowClose && label->hasCloseHandle)
            consider(label->closeHandleRect.adjusted(-m, -m, m, m), entry.index, TradeLineHitTarget::closeHandle, 0);
        if (onTradeLineTap) {
            consider(label->boxRect.adjusted(-m, -m, m, m), entry.index, TradeLineHitTarget::body, 1);
            if (chartLeft() < chartRight()) {
                const double y = m_mapper->priceToScreenY(entry.line->price());
                consider(QRectF(QPointF(chartLeft(), std::max(main.top(), y - kBandHalfHeight)),
                                QPointF(chartRight(), std::min(main.bottom(), y + kBandHalfHeight))),
                         entry.index, TradeLineHitTarget::body, 1);
            }
        }
    }
    return best;
}

void TradeLineInteraction::setHovered(std::optional<TradeLineHit> hit)
{
    if (m_hovered == hit)
        return;
    m_hovered = hit;
    changed();
}

bool TradeLineInteraction::pointerDown(int buttons, QPointF local)
{
    m_pendingClose.reset();
    if (!(buttons & 1)) {
        m_pendingDragIndex.reset();
        return false;
    }
    const std::optional<TradeLineHit> hit = findHitAt(local, onTradeLineRemoveRequested != nullptr);
    if (!hit) {
        m_pendingDragIndex.reset();
        return false;
    }
    if (hit->target == TradeLineHitTarget::closeHandle) {
        // Removal waits for the release over the same handle.
        m_pendingDragIndex.reset();
        m_pendingClose = std::pair{hit->index, keyOf(*m_lines[hit->index])};
        return true;
    }
    m_pendingDragIndex = hit->target == TradeLineHitTarget::dragHandle ? std::optional<int>(hit->index) : std::nullopt;
    if (onTradeLineTap && validIndex(hit->index))
        onTradeLineTap({m_lines[hit->index]});
    setHovered(hit);
    return true;
}

bool TradeLineInteraction::pointerUp(QPointF local)
{
    if (!m_pendingClose)
        return false;
    const auto [index, key] = *m_pendingClose;
    m_pendingClose.reset();
    const std::optional<TradeLineHit> hit = findHitAt(local, onTradeLineRemoveRequested != nullptr);
    if (hit && *hit == TradeLineHit{index, TradeLineHitTarget::closeHandle} && keyOf(*m_lines[index]) == key)
        removeRequested(index);
    return true;
}

void TradeLineInteraction::updateHovered(QPointF local, bool forceClear)
{
    setHovered(forceClear ? std::nullopt : findHitAt(local, onTradeLineRemoveRequested != nullptr));
}

bool TradeLineInteraction::scaleStart(QPointF local)
{
    if (m_pendingClose) {
        // A press on a close handle that becomes a drag never removes; the
        // gesture stays with the handle so the chart does not pan under it.
        m_pendingClose.reset();
        return true;
    }
    if (!m_showTradeLines)
        return false;
    const std::optional<TradeLineHit> hit = findHitAt(local, false);
    std::optional<int> index = m_pendingDragIndex;
    if (!index && hit && hit->target == TradeLineHitTarget::dragHandle)
        index = hit->index;
    m_pendingDragIndex.reset();
    if (!index || !validIndex(*index) || !m_lines[*index]->draggable())
        return false;
    beginDrag(*index);
    return true;
}

void TradeLineInteraction::beginDrag(int index)
{
    const LumtraTradeLinePtr &line = m_lines[index];
    m_dragIndex = index;
    m_dragKey = keyOf(*line);
    m_previewPrice = line->price();
    m_boundsOverride = buildDragPriceBoundsOverride(line->price());
    m_origin = line;
    m_hovered = TradeLineHit{index, TradeLineHitTarget::dragHandle};
    m_chart.setCrosshairBlocked(true);
    changed();
}

bool TradeLineInteraction::scaleUpdate(QPointF local)
{
    return dragTo(local.y());
}

bool TradeLineInteraction::dragTo(double y)
{
    if (!m_dragIndex || !m_mapper || !validIndex(*m_dragIndex))
        return false;
    const int index = *m_dragIndex;
    const LumtraTradeLinePtr &current = m_lines[index];
    const LumtraTradeLinePtr before = current->copyWith(m_previewPrice.value_or(current->price()));
    const double price = constrainDraggedPrice(index, m_mapper->screenYToPriceUnclamped(y));
    if (std::abs(before->price() - price) < kPriceEpsilon)
        return true;
    const LumtraTradeLinePtr after = before->copyWith(price);
    m_previewPrice = price;
    m_boundsOverride = buildDragPriceBoundsOverride(price);
    changed();
    if (onTradeLineChanged)
        onTradeLineChanged({index, before, after});
    return true;
}

bool TradeLineInteraction::scaleEnd()
{
    if (!m_dragIndex) {
        m_pendingDragIndex.reset();
        return false;
    }
    m_pendingDragIndex.reset();
    return endDrag();
}

bool TradeLineInteraction::endDrag()
{
    if (!m_dragIndex)
        return false;
    const int index = *m_dragIndex;
    if (m_origin && m_previewPrice && std::abs(*m_previewPrice - m_origin->price()) >= kPriceEpsilon
        && onTradeLineChangeEnd)
        onTradeLineChangeEnd({index, m_origin, m_origin->copyWith(*m_previewPrice)});
    m_dragIndex.reset();
    m_dragKey.reset();
    m_previewPrice.reset();
    m_boundsOverride.reset();
    m_origin.reset();
    if (m_hovered)
        m_hovered->target = TradeLineHitTarget::body; // the index stays until the next hover
    m_chart.setCrosshairBlocked(false);
    changed();
    return true;
}

bool TradeLineInteraction::startLabelDrag(int index)
{
    if (!validIndex(index) || !m_lines[index]->draggable())
        return false;
    beginDrag(index);
    return true;
}

bool TradeLineInteraction::updateLabelDrag(QPointF local)
{
    return dragTo(local.y());
}

bool TradeLineInteraction::endLabelDrag()
{
    return endDrag();
}

void TradeLineInteraction::tapAtIndex(int index)
{
    if (validIndex(index) && onTradeLineTap)
        onTradeLineTap({m_lines[index]});
}

void TradeLineInteraction::removeRequested(int index)
{
    if (!validIndex(index))
        return;
    clearInteractionState();
    changed();
    if (onTradeLineRemoveRequested)
        onTradeLineRemoveRequested({index, m_lines[index]});
}

void TradeLineInteraction::clearInteractionState()
{
    m_hovered.reset();
    m_pendingDragIndex.reset();
    m_pendingClose.reset();
    m_dragIndex.reset();
    m_dragKey.reset();
    m_previewPrice.reset();
    m_boundsOverride.reset();
    m_origin.reset();
    m_chart.setCrosshairBlocked(false);
}

TradeLineDrag TradeLineInteraction::drag() const
{
    return {m_dragIndex, m_origin, m_previewPrice};
}

QString TradeLineInteraction::formatPriceDelta(int decimals, double delta)
{
    if (std::abs(delta) < 0.5 * std::pow(10.0, -decimals))
        delta = 0;
    const QString sign = delta > 0 ? QStringLiteral("+") : delta < 0 ? QStringLiteral("-") : QString();
    return sign + formatAxisPrice(decimals, std::abs(delta));
}

std::optional<TradeLineDragGuide> TradeLineInteraction::dragGuide() const
{
    if (!m_mapper || !m_dragIndex || !m_previewPrice || !m_origin || !validIndex(*m_dragIndex))
        return std::nullopt;
    const double delta = *m_previewPrice - m_origin->price();
    if (std::abs(delta) < kPriceEpsilon)
        return std::nullopt;
    const double y0 = m_mapper->priceToScreenY(m_origin->price());
    const double y1 = m_mapper->priceToScreenY(*m_previewPrice);
    const double top = std::min(y0, y1);
    const double bottom = std::max(y0, y1);
    if (!(bottom - top > 1))
        return std::nullopt;
    // An empty clamp range takes its lower bound, as the label layout does.
    const auto clamp = [](double value, double low, double high) { return std::max(low, std::min(value, high)); };
    const double left = chartLeft();
    const double right = chartRight();
    const double x = clamp(left + 50, left + 12, right - 12);
    TradeLineDragGuide guide;
    guide.text = formatPriceDelta(axisDecimals(), delta);
    guide.color = m_lines.at(*m_dragIndex)->color();
    guide.line = QRectF(x - 3, top, 6, bottom - top);
    const QSizeF size = m_measure ? m_measure(guide.text) : QSizeF();
    const QRectF main = m_mapper->mainRect();
    guide.textRect = QRectF(QPointF(clamp(x + 8, left + 4, right - size.width() - 4),
                                    clamp((top + bottom) / 2 - size.height() / 2, main.top(),
                                          main.bottom() - size.height())),
                            size);
    return guide;
}

std::optional<ChartBounds> TradeLineInteraction::buildDragPriceBoundsOverride(double price) const
{
    if (!m_mapper)
        return std::nullopt;
    const ChartBounds base = m_mapper->getBaseVisiblePriceBounds();
    const double lo = std::min(base.min, price);
    const double hi = std::max(base.max, price);
    if (std::abs(lo - base.min) < kPriceEpsilon && std::abs(hi - base.max) < kPriceEpsilon)
        return std::nullopt;
    double pad = (hi - lo) * 0.08;
    if (pad == 0)
        pad = std::max(std::abs(hi), 1.0) * 0.02;
    return ChartBounds{hi + pad, lo - pad};
}

QString TradeLineInteraction::sideToken(const LumtraTradeLine &line)
{
    const QString label = line.label().trimmed().toUpper();
    if (label.contains(QStringLiteral("空")) || label.contains(QLatin1String("SHORT")))
        return QStringLiteral("SHORT");
    if (label.contains(QStringLiteral("多")) || label.contains(QLatin1String("LONG")))
        return QStringLiteral("LONG");
    return {};
}

double TradeLineInteraction::constrainDraggedPrice(int index, double price) const
{
    if (!validIndex(index))
        return price;
    switch (m_lines[index]->type()) {
    case LumtraTradeLineType::stopLoss:
        return constrainStopLoss(index, price);
    case LumtraTradeLineType::limitOrder:
        return constrainLimitOrder(index, price);
    case LumtraTradeLineType::entry:
    case LumtraTradeLineType::takeProfit:
        break;
    }
    return price;
}

double TradeLineInteraction::constrainLimitOrder(int index, double price) const
{
    const QString key = m_lines[index]->groupKey().trimmed();
    if (key.isEmpty())
        return price;
    bool takeProfit = false;
    bool stopLoss = false;
    double lo = std::numeric_limits<double>::infinity();
    double hi = -std::numeric_limits<double>::infinity();
    for (int i = 0; i < m_lines.size(); ++i) {
        const LumtraTradeLine &other = *m_lines[i];
        const bool isTp = other.type() == LumtraTradeLineType::takeProfit;
        const bool isSl = other.type() == LumtraTradeLineType::stopLoss;
        if (i == index || !other.visible() || !std::isfinite(other.price()) || other.groupKey().trimmed() != key
            || !(isTp || isSl))
            continue;
        takeProfit |= isTp;
        stopLoss |= isSl;
        lo = std::min(lo, other.price());
        hi = std::max(hi, other.price());
    }
    if (!takeProfit || !stopLoss)
        return price;
    return price <= lo ? lo : price >= hi ? hi : price;
}

double TradeLineInteraction::constrainStopLoss(int index, double price) const
{
    const LumtraTradeLine &stop = *m_lines[index];
    const QString key = stop.groupKey().trimmed();
    const QString side = sideToken(stop);
    std::optional<double> entry;
    for (int i = 0; i < m_lines.size(); ++i) {
        const LumtraTradeLine &other = *m_lines[i];
        if (i == index || !other.visible() || !std::isfinite(other.price())
            || other.type() != LumtraTradeLineType::entry)
            continue;
        const bool related = !key.isEmpty() ? other.groupKey().trimmed() == key
                                            : side.isEmpty() || sideToken(other) == side;
        // The nearest entry to the line as the parent passed it; the earlier wins a tie.
        if (related && (!entry || std::abs(other.price() - stop.price()) < std::abs(*entry - stop.price())))
            entry = other.price();
    }
    if (!entry)
        return price;
    const bool isShort = side == QLatin1String("SHORT") || (side != QLatin1String("LONG") && stop.price() >= *entry);
    // A short stop stays at or above its entry, a long one at or below.
    return isShort ? std::max(price, *entry) : std::min(price, *entry);
}
