#include "ui/kit/window_chrome_theme.h"

#include "ui/kit/color_utils.h"

std::shared_ptr<const ThemeExtension> WindowChromeTheme::lerp(const std::shared_ptr<const ThemeExtension> &other,
                                                              double t) const
{
    const auto chrome = std::dynamic_pointer_cast<const WindowChromeTheme>(other);
    if (!chrome)
        return shared_from_this();
    return std::make_shared<WindowChromeTheme>(ColorUtils::lerp(m_backgroundColor, chrome->m_backgroundColor, t));
}
