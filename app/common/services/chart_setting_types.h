#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// The chart enumerations that the chart settings store by their value names.
// They mirror the chart module's own enumerations of the same names.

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

enum class ChartPointerMode { crosshair, mouse };

enum class PriceAxisAlignment { left, right, none };

// Value names in declaration order, and the exact (case-sensitive) reverse
// lookup of a trimmed name.
namespace ChartSettingNames {

const QStringList &chartStyles();
const QStringList &pointerModes();
const QStringList &priceAxisAlignments();

QString name(ChartStyle value);
QString name(ChartPointerMode value);
QString name(PriceAxisAlignment value);

std::optional<ChartStyle> chartStyleFromName(const QString &name);
std::optional<ChartPointerMode> pointerModeFromName(const QString &name);
std::optional<PriceAxisAlignment> priceAxisAlignmentFromName(const QString &name);

} // namespace ChartSettingNames
