#pragma once

#include <QString>

#include <optional>

// The main-series style. Values 10 to 15 have no renderer: the main pane
// shows a placeholder for them.
enum class ChartStyle {
    bars,
    candles,
    hollowCandles,
    volumeCandles,
    line,
    lineWithMarkers,
    stepLine,
    area,
    hlcArea,
    baseline,
    columns,
    highLow,
    heikinAshi,
    renko,
    lineBreak,
    kagi,
};

// The bare value name ("hollowCandles"), as the configuration file stores it.
QString chartStyleName(ChartStyle style);
// "ChartStyle." followed by the value name.
QString chartStyleText(ChartStyle style);
std::optional<ChartStyle> chartStyleFromName(const QString &name);
bool chartStyleHasRenderer(ChartStyle style);

// The side of the price axis. With none the axis takes no width.
enum class PriceAxisAlignment { left, right, none };

QString priceAxisAlignmentName(PriceAxisAlignment alignment);
// "PriceAxisAlignment." followed by the value name.
QString priceAxisAlignmentText(PriceAxisAlignment alignment);
