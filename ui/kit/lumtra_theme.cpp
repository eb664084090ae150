#include "ui/kit/lumtra_theme.h"

#include "ui/kit/app_colors.h"
#include "ui/kit/color_utils.h"

#include <QApplication>
#include <QWidget>

namespace {
QColor tone(const QColor &seed, double lightness, double saturationScale = 1.0)
{
    const QColor hsl = seed.toHsl();
    const double hue = hsl.hslHueF() < 0 ? 0.0 : hsl.hslHueF() * 360.0;
    return ColorUtils::fromHsl(hue, hsl.hslSaturationF() * saturationScale, lightness);
}
} // namespace

ColorScheme ColorScheme::fromSeedDark(const QColor &seed)
{
    ColorScheme scheme;
    scheme.primary = tone(seed, 0.80);
    scheme.onPrimary = tone(seed, 0.20);
    scheme.primaryContainer = tone(seed, 0.30);
    scheme.secondary = tone(seed, 0.80, 0.35);
    scheme.onSecondary = tone(seed, 0.20, 0.35);
    scheme.error = QColor(0xFF, 0xB4, 0xAB);
    scheme.onError = QColor(0x69, 0x00, 0x05);
    scheme.surface = tone(seed, 0.06, 0.1);
    scheme.onSurface = tone(seed, 0.90, 0.1);
    scheme.outline = tone(seed, 0.60, 0.15);
    return scheme;
}

QStringList LumtraTheme::fontFamilies()
{
    return {QStringLiteral("DejaVu Sans"), QStringLiteral("Noto Sans CJK SC"), QStringLiteral("WenQuanYi Micro Hei"),
            QStringLiteral("PingFang SC")};
}

void LumtraTheme::apply(QWidget *widget) const
{
    if (widget) {
        widget->setPalette(palette);
        widget->setFont(font);
        widget->setAutoFillBackground(true);
        return;
    }
    QApplication::setPalette(palette);
    QApplication::setFont(font);
}

LumtraTheme buildLumtraTheme(std::shared_ptr<const WindowChromeTheme> windowChromeTheme)
{
    LumtraTheme theme;
    const QColor text = QColor::fromRgba(AppColors::text);
    theme.bodyTextColor = theme.displayTextColor = text;
    theme.primaryBodyTextColor = theme.primaryDisplayTextColor = text;

    theme.colorScheme = ColorScheme::fromSeedDark(QColor::fromRgba(AppColors::accent));
    theme.colorScheme.surface = QColor::fromRgba(AppColors::windowBackground);
    theme.scaffoldBackground = QColor::fromRgba(AppColors::windowBackground);

    QPalette &p = theme.palette;
    const QColor background = theme.scaffoldBackground;
    for (const auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        p.setColor(group, QPalette::Window, background);
        p.setColor(group, QPalette::Base, background);
        p.setColor(group, QPalette::AlternateBase, QColor::fromRgba(AppColors::body));
        p.setColor(group, QPalette::Button, QColor::fromRgba(AppColors::body));
        p.setColor(group, QPalette::WindowText, text);
        p.setColor(group, QPalette::Text, text);
        p.setColor(group, QPalette::ButtonText, text);
        p.setColor(group, QPalette::PlaceholderText, QColor::fromRgba(AppColors::secondaryText));
        p.setColor(group, QPalette::Highlight, QColor::fromRgba(AppColors::accent));
        p.setColor(group, QPalette::HighlightedText, Qt::white);
        p.setColor(group, QPalette::Link, QColor::fromRgba(AppColors::accent));
        p.setColor(group, QPalette::ToolTipBase, QColor::fromRgba(AppColors::body));
        p.setColor(group, QPalette::ToolTipText, Qt::white);
        p.setColor(group, QPalette::BrightText, Qt::white);
        p.setColor(group, QPalette::Light, QColor::fromRgba(AppColors::outline));
        p.setColor(group, QPalette::Mid, QColor::fromRgba(AppColors::body));
        p.setColor(group, QPalette::Dark, QColor::fromRgba(AppColors::fieldBorder));
        p.setColor(group, QPalette::Shadow, Qt::black);
    }
    const QColor disabledText = QColor::fromRgba(AppColors::secondaryText);
    p.setColor(QPalette::Disabled, QPalette::Text, disabledText);
    p.setColor(QPalette::Disabled, QPalette::WindowText, disabledText);
    p.setColor(QPalette::Disabled, QPalette::ButtonText, disabledText);

    theme.font = QApplication::font();
    theme.font.setFamilies(LumtraTheme::fontFamilies());

    if (windowChromeTheme)
        theme.extensions = {windowChromeTheme};
    return theme;
}
