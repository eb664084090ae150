#include "chart/src/kline_style/chart_style.h"

#include <array>

namespace {

constexpr std::array<const char *, 16> kChartStyleNames = {
    "bars",    "candles",  "hollowCandles", "volumeCandles", "line",       "lineWithMarkers", "stepLine",  "area",
    "hlcArea", "baseline", "columns",       "highLow",       "heikinAshi", "renko",           "lineBreak", "kagi",
};

constexpr std::array<const char *, 3> kAlignmentNames = {"left", "right", "none"};

} // namespace

QString chartStyleName(ChartStyle style)
{
    return QString::fromLatin1(kChartStyleNames.at(static_cast<size_t>(style)));
}

QString chartStyleText(ChartStyle style)
{
    return QStringLiteral("ChartStyle.") + chartStyleName(style);
}

std::optional<ChartStyle> chartStyleFromName(const QString &name)
{
    for (size_t i = 0; i < kChartStyleNames.size(); ++i) {
        if (name == QLatin1String(kChartStyleNames[i]))
            return static_cast<ChartStyle>(i);
    }
    return std::nullopt;
}

bool chartStyleHasRenderer(ChartStyle style)
{
    return static_cast<int>(style) <= static_cast<int>(ChartStyle::baseline);
}

QString priceAxisAlignmentName(PriceAxisAlignment alignment)
{
    return QString::fromLatin1(kAlignmentNames.at(static_cast<size_t>(alignment)));
}

QString priceAxisAlignmentText(PriceAxisAlignment alignment)
{
    return QStringLiteral("PriceAxisAlignment.") + priceAxisAlignmentName(alignment);
}
