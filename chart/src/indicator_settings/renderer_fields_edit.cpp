#include "chart/src/indicator_settings/renderer_fields_edit.h"

void VolumeProfileFields::bound(Renderer &r)
{
    r.rows = std::clamp(r.rows, 8, 120);
    r.valueAreaPercent = boundedShare(r.valueAreaPercent, valueAreaMin, valueAreaMax);
    r.maxWidthRatio = boundedShare(r.maxWidthRatio, maxWidthMin, maxWidthMax);
    r.barHeightRatio = boundedShare(r.barHeightRatio, barHeightMin, barHeightMax);
    r.opacity = boundedShare(r.opacity, opacityMin, opacityMax);
}

void MarketProfileFields::bound(Renderer &r)
{
    r.rows = std::clamp(r.rows, 8, 80);
    r.periodSize = std::clamp(r.periodSize, 1, 96);
    r.valueAreaPercent = boundedShare(r.valueAreaPercent, valueAreaMin, valueAreaMax);
    r.maxWidthRatio = boundedShare(r.maxWidthRatio, maxWidthMin, maxWidthMax);
    r.cellSize = boundedShare(r.cellSize, 6, 24);
    r.opacity = boundedShare(r.opacity, opacityMin, opacityMax);
}
