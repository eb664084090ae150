#pragma once

#include <QList>
#include <QPointF>
#include <QRectF>
#include <QSizeF>

#include <optional>

// The chart board's geometry as pure functions: grid and one-row
// arrangements, the transient-size filter, rescaling clamps, the resize
// hit test and the drag and resize rectangles.
namespace ChartBoardGeometry {

constexpr double kMargin = 8;
constexpr double kGap = 8;
constexpr double kMinTileWidth = 280;
constexpr double kMinTileHeight = 220;
constexpr double kHandleBand = 8;

enum class ResizeHandle { left, right, bottom, bottomLeft, bottomRight };

int resolveColumns(int count);
QList<int> buildColumnCounts(int count, int columns);
// Rectangles of `count` tiles filling columns top to bottom, left to right.
QList<QRectF> gridRects(int count, QSizeF board);
// Rectangles of `count` tiles side by side in one row.
QList<QRectF> columnQueueRects(int count, QSizeF board);

// A collapse too short-lived to lay the tiles out against.
bool isTransientBoardSize(QSizeF measured, std::optional<QSizeF> reference);

// Whether a board size change is big enough (over 10 %) to arrange again.
bool exceedsArrangeThreshold(QSizeF next, QSizeF arranged);

QSizeF fitPanelSizeToBoard(QSizeF size, QSizeF board);
QPointF fitPanelOffsetToBoard(QPointF position, QSizeF board, QSizeF size);
// A tile's rectangle scaled from one board size to another and clamped.
QRectF scaleTileToBoard(QRectF tile, QSizeF from, QSizeF to);

// The edge under a point relative to the tile's top-left corner.
std::optional<ResizeHandle> hitResizeHandle(QPointF local, QSizeF tile);
// The rectangle after a resize by `delta` from `start` with `handle`.
QRectF resizedRect(QRectF start, QPointF delta, ResizeHandle handle);

// Where a tile sits while maximised: 1 px free at the left and right.
QRectF maximizedRect(QSizeF board);

// Where the tile at `index` of the tile list docks when its strip tab has no
// box on screen: a 70 × 22 slot along the board's bottom edge.
QRectF fallbackDockRect(int index, QSizeF board);
// How far a docked tile shrinks (anchored at its top-left corner) to fit its
// dock rectangle; 1 for a tile without area.
double dockScale(QSizeF tile, QRectF dock);

} // namespace ChartBoardGeometry
