#include "chart/src/utils/text_size_cache.h"

#include <QFontMetrics>
#include <QRect>

namespace {

constexpr qsizetype kMaxEntries = 4096;

} // namespace

QSizeF TextSizeCache::sizeOf(const QFont &font, const QString &text, const std::function<QSizeF()> &measure)
{
    std::pair<QFont, QString> key{font, text};
    if (const auto found = m_byFont.constFind(key); found != m_byFont.constEnd())
        return *found;
    const QSizeF size = measure();
    if (m_byFont.size() >= kMaxEntries)
        m_byFont.clear();
    m_byFont.insert(std::move(key), size);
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
