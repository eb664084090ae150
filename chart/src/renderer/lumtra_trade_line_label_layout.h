#pragma once

#include <QRectF>
#include <QSizeF>

// Where the parts of one trade line's label go, in the chart view's local
// coordinates. A handle that is not laid out is the zero rectangle.
struct LumtraTradeLineLabelLayout {
    QRectF boxRect;
    QRectF dragHandleRect;
    QRectF textRect;
    QRectF closeHandleRect;
    bool hasDragHandle = false;
    bool hasCloseHandle = false;
};

// The label box sits 50 px into the lane, held inside it and inside the
// main pane, centred on the line's y.
LumtraTradeLineLabelLayout buildLumtraTradeLineLabelLayout(const QRectF &mainRect, const QRectF &laneRect,
                                                           bool showCloseHandle, bool showDragHandle, QSizeF textSize,
                                                           double centerY);
