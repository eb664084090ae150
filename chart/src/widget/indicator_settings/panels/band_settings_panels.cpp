// The panels of the price-pane bands and stops: BOLL, SuperTrend, Donchian, SAR.
#include "chart/src/widget/indicator_settings/panels/indicator_settings_panels.h"

#include "chart/src/indicator_settings/renderer_fields_edit.h"
#include "chart/src/kline_style/lumtra_chart_style.h"
#include "chart/src/localization/lumtra_chart_localizations.h"
#include "chart/src/widget/indicator_settings/panels/panel_rows.h"

namespace IndicatorSettingsPanels {

namespace {

// The fixed band names, the same in both languages.
const QString kUp = QStringLiteral("UP");
const QString kMiddle = QStringLiteral("MB");
const QString kDown = QStringLiteral("DN");

} // namespace

QWidget *boll(const IndicatorSettingsPanelContext &context)
{
    using V = BollFields::Values;
    return fieldsPanel<BollEdit>(context,
                                 [](IndicatorSettingsForm &form, BollEdit *boll, const LumtraChartLocalizations &l) {
                                     periodRow(form, boll, l.period(), l.period(), &V::period);
                                     decimalRow(form, boll, l.bandWidth(), &V::stdMultiplier);
                                     labeledColorRow(form, boll, l.background(), &V::bandFillColor);
                                     labeledColorRow(form, boll, kUp, &V::upperColor);
                                     labeledColorRow(form, boll, kMiddle, &V::middleColor);
                                     labeledColorRow(form, boll, kDown, &V::lowerColor);
                                 });
}

QWidget *superTrend(const IndicatorSettingsPanelContext &context)
{
    using V = SuperTrendFields::Values;
    return fieldsPanel<SuperTrendEdit>(context, [](IndicatorSettingsForm &form, SuperTrendEdit *trend,
                                                   const LumtraChartLocalizations &l) {
        periodRow(form, trend, l.period(), l.period(), &V::period);
        decimalRow(form, trend, l.multiplier(), &V::multiplier);
        labeledColorRow(form, trend, l.upColor(), &V::upColor);
        labeledColorRow(form, trend, l.downColor(), &V::downColor);
        // A fill's colour stays editable while its box is off.
        lineSwitchRow(form, trend, l.upBackground(), &V::showUpFill, &V::upFillColor);
        lineSwitchRow(form, trend, l.downBackground(), &V::showDownFill, &V::downFillColor);
    });
}

QWidget *donchian(const IndicatorSettingsPanelContext &context)
{
    using V = DonchianFields::Values;
    return fieldsPanel<DonchianEdit>(context, [](IndicatorSettingsForm &form, DonchianEdit *channel,
                                                 const LumtraChartLocalizations &l) {
        periodRow(form, channel, l.period(), l.period(), &V::period);
        labeledColorRow(form, channel, kUp, &V::upperColor);
        labeledColorRow(form, channel, kMiddle, &V::middleColor);
        labeledColorRow(form, channel, kDown, &V::lowerColor);
    });
}

QWidget *sar(const IndicatorSettingsPanelContext &context)
{
    using V = SarFields::Values;
    return fieldsPanel<SarEdit>(context,
                                [](IndicatorSettingsForm &form, SarEdit *sar, const LumtraChartLocalizations &l) {
                                    decimalRow(form, sar, l.start(), &V::step);
                                    decimalRow(form, sar, l.maximum(), &V::maxStep);
                                    labeledColorRow(form, sar, l.color(), &V::color);
                                });
}

} // namespace IndicatorSettingsPanels
