#include "chart/src/indicator_settings/renderer_fields_edit.h"

MacdFields::Values MacdFields::read(const Renderer &r)
{
    return {r.shortPeriod, r.longPeriod, r.signalPeriod, r.inputSource,
            r.showDIF,     r.showDEA,    r.difColor,     r.deaColor};
}

void MacdFields::write(Renderer &r, const Values &v)
{
    r.shortPeriod = v.shortPeriod;
    r.longPeriod = v.longPeriod;
    r.signalPeriod = v.signalPeriod;
    r.inputSource = v.inputSource;
    r.showDIF = v.showDIF;
    r.showDEA = v.showDEA;
    r.difColor = v.difColor;
    r.deaColor = v.deaColor;
}

KdjFields::Values KdjFields::read(const Renderer &r)
{
    return {r.period, r.ma1, r.ma2, r.showK, r.showD, r.showJ, r.kColor, r.dColor, r.jColor};
}

void KdjFields::write(Renderer &r, const Values &v)
{
    r.period = v.period;
    r.ma1 = v.ma1;
    r.ma2 = v.ma2;
    r.showK = v.showK;
    r.showD = v.showD;
    r.showJ = v.showJ;
    r.kColor = v.kColor;
    r.dColor = v.dColor;
    r.jColor = v.jColor;
}

ObvFields::Values ObvFields::read(const Renderer &r)
{
    return {r.obvColor, r.showMA, r.maPeriod, r.maColor, r.showEMA, r.emaPeriod, r.emaColor};
}

void ObvFields::write(Renderer &r, const Values &v)
{
    r.obvColor = v.obvColor;
    r.showMA = v.showMA;
    r.maPeriod = v.maPeriod;
    r.maColor = v.maColor;
    r.showEMA = v.showEMA;
    r.emaPeriod = v.emaPeriod;
    r.emaColor = v.emaColor;
}

DonchianFields::Values DonchianFields::read(const Renderer &r)
{
    return {r.period, r.upperColor, r.middleColor, r.lowerColor};
}

void DonchianFields::write(Renderer &r, const Values &v)
{
    r.period = v.period;
    r.upperColor = v.upperColor;
    r.middleColor = v.middleColor;
    r.lowerColor = v.lowerColor;
}

SuperTrendFields::Values SuperTrendFields::read(const Renderer &r)
{
    return {r.period,     r.multiplier,   r.upColor,     r.downColor,
            r.showUpFill, r.showDownFill, r.upFillColor, r.downFillColor};
}

void SuperTrendFields::write(Renderer &r, const Values &v)
{
    r.period = v.period;
    r.multiplier = v.multiplier;
    r.upColor = v.upColor;
    r.downColor = v.downColor;
    r.showUpFill = v.showUpFill;
    r.showDownFill = v.showDownFill;
    r.upFillColor = v.upFillColor;
    r.downFillColor = v.downFillColor;
}

VolumeProfileFields::Values VolumeProfileFields::read(const Renderer &r)
{
    return {r.rows,        r.valueAreaPercent, r.maxWidthRatio, r.barHeightRatio, r.opacity,
            r.graphStyle,  r.heightMode,       r.showValueArea, r.splitBullBear,  r.alignRight,
            r.upColor,     r.downColor,        r.areaColor,     r.valueAreaColor};
}

void VolumeProfileFields::write(Renderer &r, const Values &v)
{
    r.rows = std::clamp(v.rows, 8, 120);
    r.valueAreaPercent = boundedShare(v.valueAreaPercent, valueAreaMin, valueAreaMax);
    r.maxWidthRatio = boundedShare(v.maxWidthRatio, maxWidthMin, maxWidthMax);
    r.barHeightRatio = boundedShare(v.barHeightRatio, barHeightMin, barHeightMax);
    r.opacity = boundedShare(v.opacity, opacityMin, opacityMax);
    r.graphStyle = v.graphStyle;
    r.heightMode = v.heightMode;
    r.showValueArea = v.showValueArea;
    r.splitBullBear = v.splitBullBear;
    r.alignRight = v.alignRight;
    r.upColor = v.upColor;
    r.downColor = v.downColor;
    r.areaColor = v.areaColor;
    r.valueAreaColor = v.valueAreaColor;
}
