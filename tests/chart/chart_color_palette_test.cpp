// The colour picker's palette against its published table of 120 colours,
// and the names and codes the picker shows.

#include "chart/src/indicator_settings/chart_color_palette.h"
#include "chart/src/localization/lumtra_chart_en_localizations.h"
#include "chart/src/localization/lumtra_chart_zh_cn_localizations.h"

#include <gtest/gtest.h>

namespace {

// Ten bands (hue, saturation) in twelve lightness steps.
const QList<QRgb> kExpected{
    0xFF292929, 0xFF383838, 0xFF474747, 0xFF575757, 0xFF666666, 0xFF7A7A7A, 0xFF8F8F8F, 0xFFA3A3A3, 0xFFB8B8B8,
    0xFFCCCCCC, 0xFFE0E0E0, 0xFFF0F0F0, 0xFF4C0D06, 0xFF681208, 0xFF85160A, 0xFFA11B0C, 0xFFBE200E, 0xFFE42611,
    0xFFEF422E, 0xFFF26454, 0xFFF5867A, 0xFFF8A9A0, 0xFFFBCBC6, 0xFFFDE5E3, 0xFF4D2205, 0xFF692E07, 0xFF863B09,
    0xFFA3470A, 0xFFC0540C, 0xFFE6650F, 0xFFF27B2C, 0xFFF49352, 0xFFF6AB79, 0xFFF9C39F, 0xFFFBDBC5, 0xFFFDEDE2,
    0xFF4E3704, 0xFF6B4C06, 0xFF886107, 0xFFA57609, 0xFFC28B0A, 0xFFE9A60C, 0xFFF4B72A, 0xFFF6C451, 0xFFF8D177,
    0xFFFADE9E, 0xFFFCEBC5, 0xFFFDF5E2, 0xFF35480A, 0xFF49630D, 0xFF5D7E11, 0xFF719915, 0xFF85B418, 0xFFA0D71D,
    0xFFB1E43A, 0xFFBFE95D, 0xFFCDEE81, 0xFFDCF3A5, 0xFFEAF8C9, 0xFFF4FBE4, 0xFF0D4518, 0xFF125E21, 0xFF17782A,
    0xFF1C9233, 0xFF21AB3C, 0xFF27CE48, 0xFF43DB61, 0xFF65E27E, 0xFF87E89A, 0xFFA9EFB7, 0xFFCCF5D4, 0xFFE5FAE9,
    0xFF104238, 0xFF155B4D, 0xFF1B7462, 0xFF218C77, 0xFF27A58C, 0xFF2FC6A8, 0xFF49D4B9, 0xFF6ADCC5, 0xFF8BE4D2,
    0xFFACECDF, 0xFFCDF3EC, 0xFFE6F9F5, 0xFF0B3746, 0xFF104B60, 0xFF145F7B, 0xFF187495, 0xFF1D88AF, 0xFF22A4D3,
    0xFF3EB4E0, 0xFF61C2E5, 0xFF84D0EB, 0xFFA7DDF1, 0xFFCAEBF6, 0xFFE5F5FB, 0xFF091E49, 0xFF0C2A64, 0xFF10357F,
    0xFF13409A, 0xFF164BB6, 0xFF1B5BDA, 0xFF3772E6, 0xFF5C8BEB, 0xFF80A5EF, 0xFFA4BFF4, 0xFFC9D8F8, 0xFFE4ECFC,
    0xFF450C42, 0xFF5F115A, 0xFF791573, 0xFF931A8B, 0xFFAD1FA4, 0xFFD025C5, 0xFFDD40D3, 0xFFE363DB, 0xFFEA86E3,
    0xFFF0A8EB, 0xFFF6CBF3, 0xFFFAE5F9,
};

} // namespace

TEST(ChartColorPaletteTest, MatchesTheTableChannelForChannel)
{
    const QList<QRgb> &colors = ChartColorPalette::colors();
    ASSERT_EQ(colors.size(), 120);
    for (qsizetype i = 0; i < colors.size(); ++i)
        EXPECT_EQ(ChartColorPalette::formatColor(colors.at(i)), ChartColorPalette::formatColor(kExpected.at(i)))
            << "at " << i;
}

TEST(ChartColorPaletteTest, HslEdgesRoundToTheNearestChannel)
{
    EXPECT_EQ(ChartColorPalette::fromHsl(0, 0, 0), 0xFF000000u);
    EXPECT_EQ(ChartColorPalette::fromHsl(0, 0, 1), 0xFFFFFFFFu);
    EXPECT_EQ(ChartColorPalette::fromHsl(360, 1, 0.5), 0xFFFF0000u); // a full turn is red again
    EXPECT_EQ(ChartColorPalette::fromHsl(120, 1, 0.5), 0xFF00FF00u);
    EXPECT_EQ(ChartColorPalette::fromHsl(240, 1, 0.5), 0xFF0000FFu);
    EXPECT_EQ(ChartColorPalette::fromHsl(0, 0, 0.5), 0xFF808080u); // 127.5 rounds up
}

TEST(ChartColorPaletteTest, NamesAndCodes)
{
    LumtraChartEnLocalizations en;
    LumtraChartZhCnLocalizations zh;
    EXPECT_EQ(ChartColorPalette::nameAt(0, en), QStringLiteral("Color 1-01"));
    EXPECT_EQ(ChartColorPalette::nameAt(17, en), QStringLiteral("Color 2-06"));
    EXPECT_EQ(ChartColorPalette::colors().at(17), 0xFFE42611u);
    EXPECT_EQ(ChartColorPalette::nameAt(119, en), QStringLiteral("Color 10-12"));
    EXPECT_TRUE(ChartColorPalette::nameAt(0, zh).startsWith(zh.color() + u' '));
    EXPECT_NE(zh.color(), en.color());

    EXPECT_EQ(ChartColorPalette::formatColor(0xFFFF5714), QStringLiteral("#FFFF5714"));
    EXPECT_EQ(ChartColorPalette::formatColor(0x0000000A), QStringLiteral("#0000000A"));
}
