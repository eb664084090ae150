#pragma once

#include "chart/src/visuals/lumtra_visual_enums.h"

#include <QRgb>

#include <optional>

// A colour override of one bar of the main series.
struct LumtraVisualBarStyle {
    std::optional<QRgb> bodyColor;
    std::optional<QRgb> wickColor;
    std::optional<QRgb> borderColor;
    std::optional<QRgb> upColor;
    std::optional<QRgb> downColor;
    LumtraVisualBarColorMode colorMode = LumtraVisualBarColorMode::single;

    // Single mode and no colours.
    static const LumtraVisualBarStyle &base();

    // This style with the newer one laid over it: single styles layer colour
    // by colour (the newer colour wins); a trend or theme style on either
    // side gives the newer style whole.
    LumtraVisualBarStyle merge(const LumtraVisualBarStyle &other) const;

    friend bool operator==(const LumtraVisualBarStyle &, const LumtraVisualBarStyle &) = default;
};
