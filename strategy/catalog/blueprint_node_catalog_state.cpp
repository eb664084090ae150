// State and tool node types: values kept between ticks, and conversions.

#include "strategy/catalog/blueprint_node_catalog.h"

#include "strategy/catalog/blueprint_node_catalog_builders.h"

using namespace BlueprintCatalogBuild;

BlueprintNodeSchemaPtr BlueprintNodeCatalog::buildTrendStateSchema()
{
    using enum BlueprintValueType;
    return schema({
        .id = QStringLiteral("strategy.trend_state"),
        .displayName = QStringLiteral("Trend State"),
        .category = BlueprintNodeCategory::state,
        .description = tr("node_strategy_trend_state_desc"),
        .inputs = {dataPort("changeUp", boolType, tr("node_bullish_switch_label")),
                   dataPort("changeDown", boolType, tr("node_bearish_switch_label"))},
        .outputs = {dataPort("state", text, tr("node_state_text_label")),
                    dataPort("stateCode", number, tr("node_state_numeric_label")),
                    dataPort("isLong", boolType, tr("node_current_bullish_label")),
                    dataPort("isShort", boolType, tr("node_current_bearish_label"))},
        .params = {textParam("longCode", QStringLiteral("B"), tr("node_long_code_label")),
                   textParam("shortCode", QStringLiteral("S"), tr("node_short_code_label"))},
    }); // 79
}

BlueprintNodeSchemaList BlueprintNodeCatalog::buildStateSchemas()
{
    using enum BlueprintValueType;
    BlueprintNodeSchemaList list;
    list.append(schema({
        .id = QStringLiteral("state.var_set"),
        .displayName = QStringLiteral("Var Set"),
        .category = BlueprintNodeCategory::state,
        .description = tr("node_state_var_set_desc"),
        .inputs = {dataPort("value", any, tr("node_value_label"))},
        .outputs = {dataPort("value", any, tr("node_value_label"))},
        .params = {textParam("key", QStringLiteral("signal"), tr("node_variable_name_label"))},
    })); // 108
    list.append(schema({
        .id = QStringLiteral("state.var_get"),
        .displayName = QStringLiteral("Var Get"),
        .category = BlueprintNodeCategory::state,
        .description = tr("node_state_var_get_desc"),
        .outputs = {dataPort("value", any, tr("node_value_label"))},
        .params = {textParam("key", QStringLiteral("signal"), tr("node_variable_name_label"))},
    })); // 109
    list.append(schema({
        .id = QStringLiteral("state.counter"),
        .displayName = QStringLiteral("Counter"),
        .category = BlueprintNodeCategory::state,
        .description = tr("node_state_counter_desc"),
        .inputs = {eventPort("eventIn", tr("node_count_trigger_label"))},
        .outputs = {dataPort("value", integer, tr("node_current_value_label")),
                    eventPort("eventOut", QStringLiteral("触发"))},
        .params = {integerParam("initialValue", 0, tr("node_initial_value_label")),
                   integerParam("step", 1, tr("node_step_label"))},
    })); // 110
    list.append(schema({
        .id = QStringLiteral("state.persistent_set"),
        .displayName = QStringLiteral("Persistent KV Set"),
        .category = BlueprintNodeCategory::state,
        .description = tr("node_state_persistent_set_desc"),
        .inputs = {eventPort("eventIn", tr("node_write_trigger_label")),
                   dataPort("value", any, tr("node_value_label"))},
        .outputs = {dataPort("value", any, tr("node_written_value_label")),
                    eventPort("eventOut", QStringLiteral("触发"))},
        .params = {textParam("key", QStringLiteral("last_signal"), tr("node_key_name_label"))},
    })); // 111
    list.append(schema({
        .id = QStringLiteral("state.persistent_get"),
        .displayName = QStringLiteral("Persistent KV Get"),
        .category = BlueprintNodeCategory::state,
        .description = tr("node_state_persistent_get_desc"),
        .outputs = {dataPort("value", any, tr("node_value_label"))},
        .params = {textParam("key", QStringLiteral("last_signal"), tr("node_key_name_label")),
                   textParam("fallback", QString(), tr("node_default_value_label"))},
    })); // 112
    list.append(schema({
        .id = QStringLiteral("state.rolling_window"),
        .displayName = QStringLiteral("Rolling Window"),
        .category = BlueprintNodeCategory::state,
        .description = tr("node_state_rolling_window_desc"),
        .inputs = {eventPort("eventIn", tr("node_update_trigger_label")),
                   dataPort("value", number, tr("node_input_value_label"))},
        .outputs = {dataPort("values", any, tr("node_window_series_label")),
                    dataPort("latest", number, tr("node_latest_value_label")),
                    dataPort("count", integer, tr("node_count_label")), eventPort("eventOut", QStringLiteral("触发"))},
        .params = {integerParam("size", 20, tr("node_window_size_label")).range(1, 5000)},
    })); // 113
    list.append(schema({
        .id = QStringLiteral("state.last_signal"),
        .displayName = QStringLiteral("Last Signal"),
        .category = BlueprintNodeCategory::state,
        .description = tr("node_state_last_signal_desc"),
        .inputs = {eventPort("eventIn", tr("node_detect_trigger_label")),
                   dataPort("signal", any, tr("node_current_signal_label"))},
        .outputs = {dataPort("signal", any, tr("node_current_signal_label")),
                    dataPort("changed", boolType, tr("node_changed_label")),
                    eventPort("eventOut", tr("node_change_trigger_label"))},
        .params = {textParam("key", QStringLiteral("signal"), tr("node_signal_key_label"))},
    })); // 114
    list.append(schema({
        .id = QStringLiteral("state.overbought"),
        .displayName = QStringLiteral("Overbought State"),
        .category = BlueprintNodeCategory::state,
        .description = tr("node_state_overbought_desc"),
        .inputs = {dataPort("value", number, tr("node_indicator_value_label")),
                   dataPort("threshold", any, tr("node_threshold_input_label"))},
        .outputs = {dataPort("result", boolType, tr("node_overbought_label"))},
        .params = {numberParam("threshold", 70, tr("node_default_threshold_label")).range(0, 1000)},
    })); // 115
    list.append(schema({
        .id = QStringLiteral("state.oversold"),
        .displayName = QStringLiteral("Oversold State"),
        .category = BlueprintNodeCategory::state,
        .description = tr("node_state_oversold_desc"),
        .inputs = {dataPort("value", number, tr("node_indicator_value_label")),
                   dataPort("threshold", any, tr("node_threshold_input_label"))},
        .outputs = {dataPort("result", boolType, tr("node_oversold_label"))},
        .params = {numberParam("threshold", 30, tr("node_default_threshold_label")).range(0, 1000)},
    })); // 116
    list.append(schema({
        .id = QStringLiteral("state.midline"),
        .displayName = QStringLiteral("Midline State"),
        .category = BlueprintNodeCategory::state,
        .description = tr("node_state_midline_desc"),
        .inputs = {dataPort("value", number, tr("node_indicator_value_label")),
                   dataPort("threshold", any, tr("node_threshold_input_label"))},
        .outputs = {dataPort("result", boolType, tr("node_midline_label"))},
        .params = {numberParam("threshold", 50, tr("node_default_threshold_label")).range(0, 1000)},
    })); // 117
    return list;
}

