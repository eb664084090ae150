#include "chart/src/drawing/drawing_toolbar_actions.h"

#include "chart/src/core/drawing_controller.h"
#include "chart/src/drawing/editable_text_object.h"
#include "chart/src/kline_style/lumtra_chart_style.h"
#include "chart/src/localization/lumtra_chart_localizations.h"

#include <cmath>

namespace DrawingToolbarActions {

QString lineStyleIcon(LineStyle style)
{
    switch (style) {
    case LineStyle::dashed:
        return QStringLiteral("assets/svg/dashed.svg");
    case LineStyle::dotted:
        return QStringLiteral("assets/svg/dotted.svg");
    case LineStyle::solid:
        break;
    }
    return QStringLiteral("assets/svg/solid.svg");
}

QList<DrawingToolbarButton> buttonsFor(const DrawingObject &drawing, const LumtraChartStyle &style)
{
    using Id = DrawingToolbarActionId;
    QList<DrawingToolbarButton> buttons;
    for (const Id id : drawing.toolbarActions()) {
        DrawingToolbarButton button;
        button.id = id;
        switch (id) {
        case Id::color:
            button.icon = QStringLiteral("assets/svg/pen.svg");
            button.colorBar = drawing.baseColor;
            break;
        case Id::width:
            button.barHeight = drawing.strokeWidth();
            button.text = style.localizations().lineWidthValue(int(std::trunc(drawing.strokeWidth())));
            break;
        case Id::fontSize: {
            const auto *text = dynamic_cast<const EditableTextObject *>(&drawing);
            if (!text)
                continue;
            button.text = QString::number(std::lround(text->fontSize));
            break;
        }
        case Id::dashed:
            button.icon = lineStyleIcon(drawing.style);
            break;
        case Id::lock:
            button.icon = drawing.locked ? QStringLiteral("assets/svg/lock.svg")
                                         : QStringLiteral("assets/svg/lock_open.svg");
            break;
        case Id::deleteAction:
            button.icon = QStringLiteral("assets/svg/trash.svg");
            break;
        }
        buttons.append(button);
    }
    return buttons;
}

QList<DrawingToolbarMenuRow> widthMenu(const LumtraChartStyle &style)
{
    QList<DrawingToolbarMenuRow> rows;
    for (int width = 1; width <= 4; ++width)
        rows.append({QStringLiteral("assets/svg/line_%1.svg").arg(width), style.localizations().lineWidthValue(width),
                     double(width)});
    return rows;
}

QList<DrawingToolbarMenuRow> fontSizeMenu()
{
    QList<DrawingToolbarMenuRow> rows;
    for (int size : {10, 12, 14, 16, 18, 20, 24, 28, 32, 42})
        rows.append({QString(), QString::number(size), double(size)});
    return rows;
}

QList<DrawingToolbarMenuRow> lineStyleMenu(const LumtraChartStyle &style)
{
    const LumtraChartLocalizations &texts = style.localizations();
    return {{lineStyleIcon(LineStyle::solid), texts.lineStyleSolid(), double(LineStyle::solid)},
            {lineStyleIcon(LineStyle::dashed), texts.lineStyleDashed(), double(LineStyle::dashed)},
            {lineStyleIcon(LineStyle::dotted), texts.lineStyleDotted(), double(LineStyle::dotted)}};
}

void setColor(DrawingController &controller, DrawingObject &drawing, QRgb color)
{
    drawing.baseColor = color;
    controller.rememberStyleFromObject(drawing);
    controller.notifyListeners();
}

void setStrokeWidth(DrawingController &controller, DrawingObject &drawing, double width)
{
    drawing.setStrokeWidth(width);
    controller.rememberStyleFromObject(drawing);
    controller.notifyListeners();
}

void setFontSize(DrawingController &controller, DrawingObject &drawing, double fontSize)
{
    if (auto *text = dynamic_cast<EditableTextObject *>(&drawing))
        text->fontSize = fontSize;
    controller.notifyListeners();
}

void setLineStyle(DrawingController &controller, DrawingObject &drawing, LineStyle style)
{
    drawing.style = style;
    controller.rememberStyleFromObject(drawing);
    controller.notifyListeners();
}

void toggleLock(DrawingController &controller, DrawingObject &drawing)
{
    drawing.locked = !drawing.locked;
    controller.notifyListeners();
}

void remove(DrawingController &controller, const DrawingObjectPtr &drawing)
{
    controller.removeObject(drawing);
}

} // namespace DrawingToolbarActions

QPointF DrawingToolbarPlacement::clamp(QPointF offset, const QRectF &bounds, QSizeF size)
{
    // A toolbar larger than its bounds keeps to the left and top edges.
    const double x = std::max(bounds.left(), std::min(offset.x(), bounds.right() - size.width()));
    const double y = std::max(bounds.top(), std::min(offset.y(), bounds.bottom() - size.height()));
    return {x, y};
}

QPointF DrawingToolbarPlacement::menuNudge(QSizeF overlay, const QRectF &menu, double margin)
{
    const auto shift = [margin](double low, double high, double extent) {
        if (low < margin)
            return margin - low;
        if (high > extent - margin)
            return (extent - margin) - high;
        return 0.0;
    };
    return {shift(menu.left(), menu.right(), overlay.width()), shift(menu.top(), menu.bottom(), overlay.height())};
}

QPointF DrawingToolbarPlacement::position(const QRectF &bounds) const
{
    return m_offset.value_or(QPointF(bounds.right() - kInset, bounds.top() + kInset));
}

bool DrawingToolbarPlacement::ensureInitialOffset(const QRectF &bounds, QSizeF size)
{
    if (m_offset)
        return false;
    m_offset = clamp(QPointF(bounds.right() - size.width() - kInset, bounds.top() + kInset), bounds, size);
    return true;
}

void DrawingToolbarPlacement::moveBy(QPointF delta, const QRectF &bounds, QSizeF size)
{
    m_offset = clamp(m_offset.value_or(QPointF()) + delta, bounds, size);
}

bool DrawingToolbarPlacement::setBounds(const QRectF &bounds, QSizeF size)
{
    if (!m_offset)
        return false;
    const QPointF clamped = clamp(*m_offset, bounds, size);
    if (clamped == *m_offset)
        return false;
    m_offset = clamped;
    return true;
}

bool DrawingToolbarVisibility::acceptsInput(const DrawingController &controller) const
{
    return controller.selectedObject() != nullptr;
}

DrawingToolbarVisibility::Animation DrawingToolbarVisibility::sync(const DrawingController &controller, double scale)
{
    const DrawingObjectPtr &selection = controller.selectedObject();
    Animation animation = Animation::none;
    if (!selection) {
        if (!m_lastObject)
            return Animation::none;
        if (!m_hiding) {
            m_hiding = true;
            animation = Animation::hide;
        }
    } else {
        m_lastObject = selection;
        m_hiding = false;
        if (scale == 0)
            animation = Animation::show;
    }
    if (!m_lastObject->showsToolbar()) {
        // No toolbar at all: gone at once, without animation.
        m_lastObject.reset();
        m_hiding = false;
        return Animation::none;
    }
    return animation;
}

void DrawingToolbarVisibility::hideFinished(const DrawingController &controller)
{
    if (!controller.selectedObject()) {
        m_lastObject.reset();
        m_hiding = false;
    }
}
