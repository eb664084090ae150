#pragma once

#include "chart/src/drawing/drawing_object.h"

#include <QSizeF>

// A drawing that carries text: the text as typed, its font size and the
// state the in-place editor writes while it edits the drawing.
class EditableTextObject : public DrawingObject {
public:
    EditableTextObject(QString text, double fontSize) : text(std::move(text)), fontSize(fontSize) {}

    QString text;
    double fontSize;
    bool isEditing = false;
    // The caret's blink phase; read only while editing.
    bool caretVisible = false;

    // Colour, font size, lock and delete.
    QList<DrawingToolbarActionId> toolbarActions() const override;

protected:
    // Text set left to right at fontSize, only its first maxLines lines.
    struct TextLayout {
        QString shown;
        QSizeF size;
        QPointF caret;     // top of the caret, relative to the text's top-left corner
        double lineHeight; // the preferred line height: 1.2 × the font size
    };
    TextLayout layoutText(const QString &text, QRgb color, int maxLines, qsizetype caretPosition) const;
    // A line of 1.4 px down by one line height at the caret.
    void paintCaret(QPainter &painter, QPointF textTopLeft, const TextLayout &layout, QRgb color) const;
    // What a copy keeps besides its points: text, font size, colour, width,
    // editing state and the line style reduced to dashed or solid.
    void copyTextInto(EditableTextObject &copy) const;
};
