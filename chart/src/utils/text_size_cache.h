#pragma once

#include "chart/src/utils/per_font_texts.h"

#include <QFont>
#include <QSize>
#include <QSizeF>
#include <QString>

#include <functional>
#include <utility>

// Sizes of texts in their font, each measured once: live ticks bring the
// same prices and values back again and again, and laying a text out is
// most of what measuring it costs. Bounded: emptied when full.
class TextSizeCache {
public:
    // The text's size in the font, from `measure` the first time it is asked.
    QSizeF sizeOf(const QFont &font, const QString &text, const std::function<QSizeF()> &measure);

private:
    static constexpr qsizetype kMaxEntries = 4096;

    // By the font itself, not its description: writing that out each time
    // costs more than the look-up.
    PerFontTexts<QSizeF> m_byFont{kMaxEntries};
};

// The size a label showing `text` in `font` takes, each text measured once
// on the GUI thread.
QSize labelTextSize(const QFont &font, const QString &text);

// The advance of `text` in `font`, as QFontMetricsF::horizontalAdvance gives
// it, each text measured once on the GUI thread: widgets of one look share it,
// and a label asks again for its size hint, its elision and its paint.
// Forgotten when the application's fonts change; measured every time on
// another thread.
double textAdvance(const QFont &font, const QString &text);
