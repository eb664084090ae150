// Logic and signal node types: combine, compare and select values, steer event
// flows, and turn series into boolean signals.

#include "strategy/catalog/blueprint_node_catalog.h"

#include "strategy/catalog/blueprint_node_catalog_builders.h"

using namespace BlueprintCatalogBuild;

BlueprintNodeSchemaList BlueprintNodeCatalog::buildLeadingLogicSchemas()
{
    using enum BlueprintValueType;
    BlueprintNodeSchemaList list;
    list.append(schema({
        .id = QStringLiteral("logic.compare"),
        .displayName = QStringLiteral("Compare"),
        .category = BlueprintNodeCategory::logic,
        .description = tr("node_logic_compare_desc"),
        .inputs = {dataPort("left", number, tr("node_compare_value_1_label")),
                   dataPort("right", number, tr("node_compare_value_2_label"))},
        .outputs = {dataPort("result", boolType, tr("node_result_label"))},
        .params = {selectParam("operator", ">", {">", "<", ">=", "<=", "=="}, tr("node_operator_label")),
                   numberParam("rightConst", QString(), tr("node_compare_value_2_const_label"))
                       .describe(tr("node_compare_value_2_const_desc"))},
    })); // 67
    list.append(schema({
        .id = QStringLiteral("logic.boolean_and"),
        .displayName = QStringLiteral("AND"),
        .category = BlueprintNodeCategory::logic,
        .description = tr("node_logic_and_desc"),
        .inputs = {dataPort("a", boolType, tr("node_condition_1_label")),
                   dataPort("b", boolType, tr("node_condition_2_label"))},
        .outputs = {dataPort("result", boolType, tr("node_result_label"))},
    })); // 68
    list.append(schema({
        .id = QStringLiteral("logic.boolean_or"),
        .displayName = QStringLiteral("OR"),
        .category = BlueprintNodeCategory::logic,
        .description = tr("node_logic_or_desc"),
        .inputs = {dataPort("a", boolType, tr("node_condition_1_label")),
                   dataPort("b", boolType, tr("node_condition_2_label"))},
        .outputs = {dataPort("result", boolType, tr("node_result_label"))},
    })); // 69
    list.append(schema({
        .id = QStringLiteral("logic.boolean_not"),
        .displayName = QStringLiteral("NOT"),
        .category = BlueprintNodeCategory::logic,
        .description = tr("node_logic_not_desc"),
        .inputs = {dataPort("value", boolType, tr("node_value_label"))},
        .outputs = {dataPort("result", boolType, tr("node_result_label"))},
    })); // 70
    return list;
}

