#include "ui/pages/depth_window/depth_chart_widget.h"

#include "core/format/number_format_utils.h"
#include "core/i18n/translation.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace {

constexpr QRgb kBid = 0xFF19C37D;
constexpr QRgb kAsk = 0xFFFF4D4F;
constexpr QRgb kText = 0xFFB2B2B2;
constexpr QRgb kGrid = 0xFF4B4C4E;
constexpr QRgb kAccent = 0xFFFF5714;
constexpr double kLeft = 48, kTop = 18, kRight = 12, kBottom = 28;

QColor withAlpha(QRgb rgb, double alpha)
{
    QColor color = QColor::fromRgba(rgb);
    color.setAlphaF(alpha);
    return color;
}

void drawDashedLine(QPainter &painter, QPointF from, QPointF to)
{
    const double length = std::hypot(to.x() - from.x(), to.y() - from.y());
    if (length <= 0)
        return;
    const QPointF step = (to - from) / length;
    for (double at = 0; at < length; at += 9)
        painter.drawLine(from + step * at, from + step * std::min(at + 5, length));
}

QLabel *sideHeader(const QString &word, QRgb color, QLabel **total, QWidget *parent)
{
    auto *box = new QWidget(parent);
    auto *row = new QHBoxLayout(box);
    row->setContentsMargins(8, 0, 8, 0);
    row->setSpacing(6);
    auto *label = new QLabel(Translation::text(word), box);
    label->setStyleSheet(
        QStringLiteral("color:#%1;font-size:12px;font-weight:600;").arg(color & 0xFFFFFF, 6, 16, QLatin1Char('0')));
    row->addWidget(label);
    *total = new QLabel(QStringLiteral("0"), box);
    const QColor tint = withAlpha(color, 0.15);
    (*total)->setStyleSheet(QStringLiteral("color:#%1;font-size:11px;padding:0 6px;border-radius:3px;"
                                           "background:rgba(%2,%3,%4,38);border:1px solid #%1;")
                                .arg(color & 0xFFFFFF, 6, 16, QLatin1Char('0'))
                                .arg(tint.red())
                                .arg(tint.green())
                                .arg(tint.blue()));
    row->addWidget(*total);
    row->addStretch(1);
    return label;
}

} // namespace

DepthChartWidget::DepthChartWidget(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("depthChart"));
    setMouseTracking(true);
    auto *header = new QWidget(this);
    header->setGeometry(0, 0, 0, kHeaderHeight);
    auto *row = new QHBoxLayout(header);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    sideHeader(Translation::text(QStringLiteral("trading_depth_bids")), kBid, &m_bidTotal, header);
    sideHeader(Translation::text(QStringLiteral("trading_depth_asks")), kAsk, &m_askTotal, header);
    row->addWidget(m_bidTotal->parentWidget(), 1);
    row->addWidget(m_askTotal->parentWidget(), 1);
    m_bidTotal->setObjectName(QStringLiteral("depthBidTotal"));
    m_askTotal->setObjectName(QStringLiteral("depthAskTotal"));
    header->setObjectName(QStringLiteral("depthChartHeader"));
}

void DepthChartWidget::setBook(const QList<DepthPoint> &bids, const QList<DepthPoint> &asks, double chartHeight)
{
    m_bids = bids;
    m_asks = asks;
    m_decimals.update(bids, asks);
    setFixedHeight(kHeaderHeight + int(chartHeight));
    updateHeader();
    update();
}

void DepthChartWidget::updateHeader()
{
    m_bidTotal->setText(NumberFormatUtils::formatCompact(m_bids.isEmpty() ? 0 : m_bids.last().cumulative));
    m_askTotal->setText(NumberFormatUtils::formatCompact(m_asks.isEmpty() ? 0 : m_asks.last().cumulative));
    if (QWidget *header = findChild<QWidget *>(QStringLiteral("depthChartHeader")))
        header->setGeometry(0, 0, width(), kHeaderHeight);
}

