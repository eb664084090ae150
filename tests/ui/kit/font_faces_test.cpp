#include "ui/kit/font_faces.h"
#include "ui/kit/icon_registry.h"
#include "ui/kit/lumtra_theme.h"

#include <QFontDatabase>
#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>

namespace {

QFont themeFont(QFont::Weight weight)
{
    QFont font;
    font.setFamilies(LumtraTheme::fontFamilies());
    font.setPixelSize(13);
    font.setWeight(weight);
    return font;
}

QFont genericFont()
{
    QFont font(QStringLiteral("Sans Serif"));
    font.setPixelSize(13);
    return font;
}

QImage drawn(QFont font, QFont::Weight weight, const QString &text)
{
    font.setWeight(weight);
    QImage image(320, 40, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::black);
    QPainter painter(&image);
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(image.rect(), Qt::AlignLeft | Qt::AlignVCenter, text);
    return image;
}

bool hasFaceOfWeight(const QString &family, int weight)
{
    const QStringList styles = QFontDatabase::styles(family);
    return std::any_of(styles.cbegin(), styles.cend(),
                       [&](const QString &style) { return QFontDatabase::weight(family, style) == weight; });
}

constexpr QFont::Weight kNamedWeights[] = {QFont::Thin,   QFont::ExtraLight, QFont::Light,
                                           QFont::Normal, QFont::Medium,     QFont::DemiBold,
                                           QFont::Bold,   QFont::ExtraBold,  QFont::Black};

// Whatever weight it gives draws the text pixel for pixel as the weight asked
// for: Latin and CJK text in the theme's families (the CJK glyphs come from
// the fallback family), the icon font, whose only face Qt emboldens for a
// bold request, and a generic family name, which fontconfig resolves.
TEST(FaceWeight, DrawsEveryNamedWeightAsTheWeightAskedFor)
{
    const struct {
        const char *name;
        QFont font;
        QString text;
    } cases[] = {
        {"theme, Latin", themeFont(QFont::Normal), QStringLiteral("BTCUSDT 0.01234 Buy Sell")},
        {"theme, CJK", themeFont(QFont::Normal), QStringLiteral("价格 数量 买入")},
        {"icon font", IconRegistry::materialFont(16), QString(QChar(0xe5cd)) + QChar(0xe145)},
        // fontconfig picks the face of a generic name, by weight as well.
        {"generic family", genericFont(), QStringLiteral("BTCUSDT 0.01234 Buy Sell")},
    };
    for (const auto &c : cases) {
        for (const QFont::Weight weight : kNamedWeights) {
            QFont font = c.font;
            font.setWeight(weight);
            const QFont::Weight face = faceWeight(font);
            EXPECT_TRUE(face == weight || face == QFont::Normal || face == QFont::DemiBold) << c.name << " " << weight;
            EXPECT_EQ(drawn(font, face, c.text), drawn(font, weight, c.text))
                << c.name << " " << weight << " as " << face;
        }
    }
}

TEST(FaceWeight, SharesTheCommonWeightWhenNoFamilyHasAFaceBetween)
{
    const QStringList families = LumtraTheme::fontFamilies();
    if (std::any_of(families.cbegin(), families.cend(), [](const QString &f) { return hasFaceOfWeight(f, 500); }))
        GTEST_SKIP() << "a theme family has a medium face here";
    EXPECT_EQ(faceWeight(themeFont(QFont::Medium)), QFont::Normal);
    EXPECT_EQ(faceWeight(themeFont(QFont::Normal)), QFont::Normal);
    // The icon font has one face: Qt emboldens it for a bold request only.
    QFont icons = IconRegistry::materialFont(16);
    icons.setWeight(QFont::Medium);
    EXPECT_EQ(faceWeight(icons), QFont::Normal);
    icons.setWeight(QFont::Bold);
    EXPECT_EQ(faceWeight(icons), QFont::Bold);
}

TEST(FaceWeight, SlantedOrStretchedFontsKeepTheirWeight)
{
    QFont italic = themeFont(QFont::Medium);
    italic.setItalic(true);
    EXPECT_EQ(faceWeight(italic), QFont::Medium);
    QFont condensed = themeFont(QFont::Medium);
    condensed.setStretch(QFont::Condensed);
    EXPECT_EQ(faceWeight(condensed), QFont::Medium);
}

} // namespace
