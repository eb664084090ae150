#include "chart/src/utils/shaped_text.h"

#include <QCoreApplication>
#include <QPainter>
#include <QTextLayout>

ShapedTextCache &ShapedTextCache::shared()
{
    static auto *cache = new ShapedTextCache;
    return *cache;
}

const ShapedTextCache::Shaped &ShapedTextCache::shaped(const QFont &font, const QString &text)
{
    if (const Shaped *found = m_shaped.find(font, text))
        return *found;
    QTextLayout layout(text, font);
    layout.beginLayout();
    const QTextLine line = layout.createLine();
    layout.endLayout();
    Shaped shaped{layout.glyphRuns()};
    if (line.isValid()) {
        shaped.ascent = line.ascent();
        shaped.descent = line.descent();
    }
    if (!std::exchange(m_emptiedAtExit, true)) {
        // Before the application lets go of its fonts.
        qAddPostRoutine([] {
            shared().m_shaped.clear();
            shared().m_emptiedAtExit = false;
        });
    }
    return m_shaped.insert(font, text, std::move(shaped));
}

void ShapedTextCache::drawRuns(QPainter &painter, QPointF origin, const Shaped &shaped)
{
    for (const QGlyphRun &run : shaped.runs)
        painter.drawGlyphRun(origin, run);
}

void ShapedTextCache::draw(QPainter &painter, QPointF baseline, const QFont &font, const QString &text)
{
    const Shaped &runs = shaped(font, text);
    drawRuns(painter, baseline - QPointF(0, runs.ascent), runs);
}

void ShapedTextCache::drawLeftCentred(QPainter &painter, const QRectF &box, const QFont &font, const QString &text)
{
    // Centred by the line's exact height, as the painter's own layout does;
    // a line taller than the box (a fallback font's) is left to it.
    const Shaped &runs = shaped(font, text);
    const double height = runs.ascent + runs.descent;
    if (box.height() < height) {
        painter.save();
        painter.setFont(font);
        painter.drawText(box, Qt::AlignLeft | Qt::AlignVCenter, text);
        painter.restore();
        return;
    }
    drawRuns(painter, QPointF(box.left(), box.top() + (box.height() - height) / 2), runs);
}
