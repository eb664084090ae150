#include "chart/src/utils/shaped_text.h"

#include <QCoreApplication>
#include <QPainter>
#include <QTextLayout>

#include <algorithm>

ShapedTextCache &ShapedTextCache::shared()
{
    static auto *cache = new ShapedTextCache;
    return *cache;
}

namespace {

bool isLetter(QChar c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

// Every two number characters side by side, in one text.
QString everyNumberPair(QStringView chars)
{
    QString pairs;
    for (const QChar first : chars)
        for (const QChar second : chars)
            pairs.append(first).append(second);
    return pairs;
}

} // namespace

const ShapedTextCache::Shaped &ShapedTextCache::shaped(const QFont &font, const QString &text)
{
    if (const Shaped *found = m_shaped.find(font, text))
        return *found;
    std::optional<Shaped> shaped = composed(font, text);
    if (!shaped)
        shaped = layOut(font, text);
    if (!std::exchange(m_emptiedAtExit, true)) {
        // Before the application lets go of its fonts.
        qAddPostRoutine([] {
            shared().m_shaped.clear();
            shared().m_numberGlyphs.clear();
            shared().m_emptiedAtExit = false;
        });
    }
    return m_shaped.insert(font, text, std::move(*shaped));
}

ShapedTextCache::Shaped ShapedTextCache::layOut(const QFont &font, const QString &text)
{
    QTextLayout layout(text, font);
    layout.beginLayout();
    const QTextLine line = layout.createLine();
    layout.endLayout();
    Shaped shaped{layout.glyphRuns()};
    if (line.isValid()) {
        shaped.ascent = line.ascent();
        shaped.descent = line.descent();
        shaped.advance = line.horizontalAdvance();
    }
    return shaped;
}

std::optional<ShapedTextCache::Shaped> ShapedTextCache::composed(const QFont &font, const QString &text)
{
    qsizetype start = text.size();
    while (start > 0 && kNumberChars.contains(text.at(start - 1)))
        --start;
    if (start == text.size() || std::ranges::any_of(text, [](QChar c) { return c.unicode() >= kAscii; }))
        return std::nullopt;
    NumberGlyphs &glyphs = numberGlyphs(font);
    if (!glyphs.rawFont.isValid())
        return std::nullopt;
    const QString head = text.left(start);
    const bool afterLetters = std::ranges::any_of(head, isLetter);
    Check &numbers = glyphs.numbers[afterLetters];
    if (numbers == Check::unknown)
        numbers = composesAsShaped(glyphs, afterLetters ? QStringLiteral("A") : QString(),
                                   everyNumberPair(kNumberChars))
                      ? Check::same
                      : Check::differs;
    if (numbers == Check::differs)
        return std::nullopt;
    const QStringView number = QStringView(text).sliced(start);
    if (!head.isEmpty()) {
        const QChar before = head.back();
        Check &after = glyphs.after[afterLetters][before.unicode()][kNumberChars.indexOf(number.front())];
        if (after == Check::unknown) {
            // What stands before the number as the text has it: after letters or not.
            const QString context = afterLetters && !isLetter(before) ? QStringLiteral("A") + before : QString(before);
            after = composesAsShaped(glyphs, context, number.first(1)) ? Check::same : Check::differs;
        }
        if (after == Check::differs)
            return std::nullopt;
    }
    return put(glyphs, head.isEmpty() ? nothingBefore(glyphs) : shaped(font, head), number);
}

std::optional<ShapedTextCache::Shaped> ShapedTextCache::put(NumberGlyphs &glyphs, const Shaped &head,
                                                            QStringView number)
{
    if (head.runs.size() > 1 || head.ascent != glyphs.ascent || head.descent != glyphs.descent)
        return std::nullopt;
    QList<quint32> indexes;
    QList<QPointF> positions;
    if (!head.runs.isEmpty()) {
        const QGlyphRun &run = head.runs.front();
        if (run.rawFont() != glyphs.rawFont || run.flags() != glyphs.flags)
            return std::nullopt;
        indexes = run.glyphIndexes();
        positions = run.positions();
    }
    double x = head.advance;
    for (const QChar c : number) {
        const Glyph *glyph = glyphOf(glyphs, c);
        if (!glyph)
            return std::nullopt;
        indexes.append(glyph->index);
        positions.append(glyph->position + QPointF(x, 0));
        x += glyph->advance;
    }
    QGlyphRun run;
    run.setRawFont(glyphs.rawFont);
    run.setGlyphIndexes(indexes);
    run.setPositions(positions);
    run.setFlags(glyphs.flags);
    return Shaped{{run}, glyphs.ascent, glyphs.descent, x};
}

bool ShapedTextCache::composesAsShaped(NumberGlyphs &glyphs, const QString &head, QStringView number)
{
    const Shaped shaped = layOut(glyphs.font, head + number.toString());
    const std::optional<Shaped> put = this->put(glyphs,
                                                head.isEmpty() ? nothingBefore(glyphs) : layOut(glyphs.font, head),
                                                number);
    return put && shaped.runs == put->runs && shaped.ascent == put->ascent && shaped.descent == put->descent
           && shaped.advance == put->advance;
}

ShapedTextCache::Shaped ShapedTextCache::nothingBefore(const NumberGlyphs &glyphs)
{
    return {{}, glyphs.ascent, glyphs.descent, 0};
}

ShapedTextCache::NumberGlyphs &ShapedTextCache::numberGlyphs(const QFont &font)
{
    for (NumberGlyphs &glyphs : m_numberGlyphs)
        if (glyphs.font == font)
            return glyphs;
    // A chart draws in a few fonts; bounded all the same, as fonts come and go.
    if (m_numberGlyphs.size() >= 16)
        m_numberGlyphs.clear();
    NumberGlyphs &glyphs = m_numberGlyphs.emplace_back();
    glyphs.font = font;
    // The font's own glyph for a digit, its line and its run's flags.
    const Shaped zero = layOut(font, QStringLiteral("0"));
    if (zero.runs.size() == 1 && zero.runs.front().glyphIndexes().size() == 1) {
        glyphs.rawFont = zero.runs.front().rawFont();
        glyphs.flags = zero.runs.front().flags();
        glyphs.ascent = zero.ascent;
        glyphs.descent = zero.descent;
    }
    return glyphs;
}

const ShapedTextCache::Glyph *ShapedTextCache::glyphOf(NumberGlyphs &glyphs, QChar c)
{
    if (c.unicode() >= kAscii)
        return nullptr;
    std::optional<std::optional<Glyph>> &glyph = glyphs.glyphs[c.unicode()];
    if (!glyph) {
        const Shaped alone = layOut(glyphs.font, QString(c));
        glyph.emplace();
        if (alone.runs.size() == 1 && alone.runs.front().glyphIndexes().size() == 1
            && alone.runs.front().rawFont() == glyphs.rawFont && alone.runs.front().flags() == glyphs.flags
            && alone.ascent == glyphs.ascent && alone.descent == glyphs.descent)
            *glyph = Glyph{alone.runs.front().glyphIndexes().front(), alone.runs.front().positions().front(),
                           alone.advance};
    }
    return *glyph ? &**glyph : nullptr;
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
