#pragma once

// Row builders shared by the settings panels over RendererFieldsEdit-like
// edits (values(), edit(change), setText(field, text, parse)).
#include "chart/src/indicator_settings/renderer_fields_edit.h"
#include "chart/src/kline_style/lumtra_chart_style.h"
#include "chart/src/widget/indicator_settings/indicator_settings_form.h"
#include "chart/src/widget/indicator_settings/indicator_settings_registry.h"

#include <cmath>

namespace IndicatorSettingsPanels {

template <class Renderer>
Renderer &rendererOf(const IndicatorSettingsPanelContext &context)
{
    return static_cast<Renderer &>(*context.instance->renderer());
}

// A check box and a fixed line name on the left; the caller fills the right half.
template <class Edit, class Values = typename Edit::Values>
void lineSwitch(IndicatorSettingsForm &form, Edit *edit, const QString &name, bool Values::*shown)
{
    form.beginRow();
    form.addCheck(edit->values().*shown, [edit, shown](bool on) { edit->edit([&](Values &v) { v.*shown = on; }); });
    form.addLabel(name);
    form.toRight();
}

template <class Edit, class Values = typename Edit::Values>
void colorCell(IndicatorSettingsForm &form, Edit *edit, QRgb Values::*color)
{
    form.addColor(edit->values().*color, [edit, color](QRgb c) { edit->edit([&](Values &v) { v.*color = c; }); });
}

template <class Edit, class Values = typename Edit::Values>
void lineSwitchRow(IndicatorSettingsForm &form, Edit *edit, const QString &name, bool Values::*shown,
                   QRgb Values::*color)
{
    lineSwitch(form, edit, name, shown);
    colorCell(form, edit, color);
}

template <class Edit, class Values = typename Edit::Values>
void periodRow(IndicatorSettingsForm &form, Edit *edit, const QString &label, const QString &hint, int Values::*field)
{
    form.labeledInput(label, QString::number(edit->values().*field), hint,
                      [edit, field](const QString &t) { edit->setText(field, t, parsePositiveInt); });
}

template <class Edit>
auto makeEdit(const IndicatorSettingsPanelContext &context)
{
    using Renderer = typename Edit::Renderer;
    return std::make_unique<Edit>(rendererOf<Renderer>(context), context.onChanged);
}

// A panel over its edit: rows(form, edit, texts) builds the rows, again on every rebuild.
template <class Edit, class Rows>
QWidget *panelOf(const IndicatorSettingsPanelContext &context, std::unique_ptr<Edit> edit, Rows rows)
{
    Edit *values = edit.get();
    const LumtraChartStyle *style = &context.style;
    return new IndicatorSettingsForm(std::move(edit), context.actions, context.style,
                                     [values, style, rows](IndicatorSettingsForm &form) {
                                         rows(form, values, style->localizations());
                                     });
}

template <class Edit, class Rows>
QWidget *fieldsPanel(const IndicatorSettingsPanelContext &context, Rows rows)
{
    return panelOf(context, makeEdit<Edit>(context), std::move(rows));
}

// A labelled decimal input (greater than 0) for a double field.
template <class Edit, class Values = typename Edit::Values>
void decimalRow(IndicatorSettingsForm &form, Edit *edit, const QString &label, double Values::*field)
{
    form.labeledInput(
        label, shortestDecimalWithPoint(edit->values().*field), label,
        [edit, field](const QString &t) { edit->setText(field, t, parsePositiveDouble); },
        IndicatorSettingsForm::Keyboard::unsignedDecimal);
}

template <class Edit, class Values = typename Edit::Values>
void labeledColorRow(IndicatorSettingsForm &form, Edit *edit, const QString &label, QRgb Values::*color)
{
    form.beginRow();
    form.addLabel(label);
    form.toRight();
    colorCell(form, edit, color);
}

// A labelled percent input: the range as its hint, bounded while parsing.
template <class Edit, class Values = typename Edit::Values>
void percentRow(IndicatorSettingsForm &form, Edit *edit, const QString &label, double Values::*field, double lower,
                double upper)
{
    const QString range = QStringLiteral("%1-%2").arg(std::lround(lower * 100)).arg(std::lround(upper * 100));
    form.labeledInput(
        label, formatPercent(edit->values().*field), range,
        [edit, field, lower, upper](const QString &t) { edit->setText(field, t, percentWithin(lower, upper)); },
        IndicatorSettingsForm::Keyboard::unsignedDecimal, QStringLiteral("%"));
}

} // namespace IndicatorSettingsPanels
