#include "chart/src/drawing/note_object.h"

#include "chart/src/drawing/drawing_geometry.h"
#include "chart/src/renderer/chart_text_painter.h"

#include <QPainter>

using namespace DrawingGeometry;

namespace {

constexpr QRgb kTextColor = 0xFFFFFFFF;
constexpr double kHitMargin = 6;
constexpr double kHandleReach = 8;

} // namespace

NoteObject::NoteObject(MapperPtr mapper, double index, double price, QString text, double fontSize)
    : EditableTextObject(std::move(text), fontSize), m_anchor{index, price}, m_label{index, price}
{
    setMapper(std::move(mapper));
}

QString NoteObject::displayText(const QString &placeholder) const
{
    const QString trimmed = text.trimmed();
    return trimmed.isEmpty() ? placeholder : trimmed;
}

QRectF NoteObject::labelBox(QPointF anchor, QPointF label, const QString &shown) const
{
    const QSizeF size = layoutText(shown, kTextColor, kMaxLines, 0).size;
    const double width = size.width() + 16;
    const double height = size.height() + 12;
    const double top = label.y() - height / 2;
    if (label.x() - anchor.x() >= 0)
        return QRectF(label.x() + 6, top, width, height);
    return QRectF(label.x() - 6 - width, top, width, height);
}

void NoteObject::paint(QPainter &painter, const ToScreen &toScreen)
{
    const QPointF a = toPixel(m_anchor, toScreen);
    const QPointF l = toPixel(m_label, toScreen);
    const QString shown = displayText(QStringLiteral(" "));
    const QRectF box = labelBox(a, l, shown);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(strokePen(baseColor, strokeWidth()));
    painter.drawLine(a, l);
    painter.fillRect(box, QColor::fromRgba(baseColor));
    const bool boxRight = l.x() - a.x() >= 0;
    const double edge = boxRight ? box.left() : box.right();
    painter.drawLine(QPointF(l.x(), box.center().y()), QPointF(edge, box.center().y()));
    const QPointF textAt = box.topLeft() + QPointF(8, 6);
    const TextLayout layout = layoutText(shown, kTextColor, kMaxLines, std::min(text.trimmed().size(), text.size()));
    textPainter().draw(painter, textAt, layout.shown, ChartTextStyle(kTextColor, fontSize));
    if (showsCaret() && isEditing && caretVisible)
        paintCaret(painter, textAt, layout, kTextColor);
    painter.restore();
    if (selected || hovered || isEditing)
        paintSelection(painter, toScreen);
}

void NoteObject::paintSelection(QPainter &painter, const ToScreen &toScreen)
{
    paintHandle(painter, toPixel(m_anchor, toScreen));
    paintHandle(painter, toPixel(m_label, toScreen));
}

bool NoteObject::hitTest(double index, double price) const
{
    if (!mapper())
        return false;
    const QPointF pointer = toCanvas({index, price});
    const QPointF a = toCanvas(m_anchor);
    const QPointF l = toCanvas(m_label);
    const QRectF box = labelBox(a, l, displayText(QStringLiteral("Note")));
    return box.adjusted(-kHitMargin, -kHitMargin, kHitMargin, kHitMargin).contains(pointer)
           || distanceToSegment(pointer, a, l) <= kHitMargin;
}

std::optional<int> NoteObject::hitTestHandles(double index, double price, double, double, double) const
{
    if (!mapper())
        return std::nullopt;
    const QPointF pointer = toCanvas({index, price});
    const QPointF a = toCanvas(m_anchor);
    const QPointF l = toCanvas(m_label);
    if (length(pointer - a) <= kHandleReach)
        return 0;
    if (length(pointer - l) <= kHandleReach)
        return 1;
    const QRectF box = labelBox(a, l, displayText(QStringLiteral("Note")));
    if (box.adjusted(-kHitMargin, -kHitMargin, kHitMargin, kHitMargin).contains(pointer)) {
        m_labelGrabOffset = pointer - l;
        return 2;
    }
    return std::nullopt;
}

void NoteObject::updateHandle(int handle, double index, double price)
{
    if (handle == 0) {
        m_anchor = {index, price};
    } else if (handle == 2 && mapper() && m_labelGrabOffset) {
        // The box follows the pointer without jumping to it.
        const QPointF label = toCanvas({index, price}) - *m_labelGrabOffset;
        m_label = mapper()->localToData(label + QPointF(mapper()->axisLeft(), 0));
    } else {
        m_label = {index, price};
    }
}

void NoteObject::finishMoving()
{
    EditableTextObject::finishMoving();
    m_labelGrabOffset.reset();
}

std::shared_ptr<DrawingObject> NoteObject::copyWith(double index, double price, double startIndex,
                                                    double startPrice) const
{
    return copyNote<NoteObject>(index, price, startIndex, startPrice);
}
