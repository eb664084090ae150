#include "chart/src/utils/text_size_cache.h"

#include <QFontMetrics>
#include <QRect>

#include <algorithm>

namespace {

constexpr qsizetype kMaxEntries = 4096;

} // namespace

QHash<QString, QSizeF> &TextSizeCache::sizesIn(const QFont &font)
{
    if (m_last < 0 || !(m_faces.at(m_last).font == font)) {
        m_last = std::find_if(m_faces.cbegin(), m_faces.cend(), [&font](const Face &face) { return face.font == font; })
                 - m_faces.cbegin();
        if (m_last == m_faces.size())
            m_faces.append({font, {}});
    }
    return m_faces[m_last].sizes;
}

QSizeF TextSizeCache::sizeOf(const QFont &font, const QString &text, const std::function<QSizeF()> &measure)
{
    QHash<QString, QSizeF> &sizes = sizesIn(font);
    if (const auto found = sizes.constFind(text); found != sizes.constEnd())
        return *found;
    const QSizeF size = measure();
    if (m_byFontCount >= kMaxEntries) {
        m_faces.clear();
        m_last = -1;
        m_byFontCount = 0;
        sizesIn(font).insert(text, size);
    } else {
        sizes.insert(text, size);
    }
    ++m_byFontCount;
    return size;
}

QSizeF TextSizeCache::sizeFor(const QString &key, const std::function<QSizeF()> &measure)
{
    if (const auto found = m_sizes.constFind(key); found != m_sizes.constEnd())
        return *found;
    const QSizeF size = measure();
    if (m_sizes.size() >= kMaxEntries)
        m_sizes.clear();
    m_sizes.insert(key, size);
    return size;
}

QSize labelTextSize(const QFont &font, const QString &text)
{
    static TextSizeCache sizes;
    return sizes
        .sizeOf(font, text,
                [&] {
                    return QSizeF(QFontMetrics(font)
                                      .boundingRect(QRect(0, 0, 2000, 2000), Qt::AlignLeft | Qt::AlignVCenter, text)
                                      .size());
                })
        .toSize();
}
