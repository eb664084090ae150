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
    auto edit = std::make_unique<BollEdit>(rendererOf<BollRenderer>(context), context.onChanged);
    auto *boll = edit.get();
    const LumtraChartStyle *style = &context.style;
    return new IndicatorSettingsForm(std::move(edit), context.actions, context.style, [boll, style](auto &form) {
        const auto &l = style->localizations();
        const auto &v = boll->values();
        form.labeledInput(l.period(), QString::number(v.period), l.period(),
                          [boll](const QString &t) { boll->setPeriodText(t); });
        form.labeledInput(l.bandWidth(), boll->multiplierText(), l.bandWidth(),
                          [boll](const QString &t) { boll->setMultiplierText(t); },
                          IndicatorSettingsForm::Keyboard::unsignedDecimal);
        // Each colour row rewrites one of the four and keeps the others.
        const auto colorRow = [&form, boll](const QString &label, QRgb BollEdit::Values::*field) {
            form.labeledColor(label, boll->values().*field, [boll, field](QRgb c) {
                BollEdit::Values w = boll->values();
                w.*field = c;
                boll->setColors(w.bandFillColor, w.upperColor, w.middleColor, w.lowerColor);
            });
        };
        colorRow(l.background(), &BollEdit::Values::bandFillColor);
        colorRow(kUp, &BollEdit::Values::upperColor);
        colorRow(kMiddle, &BollEdit::Values::middleColor);
        colorRow(kDown, &BollEdit::Values::lowerColor);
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
    auto edit = std::make_unique<SarEdit>(rendererOf<SARRenderer>(context), context.onChanged);
    auto *sar = edit.get();
    const LumtraChartStyle *style = &context.style;
    return new IndicatorSettingsForm(std::move(edit), context.actions, context.style, [sar, style](auto &form) {
        const auto &l = style->localizations();
        form.labeledInput(l.start(), shortestDecimalWithPoint(sar->step()), l.start(),
                          [sar](const QString &t) { sar->setStepText(t); },
                          IndicatorSettingsForm::Keyboard::unsignedDecimal);
        form.labeledInput(l.maximum(), shortestDecimalWithPoint(sar->maxStep()), l.maximum(),
                          [sar](const QString &t) { sar->setMaxStepText(t); },
                          IndicatorSettingsForm::Keyboard::unsignedDecimal);
        form.labeledColor(l.color(), sar->color(), [sar](QRgb c) { sar->setColor(c); });
    });
}

} // namespace IndicatorSettingsPanels
