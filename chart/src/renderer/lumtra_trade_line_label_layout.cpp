#include "chart/src/renderer/lumtra_trade_line_label_layout.h"

#include <algorithm>

namespace {

constexpr double kHandleSlot = 18;
constexpr double kHandleSize = 12;

} // namespace

LumtraTradeLineLabelLayout buildLumtraTradeLineLabelLayout(const QRectF &mainRect, const QRectF &laneRect,
                                                           bool showCloseHandle, bool showDragHandle, QSizeF textSize,
                                                           double centerY)
{
    const double dragSlot = showDragHandle ? kHandleSlot : 0;
    const double closeSlot = showCloseHandle ? kHandleSlot : 0;
    const double boxHeight = std::max(textSize.height(), 12.0) + 6;
    const double boxWidth = 20 + dragSlot + textSize.width() + closeSlot;
    const double minLeft = laneRect.left() + 4;
    const double boxLeft = std::clamp(laneRect.left() + 50, minLeft,
                                      std::max(minLeft, laneRect.right() - boxWidth - 4));
    const double boxTop = std::clamp(centerY - boxHeight / 2, mainRect.top(),
                                     std::max(mainRect.top(), mainRect.bottom() - boxHeight));

    LumtraTradeLineLabelLayout layout;
    layout.boxRect = QRectF(boxLeft, boxTop, boxWidth, boxHeight);
    const double contentLeft = boxLeft + 10;
    const double handleTop = boxTop + (boxHeight - kHandleSize) / 2;
    if (showDragHandle)
        layout.dragHandleRect = QRectF(contentLeft, handleTop, kHandleSize, kHandleSize);
    layout.textRect = QRectF(contentLeft + dragSlot, boxTop + (boxHeight - textSize.height()) / 2, textSize.width(),
                             textSize.height());
    if (showCloseHandle)
        layout.closeHandleRect = QRectF(layout.textRect.right() + 6, handleTop, kHandleSize, kHandleSize);
    layout.hasDragHandle = showDragHandle;
    layout.hasCloseHandle = showCloseHandle;
    return layout;
}
