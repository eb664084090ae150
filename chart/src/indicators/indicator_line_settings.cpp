#include "chart/src/indicators/indicator_line_settings.h"

void IndicatorLineSettings::normalize(const IndicatorLineSettings &defaults)
{
    if (periods.isEmpty())
        periods = defaults.periods;
    if (colors.isEmpty())
        colors = defaults.colors;
    const qsizetype n = periods.size();
    enabled.resize(n, false);
    sources.resize(n, PriceSource::close);
    if (colors.size() < n) {
        const QList<QRgb> old = colors;
        colors.resize(n);
        for (qsizetype i = 0; i < n; ++i)
            colors[i] = old.at(i % old.size());
    }
}