QString DepthChartWidget::formatPrice(double value) const
{
    return QString::number(value, 'f', m_decimals.price());
}

QString DepthChartWidget::formatQty(int decimals, double value)
{
    if (value >= 1e9)
        return QString::number(value / 1e9, 'f', 2) + QLatin1Char('B');
    if (value >= 1e6)
        return QString::number(value / 1e6, 'f', 2) + QLatin1Char('M');
    if (value >= 1e3)
        return QString::number(value / 1e3, 'f', 2) + QLatin1Char('K');
    return QString::number(value, 'f', decimals);
}

QRectF DepthChartWidget::plotRect() const
{
    const QRectF canvas(2, kHeaderHeight, std::max(0, width() - 4), std::max(0, height() - kHeaderHeight));
    return QRectF(canvas.left() + kLeft, canvas.top() + kTop, std::max(0.0, canvas.width() - kLeft - kRight),
                  std::max(0.0, canvas.height() - kTop - kBottom));
}

void DepthChartWidget::paintEvent(QPaintEvent *)
{
    updateHeader();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    paintCanvas(painter, QRectF(2, kHeaderHeight, std::max(0, width() - 4), std::max(0, height() - kHeaderHeight)));
}

void DepthChartWidget::paintCanvas(QPainter &painter, const QRectF &canvas)
{
    const QRectF plot = plotRect();
    if (plot.width() <= 0 || plot.height() <= 0)
        return;
    const double midX = plot.center().x();
    const double halfWidth = plot.width() / 2;
    const auto sideTotal = [](const QList<DepthPoint> &side) {
        double most = 0;
        for (const DepthPoint &point : side)
            most = std::max(most, point.cumulative);
        return most;
    };
    double maxCum = std::max(sideTotal(m_bids), sideTotal(m_asks));
    if (maxCum <= 0)
        maxCum = 1;
    std::optional<double> bestBid, bestAsk, lowestBid, highestAsk;
    for (const DepthPoint &p : m_bids) {
        bestBid = std::max(bestBid.value_or(p.price), p.price);
        lowestBid = std::min(lowestBid.value_or(p.price), p.price);
    }
    for (const DepthPoint &p : m_asks) {
        bestAsk = std::min(bestAsk.value_or(p.price), p.price);
        highestAsk = std::max(highestAsk.value_or(p.price), p.price);
    }
    const std::optional<double> mid = bestBid && bestAsk ? std::optional((*bestBid + *bestAsk) / 2) : std::nullopt;
    const auto yOf = [&](double value) { return plot.bottom() - std::clamp(value / maxCum, 0.0, 1.0) * plot.height(); };
    QFont small = font();
    small.setPixelSize(10);

    // Dashed grid.
    painter.setPen(QPen(QColor::fromRgba(kGrid), 1));
    std::optional<double> last;
    for (double f : {1.0, 5.0 / 6, 2.0 / 3, 0.5, 1.0 / 3, 1.0 / 6, 0.0}) {
        const double y = plot.bottom() - f * plot.height();
        if (last && std::abs(y - *last) < 0.5)
            continue;
        drawDashedLine(painter, {plot.left(), y}, {plot.right(), y});
        last = y;
    }

    // Mid label geometry (the mid line reaches its tip).
    QFont labelFont = font();
    labelFont.setPixelSize(12);
    labelFont.setWeight(QFont::DemiBold);
    const QString midText = mid ? formatPrice(*mid) : QStringLiteral("--");
    const QFontMetricsF labelMetrics(labelFont);
    const double boxWidth = labelMetrics.horizontalAdvance(midText) + 16;
    const double boxHeight = labelMetrics.height() + 8;
    const double boxLeft = std::clamp(midX - boxWidth / 2, plot.left(), std::max(plot.left(), plot.right() - boxWidth));
    const double boxTop = std::clamp(plot.top() - boxHeight - 6, canvas.top(), plot.top());
    painter.setPen(QPen(QColor::fromRgba(kAccent), 1));
    painter.drawLine(QPointF(midX, plot.bottom()), QPointF(midX, boxTop + boxHeight + 8 + 2));

    // Both sides as stepped areas.
    const auto xOf = [&](int i, int n, bool bids) {
        if (n <= 1)
            return midX;
        const double offset = double(i) / (n - 1) * halfWidth;
        return bids ? midX - offset : midX + offset;
    };
    const auto drawSide = [&](const QList<DepthPoint> &side, QRgb color, bool bids) {
        const int n = int(side.size());
        if (n <= 1)
            return;
        QPainterPath outline;
        outline.moveTo(xOf(0, n, bids), yOf(side[0].cumulative));
        for (int i = 1; i < n; ++i) {
            outline.lineTo(xOf(i, n, bids), yOf(side[i - 1].cumulative));
            outline.lineTo(xOf(i, n, bids), yOf(side[i].cumulative));
        }
        QPainterPath area = outline;
        area.lineTo(xOf(n - 1, n, bids), plot.bottom());
        area.lineTo(xOf(0, n, bids), plot.bottom());
        area.closeSubpath();
        const QRectF bounds = area.boundingRect();
        QLinearGradient gradient(bids ? bounds.bottomLeft() : bounds.bottomRight(),
                                 QPointF(bounds.center().x(), bounds.top()));
        gradient.setColorAt(0, withAlpha(color, 0));
        gradient.setColorAt(1, withAlpha(color, 0.33));
        painter.save();
        painter.setClipRect(plot);
        painter.fillPath(area, gradient);
        painter.setPen(QPen(QColor::fromRgba(color), 1));
        painter.drawPath(outline);
        painter.restore();
    };
    drawSide(m_bids, kBid, true);
    drawSide(m_asks, kAsk, false);

    // Quantity axis.
    painter.setFont(small);
    const QFontMetricsF smallMetrics(small);
    painter.setPen(QPen(QColor::fromRgba(kGrid), 1));
    painter.drawLine(plot.topLeft(), plot.bottomLeft());
    for (double v : {maxCum, maxCum * 2 / 3, maxCum / 3, 0.0}) {
        const double y = yOf(v);
        painter.setPen(QPen(QColor::fromRgba(kGrid), 1));
        painter.drawLine(QPointF(plot.left() - 4, y), QPointF(plot.left(), y));
        const QString text = formatQty(m_decimals.axisQty(), v);
        const double w = smallMetrics.horizontalAdvance(text);
        const double x = std::max(plot.left() - 8 - w, 0.0);
        const double top = std::clamp(y - smallMetrics.height() / 2, canvas.top(),
                                      canvas.bottom() - smallMetrics.height());
        painter.setPen(QColor::fromRgba(kText));
        painter.drawText(QRectF(x, top, w + 1, smallMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter, text);
    }

    // Price axis: seven fixed ticks, labels that would overlap left out.
    painter.setPen(QPen(QColor::fromRgba(kGrid), 1));
    painter.drawLine(plot.bottomLeft(), plot.bottomRight());
    const double ticks[] = {-1.0, -2.0 / 3, -1.0 / 3, 0.0, 1.0 / 3, 2.0 / 3, 1.0};
    const QList<std::optional<double>> prices = axisPrices(m_bids, m_asks);
    QList<double> xs;
    QList<double> widths;
    QStringList texts;
    for (int i = 0; i < 7; ++i) {
        const double x = midX + ticks[i] * halfWidth;
        painter.setPen(QPen(QColor::fromRgba(kGrid), 1));
        painter.drawLine(QPointF(x, plot.bottom()), QPointF(x, plot.bottom() + 4));
        texts << (prices[i] ? formatPrice(*prices[i]) : QStringLiteral("--"));
        xs << x;
        widths << smallMetrics.horizontalAdvance(texts.last());
    }
    const double labelTop = std::clamp(plot.bottom() + 6, canvas.top(), canvas.bottom() - smallMetrics.height());
    const QList<QRectF> labelBoxes = placeAxisLabels(xs, widths, smallMetrics.height(), labelTop, canvas.right());
    painter.setPen(QColor::fromRgba(kText));
    for (int i = 0; i < 7; ++i)
        if (!labelBoxes[i].isEmpty())
            painter.drawText(labelBoxes[i], Qt::AlignLeft, texts[i]);

    // Mid price label with its pointer.
    const QRectF box(boxLeft, boxTop, boxWidth, boxHeight);
    painter.setPen(Qt::NoPen);
    painter.setBrush(withAlpha(0xFF000000, 0.35));
    painter.drawRoundedRect(box.translated(0, 2), 2, 2);
    painter.setBrush(withAlpha(kAccent, 0.4));
    painter.setPen(QPen(QColor::fromRgba(kAccent), 1));
    painter.drawRoundedRect(box, 2, 2);
    QPolygonF pointer;
    const double centre = box.center().x();
    pointer << QPointF(centre - 7, box.bottom()) << QPointF(centre + 7, box.bottom())
            << QPointF(centre, box.bottom() + 8);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor::fromRgba(kAccent));
    painter.drawPolygon(pointer);
    painter.setFont(labelFont);
    painter.setPen(withAlpha(0xFF000000, 0.1));
    painter.drawText(QRectF(box.left() + 8, box.top() + 6, boxWidth, labelMetrics.height()), Qt::AlignLeft, midText);
    painter.setPen(Qt::white);
    painter.drawText(QRectF(box.left() + 8, box.top() + 4, boxWidth, labelMetrics.height()), Qt::AlignLeft, midText);

    // Hover: the nearest level of the side under the pointer.
    if (!m_hover || m_hover->x() < plot.left() || m_hover->x() >= plot.right() || m_hover->y() < plot.top()
        || m_hover->y() >= plot.bottom())
        return;
    const bool bids = m_hover->x() <= midX;
    const QList<DepthPoint> &side = bids ? m_bids : m_asks;
    if (side.isEmpty())
        return;
    const int n = int(side.size());
    int nearest = 0;
    for (int i = 1; i < n; ++i)
        if (std::abs(xOf(i, n, bids) - m_hover->x()) < std::abs(xOf(nearest, n, bids) - m_hover->x()))
            nearest = i;
    const DepthPoint &level = side[nearest];
    const QPointF at(xOf(nearest, n, bids), yOf(level.cumulative));
    const QRgb color = bids ? kBid : kAsk;
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor::fromRgba(color));
    painter.drawEllipse(at, 4.2, 4.2);
    painter.setBrush(withAlpha(color, 0.18));
    painter.drawEllipse(at, 6.8, 6.8);
    const double reference = mid.value_or(level.price);
    const double diff = level.price - reference;
    const double pct = reference == 0 ? 0 : diff / reference * 100;
    const QString tip = QStringLiteral("Δ  %1%2  (%3%4%)\nP  %5\nQ  %6")
                            .arg(diff >= 0 ? QStringLiteral("+") : QString(),
                                 QString::number(diff, 'f', m_decimals.price()),
                                 pct >= 0 ? QStringLiteral("+") : QString(), QString::number(pct, 'f', 2),
                                 formatPrice(level.price), formatQty(m_decimals.tipQty(), level.quantity));
    QFont tipFont = font();
    tipFont.setPixelSize(11);
    const QFontMetricsF tipMetrics(tipFont);
    const QSizeF textSize = tipMetrics.boundingRect(QRectF(0, 0, 1000, 1000), Qt::AlignLeft, tip).size();
    const double tipWidth = textSize.width() + 16;
    const double tipHeight = textSize.height() + 16;
    const QRectF tipBox(std::clamp(at.x() - tipWidth / 2, plot.left(), std::max(plot.left(), plot.right() - tipWidth)),
                        std::clamp(at.y() - tipHeight - 10, plot.top(),
                                   std::max(plot.top(), plot.bottom() - tipHeight)),
                        tipWidth, tipHeight);
    painter.setBrush(QColor::fromRgba(0xFF1B1F26));
    painter.setPen(QPen(withAlpha(kGrid, 0.9), 1));
    painter.drawRoundedRect(tipBox, 8, 8);
    painter.setFont(tipFont);
    painter.setPen(QColor::fromRgba(0xFFE6EAF2));
    painter.drawText(tipBox.adjusted(8, 8, -8, -8), Qt::AlignLeft, tip);
}

