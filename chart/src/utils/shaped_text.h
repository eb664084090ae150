#pragma once

#include "chart/src/utils/per_font_texts.h"

#include <QFont>
#include <QGlyphRun>
#include <QHash>
#include <QList>
#include <QPointF>
#include <QString>

#include <utility>

class QPainter;

// Single-line texts laid out once into glyph runs and drawn from them: live
// ticks bring the same prices and values back again and again, and shaping
// a text is most of what drawing it costs. The runs give the pixels
// QPainter::drawText gives at the same baseline. Bounded: emptied when full,
// and when the application ends (the runs hold its fonts). GUI thread only.
class ShapedTextCache {
public:
    static ShapedTextCache &shared();

    // Draws the text with the painter's pen, its baseline starting at `baseline`.
    void draw(QPainter &painter, QPointF baseline, const QFont &font, const QString &text);
    // Draws it as QPainter::drawText(box, Qt::AlignLeft | Qt::AlignVCenter) does.
    void drawLeftCentred(QPainter &painter, const QRectF &box, const QFont &font, const QString &text);

private:
    ShapedTextCache() = default;

    struct Shaped {
        QList<QGlyphRun> runs;
        double ascent = 0; // the runs' baseline below their origin
        double descent = 0;
    };

    const Shaped &shaped(const QFont &font, const QString &text);
    static void drawRuns(QPainter &painter, QPointF origin, const Shaped &shaped);

    static constexpr qsizetype kMaxEntries = 2048;
    PerFontTexts<Shaped> m_shaped{kMaxEntries};
    bool m_emptiedAtExit = false; // asked of the application
};
