#pragma once

#include <QFont>
#include <QHash>
#include <QList>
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
    // The same under a key the caller makes of its font and the text.
    QSizeF sizeFor(const QString &key, const std::function<QSizeF()> &measure);

private:
    // By the font itself, not its description: writing that out each time
    // costs more than the look-up. A cache holds a few fonts, each asked
    // for many texts in a row: the font is found by comparing (at once for
    // a copy of the same font), the last one first, and not hashed.
    struct Face {
        QFont font;
        QHash<QString, QSizeF> sizes;
    };
    QHash<QString, QSizeF> &sizesIn(const QFont &font);

    QList<Face> m_faces;
    qsizetype m_last = -1;
    qsizetype m_byFontCount = 0;
    QHash<QString, QSizeF> m_sizes; // keyed by the caller's key
};

// The size a label showing `text` in `font` takes, each text measured once
// on the GUI thread.
QSize labelTextSize(const QFont &font, const QString &text);
