#include "chart/src/drawing/editable_text_object.h"

#include "chart/src/renderer/chart_text_painter.h"

#include <QPainter>

QList<DrawingToolbarActionId> EditableTextObject::toolbarActions() const
{
    using Id = DrawingToolbarActionId;
    return {Id::color, Id::fontSize, Id::lock, Id::deleteAction};
}

EditableTextObject::TextLayout EditableTextObject::layoutText(const QString &source, QRgb color, int maxLines,
                                                              qsizetype caretPosition) const
{
    const ChartTextStyle style(color, fontSize);
    TextLayout layout;
    layout.shown = source.split(u'\n').mid(0, maxLines).join(u'\n');
    layout.size = textPainter().measure(layout.shown, style);
    layout.lineHeight = fontSize * 1.2;
    const QStringList before = layout.shown.left(caretPosition).split(u'\n');
    const qsizetype lines = layout.shown.count(u'\n') + 1;
    const double lineStep = layout.size.height() > 0 ? layout.size.height() / double(lines) : layout.lineHeight;
    layout.caret = QPointF(textPainter().measure(before.last(), style).width(), lineStep * double(before.size() - 1));
    return layout;
}

void EditableTextObject::paintCaret(QPainter &painter, QPointF textTopLeft, const TextLayout &layout, QRgb color) const
{
    const QPointF top = textTopLeft + layout.caret;
    painter.save();
    painter.setPen(QPen(QColor::fromRgba(color), 1.4));
    painter.drawLine(top, top + QPointF(0, layout.lineHeight));
    painter.restore();
}

void EditableTextObject::copyTextInto(EditableTextObject &copy) const
{
    copy.text = text;
    copy.fontSize = fontSize;
    copy.baseColor = baseColor;
    copy.setStrokeWidth(strokeWidth());
    copy.isEditing = isEditing;
    copy.caretVisible = caretVisible;
    copy.setDashed(style == LineStyle::dashed);
}
