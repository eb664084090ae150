// A rounded fill gives the pixels of QPainter's own rounded rectangle in
// whatever part of it is painted, corners or not.
#include "chart/src/utils/rounded_fill.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <functional>

namespace {

// A box over a background of stripes in several colours, painted only in
// `part`, on `ratio` device pixels to the logical one.
QImage painted(const QRegion &part, double ratio, const std::function<void(QPainter &)> &fill)
{
    QImage image(QSize(40, 24) * ratio, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    for (int x = 0; x < 40; x += 3)
        painter.fillRect(QRect(x, 0, 2, 24), QColor::fromRgba(0xFF000000 | (0x1F3F7F * (x + 1))));
    painter.setClipRegion(part);
    fill(painter);
    return image;
}

TEST(ARoundedFill, GivesTheRoundedRectanglesPixelsInEveryPartPainted)
{
    const QRect wholeBox(4, 2, 30, 20);
    struct Case {
        const char *name;
        QRegion part;
    };
    const Case cases[] = {
        {"the whole box", QRegion(wholeBox)},
        {"a row in the middle", QRegion(10, 5, 18, 12)},
        {"a row from edge to edge", QRegion(4, 8, 30, 6)},
        {"a column from top to bottom", QRegion(15, 2, 4, 20)},
        {"a part reaching into the top left corner", QRegion(5, 3, 8, 6)},
        {"a part over the bottom right corner", QRegion(30, 18, 6, 6)},
        {"two parts beside the corners", QRegion(10, 2, 5, 3) + QRegion(4, 10, 3, 4)},
        {"a part outside the box", QRegion(0, 0, 40, 24)},
    };
    const QRgb colors[] = {0xF20B0E14, 0xF2F0F3FA, 0xB30B0E14};
    // At a fractional ratio a box on odd logical pixels has its straight
    // edges' device rows partly covered.
    for (const double ratio : {1.0, 1.5}) {
        const QRect box = ratio == 1.0 ? wholeBox : wholeBox.translated(1, 1);
        for (const Case &c : cases) {
            for (const QRgb color : colors) {
                for (const double radius : {3.0, 4.0, 2.5}) {
                    SCOPED_TRACE(testing::Message() << c.name << ", colour " << Qt::hex << color << ", radius "
                                                    << radius << ", ratio " << ratio);
                    const QImage expected = painted(c.part, ratio, [&](QPainter &painter) {
                        painter.setRenderHint(QPainter::Antialiasing);
                        painter.setPen(Qt::NoPen);
                        painter.setBrush(QColor::fromRgba(color));
                        painter.drawRoundedRect(QRectF(box), radius, radius);
                    });
                    const QImage filled = painted(c.part, ratio, [&](QPainter &painter) {
                        fillRoundedRect(painter, box, radius, QColor::fromRgba(color), c.part);
                    });
                    EXPECT_EQ(filled, expected);
                }
            }
        }
    }
}

} // namespace
