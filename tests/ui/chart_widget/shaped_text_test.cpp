// Texts drawn from their cached glyph runs give the pixels QPainter's own
// text drawing gives, at a baseline and in a label's box; so do numbers
// whose runs are put together from their characters' glyphs, and they
// advance as far as the font's metrics say.
#include "chart/src/utils/shaped_text.h"

#include <QFontMetrics>
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <functional>

namespace {

QImage painted(const std::function<void(QPainter &)> &draw)
{
    QImage image(320, 48, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setPen(QColor(0xD1, 0xD4, 0xDC));
    draw(painter);
    return image;
}

struct TextCase {
    const char *text;
    int pixelSize;
    QFont::Weight weight;
};

const TextCase kTexts[] = {
    {"65,012.34", 10, QFont::Normal},
    {"MA7: 64,998.12", 11, QFont::Normal},
    {"DIF: -12.3456", 11, QFont::Normal},
    {"64,912.", 13, QFont::Normal},
    {"11", 22, QFont::Light},
    {"VOL 12.3K", 10, QFont::DemiBold},
    {"成交量 1.2K", 11, QFont::Normal},
    {"+1.23%", 14, QFont::Bold},
};

QFont fontOf(const TextCase &c)
{
    QFont font;
    font.setPixelSize(c.pixelSize);
    font.setWeight(c.weight);
    return font;
}

TEST(ShapedText, DrawsTheSamePixelsAsDrawTextAtABaseline)
{
    for (const TextCase &c : kTexts) {
        const QFont font = fontOf(c);
        const QString text = QString::fromUtf8(c.text);
        // Whole and fractional places, as under a shrunk price row.
        for (const QPointF at : {QPointF(10, 30), QPointF(10.3, 30.6), QPointF(41.75, 22.25)}) {
            for (const double scale : {1.0, 0.8}) {
                SCOPED_TRACE(testing::Message() << c.text << " at " << at.x() << "," << at.y() << " x" << scale);
                const QImage expected = painted([&](QPainter &painter) {
                    painter.scale(scale, scale);
                    painter.setFont(font);
                    painter.drawText(at, text);
                });
                for (int pass = 0; pass < 2; ++pass) // laid out, then from the cache
                    EXPECT_EQ(painted([&](QPainter &painter) {
                                  painter.scale(scale, scale);
                                  ShapedTextCache::shared().draw(painter, at, font, text);
                              }),
                              expected);
            }
        }
    }
}

TEST(ShapedText, DrawsTheSamePixelsAsDrawTextInALabelsBox)
{
    for (const TextCase &c : kTexts) {
        const QFont font = fontOf(c);
        const QString text = QString::fromUtf8(c.text);
        const QFontMetrics metrics(font);
        const QSize label =
            metrics.boundingRect(QRect(0, 0, 2000, 2000), Qt::AlignLeft | Qt::AlignVCenter, text).size();
        // A label's own box, a row's taller one and one of the font's height
        // (lower than a fallback font's line).
        for (const QRect box : {QRect(QPoint(5, 3), label), QRect(5, 2, label.width(), label.height() + 7),
                                QRect(7, 9, label.width(), metrics.height())}) {
            SCOPED_TRACE(testing::Message() << c.text << " in a box " << box.height() << " high");
            const QImage expected = painted([&](QPainter &painter) {
                painter.setFont(font);
                painter.drawText(box, Qt::AlignLeft | Qt::AlignVCenter, text);
            });
            EXPECT_EQ(painted([&](QPainter &painter) {
                          ShapedTextCache::shared().drawLeftCentred(painter, box, font, text);
                      }),
                      expected);
        }
    }
}

// A live tick's numbers, new every time: prices, signed values,
// percentages and separators, alone and after a badge's name, in the
// fonts and sizes the chart draws them in and in other families.
TEST(ShapedText, NumbersDrawTheSamePixelsAsDrawText)
{
    const char *const numbers[] = {
        "0",        "7",          "-0.00",   "64,912.",        "1,111,111.11", "90817.2635", "+4.05%",
        "-12.3456", "100%",       "2,024.5", "MA7: 64,998.12", "DIF: -0.4471", "VOL: 1,234", "K: 88.1",
        "(5) 1.0",  "BOLL 12.75", "x 3",     "MA(20) ",
    };
    struct FontCase {
        const char *family; // none: the application's own
        int pixelSize;
        QFont::Weight weight;
    };
    const FontCase fonts[] = {{nullptr, 11, QFont::Normal},        {nullptr, 13, QFont::Normal},
                              {nullptr, 22, QFont::Light},         {nullptr, 14, QFont::Bold},
                              {"DejaVu Serif", 12, QFont::Normal}, {"DejaVu Sans Mono", 11, QFont::Normal}};
    for (const FontCase &f : fonts) {
        QFont font;
        if (f.family)
            font.setFamily(QString::fromLatin1(f.family));
        font.setPixelSize(f.pixelSize);
        font.setWeight(f.weight);
        for (const char *number : numbers) {
            const QString text = QString::fromLatin1(number);
            SCOPED_TRACE(testing::Message() << number << " in " << font.family().toStdString() << " " << f.pixelSize);
            for (const QPointF at : {QPointF(10, 30), QPointF(10.3, 30.6)}) {
                const QImage expected = painted([&](QPainter &painter) {
                    painter.setFont(font);
                    painter.drawText(at, text);
                });
                for (int pass = 0; pass < 2; ++pass) // put together, then from the cache
                    EXPECT_EQ(painted(
                                  [&](QPainter &painter) { ShapedTextCache::shared().draw(painter, at, font, text); }),
                              expected);
            }
            EXPECT_EQ(ShapedTextCache::shared().advance(font, text), QFontMetricsF(font).horizontalAdvance(text));
            const QRect box(QPoint(5, 3),
                            QFontMetrics(font)
                                .boundingRect(QRect(0, 0, 2000, 2000), Qt::AlignLeft | Qt::AlignVCenter, text)
                                .size());
            EXPECT_EQ(painted([&](QPainter &painter) {
                          ShapedTextCache::shared().drawLeftCentred(painter, box, font, text);
                      }),
                      painted([&](QPainter &painter) {
                          painter.setFont(font);
                          painter.drawText(box, Qt::AlignLeft | Qt::AlignVCenter, text);
                      }));
        }
    }
}

} // namespace
