#include "chart/src/utils/text_size_cache.h"

#include <QFont>
#include <QFontMetricsF>
#include <QGuiApplication>

#include <gtest/gtest.h>

#include <thread>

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

// A text's advance is QFontMetricsF's in each font, asked by turns: the same
// text in fonts of other sizes and weights and other texts in one font answer
// apart, a font equal to one asked for (not a copy) finds its own, a change
// of the application's fonts leaves the answers right, and another thread
// measures for itself.
TEST(TextAdvance, IsTheFontMetricsAdvanceOfEachTextInEachFont)
{
    const QList<QFont> fonts{fontOf(11, QFont::Normal), fontOf(14, QFont::Normal), fontOf(11, QFont::Bold)};
    const QStringList texts{QStringLiteral("Unrealized PnL"), QStringLiteral("0.0000"), QStringLiteral("Perpetual"),
                            QString()};
    const auto expectAll = [&](const char *when) {
        for (const QFont &font : fonts) {
            for (const QString &text : texts) {
                const double expected = QFontMetricsF(font).horizontalAdvance(text);
                EXPECT_EQ(textAdvance(font, text), expected)
                    << when << " " << qPrintable(text) << " " << font.pixelSize();
                EXPECT_EQ(textAdvance(fontOf(font.pixelSize(), font.weight()), text), expected)
                    << when << " " << qPrintable(text);
            }
        }
    };
    expectAll("first");
    expectAll("again");
    EXPECT_NE(textAdvance(fonts[0], texts[0]), textAdvance(fonts[1], texts[0]));
    emit qGuiApp->fontDatabaseChanged();
    expectAll("after the fonts changed");

    double measuredApart = 0;
    std::thread([&] { measuredApart = textAdvance(fonts[2], texts[2]); }).join();
    EXPECT_EQ(measuredApart, QFontMetricsF(fonts[2]).horizontalAdvance(texts[2]));
}