void DepthChartWidget::mouseMoveEvent(QMouseEvent *event)
{
    m_hover = event->position();
    update();
}

void DepthChartWidget::leaveEvent(QEvent *)
{
    m_hover.reset();
    update();
}

QList<std::optional<double>> DepthChartWidget::axisPrices(const QList<DepthPoint> &bids, const QList<DepthPoint> &asks)
{
    // Each side's levels are drawn at even steps from the mid outwards, in
    // their order (best first): a tick is labelled with the level under it.
    const auto levelAt = [](const QList<DepthPoint> &side, double fraction) -> std::optional<double> {
        if (side.isEmpty())
            return std::nullopt;
        return side[qsizetype(std::lround(fraction * double(side.size() - 1)))].price;
    };
    std::optional<double> bestBid, bestAsk;
    for (const DepthPoint &p : bids)
        bestBid = std::max(bestBid.value_or(p.price), p.price);
    for (const DepthPoint &p : asks)
        bestAsk = std::min(bestAsk.value_or(p.price), p.price);
    const std::optional<double> mid = bestBid && bestAsk ? std::optional((*bestBid + *bestAsk) / 2) : std::nullopt;
    QList<std::optional<double>> prices(7);
    prices[3] = mid;
    // Outwards from the mid; a crossed book's levels that would run the axis
    // backwards are held at the label before them.
    std::optional<double> inner = mid;
    for (int i = 2; i >= 0; --i) {
        prices[i] = levelAt(bids, (3 - i) / 3.0);
        if (prices[i] && inner)
            prices[i] = std::min(*prices[i], *inner);
        inner = prices[i] ? prices[i] : inner;
    }
    inner = mid;
    for (int i = 4; i < 7; ++i) {
        prices[i] = levelAt(asks, (i - 3) / 3.0);
        if (prices[i] && inner)
            prices[i] = std::max(*prices[i], *inner);
        inner = prices[i] ? prices[i] : inner;
    }
    return prices;
}

QList<QRectF> DepthChartWidget::placeAxisLabels(const QList<double> &xs, const QList<double> &widths, double height,
                                                double top, double right)
{
    constexpr double kGap = 4;
    const qsizetype n = std::min(xs.size(), widths.size());
    QList<QRectF> boxes(n);
    const auto place = [&](qsizetype i) {
        const double w = widths[i];
        double left = i == 0 ? xs[i] : i == n - 1 ? xs[i] - w : xs[i] - w / 2;
        left = std::clamp(left, 0.0, std::max(0.0, right - w));
        return QRectF(left, top, w + 1, height);
    };
    // The ends and the mid first, then the others where they fit.
    QList<qsizetype> order;
    if (n > 0)
        order << 0;
    if (n > 1)
        order << n - 1;
    if (n > 2)
        order << n / 2;
    for (qsizetype i = 1; i < n - 1; ++i)
        if (i != n / 2)
            order << i;
    for (qsizetype i : order) {
        const QRectF box = place(i);
        bool free = true;
        for (const QRectF &other : std::as_const(boxes))
            if (!other.isEmpty() && box.adjusted(-kGap, 0, kGap, 0).intersects(other))
                free = false;
        if (free)
            boxes[i] = box;
    }
    return boxes;
}
