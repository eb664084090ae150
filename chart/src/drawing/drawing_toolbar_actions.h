#pragma once

#include "chart/src/drawing/drawing_object.h"

#include <QRectF>

#include <optional>

class DrawingController;
class LumtraChartStyle;

// What one button of the floating drawing toolbar shows for a drawing.
struct DrawingToolbarButton {
    DrawingToolbarActionId id = DrawingToolbarActionId::color;
    QString icon;                 // asset path; empty for buttons that show text only
    QString text;                 // "2px" on the width button, "14" on the font-size button
    double barHeight = 0;         // the width button's bar: as high as the stroke width
    std::optional<QRgb> colorBar; // the colour button's bar

    friend bool operator==(const DrawingToolbarButton &, const DrawingToolbarButton &) = default;
};

// A row of one of the toolbar's menus (width, font size, line style).
struct DrawingToolbarMenuRow {
    QString icon;
    QString text;
    double value = 0; // the width, the font size or the line style's ordinal
};

// The default actions of the drawing toolbar: what each button shows and
// what choosing it does. Restyling actions remember the style per drawing
// class (the next drawing of that class starts with it); the font size is
// not remembered.
namespace DrawingToolbarActions {

// The buttons a drawing offers, in order; the font-size button only for texts and notes.
QList<DrawingToolbarButton> buttonsFor(const DrawingObject &drawing, const LumtraChartStyle &style);

QList<DrawingToolbarMenuRow> widthMenu(const LumtraChartStyle &style);
QList<DrawingToolbarMenuRow> fontSizeMenu();
QList<DrawingToolbarMenuRow> lineStyleMenu(const LumtraChartStyle &style);
QString lineStyleIcon(LineStyle style);

void setColor(DrawingController &controller, DrawingObject &drawing, QRgb color);
void setStrokeWidth(DrawingController &controller, DrawingObject &drawing, double width);
void setFontSize(DrawingController &controller, DrawingObject &drawing, double fontSize);
void setLineStyle(DrawingController &controller, DrawingObject &drawing, LineStyle style);
void toggleLock(DrawingController &controller, DrawingObject &drawing);
void remove(DrawingController &controller, const DrawingObjectPtr &drawing);

} // namespace DrawingToolbarActions

// Where the floating toolbar stands and when it shows: first 6 px inside the
// top-right corner of its bounds, then wherever the user drags it (kept
// inside the bounds, and kept across selections); it grows when a drawing is
// selected and shrinks, still showing the last drawing, when the selection
// goes.
class DrawingToolbarPlacement {
public:
    static constexpr double kInset = 6;

    // The top-left corner that keeps a toolbar of the given size inside the bounds.
    static QPointF clamp(QPointF offset, const QRectF &bounds, QSizeF size);
    // How far a menu must shift to stay margin px inside the overlay.
    static QPointF menuNudge(QSizeF overlay, const QRectF &menu, double margin = 8);

    const std::optional<QPointF> &offset() const { return m_offset; }
    // Before the first placement: the top-right corner, inset.
    QPointF position(const QRectF &bounds) const;
    // The first placement once the toolbar has been measured.
    bool ensureInitialOffset(const QRectF &bounds, QSizeF size);
    void moveBy(QPointF delta, const QRectF &bounds, QSizeF size);
    // New bounds pull a placed toolbar back inside; true when it moved.
    bool setBounds(const QRectF &bounds, QSizeF size);

private:
    std::optional<QPointF> m_offset;
};

class DrawingToolbarVisibility {
public:
    enum class Animation { none, show, hide };

    // The drawing whose buttons show: the selection, or the last one while hiding.
    const DrawingObjectPtr &shown() const { return m_lastObject; }
    bool acceptsInput(const DrawingController &controller) const;
    // Follows the controller's selection; scale is the animation's current value.
    Animation sync(const DrawingController &controller, double scale);
    // The hide animation reached 0.
    void hideFinished(const DrawingController &controller);

private:
    DrawingObjectPtr m_lastObject;
    bool m_hiding = false;
};
