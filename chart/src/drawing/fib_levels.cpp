#include "chart/src/drawing/fib_levels.h"

#include "chart/src/drawing/drawing_object.h"
#include "chart/src/renderer/chart_text_painter.h"
#include "chart/src/utils/math_utils.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace FibLevels {

const std::array<QRgb, 11> &colors()
{
    static const std::array<QRgb, 11> table{0xFF9E9E9E, 0xFFF44336, 0xFFFF9800, 0xFFFFEB3B, 0xFF4CAF50, 0xFF2196F3,
                                            0xFF9E9E9E, 0xFF9C27B0, 0xFF009688, 0xFFE91E63, 0xFF3F51B5};
    return table;
}

bool isPointOnSegment(ChartDataPoint a, ChartDataPoint b, double index, double price)
{
    const double dI = b.index - a.index;
    const double dP = b.price - a.price;
    if (dI == 0 && dP == 0)
        return false;
    const double t = std::clamp(((index - a.index) * dI + (price - a.price) * dP) / (dI * dI + dP * dP), 0.0, 1.0);
    if (std::abs(index - (a.index + dI * t)) > 0.8)
        return false;
    return std::abs(price - (a.price + dP * t)) <= 0.05 * std::abs(dP) + 0.01;
}

QString percentLabel(double ratio, double price, int precision)
{
    return QString::number(ratio * 100, 'f', 1) + QStringLiteral("% (") + MathUtils::groupedDecimal(precision, price)
           + u')';
}

QString ratioLabel(double ratio, double price, int precision)
{
    return QString::number(ratio, 'f', 3) + QStringLiteral(" (") + MathUtils::groupedDecimal(precision, price) + u')';
}

QRectF labelBox(QSizeF size, QPointF anchor, bool rightAligned, const QList<QRectF> &keepOut)
{
    QRectF box(QPointF(rightAligned ? anchor.x() - size.width() : anchor.x(), anchor.y() - size.height() / 2), size);
    // Each pass clears one rectangle; moving past one may reach another.
    for (qsizetype pass = 0; pass < keepOut.size(); ++pass) {
        const auto covering = std::find_if(keepOut.cbegin(), keepOut.cend(),
                                           [&box](const QRectF &r) { return r.intersects(box); });
        if (covering == keepOut.cend())
            break;
        if (rightAligned)
            box.moveRight(covering->left() - kLabelGap);
        else
            box.moveLeft(covering->right() + kLabelGap);
    }
    return box;
}

void drawLabel(QPainter &painter, const QString &text, QRgb color, QPointF anchor, bool rightAligned,
               DrawingLabelRoom *room)
{
    const ChartTextStyle style(color, 10);
    ChartTextPainter &texts = DrawingObject::textPainter();
    const QRectF box = labelBox(texts.measure(text, style), anchor, rightAligned,
                                room ? room->keepOut : QList<QRectF>{});
    texts.draw(painter, box.topLeft(), text, style);
    if (room)
        room->placed << box;
}

QList<double> spreadLabels(const QList<double> &centres, double spacing)
{
    QList<qsizetype> order(centres.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](qsizetype a, qsizetype b) { return centres[a] < centres[b]; });
    QList<double> placed = centres;
    for (qsizetype k = 1; k < order.size(); ++k)
        placed[order[k]] = std::max(centres[order[k]], placed[order[k - 1]] + spacing);
    return placed;
}

} // namespace FibLevels
