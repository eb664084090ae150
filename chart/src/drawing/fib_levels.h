#pragma once

#include "chart/src/core/chart_coordinate_mapper.h"
#include "chart/src/drawing/drawing_object.h"

#include <QList>
#include <QRgb>
#include <QString>

#include <array>

class QPainter;

// What the Fibonacci drawings share: the ratios, the level colours, the
// data-space segment test and the level labels.
namespace FibLevels {

inline constexpr std::array<double, 11> kRatios{0.0, 0.236, 0.382, 0.5, 0.618, 0.786, 1.0, 1.618, 2.618, 3.618, 4.236};
// One colour per ratio, for the channel and the extension.
const std::array<QRgb, 11> &colors();

// Within 0.8 bar along the segment a-b and 0.05·|Δprice| + 0.01 in price; a
// segment without length is never hit.
bool isPointOnSegment(ChartDataPoint a, ChartDataPoint b, double index, double price);

// "61.8% (1,234.50)": the ratio in percent with one decimal and the price.
QString percentLabel(double ratio, double price, int precision);
// "1.618 (1,234.50)": the ratio with three decimals and the price.
QString ratioLabel(double ratio, double price, int precision);
// A level label at font size 10, vertically centred on anchor.y, starting at
// anchor.x or, right-aligned, ending there. A label that would lie under one
// of the room's keep-out rectangles moves along its level past it (right, or
// left when right-aligned), so it stays on its own row; the room notes where
// it went.
void drawLabel(QPainter &painter, const QString &text, QRgb color, QPointF anchor, bool rightAligned = false,
               DrawingLabelRoom *room = nullptr);
// Where drawLabel puts a label of that size.
QRectF labelBox(QSizeF size, QPointF anchor, bool rightAligned, const QList<QRectF> &keepOut);

// Room between a level label and a header it moves past.
inline constexpr double kLabelGap = 4;
// Room of one level label (font size 10) from centre to centre.
inline constexpr double kLabelSpacing = 13;
// The label centres for levels at these heights (in any order), moved apart
// downwards where they would overprint each other, keeping their order.
QList<double> spreadLabels(const QList<double> &centres, double spacing = kLabelSpacing);

} // namespace FibLevels
