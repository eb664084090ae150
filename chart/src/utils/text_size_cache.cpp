#include "chart/src/utils/text_size_cache.h"

#include <QFontMetrics>
#include <QRect>

QSizeF TextSizeCache::sizeOf(const QFont &font, const QString &text, const std::function<QSizeF()> &measure)
{
    if (const QSizeF *found = m_byFont.find(font, text))
        return *found;
    return m_byFont.insert(font, text, measure());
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
