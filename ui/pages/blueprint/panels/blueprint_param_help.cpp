#include "ui/pages/blueprint/panels/blueprint_param_help.h"

#include "core/i18n/translation.h"
#include "strategy/catalog/blueprint_param_display.h"
#include "strategy/templates/blueprint_template_texts.h"

#include <QHash>

namespace {

QString normalisedKey(const BlueprintParamSchema &param)
{
    return param.key.trimmed().toLower();
}

// Values are compared exactly: " overlay" is no layer.
QString noteFromTable(const QHash<QString, QString> &keysByValue, const QString &valueText)
{
    const QString key = keysByValue.value(valueText);
    return key.isEmpty() ? QString() : i18n(key);
}

} // namespace

QString resolveBlueprintParamHelpText(const BlueprintParamSchema &param, const QString &valueText)
{
    QString description = BlueprintTemplateTexts::shown(param.description.trimmed());
    if (description.isEmpty())
        description = resolveBlueprintGenericParamDescription(param);
    const QString note = valueText.trimmed().isEmpty() ? QString() : resolveBlueprintOptionNote(param, valueText);
    if (description.isEmpty())
        return note;
    if (note.isEmpty())
        return description;
    return description + QLatin1Char(' ')
           + i18n(QStringLiteral("current_value_note"), {{QStringLiteral("note"), note}});
}

QString resolveBlueprintGenericParamDescription(const BlueprintParamSchema &param)
{
    static const QHash<QString, QString> byKey{
        {QStringLiteral("pane"), QStringLiteral("assign_to_pane")},
        {QStringLiteral("visible"), QStringLiteral("control_node_visibility")},
        {QStringLiteral("zindex"), QStringLiteral("z_index_description")},
        {QStringLiteral("layer"), QStringLiteral("layer_description")},
        {QStringLiteral("shape"), QStringLiteral("select_shape_marker")},
        {QStringLiteral("barsago"), QStringLiteral("bars_ago_description")},
        {QStringLiteral("textfallback"), QStringLiteral("text_fallback_description")},
    };
    const QString known = byKey.value(normalisedKey(param));
    if (!known.isEmpty())
        return i18n(known);
    if (param.type == BlueprintParamType::text && isMountColorParam(param))
        return i18n(QStringLiteral("color_value_description"));
    const TranslationParams label{{QStringLiteral("label"), BlueprintTemplateTexts::shown(param.label)}};
    switch (param.type) {
    case BlueprintParamType::number:
    case BlueprintParamType::integer:
        return i18n(QStringLiteral("input_number_value"), label);
    case BlueprintParamType::boolType:
        return i18n(QStringLiteral("toggle_field"), label);
    case BlueprintParamType::select:
        return i18n(QStringLiteral("select_field"), label);
    case BlueprintParamType::text:
        break;
    }
    return i18n(QStringLiteral("input_field_content"), label);
}

QString resolveBlueprintOptionNote(const BlueprintParamSchema &param, const QString &valueText)
{
    const QString key = normalisedKey(param);
    if (key == QLatin1String("layer"))
        return resolveBlueprintLayerOptionNote(valueText);
    if (key == QLatin1String("pane"))
        return resolveBlueprintPaneOptionNote(valueText);
    if (key == QLatin1String("shape")) {
        const QString glyph = resolveBlueprintShapeGlyph(valueText);
        if (!glyph.isEmpty())
            return i18n(QStringLiteral("current_shape_preview"), {{QStringLiteral("glyph"), glyph}});
    }
    return {};
}

QString resolveBlueprintLayerOptionNote(const QString &valueText)
{
    static const QHash<QString, QString> keys{
        {QStringLiteral("background"), QStringLiteral("draw_at_bottom_layer")},
        {QStringLiteral("underlay"), QStringLiteral("draw_under_main_elements")},
        {QStringLiteral("overlay"), QStringLiteral("draw_on_price_layer")},
        {QStringLiteral("annotation"), QStringLiteral("draw_on_top_layer")},
    };
    return noteFromTable(keys, valueText);
}

QString resolveBlueprintPaneOptionNote(const QString &valueText)
{
    static const QHash<QString, QString> keys{
        {QStringLiteral("main"), QStringLiteral("show_on_main_price_pane")},
        {QStringLiteral("chart"), QStringLiteral("show_on_chart_main_area")},
        {QStringLiteral("volume"), QStringLiteral("show_on_volume_area")},
        {QStringLiteral("indicator:0"), QStringLiteral("show_on_indicator_pane_1")},
        {QStringLiteral("indicator:1"), QStringLiteral("show_on_indicator_pane_2")},
    };
    return noteFromTable(keys, valueText);
}

QString resolveBlueprintShapeGlyph(const QString &valueText)
{
    static const QHash<QString, QString> glyphs{
        {QStringLiteral("circle"), QStringLiteral("○")},       {QStringLiteral("square"), QStringLiteral("□")},
        {QStringLiteral("diamond"), QStringLiteral("◆")},      {QStringLiteral("triangleUp"), QStringLiteral("▲")},
        {QStringLiteral("triangleDown"), QStringLiteral("▼")}, {QStringLiteral("arrowUp"), QStringLiteral("↑")},
        {QStringLiteral("arrowDown"), QStringLiteral("↓")},    {QStringLiteral("labelUp"), QStringLiteral("⬒")},
        {QStringLiteral("labelDown"), QStringLiteral("⬓")},    {QStringLiteral("flag"), QStringLiteral("⚑")},
    };
    return glyphs.value(valueText);
}

QString resolveBlueprintOptionDisplayText(const BlueprintParamSchema &param, const QString &option)
{
    if (normalisedKey(param) == QLatin1String("shape")) {
        const QString glyph = resolveBlueprintShapeGlyph(option);
        if (!glyph.isEmpty())
            return option + QLatin1Char(' ') + glyph;
    }
    return formatBlueprintSelectOptionLabel(option, param);
}
