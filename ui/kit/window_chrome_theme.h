#pragma once

#include "ui/kit/theme_extension.h"

#include <QColor>

#include <optional>

// The background colour of a secondary window, from its chrome configuration.
class WindowChromeTheme : public ThemeExtension {
public:
    explicit WindowChromeTheme(std::optional<QColor> backgroundColor = std::nullopt)
        : m_backgroundColor(std::move(backgroundColor))
    {
    }

    const std::optional<QColor> &backgroundColor() const { return m_backgroundColor; }

    // Another kind of extension gives this instance back unchanged.
    std::shared_ptr<const ThemeExtension> lerp(const std::shared_ptr<const ThemeExtension> &other,
                                               double t) const override;

private:
    std::optional<QColor> m_backgroundColor;
};
