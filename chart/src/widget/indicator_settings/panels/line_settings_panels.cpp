// The panels of line indicators: moving averages, oscillator lines, the
// single-line indicators and the multi-line oscillators.
#include "chart/src/widget/indicator_settings/panels/indicator_settings_panels.h"
#include "chart/src/widget/indicator_settings/panels/panel_rows.h"

#include "chart/src/indicator_settings/renderer_fields_edit.h"
#include "chart/src/kline_style/lumtra_chart_style.h"
#include "chart/src/localization/lumtra_chart_localizations.h"
#include "chart/src/widget/indicator_settings/indicator_settings_form.h"

namespace IndicatorSettingsPanels {

namespace {

// One row per line slot: on/off, label, period, (source,) colour.
template <class Renderer>
QWidget *lineSlotsPanel(const IndicatorSettingsPanelContext &context, const QString &prefix)
{
    using Edit = LineSlotsEdit<Renderer>;
    auto edit = std::make_unique<Edit>(rendererOf<Renderer>(context), context.onChanged);
    return panelOf(context, std::move(edit), [prefix](auto &form, Edit *lines, const LumtraChartLocalizations &l) {
        for (qsizetype i = 0; i < lines->rowCount(); ++i) {
            form.beginRow(IndicatorSettingsForm::Split::whole);
            form.addCheck(lines->lines().isEnabled(i), [lines, i](bool on) { lines->setEnabled(i, on); });
            form.addLabel(prefix + QString::number(i + 1));
            form.addInput(QString::number(lines->lines().periods.at(i)), l.period(),
                          [lines, i](const QString &t) { lines->setPeriodText(i, t); });
            if constexpr (Edit::hasSources)
                form.addSelect(priceSourceItems(l), int(lines->lines().sourceAt(i)),
                               [lines, i](int index) { lines->setSource(i, PriceSource(index)); });
            form.addColor(lines->lines().colorAt(i), [lines, i](QRgb c) { lines->setColor(i, c); });
        }
    });
}

// Period and colour; VWAP keeps both on one row.
template <class Renderer>
QWidget *periodColorPanel(const IndicatorSettingsPanelContext &context, std::unique_ptr<PeriodColorEdit<Renderer>> edit,
                          bool oneRow)
{
    return panelOf(context, std::move(edit), [oneRow](auto &form, auto *line, const LumtraChartLocalizations &l) {
        form.labeledInput(l.period(), QString::number(line->period()), l.period(),
                          [line](const QString &t) { line->setPeriodText(t); });
        if (oneRow)
            form.addColor(line->color(), [line](QRgb c) { line->setColor(c); });
        else
            form.labeledColor(l.color(), line->color(), [line](QRgb c) { line->setColor(c); });
    });
}

} // namespace

QStringList priceSourceItems(const LumtraChartLocalizations &texts)
{
    return {texts.priceSourceClose(), texts.priceSourceOpen(), texts.priceSourceHigh(), texts.priceSourceLow()};
}

QWidget *ma(const IndicatorSettingsPanelContext &context)
{
    return lineSlotsPanel<MARenderer>(context, QStringLiteral("MA"));
}

QWidget *ema(const IndicatorSettingsPanelContext &context)
{
    return lineSlotsPanel<EMARenderer>(context, QStringLiteral("EMA"));
}

QWidget *wma(const IndicatorSettingsPanelContext &context)
{
    return lineSlotsPanel<WMARenderer>(context, QStringLiteral("WMA"));
}

QWidget *rsi(const IndicatorSettingsPanelContext &context)
{
    return lineSlotsPanel<RSIRenderer>(context, QStringLiteral("RSI"));
}

QWidget *mfi(const IndicatorSettingsPanelContext &context)
{
    return lineSlotsPanel<MFIRenderer>(context, QStringLiteral("MFI"));
}

QWidget *cci(const IndicatorSettingsPanelContext &context)
{
    return periodColorPanel(context, makeCciEdit(rendererOf<CCIRenderer>(context), context.onChanged), false);
}

QWidget *atr(const IndicatorSettingsPanelContext &context)
{
    return periodColorPanel(context, makeAtrEdit(rendererOf<ATRRenderer>(context), context.onChanged), false);
}

QWidget *vwap(const IndicatorSettingsPanelContext &context)
{
    return periodColorPanel(context, makeVwapEdit(rendererOf<VWAPRenderer>(context), context.onChanged), true);
}

QWidget *macd(const IndicatorSettingsPanelContext &context)
{
    using V = MacdFields::Values;
    return fieldsPanel<MacdEdit>(context, [](IndicatorSettingsForm &form, MacdEdit *macd,
                                             const LumtraChartLocalizations &l) {
        form.labeledSelect(l.dataType(), priceSourceItems(l), int(macd->values().inputSource),
                           [macd](int i) { macd->edit([i](V &v) { v.inputSource = PriceSource(i); }); });
        periodRow(form, macd, l.fastPeriod(), l.fastPeriod(), &V::shortPeriod);
        periodRow(form, macd, l.slowPeriod(), l.slowPeriod(), &V::longPeriod);
        periodRow(form, macd, l.signalPeriod(), l.signalPeriod(), &V::signalPeriod);
        lineSwitchRow(form, macd, QStringLiteral("DIF"), &V::showDIF, &V::difColor);
        lineSwitchRow(form, macd, QStringLiteral("DEA"), &V::showDEA, &V::deaColor);
    });
}

QWidget *kdj(const IndicatorSettingsPanelContext &context)
{
    using V = KdjFields::Values;
    return fieldsPanel<KdjEdit>(context,
                                [](IndicatorSettingsForm &form, KdjEdit *kdj, const LumtraChartLocalizations &l) {
                                    periodRow(form, kdj, l.calculationPeriod(), l.period(), &V::period);
                                    periodRow(form, kdj, l.movingAveragePeriod1(), l.period(), &V::ma1);
                                    periodRow(form, kdj, l.movingAveragePeriod2(), l.period(), &V::ma2);
                                    lineSwitchRow(form, kdj, QStringLiteral("K"), &V::showK, &V::kColor);
                                    lineSwitchRow(form, kdj, QStringLiteral("D"), &V::showD, &V::dColor);
                                    lineSwitchRow(form, kdj, QStringLiteral("J"), &V::showJ, &V::jColor);
                                });
}

QWidget *obv(const IndicatorSettingsPanelContext &context)
{
    using V = ObvFields::Values;
    return fieldsPanel<ObvEdit>(context, [](IndicatorSettingsForm &form, ObvEdit *obv,
                                            const LumtraChartLocalizations &l) {
        form.beginRow();
        form.addLabel(QStringLiteral("OBV"));
        form.toRight();
        colorCell(form, obv, &V::obvColor);
        // An average's period and colour stay editable while it is off.
        const auto average = [&form, obv, &l](const QString &name, bool V::*shown, int V::*period, QRgb V::*color) {
            lineSwitch(form, obv, name, shown);
            form.addInput(QString::number(obv->values().*period), l.period(),
                          [obv, period](const QString &t) { obv->setText(period, t, parsePositiveInt); });
            colorCell(form, obv, color);
        };
        average(QStringLiteral("MA"), &V::showMA, &V::maPeriod, &V::maColor);
        average(QStringLiteral("EMA"), &V::showEMA, &V::emaPeriod, &V::emaColor);
    });
}

} // namespace IndicatorSettingsPanels
