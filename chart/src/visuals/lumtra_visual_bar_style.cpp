#include "chart/src/visuals/lumtra_visual_bar_style.h"

const LumtraVisualBarStyle &LumtraVisualBarStyle::base()
{
    static const LumtraVisualBarStyle style;
    return style;
}

LumtraVisualBarStyle LumtraVisualBarStyle::merge(const LumtraVisualBarStyle &other) const
{
    if (colorMode != LumtraVisualBarColorMode::single || other.colorMode != LumtraVisualBarColorMode::single)
        return other;
    LumtraVisualBarStyle merged;
    merged.bodyColor = other.bodyColor ? other.bodyColor : bodyColor;
    merged.wickColor = other.wickColor ? other.wickColor : wickColor;
    merged.borderColor = other.borderColor ? other.borderColor : borderColor;
    merged.upColor = other.upColor ? other.upColor : upColor;
    merged.downColor = other.downColor ? other.downColor : downColor;
    return merged;
}