BlueprintNodeSchemaList BlueprintNodeCatalog::buildToolSchemas()
{
    using enum BlueprintValueType;
    BlueprintNodeSchemaList list;
    list.append(
        schema(expressionSchema(QStringLiteral("math.expression"), QStringLiteral("Math Expression"),
                                BlueprintNodeCategory::tool, tr("node_tool_math_expression_desc"),
                                dataPort("value", number, tr("node_value_label")),
                                textParam("expression", QStringLiteral("a + b - c"), tr("node_expression_label"))
                                    .describe(tr("node_tool_math_expression_detail_desc"))))); // 118
    list.append(schema(
        expressionSchema(QStringLiteral("tool.number_expr"), QStringLiteral("Number Expr"), BlueprintNodeCategory::tool,
                         tr("node_tool_number_expression_desc"), dataPort("value", number, tr("node_value_label")),
                         textParam("expression", QStringLiteral("(a + b) / 2"), tr("node_expression_label"))
                             .describe(tr("node_tool_number_expression_detail_desc"))))); // 119
    list.append(schema({
        .id = QStringLiteral("tool.cast_number"),
        .displayName = QStringLiteral("Cast -> Number"),
        .category = BlueprintNodeCategory::tool,
        .description = tr("node_tool_cast_number_desc"),
        .inputs = {dataPort("value", any, tr("node_input_value_label"))},
        .outputs = {dataPort("value", number, tr("node_value_label"))},
    })); // 120
    list.append(schema({
        .id = QStringLiteral("tool.cast_integer"),
        .displayName = QStringLiteral("Cast -> Int"),
        .category = BlueprintNodeCategory::tool,
        .description = tr("node_tool_cast_integer_desc"),
        .inputs = {dataPort("value", any, tr("node_input_value_label"))},
        .outputs = {dataPort("value", integer, tr("node_integer_label"))},
    })); // 121
    list.append(schema({
        .id = QStringLiteral("tool.cast_bool"),
        .displayName = QStringLiteral("Cast -> Bool"),
        .category = BlueprintNodeCategory::tool,
        .description = tr("node_tool_cast_bool_desc"),
        .inputs = {dataPort("value", any, tr("node_input_value_label"))},
        .outputs = {dataPort("value", boolType, tr("node_bool_label"))},
    })); // 122
    list.append(schema({
        .id = QStringLiteral("tool.clamp"),
        .displayName = QStringLiteral("Clamp"),
        .category = BlueprintNodeCategory::tool,
        .description = tr("node_tool_clamp_desc"),
        .inputs = {dataPort("value", number, tr("node_input_value_label"))},
        .outputs = {dataPort("value", number, tr("node_output_value_label"))},
        .params = {numberParam("min", 0, tr("node_min_value_label")),
                   numberParam("max", 100, tr("node_max_value_label"))},
    })); // 123
    list.append(schema({
        .id = QStringLiteral("tool.normalize"),
        .displayName = QStringLiteral("Normalize"),
        .category = BlueprintNodeCategory::tool,
        .description = tr("node_tool_normalize_desc"),
        .inputs = {dataPort("value", number, tr("node_input_value_label"))},
        .outputs = {dataPort("value", number, tr("node_output_value_label"))},
        .params = {numberParam("min", 0, tr("node_min_value_label")),
                   numberParam("max", 100, tr("node_max_value_label"))},
    })); // 124
    list.append(schema({
        .id = QStringLiteral("tool.add"),
        .displayName = QStringLiteral("Add"),
        .category = BlueprintNodeCategory::tool,
        .description = tr("node_tool_add_desc"),
        .inputs = {dataPort("a", number, tr("node_input_1_label")), dataPort("b", number, tr("node_input_2_label"))},
        .outputs = {dataPort("value", number, tr("node_result_label"))},
    })); // 125
    list.append(schema({
        .id = QStringLiteral("tool.sub"),
        .displayName = QStringLiteral("Sub"),
        .category = BlueprintNodeCategory::tool,
        .description = tr("node_tool_sub_desc"),
        .inputs = {dataPort("a", number, tr("node_input_1_label")), dataPort("b", number, tr("node_input_2_label"))},
        .outputs = {dataPort("value", number, tr("node_result_label"))},
    })); // 126
    list.append(schema({
        .id = QStringLiteral("tool.mul"),
        .displayName = QStringLiteral("Mul"),
        .category = BlueprintNodeCategory::tool,
        .description = tr("node_tool_mul_desc"),
        .inputs = {dataPort("a", number, tr("node_input_1_label")), dataPort("b", number, tr("node_input_2_label"))},
        .outputs = {dataPort("value", number, tr("node_result_label"))},
    })); // 127
    list.append(schema({
        .id = QStringLiteral("tool.div"),
        .displayName = QStringLiteral("Div"),
        .category = BlueprintNodeCategory::tool,
        .description = tr("node_tool_div_desc"),
        .inputs = {dataPort("a", number, tr("node_input_1_label")), dataPort("b", number, tr("node_input_2_label"))},
        .outputs = {dataPort("value", number, tr("node_result_label"))},
    })); // 128
    list.append(schema({
        .id = QStringLiteral("tool.map_symbol"),
        .displayName = QStringLiteral("Map Symbol"),
        .category = BlueprintNodeCategory::tool,
        .description = tr("node_tool_map_symbol_desc"),
        .inputs = {dataPort("symbol", symbol, tr("node_input_symbol_label"))},
        .outputs = {dataPort("symbol", symbol, tr("node_mapped_result_label"))},
        // Blueprint files store the choice by these names.
        .params = {selectParam("exchange", "binance", {"binance", "okx", "bybit"}, tr("node_target_exchange_label"))},
    })); // 129
    list.append(schema({
        .id = QStringLiteral("tool.tag"),
        .displayName = QStringLiteral("JSON/Tag"),
        .category = BlueprintNodeCategory::tool,
        .description = tr("node_tool_tag_desc"),
        .inputs = {dataPort("value", any, tr("node_input_value_label"))},
        .outputs = {dataPort("value", any, tr("node_output_value_label")), dataPort("tag", text, tr("node_tag_label"))},
        .params = {textParam("tag", QString(), tr("node_tag_label"))},
    })); // 130
    list.append(schema({
        .id = QStringLiteral("tool.round"),
        .displayName = QStringLiteral("Round/Precision"),
        .category = BlueprintNodeCategory::tool,
        .description = tr("node_tool_round_desc"),
        .inputs = {dataPort("value", number, tr("node_input_value_label"))},
        .outputs = {dataPort("value", number, tr("node_output_value_label"))},
        .params = {integerParam("precision", 2, tr("node_precision_label")).range(0, 12)},
    })); // 131
    return list;
}
