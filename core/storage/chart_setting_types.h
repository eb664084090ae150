#pragma once

#include <QString>
#include <QStringList>

#include <optional>

#include "chart/src/core/chart_pointer_mode.h"
#include "chart/src/kline_style/chart_style.h"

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
