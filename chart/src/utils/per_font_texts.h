#pragma once

#include <QFont>
#include <QHash>
#include <QList>
#include <QString>

#include <algorithm>
#include <utility>

// Values kept per font and text, for the few fonts a cache sees, each asked
// for many texts in a row: the font is found by comparing (at once for a
// copy of the same font), the last one first, instead of hashed with every
// text. Bounded: emptied when it holds `maxEntries` values.
template <typename Value>
class PerFontTexts {
public:
    explicit PerFontTexts(qsizetype maxEntries) : m_maxEntries(maxEntries) {}

    // The value kept for the text in the font; none when it was never kept.
    const Value *find(const QFont &font, const QString &text)
    {
        const QHash<QString, Value> &texts = textsIn(font);
        const auto found = texts.constFind(text);
        return found == texts.constEnd() ? nullptr : &*found;
    }
    // Keeps the value; it stays where it is until the next insert or clear.
    const Value &insert(const QFont &font, const QString &text, Value value)
    {
        if (m_count >= m_maxEntries)
            clear();
        ++m_count;
        return *textsIn(font).insert(text, std::move(value));
    }
    void clear()
    {
        m_faces.clear();
        m_last = -1;
        m_count = 0;
    }

private:
    struct Face {
        QFont font;
        QHash<QString, Value> texts;
    };

    QHash<QString, Value> &textsIn(const QFont &font)
    {
        if (m_last < 0 || !(m_faces.at(m_last).font == font)) {
            m_last = std::find_if(m_faces.cbegin(), m_faces.cend(),
                                  [&font](const Face &face) { return face.font == font; })
                     - m_faces.cbegin();
            if (m_last == m_faces.size())
                m_faces.append({font, {}});
        }
        return m_faces[m_last].texts;
    }

    const qsizetype m_maxEntries;
    QList<Face> m_faces;
    qsizetype m_last = -1;
    qsizetype m_count = 0;
};
