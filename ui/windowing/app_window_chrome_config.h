#pragma once

#include <QColor>
#include <QHashFunctions>

#include <optional>

// How a window's native frame looks and behaves. A value: equal when every
// field is equal.
struct AppWindowChromeConfig {
    bool fixedSize = false;
    bool disableMaximizeButton = false;
    bool showSystemTitleBar = true;
    bool darkWindowTitleBar = false;
    bool linuxUseDialogTypeHint = false;
    std::optional<QColor> backgroundColor;

    bool operator==(const AppWindowChromeConfig &other) const = default;
};

size_t qHash(const AppWindowChromeConfig &chrome, size_t seed = 0) noexcept;
