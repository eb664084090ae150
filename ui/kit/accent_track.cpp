#include "ui/kit/accent_track.h"

#include "ui/kit/app_colors.h"
#include "ui/kit/box_decoration.h"

#include <QPainter>

void AccentTrack::paintTrack(QPainter &painter, const QRectF &rect, double radius)
{
    BoxDecoration base;
    base.fill = QColor::fromRgba(AppColors::body);
    base.radii = CornerRadii::all(radius);
    base.paint(painter, rect);
    BoxDecoration glow;
    glow.gradient = BoxDecoration::twoStops(0x00FF5714, 0x33FF5714);
    glow.radii = base.radii;
    glow.insetShadows = {BoxDecoration::hairlineDark(), BoxDecoration::hairlineLight(),
                         BoxShadow{QColor::fromRgba(0x33FF5714), QPointF(0, 0), 0, 0.97}};
    glow.paint(painter, rect);
}

void AccentTrack::paintThumb(QPainter &painter, const QRectF &rect, double radius)
{
    BoxDecoration thumb;
    thumb.fill = AppColors::withOpacity(AppColors::accent, 0.4);
    thumb.border = QColor::fromRgba(AppColors::accent);
    thumb.radii = CornerRadii::all(radius);
    thumb.paint(painter, rect);
}
