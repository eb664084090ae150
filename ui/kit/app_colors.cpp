#include "ui/kit/app_colors.h"

#include <algorithm>
#include <cmath>

const QColor &AppColors::chartBackground()
{
    static const QColor color = withOpacity(0xFF303030, 0.3);
    return color;
}

QColor AppColors::withOpacity(QRgb rgb, double opacity)
{
    QColor color = QColor::fromRgba(rgb);
    color.setAlpha(static_cast<int>(std::lround(std::clamp(opacity, 0.0, 1.0) * 255.0)));
    return color;
}
