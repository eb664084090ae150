#pragma once

#include <QColor>
#include <QGradientStops>
#include <QList>
#include <QPointF>
#include <QRectF>

#include <optional>

#include <QPainterPath>

class QPainter;
class QWidget;

struct BoxShadow {
    QColor color;
    QPointF offset;
    double blur = 0;
    double spread = 0;
};

struct CornerRadii {
    double topLeft = 0;
    double topRight = 0;
    double bottomRight = 0;
    double bottomLeft = 0;

    static CornerRadii all(double r) { return {r, r, r, r}; }
    static CornerRadii top(double r) { return {r, r, 0, 0}; }
    static CornerRadii bottom(double r) { return {0, 0, r, r}; }
};

// How a rounded box is painted: fill or gradient, outline, and the hairline
// inner shadows of the dark theme. Drop shadows outside the box are given to
// the widget as an effect (dropShadowFor).
struct BoxDecoration {
    std::optional<QColor> fill;
    QGradientStops gradient; // empty: no gradient
    Qt::Orientation gradientDirection = Qt::Vertical;
    std::optional<QColor> border; // 1 px outline drawn inside the box
    double borderWidth = 1;
    CornerRadii radii;
    QList<BoxShadow> insetShadows;

    void paint(QPainter &painter, const QRectF &rect) const;

    static QPainterPath roundedPath(const QRectF &rect, const CornerRadii &radii);
    static QGradientStops twoStops(QRgb first, QRgb second);

    // The dark hairline along the bottom and the light one along the top of
    // the theme's faces.
    static BoxShadow hairlineDark() { return {QColor::fromRgba(0x80000000), QPointF(0, -0.49), 0, 0}; }
    static BoxShadow hairlineLight() { return {QColor::fromRgba(0x0CFFFFFF), QPointF(0, 0.49), 0, 0}; }
};

// Gives `widget` a soft drop shadow painted outside its box (the strongest of
// a list of shadows stands for all of them).
void applyDropShadow(QWidget *widget, const QList<BoxShadow> &shadows);
