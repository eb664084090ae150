#include "chart/src/drawing/text_object.h"

#include "chart/src/renderer/chart_text_painter.h"

#include <QPainter>

TextObject::TextObject(MapperPtr mapper, double index, double price, QString text, double fontSize)
    : EditableTextObject(std::move(text), fontSize), m_anchor{index, price}
{
    setMapper(std::move(mapper));
}

QRectF TextObject::textRect(QPointF anchor) const
{
    return QRectF(anchor, layoutText(text, baseColor, kMaxLines, 0).size);
}

void TextObject::paint(QPainter &painter, const ToScreen &toScreen)
{
    const QPointF anchor = toPixel(m_anchor, toScreen);
    const TextLayout layout = layoutText(text, baseColor, kMaxLines, text.size());
    textPainter().draw(painter, anchor, layout.shown, ChartTextStyle(baseColor, fontSize));
    if (isEditing && caretVisible)
        paintCaret(painter, anchor, layout, baseColor);
    if (selected || hovered)
        paintSelection(painter, toScreen);
}

void TextObject::paintSelection(QPainter &painter, const ToScreen &toScreen)
{
    painter.save();
    painter.setPen(QPen(QColor::fromRgba(baseColor), 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(textRect(toPixel(m_anchor, toScreen)).adjusted(-4, -4, 4, 4));
    painter.restore();
}

bool TextObject::hitTest(double index, double price) const
{
    if (!mapper())
        return false;
    return textRect(toCanvas(m_anchor)).adjusted(-6, -6, 6, 6).contains(toCanvas({index, price}));
}

std::shared_ptr<DrawingObject> TextObject::copyWith(double, double, double startIndex, double startPrice) const
{
    auto copy = std::make_shared<TextObject>(mapper(), startIndex, startPrice);
    copyTextInto(*copy);
    return copy;
}
