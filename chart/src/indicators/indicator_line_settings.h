#pragma once

#include "chart/src/indicators/price_source.h"

#include <QList>
#include <QRgb>

// The slot lists of a multi-line indicator (one period, colour, on/off flag
// and price source per line). Written whole and normalised on write, so the
// lists always line up with the periods.
struct IndicatorLineSettings {
    QList<int> periods;
    QList<QRgb> colors;
    QList<bool> enabled;
    QList<PriceSource> sources;

    // Empty periods or colours take the defaults; enabled and sources get the
    // periods' length (missing flags off, missing sources close); colours
    // shorter than the periods repeat.
    void normalize(const IndicatorLineSettings &defaults);
    QRgb colorAt(qsizetype line) const { return colors.at(line % colors.size()); }
    bool isEnabled(qsizetype line) const { return line < enabled.size() && enabled.at(line); }
    PriceSource sourceAt(qsizetype line) const { return line < sources.size() ? sources.at(line) : PriceSource::close; }

    friend bool operator==(const IndicatorLineSettings &, const IndicatorLineSettings &) = default;
};
