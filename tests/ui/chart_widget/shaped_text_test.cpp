// Texts drawn from their cached glyph runs give the pixels QPainter's own
// text drawing gives, at a baseline and in a label's box.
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

} // namespace
