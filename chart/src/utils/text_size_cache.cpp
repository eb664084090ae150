#include "chart/src/utils/text_size_cache.h"

#include <QFontMetrics>
#include <QRect>

QSizeF TextSizeCache::sizeOf(const QFont &font, const QString &text, const std::function<QSizeF()> &measure)
{
    if (const QSizeF *found = m_byFont.find(font, text))
        return *found;
    return m_byFont.insert(font, text, measure());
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
