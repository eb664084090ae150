#include "strategy/catalog/blueprint_param_display.h"

#include "core/format/number_format_utils.h"
#include "core/i18n/translation_fallback.h"

#include <QHash>

QString formatBlueprintSelectOptionLabel(const QString &value, const BlueprintParamSchema &param)
{
    const QString trimmed = value.trimmed();
    if (trimmed.isEmpty())
        return trimmed;
    // The choices of the order parameters read as words in the current
    // language; the stored value stays the lower-case id.
    static const QHash<QString, QString> lineStyles{{QStringLiteral("solid"), QStringLiteral("Solid")},
                                                    {QStringLiteral("dashed"), QStringLiteral("Dashed")},
                                                    {QStringLiteral("dotted"), QStringLiteral("Dotted")}};
    static const QHash<QString, QHash<QString, QString>> labels{
        {QStringLiteral("ordertype"),
         {{QStringLiteral("market"), QStringLiteral("Market")}, {QStringLiteral("limit"), QStringLiteral("Limit")}}},
        {QStringLiteral("qtymode"),
         {{QStringLiteral("fixed"), QStringLiteral("Fixed")},
          {QStringLiteral("percent"), QStringLiteral("Percent")},
          {QStringLiteral("quantity"), QStringLiteral("Quantity")},
          {QStringLiteral("all"), QStringLiteral("All")}}},
        {QStringLiteral("pane"),
         {{QStringLiteral("main"), QStringLiteral("Main chart")},
          {QStringLiteral("chart"), QStringLiteral("Price chart")},
          {QStringLiteral("volume"), QStringLiteral("Volume")},
          {QStringLiteral("indicator:0"), QStringLiteral("Indicator pane 1")},
          {QStringLiteral("indicator:1"), QStringLiteral("Indicator pane 2")}}},
        {QStringLiteral("layer"),
         {{QStringLiteral("background"), QStringLiteral("Background")},
          {QStringLiteral("underlay"), QStringLiteral("Underlay")},
          {QStringLiteral("overlay"), QStringLiteral("Overlay")},
          {QStringLiteral("annotation"), QStringLiteral("Annotation")}}},
        {QStringLiteral("direction"),
         {{QStringLiteral("long"), QStringLiteral("Long")}, {QStringLiteral("short"), QStringLiteral("Short")}}},
        {QStringLiteral("side"),
         {{QStringLiteral("buy"), QStringLiteral("Buy")},
          {QStringLiteral("sell"), QStringLiteral("Sell")},
          {QStringLiteral("auto"), QStringLiteral("Auto")}}},
        // "runtime" follows the interval the blueprint runs on.
        {QStringLiteral("timeframe"), {{QStringLiteral("runtime"), QStringLiteral("Chart interval")}}},
        {QStringLiteral("linestyle"), lineStyles},
        {QStringLiteral("strokestyle"), lineStyles},
    };
    const QHash<QString, QString> byValue = labels.value(param.key.trimmed().toLower());
    const QString id = trimmed.toLower();
    const auto found = byValue.constFind(id);
    if (found == byValue.constEnd())
        return trimmed;
    // A pane id such as "indicator:0" is a key as "param_choice_indicator_0".
    return i18nOr(QStringLiteral("param_choice_") + QString(id).replace(QLatin1Char(':'), QLatin1Char('_')),
                  found.value());
}

QString trimBlueprintTrailingZeros(const QString &text)
{
    if (text.isEmpty() || text.contains(QLatin1Char('e'), Qt::CaseInsensitive) || !text.contains(QLatin1Char('.')))
        return text;
    QString trimmed = text;
    while (trimmed.endsWith(QLatin1Char('0')))
        trimmed.chop(1);
    if (trimmed.endsWith(QLatin1Char('.')))
        trimmed.chop(1);
    return trimmed;
}

QString formatBlueprintParamDisplayText(const BlueprintParamSchema &param, const QCborValue &value)
{
    if (value.isUndefined() || value.isNull())
        return {};
    const bool numeric = param.type == BlueprintParamType::number || param.type == BlueprintParamType::integer;
    if (numeric)
        return trimBlueprintTrailingZeros(NumberFormatUtils::formatPlain(value.toVariant()));
    if (value.isBool())
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    if (value.isString())
        return value.toString();
    if (value.isInteger())
        return QString::number(value.toInteger());
    if (value.isDouble())
        return NumberFormatUtils::formatPlain(value.toDouble());
    return value.toVariant().toString();
}

bool isMountColorParam(const BlueprintParamSchema &param)
{
    return param.key.trimmed().toLower().contains(QStringLiteral("color"))
           || param.label.trimmed().contains(QStringLiteral("颜色"));
}

QString formatMountColorValue(quint32 argb)
{
    return QLatin1Char('#') + QStringLiteral("%1").arg(argb, 8, 16, QLatin1Char('0')).toUpper();
}
