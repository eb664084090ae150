#include "strategy/model/blueprint_types.h"

#include "core/i18n/translation.h"

QString BlueprintNodeCategoryLabel::key(BlueprintNodeCategory category)
{
    return QStringLiteral("blueprint_node_category_%1_label").arg(blueprintEnumName(category));
}

QString BlueprintNodeCategoryLabel::label(BlueprintNodeCategory category)
{
    return i18n(key(category));
}

QString BlueprintFlowKindLabel::key(BlueprintFlowKind kind)
{
    return QStringLiteral("blueprint_flow_kind_%1_label").arg(blueprintEnumName(kind));
}

QString BlueprintFlowKindLabel::label(BlueprintFlowKind kind)
{
    return i18n(key(kind));
}

QString BlueprintValueTypeLabel::key(BlueprintValueType type)
{
    // The label keys spell some names in snake case or without the "Type" suffix.
    static constexpr std::array<const char *, 21>
        words{"any",           "void",         "number",           "integer",        "double",
              "bool",          "text",         "symbol",           "timeframe",      "timestamp",
              "series_number", "ohlcv_series", "chart_visual_ref", "chart_plot_ref", "chart_hline_ref",
              "price",         "order_intent", "order_update",     "position",       "balance",
              "account"};
    return QStringLiteral("blueprint_value_type_%1_label").arg(QLatin1String(words[static_cast<std::size_t>(type)]));
}

QString BlueprintValueTypeLabel::label(BlueprintValueType type)
{
    return i18n(key(type));
}
