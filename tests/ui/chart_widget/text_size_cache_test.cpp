#include "chart/src/utils/text_size_cache.h"

#include <QFont>

#include <gtest/gtest.h>

namespace {

QFont fontOf(int pixelSize, QFont::Weight weight)
{
    QFont font;
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    return font;
}

} // namespace

// Each font's texts are measured once and answered apart from another
// font's; a font equal to one already asked for (not a copy of it) finds its
// sizes; once full, the cache starts again and keeps answering right.
TEST(TextSizeCache, MeasuresEachTextOncePerFontAndAnswersRightPastItsBound)
{
    TextSizeCache cache;
    int measured = 0;
    const auto size = [&](const QFont &font, const QString &text, QSizeF answer) {
        return cache.sizeOf(font, text, [&] {
            ++measured;
            return answer;
        });
    };
    const QFont small = fontOf(10, QFont::Normal);
    const QFont bold = fontOf(12, QFont::Bold);

    EXPECT_EQ(size(small, QStringLiteral("64,919.61"), {50, 12}), QSizeF(50, 12));
    EXPECT_EQ(size(bold, QStringLiteral("64,919.61"), {60, 14}), QSizeF(60, 14));
    EXPECT_EQ(size(small, QStringLiteral("64,919.61"), {}), QSizeF(50, 12));
    EXPECT_EQ(size(fontOf(10, QFont::Normal), QStringLiteral("64,919.61"), {}), QSizeF(50, 12));
    EXPECT_EQ(size(bold, QStringLiteral("64,919.61"), {}), QSizeF(60, 14));
    EXPECT_EQ(measured, 2);

    // Many more texts than it keeps, in both fonts by turns.
    for (int i = 0; i < 10'000; ++i) {
        const QFont &font = i % 2 == 0 ? small : bold;
        ASSERT_EQ(size(font, QString::number(i), QSizeF(i, font.pixelSize())), QSizeF(i, font.pixelSize())) << i;
    }
    measured = 0;
    EXPECT_EQ(size(small, QStringLiteral("64,919.61"), {51, 12}), QSizeF(51, 12)) << "measured again once emptied";
    EXPECT_EQ(size(small, QString::number(9'998), {}), QSizeF(9'998, 10)) << "kept since";
    EXPECT_EQ(measured, 1);
}
