#include "chart/src/utils/text_size_cache.h"

#include <QFontMetrics>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QRect>
#include <QThread>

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

double textAdvance(const QFont &font, const QString &text)
{
    auto *application = qobject_cast<QGuiApplication *>(QCoreApplication::instance());
    if (!application || QThread::currentThread() != application->thread())
        return QFontMetricsF(font).horizontalAdvance(text);
    static PerFontTexts<double> advances = [application] {
        // A font added or removed may draw a kept text with other glyphs.
        QObject::connect(application, &QGuiApplication::fontDatabaseChanged, application, [] { advances.clear(); });
        return PerFontTexts<double>(4096);
    }();
    if (const double *found = advances.find(font, text))
        return *found;
    return advances.insert(font, text, QFontMetricsF(font).horizontalAdvance(text));
}
