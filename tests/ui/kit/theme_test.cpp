#include "ui/kit/app_colors.h"
#include "ui/kit/color_utils.h"
#include "ui/kit/lumtra_theme.h"

#include <gtest/gtest.h>

namespace {

class OtherExtension : public ThemeExtension {
public:
    std::shared_ptr<const ThemeExtension> lerp(const std::shared_ptr<const ThemeExtension> &, double) const override
    {
        return shared_from_this();
    }
};

TEST(LumtraTheme, DarkDefaultsAndNoExtensionWithoutChrome)
{
    const LumtraTheme theme = buildLumtraTheme();
    EXPECT_EQ(theme.scaffoldBackground.rgba(), 0xFF262626u);
    EXPECT_EQ(theme.colorScheme.surface.rgba(), 0xFF262626u);
    EXPECT_EQ(theme.bodyTextColor.rgba(), 0xFFB2B2B2u);
    EXPECT_EQ(theme.primaryDisplayTextColor.rgba(), 0xFFB2B2B2u);
    EXPECT_EQ(theme.palette.color(QPalette::Window).rgba(), 0xFF262626u);
    EXPECT_EQ(theme.palette.color(QPalette::Highlight).rgba(), 0xFFFF5714u);
    EXPECT_EQ(theme.extension<WindowChromeTheme>(), nullptr);
    EXPECT_TRUE(theme.font.families().contains(QStringLiteral("Noto Sans CJK SC")));
}

TEST(LumtraTheme, ChromeExtensionIsTheOnlyExtension)
{
    auto chrome = std::make_shared<WindowChromeTheme>();
    const LumtraTheme theme = buildLumtraTheme(chrome);
    ASSERT_EQ(theme.extensions.size(), 1);
    ASSERT_EQ(theme.extension<WindowChromeTheme>(), chrome);
    EXPECT_FALSE(theme.extension<WindowChromeTheme>()->backgroundColor().has_value());
}

TEST(WindowChromeTheme, LerpBetweenColours)
{
    auto from = std::make_shared<WindowChromeTheme>(QColor::fromRgba(0xFF000000));
    auto to = std::make_shared<WindowChromeTheme>(QColor::fromRgba(0xFFFF8040));
    auto at = [&](double t) {
        return std::dynamic_pointer_cast<const WindowChromeTheme>(from->lerp(to, t))->backgroundColor();
    };
    EXPECT_EQ(at(0)->rgba(), 0xFF000000u);
    EXPECT_EQ(at(1)->rgba(), 0xFFFF8040u);
    EXPECT_EQ(at(0.5)->rgba(), 0xFF804020u);
}

TEST(WindowChromeTheme, LerpWithMissingSidesFadesAlpha)
{
    auto none = std::make_shared<WindowChromeTheme>();
    auto red = std::make_shared<WindowChromeTheme>(QColor::fromRgba(0xFFFF0000));
    auto colourOf = [](const std::shared_ptr<const ThemeExtension> &e) {
        return std::dynamic_pointer_cast<const WindowChromeTheme>(e)->backgroundColor();
    };
    EXPECT_EQ(colourOf(none->lerp(red, 0.2))->alpha(), 51);
    EXPECT_EQ(colourOf(red->lerp(none, 0.2))->alpha(), 204);
    EXPECT_FALSE(colourOf(none->lerp(none, 0.5)).has_value());
}

TEST(WindowChromeTheme, LerpAgainstAnotherKindGivesSameInstance)
{
    auto chrome = std::make_shared<WindowChromeTheme>(QColor(Qt::red));
    auto other = std::make_shared<OtherExtension>();
    for (double t : {0.0, 0.3, 1.0})
        EXPECT_EQ(chrome->lerp(other, t).get(), chrome.get());
}

TEST(AppColors, ChartBackgroundIsOneSharedInstance)
{
    EXPECT_EQ(&AppColors::chartBackground(), &AppColors::chartBackground());
    EXPECT_EQ(AppColors::chartBackground().rgba(), 0x4D303030u);
}

TEST(ColorUtils, CodesAreEightUpperCaseDigits)
{
    EXPECT_EQ(ColorUtils::code(QColor::fromRgba(0xFFFF5714)), QStringLiteral("#FFFF5714"));
    EXPECT_EQ(ColorUtils::code(QColor::fromRgba(0x4D0a0b0c)), QStringLiteral("#4D0A0B0C"));
    EXPECT_EQ(ColorUtils::code(QColor::fromRgba(0x00000000)), QStringLiteral("#00000000"));
}

TEST(ColorUtils, ParsesCodes)
{
    struct Case {
        const char *text;
        std::optional<QRgb> expected;
    };
    const Case cases[] = {{"#FFFF5714", 0xFFFF5714}, {"ff5714", 0xFFFF5714},      {" #4d303030 ", 0x4D303030},
                          {"#12345", std::nullopt},  {"#GG000000", std::nullopt}, {"", std::nullopt}};
    for (const Case &c : cases) {
        const auto parsed = ColorUtils::parseCode(QString::fromLatin1(c.text));
        ASSERT_EQ(parsed.has_value(), c.expected.has_value()) << c.text;
        if (parsed) {
            EXPECT_EQ(parsed->rgba(), *c.expected) << c.text;
        }
    }
}

TEST(ColorUtils, HslConversion)
{
    EXPECT_EQ(ColorUtils::fromHsl(0, 0, 0.5).rgb(), QColor(128, 128, 128).rgb());
    EXPECT_EQ(ColorUtils::fromHsl(0, 1, 0.5).rgb(), QColor(255, 0, 0).rgb());
    EXPECT_EQ(ColorUtils::fromHsl(120, 1, 0.25).rgb(), QColor(0, 128, 0).rgb());
    EXPECT_EQ(ColorUtils::fromHsl(240, 1, 0.5).rgb(), QColor(0, 0, 255).rgb());
}

} // namespace