BlueprintNodeSchemaList BlueprintNodeCatalog::buildSignalSchemas()
{
    using enum BlueprintValueType;
    BlueprintNodeSchemaList list;
    list.append(schema({
        .id = QStringLiteral("logic.cross_over"),
        .displayName = QStringLiteral("CrossOver"),
        .category = BlueprintNodeCategory::signal,
        .description = tr("node_logic_cross_over_desc"),
        .inputs = {dataPort("a", number, tr("node_series_1_label")), dataPort("b", number, tr("node_series_2_label"))},
        .outputs = {dataPort("result", boolType, tr("node_cross_over_label"))},
        .params = {numberParam("constValue", QString(), tr("node_series_2_const_label"))
                       .describe(tr("node_series_const_desc"))},
    })); // 71
    list.append(schema({
        .id = QStringLiteral("logic.cross_under"),
        .displayName = QStringLiteral("CrossUnder"),
        .category = BlueprintNodeCategory::signal,
        .description = tr("node_logic_cross_under_desc"),
        .inputs = {dataPort("a", number, tr("node_series_1_label")), dataPort("b", number, tr("node_series_2_label"))},
        .outputs = {dataPort("result", boolType, tr("node_cross_under_label"))},
        .params = {numberParam("constValue", QString(), tr("node_series_2_const_label"))
                       .describe(tr("node_series_const_desc"))},
    })); // 72
    list.append(schema({
        .id = QStringLiteral("signal.enter_range"),
        .displayName = QStringLiteral("Enter Range"),
        .category = BlueprintNodeCategory::signal,
        .description = tr("node_signal_enter_range_desc"),
        .inputs = {dataPort("value", number, tr("node_current_value_label")),
                   dataPort("lower", number, tr("node_lower_bound_label")),
                   dataPort("upper", number, tr("node_upper_bound_label"))},
        .outputs = {dataPort("result", boolType, tr("node_enter_range_label"))},
        .params =
            {numberParam("lowerConst", QString(), tr("node_lower_const_label")).describe(tr("node_lower_const_desc")),
             numberParam("upperConst", QString(), tr("node_upper_const_label")).describe(tr("node_upper_const_desc"))},
    })); // 73
    list.append(schema({
        .id = QStringLiteral("signal.leave_range"),
        .displayName = QStringLiteral("Leave Range"),
        .category = BlueprintNodeCategory::signal,
        .description = tr("node_signal_leave_range_desc"),
        .inputs = {dataPort("value", number, tr("node_current_value_label")),
                   dataPort("lower", number, tr("node_lower_bound_label")),
                   dataPort("upper", number, tr("node_upper_bound_label"))},
        .outputs = {dataPort("result", boolType, tr("node_leave_range_label"))},
        .params =
            {numberParam("lowerConst", QString(), tr("node_lower_const_label")).describe(tr("node_lower_const_desc")),
             numberParam("upperConst", QString(), tr("node_upper_const_label")).describe(tr("node_upper_const_desc"))},
    })); // 74
    list.append(schema({
        .id = QStringLiteral("signal.breakout"),
        .displayName = QStringLiteral("Breakout"),
        .category = BlueprintNodeCategory::signal,
        .description = tr("node_signal_breakout_desc"),
        .inputs = {dataPort("value", number, tr("node_current_value_label")),
                   dataPort("level", number, tr("node_threshold_label"))},
        .outputs = {dataPort("result", boolType, tr("node_breakout_label"))},
        .params = {numberParam("levelConst", QString(), tr("node_threshold_const_label"))
                       .describe(tr("node_threshold_const_desc"))},
    })); // 75
    list.append(schema({
        .id = QStringLiteral("signal.breakdown"),
        .displayName = QStringLiteral("Breakdown"),
        .category = BlueprintNodeCategory::signal,
        .description = tr("node_signal_breakdown_desc"),
        .inputs = {dataPort("value", number, tr("node_current_value_label")),
                   dataPort("level", number, tr("node_threshold_label"))},
        .outputs = {dataPort("result", boolType, tr("node_breakdown_label"))},
        .params = {numberParam("levelConst", QString(), tr("node_threshold_const_label"))
                       .describe(tr("node_threshold_const_desc"))},
    })); // 76
    list.append(schema({
        .id = QStringLiteral("strategy.date_range_filter"),
        .displayName = QStringLiteral("Date Range Filter"),
        .category = BlueprintNodeCategory::signal,
        .description = tr("node_strategy_date_range_filter_desc"),
        .inputs = {eventPort("eventIn", tr("node_event_input_label")),
                   dataPort("time", timestamp, tr("node_time_input_label"))},
        .outputs = {dataPort("inRange", boolType, tr("node_allow_entry_label")),
                    dataPort("expired", boolType, tr("node_expired_label")),
                    eventPort("eventOut", tr("node_in_window_event_label")),
                    eventPort("closeOut", tr("node_close_on_end_event_label"))},
        .params = {boolParam("enabled", true, tr("node_date_filter_enabled_label")),
                   textParam("startTime", QStringLiteral("2024-01-01T00:00:00"), tr("node_start_time_label"))
                       .describe(tr("node_datetime_supported_desc")),
                   textParam("endTime", QStringLiteral("2026-12-31T23:59:59"), tr("node_end_time_label"))
                       .describe(tr("node_datetime_supported_desc")),
                   boolParam("closeAfterEnd", true, tr("node_close_after_end_label"))
                       .describe(tr("node_close_after_end_desc"))},
    })); // 77
    list.append(schema({
        .id = QStringLiteral("strategy.cross_signal"),
        .displayName = QStringLiteral("Cross Signal"),
        .category = BlueprintNodeCategory::signal,
        .description = tr("node_strategy_cross_signal_desc"),
        .inputs = {dataPort("source", number, tr("node_source_value_label")),
                   dataPort("basis", number, tr("node_base_line_label")),
                   dataPort("epsilon", number, tr("node_volatility_bandwidth_label"))},
        .outputs = {dataPort("upper", number, tr("node_upper_bound_label")),
                    dataPort("lower", number, tr("node_lower_bound_label")),
                    dataPort("changeUp", boolType, tr("node_bullish_switch_label")),
                    dataPort("changeDown", boolType, tr("node_bearish_switch_label"))},
        .params = {selectParam("mode", "typeA", {"typeA", "typeB"}, tr("node_signal_mode_label"))
                       .describe(tr("node_signal_mode_desc")),
                   boolParam("sticky", true, tr("node_sticky_signal_label")).describe(tr("node_sticky_signal_desc"))},
    })); // 78
    return list;
}

