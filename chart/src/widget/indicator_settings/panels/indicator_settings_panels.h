#pragma once

#include "chart/src/widget/indicator_settings/indicator_settings_registry.h"

#include <QStringList>

class LumtraChartLocalizations;
class QWidget;

// The panel builders the registry lists, one per renderer type (or family).
namespace IndicatorSettingsPanels {

QWidget *ma(const IndicatorSettingsPanelContext &context);
QWidget *ema(const IndicatorSettingsPanelContext &context);
QWidget *wma(const IndicatorSettingsPanelContext &context);
QWidget *rsi(const IndicatorSettingsPanelContext &context);
QWidget *mfi(const IndicatorSettingsPanelContext &context);
QWidget *cci(const IndicatorSettingsPanelContext &context);
QWidget *atr(const IndicatorSettingsPanelContext &context);
QWidget *vwap(const IndicatorSettingsPanelContext &context);
QWidget *macd(const IndicatorSettingsPanelContext &context);
QWidget *kdj(const IndicatorSettingsPanelContext &context);
QWidget *obv(const IndicatorSettingsPanelContext &context);

QWidget *boll(const IndicatorSettingsPanelContext &context);
QWidget *superTrend(const IndicatorSettingsPanelContext &context);
QWidget *donchian(const IndicatorSettingsPanelContext &context);
QWidget *sar(const IndicatorSettingsPanelContext &context);

QWidget *volume(const IndicatorSettingsPanelContext &context);
QWidget *volumeProfile(const IndicatorSettingsPanelContext &context);
QWidget *marketProfile(const IndicatorSettingsPanelContext &context);

// "Close", "Open", "High", "Low" in the order of PriceSource.
QStringList priceSourceItems(const LumtraChartLocalizations &texts);

} // namespace IndicatorSettingsPanels
