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
    auto edit = makeEdit<BollEdit>(context);
    auto *boll = edit.get();
    const LumtraChartStyle *style = &context.style;
    using V = BollFields::Values;
    return new IndicatorSettingsForm(std::move(edit), context.actions, context.style, [boll, style](auto &form) {
        const auto &l = style->localizations();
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
    auto edit = makeEdit<SuperTrendEdit>(context);
    auto *trend = edit.get();
    const LumtraChartStyle *style = &context.style;
    using V = SuperTrendFields::Values;
    return new IndicatorSettingsForm(std::move(edit), context.actions, context.style, [trend, style](auto &form) {
        const auto &l = style->localizations();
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
    auto edit = makeEdit<DonchianEdit>(context);
    auto *channel = edit.get();
    const LumtraChartStyle *style = &context.style;
    using V = DonchianFields::Values;
    return new IndicatorSettingsForm(std::move(edit), context.actions, context.style, [channel, style](auto &form) {
        const auto &l = style->localizations();
        periodRow(form, channel, l.period(), l.period(), &V::period);
        labeledColorRow(form, channel, kUp, &V::upperColor);
        labeledColorRow(form, channel, kMiddle, &V::middleColor);
        labeledColorRow(form, channel, kDown, &V::lowerColor);
    });
}

QWidget *sar(const IndicatorSettingsPanelContext &context)
{
    auto edit = makeEdit<SarEdit>(context);
    auto *sar = edit.get();
    const LumtraChartStyle *style = &context.style;
    using V = SarFields::Values;
    return new IndicatorSettingsForm(std::move(edit), context.actions, context.style, [sar, style](auto &form) {
        const auto &l = style->localizations();
        decimalRow(form, sar, l.start(), &V::step);
        decimalRow(form, sar, l.maximum(), &V::maxStep);
        labeledColorRow(form, sar, l.color(), &V::color);
    });
}

} // namespace IndicatorSettingsPanels
