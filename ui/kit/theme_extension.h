#pragma once

#include <memory>

// A typed value attached to a theme; themes that animate interpolate their
// extensions through lerp.
class ThemeExtension : public std::enable_shared_from_this<ThemeExtension> {
public:
    virtual ~ThemeExtension() = default;
    virtual std::shared_ptr<const ThemeExtension> lerp(const std::shared_ptr<const ThemeExtension> &other,
                                                       double t) const = 0;
};
