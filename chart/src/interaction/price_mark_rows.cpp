#include "chart/src/interaction/price_mark_rows.h"

#include <algorithm>
#include <cmath>

namespace {

// The headers of `headers` that are not in `others`.
QList<QRectF> movedHeaders(const QList<QRectF> &headers, const QList<QRectF> &others)
{
    QList<QRectF> result;
    for (const QRectF &header : headers) {
        if (!others.contains(header))
            result.append(header);
    }
    return result;
}

} // namespace

QRegion priceMarkRowsToRepaint(const QList<QRectF> &marks, const QList<QRectF> &headersBefore,
                               const QList<QRectF> &headersNow)
{
    const QList<QRectF> left = movedHeaders(headersBefore, headersNow);
    const QList<QRectF> arrived = movedHeaders(headersNow, headersBefore);
    constexpr int kReach = 1 << 20; // past either edge of any canvas
    QRegion rows;
    for (const QRectF &box : marks) {
        const auto covers = [&box](const QRectF &header) { return header.intersects(box); };
        const auto restsOn = [&box](const QRectF &header) {
            return std::abs(box.left() - (header.right() + 8)) < 0.5
                   || std::abs(box.right() - (header.left() - 8)) < 0.5
                   || std::abs(box.top() - (header.bottom() + 2)) < 0.5;
        };
        if (std::any_of(arrived.cbegin(), arrived.cend(), covers) || std::any_of(left.cbegin(), left.cend(), restsOn))
            rows += QRect(QPoint(-kReach, int(std::floor(box.top())) - 2),
                          QPoint(kReach, int(std::ceil(box.bottom())) + 2));
    }
    return rows;
}
