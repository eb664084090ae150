#include "ui/pages/home/chart_board_geometry.h"

#include <algorithm>
#include <cmath>

namespace ChartBoardGeometry {

int resolveColumns(int count)
{
    if (count <= 2)
        return count;
    return static_cast<int>(std::ceil(std::sqrt(static_cast<double>(count))));
}

QList<int> buildColumnCounts(int count, int columns)
{
    QList<int> counts;
    if (columns <= 0)
        return counts;
    const int base = count / columns;
    const int extra = count % columns;
    for (int j = 0; j < columns; ++j)
        counts.append(base + (j >= columns - extra ? 1 : 0));
    return counts;
}

QList<QRectF> gridRects(int count, QSizeF board)
{
    QList<QRectF> rects;
    if (count <= 0)
        return rects;
    const int columns = resolveColumns(count);
    const QList<int> perColumn = buildColumnCounts(count, columns);
    const double width = (board.width() - 2 * kMargin - (columns - 1) * kGap) / columns;
    for (int j = 0; j < columns; ++j) {
        const int rows = perColumn[j];
        const double height = (board.height() - 2 * kMargin - (rows - 1) * kGap) / rows;
        for (int i = 0; i < rows; ++i)
            rects.append(QRectF(kMargin + j * (width + kGap), kMargin + i * (height + kGap), width, height));
    }
    return rects;
}

QList<QRectF> columnQueueRects(int count, QSizeF board)
{
    QList<QRectF> rects;
    if (count <= 0)
        return rects;
    const double width = (board.width() - 2 * kMargin - (count - 1) * kGap) / count;
    for (int i = 0; i < count; ++i)
        rects.append(QRectF(kMargin + i * (width + kGap), kMargin, width, board.height() - 2 * kMargin));
    return rects;
}

bool isTransientBoardSize(QSizeF measured, std::optional<QSizeF> reference)
{
    if (measured.width() <= 0 || measured.height() <= 0)
        return true;
    if (!reference)
        return false;
    if (measured.width() >= kMinTileWidth && measured.height() >= kMinTileHeight)
        return false;
    return measured.width() < 0.45 * reference->width() || measured.height() < 0.45 * reference->height();
}

bool exceedsArrangeThreshold(QSizeF next, QSizeF arranged)
{
    return next.width() > arranged.width() * 1.1 || next.width() < arranged.width() * 0.9
           || next.height() > arranged.height() * 1.1 || next.height() < arranged.height() * 0.9;
}

QSizeF fitPanelSizeToBoard(QSizeF size, QSizeF board)
{
    const double maxWidth = std::max(0.0, board.width() - 2 * kMargin);
    const double maxHeight = std::max(0.0, board.height() - 2 * kMargin);
    const double minWidth = maxWidth >= kMinTileWidth ? kMinTileWidth : 0;
    const double minHeight = maxHeight >= kMinTileHeight ? kMinTileHeight : 0;
    return {std::clamp(size.width(), minWidth, maxWidth), std::clamp(size.height(), minHeight, maxHeight)};
}

QPointF fitPanelOffsetToBoard(QPointF position, QSizeF board, QSizeF size)
{
    return {std::clamp(position.x(), 0.0, std::max(0.0, board.width() - size.width())),
            std::clamp(position.y(), 0.0, std::max(0.0, board.height() - size.height()))};
}

QRectF scaleTileToBoard(QRectF tile, QSizeF from, QSizeF to)
{
    const double sx = to.width() / from.width();
    const double sy = to.height() / from.height();
    const QSizeF size = fitPanelSizeToBoard(QSizeF(tile.width() * sx, tile.height() * sy), to);
    const QPointF position = fitPanelOffsetToBoard(QPointF(tile.x() * sx, tile.y() * sy), to, size);
    return {position, size};
}

std::optional<ResizeHandle> hitResizeHandle(QPointF local, QSizeF tile)
{
    const bool left = local.x() <= kHandleBand;
    const bool right = local.x() >= tile.width() - kHandleBand;
    const bool bottom = local.y() >= tile.height() - kHandleBand;
    if (left && bottom)
        return ResizeHandle::bottomLeft;
    if (right && bottom)
        return ResizeHandle::bottomRight;
    if (left)
        return ResizeHandle::left;
    if (right)
        return ResizeHandle::right;
    if (bottom)
        return ResizeHandle::bottom;
    return std::nullopt;
}

QRectF resizedRect(QRectF start, QPointF delta, ResizeHandle handle)
{
    double x = start.x();
    double width = start.width();
    double height = start.height();
    if (handle == ResizeHandle::left || handle == ResizeHandle::bottomLeft) {
        width = std::max(kMinTileWidth, start.width() - delta.x());
        x = start.x() + (start.width() - width); // the right edge stays
    } else if (handle == ResizeHandle::right || handle == ResizeHandle::bottomRight) {
        width = std::max(kMinTileWidth, start.width() + delta.x());
    }
    if (handle == ResizeHandle::bottom || handle == ResizeHandle::bottomLeft || handle == ResizeHandle::bottomRight)
        height = std::max(kMinTileHeight, start.height() + delta.y());
    return {x, start.y(), width, height};
}

QRectF maximizedRect(QSizeF board)
{
    return {1, 0, std::max(0.0, board.width() - 2), board.height()};
}

QRectF fallbackDockRect(int index, QSizeF board)
{
    constexpr double width = 70;
    constexpr double height = 22;
    const double left = std::min(kMargin + 76.0 * index, std::max(kMargin, board.width() - 78));
    return {left, std::max(kMargin, board.height() - 28), width, height};
}

double dockScale(QSizeF tile, QRectF dock)
{
    if (tile.width() <= 0 || tile.height() <= 0)
        return 1;
    return std::min(dock.width() / tile.width(), dock.height() / tile.height());
}

} // namespace ChartBoardGeometry
