#pragma once

#include "chart/src/utils/per_font_texts.h"

#include <QFont>
#include <QGlyphRun>
#include <QHash>
#include <QList>
#include <QPointF>
#include <QRawFont>
#include <QString>

#include <array>
#include <cstdint>
#include <optional>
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
    // How far the text advances, as QFontMetricsF::horizontalAdvance has it.
    double advance(const QFont &font, const QString &text) { return shaped(font, text).advance; }

private:
    ShapedTextCache() = default;

    struct Shaped {
        QList<QGlyphRun> runs;
        double ascent = 0; // the runs' baseline below their origin
        double descent = 0;
        double advance = 0; // where a following glyph would start
    };

    // A number's digits, signs and separators, glyph by glyph: a live tick
    // brings new values every time, and where the font neither kerns nor
    // ligates these with each other or with what stands before them, the
    // run shaping gives for a text ending in a number is the run of the text
    // before the number followed by the glyphs of its characters placed one
    // after another. Each way a text is put together is checked once against
    // the shaped text, and a text is shaped whenever any check fails.
    struct Glyph {
        quint32 index = 0;
        QPointF position; // in a run of its own
        double advance = 0;
    };
    static constexpr QStringView kNumberChars = u"0123456789.,-+%";
    static constexpr int kAscii = 128;
    enum class Check : std::int8_t { unknown, same, differs };
    struct NumberGlyphs {
        QFont font;
        QRawFont rawFont;
        double ascent = 0;
        double descent = 0;
        QGlyphRun::GlyphRunFlags flags;
        std::array<std::optional<std::optional<Glyph>>, kAscii> glyphs; // looked up, then a glyph of its own or not
        // After a text without letters and after one with: the number
        // characters among themselves, and each after each ASCII character.
        std::array<Check, 2> numbers{};
        std::array<std::array<std::array<Check, kNumberChars.size()>, kAscii>, 2> after{};
    };

    const Shaped &shaped(const QFont &font, const QString &text);
    static Shaped layOut(const QFont &font, const QString &text);
    std::optional<Shaped> composed(const QFont &font, const QString &text);
    std::optional<Shaped> put(NumberGlyphs &glyphs, const Shaped &head, QStringView number);
    bool composesAsShaped(NumberGlyphs &glyphs, const QString &head, QStringView number);
    static Shaped nothingBefore(const NumberGlyphs &glyphs);
    NumberGlyphs &numberGlyphs(const QFont &font);
    const Glyph *glyphOf(NumberGlyphs &glyphs, QChar c);
    static void drawRuns(QPainter &painter, QPointF origin, const Shaped &shaped);

    static constexpr qsizetype kMaxEntries = 2048;
    PerFontTexts<Shaped> m_shaped{kMaxEntries};
    QList<NumberGlyphs> m_numberGlyphs; // a few fonts
    bool m_emptiedAtExit = false;       // asked of the application
};