BlueprintNodeSchemaList BlueprintNodeCatalog::buildTrailingLogicSchemas()
{
    using enum BlueprintValueType;
    // The ternary node keeps eight variables whatever its params say.
    const QStringList fixedVariables = expressionVariableKeysForCount(8);
    BlueprintNodeSchemaList list;
    list.append(schema({
        .id = QStringLiteral("logic.edge_trigger"),
        .displayName = QStringLiteral("Edge Trigger"),
        .category = BlueprintNodeCategory::logic,
        .description = tr("node_logic_edge_trigger_desc"),
        .inputs = {eventPort("eventIn", tr("node_event_input_label")),
                   dataPort("condition", boolType, tr("node_condition_label"))},
        .outputs = {eventPort("eventOut", tr("node_edge_trigger_label"))},
    })); // 80
    list.append(schema({
        .id = QStringLiteral("logic.if_else"),
        .displayName = QStringLiteral("If-Else"),
        .category = BlueprintNodeCategory::logic,
        .description = tr("node_logic_if_else_desc"),
        .inputs = {eventPort("eventIn", tr("node_event_input_label")),
                   dataPort("condition", boolType, tr("node_condition_label"))},
        .outputs = {eventPort("trueOut", tr("node_true_label")), eventPort("falseOut", tr("node_false_label"))},
    })); // 81
    list.append(schema(expressionSchema(QStringLiteral("bool.expression"), QStringLiteral("Bool Expression"),
                                        BlueprintNodeCategory::logic, tr("node_bool_expression_desc"),
                                        dataPort("result", boolType, tr("node_result_label")),
                                        textParam("expression", QStringLiteral("a"), tr("node_expression_label"))
                                            .describe(tr("node_bool_expression_detail_desc"))))); // 82
    list.append(schema({
        .id = QStringLiteral("logic.bool_expr"),
        .displayName = QStringLiteral("Bool Expr"),
        .category = BlueprintNodeCategory::logic,
        .description = tr("node_bool_expression_legacy_desc"),
        .inputs = {dataPort("a", any, QStringLiteral("a")), dataPort("b", any, QStringLiteral("b")),
                   dataPort("c", any, QStringLiteral("c")), dataPort("d", any, QStringLiteral("d"))},
        .outputs = {dataPort("result", boolType, tr("node_result_label"))},
        .params = {textParam("expression", QStringLiteral("a > b"), tr("node_expression_label"))
                       .describe(tr("node_bool_expression_legacy_detail_desc"))},
    })); // 83
    list.append(schema({
        .id = QStringLiteral("logic.ternary"),
        .displayName = QStringLiteral("Select / Ternary"),
        .category = BlueprintNodeCategory::logic,
        .description = tr("node_logic_ternary_desc"),
        .inputs = expressionInputPorts(fixedVariables),
        .outputs = {dataPort("result", any, tr("node_result_label"))},
        .params = QList<BlueprintParamSchema>{textParam("expression", QStringLiteral("a ? b : c"),
                                                        tr("node_expression_label"))
                                                  .describe(tr("node_logic_ternary_detail_desc"))}
                  + expressionAliasParams(fixedVariables),
    })); // 84
    list.append(schema({
        .id = QStringLiteral("logic.select_value"),
        .displayName = QStringLiteral("Select Value"),
        .category = BlueprintNodeCategory::logic,
        .description = tr("node_logic_select_desc"),
        .inputs = {dataPort("condition", boolType, tr("node_condition_label")),
                   dataPort("trueValue", any, tr("node_true_value_label")),
                   dataPort("falseValue", any, tr("node_false_value_label"))},
        .outputs = {dataPort("result", any, tr("node_result_label"))},
    })); // 85
    list.append(schema({
        .id = QStringLiteral("logic.gate"),
        .displayName = QStringLiteral("Gate"),
        .category = BlueprintNodeCategory::logic,
        .description = tr("node_logic_gate_desc"),
        .inputs = {eventPort("eventIn", tr("node_event_input_label"))},
        .outputs = {eventPort("eventOut", tr("node_event_output_label"))},
        .params = {integerParam("cooldownSec", 10, tr("node_cooldown_seconds_label")).range(1, 3600)},
    })); // 86
    list.append(schema({
        .id = QStringLiteral("logic.once_per_bar"),
        .displayName = QStringLiteral("Once Per Bar"),
        .category = BlueprintNodeCategory::logic,
        .description = tr("node_logic_once_per_bar_desc"),
        .inputs = {eventPort("eventIn", tr("node_event_input_label"))},
        .outputs = {eventPort("eventOut", tr("node_event_output_label"))},
    })); // 87
    return list;
}
