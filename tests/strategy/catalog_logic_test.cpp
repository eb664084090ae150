// Logic and signal node types.

#include "tests/strategy/catalog_test_support.h"

namespace {

const std::vector<SchemaCase> logicAndSignalSchemas = {
    {67, R"(logic.compare "Compare" logic desc=node_logic_compare_desc
in left data number "node_compare_value_1_label"
in right data number "node_compare_value_2_label"
out result data boolType "node_result_label"
param operator select default=">" options=[>|<|>=|<=|==] "node_operator_label"
param rightConst number default="" "node_compare_value_2_const_label" desc="node_compare_value_2_const_desc")"},
    {68, R"(logic.boolean_and "AND" logic desc=node_logic_and_desc
in a data boolType "node_condition_1_label"
in b data boolType "node_condition_2_label"
out result data boolType "node_result_label")"},
    {69, R"(logic.boolean_or "OR" logic desc=node_logic_or_desc
in a data boolType "node_condition_1_label"
in b data boolType "node_condition_2_label"
out result data boolType "node_result_label")"},
    {70, R"(logic.boolean_not "NOT" logic desc=node_logic_not_desc
in value data boolType "node_value_label"
out result data boolType "node_result_label")"},
    {71, R"(logic.cross_over "CrossOver" signal desc=node_logic_cross_over_desc
in a data number "node_series_1_label"
in b data number "node_series_2_label"
out result data boolType "node_cross_over_label"
param constValue number default="" "node_series_2_const_label" desc="node_series_const_desc")"},
    {72, R"(logic.cross_under "CrossUnder" signal desc=node_logic_cross_under_desc
in a data number "node_series_1_label"
in b data number "node_series_2_label"
out result data boolType "node_cross_under_label"
param constValue number default="" "node_series_2_const_label" desc="node_series_const_desc")"},
    {73, R"(signal.enter_range "Enter Range" signal desc=node_signal_enter_range_desc
in value data number "node_current_value_label"
in lower data number "node_lower_bound_label"
in upper data number "node_upper_bound_label"
out result data boolType "node_enter_range_label"
param lowerConst number default="" "node_lower_const_label" desc="node_lower_const_desc"
param upperConst number default="" "node_upper_const_label" desc="node_upper_const_desc")"},
    {74, R"(signal.leave_range "Leave Range" signal desc=node_signal_leave_range_desc
in value data number "node_current_value_label"
in lower data number "node_lower_bound_label"
in upper data number "node_upper_bound_label"
out result data boolType "node_leave_range_label"
param lowerConst number default="" "node_lower_const_label" desc="node_lower_const_desc"
param upperConst number default="" "node_upper_const_label" desc="node_upper_const_desc")"},
    {75, R"(signal.breakout "Breakout" signal desc=node_signal_breakout_desc
in value data number "node_current_value_label"
in level data number "node_threshold_label"
out result data boolType "node_breakout_label"
param levelConst number default="" "node_threshold_const_label" desc="node_threshold_const_desc")"},
    {76, R"(signal.breakdown "Breakdown" signal desc=node_signal_breakdown_desc
in value data number "node_current_value_label"
in level data number "node_threshold_label"
out result data boolType "node_breakdown_label"
param levelConst number default="" "node_threshold_const_label" desc="node_threshold_const_desc")"},
    {77, R"(strategy.date_range_filter "Date Range Filter" signal desc=node_strategy_date_range_filter_desc
in eventIn event voidType "node_event_input_label"
in time data timestamp "node_time_input_label"
out inRange data boolType "node_allow_entry_label"
out expired data boolType "node_expired_label"
out eventOut event voidType "node_in_window_event_label"
out closeOut event voidType "node_close_on_end_event_label"
param enabled boolType default=true "node_date_filter_enabled_label"
param startTime text default="2024-01-01T00:00:00" "node_start_time_label" desc="node_datetime_supported_desc"
param endTime text default="2026-12-31T23:59:59" "node_end_time_label" desc="node_datetime_supported_desc"
param closeAfterEnd boolType default=true "node_close_after_end_label" desc="node_close_after_end_desc")"},
    {78, R"(strategy.cross_signal "Cross Signal" signal desc=node_strategy_cross_signal_desc
in source data number "node_source_value_label"
in basis data number "node_base_line_label"
in epsilon data number "node_volatility_bandwidth_label"
out upper data number "node_upper_bound_label"
out lower data number "node_lower_bound_label"
out changeUp data boolType "node_bullish_switch_label"
out changeDown data boolType "node_bearish_switch_label"
param mode select default="typeA" options=[typeA|typeB] "node_signal_mode_label" desc="node_signal_mode_desc"
param sticky boolType default=true "node_sticky_signal_label" desc="node_sticky_signal_desc")"},
    {80, R"(logic.edge_trigger "Edge Trigger" logic desc=node_logic_edge_trigger_desc
in eventIn event voidType "node_event_input_label"
in condition data boolType "node_condition_label"
out eventOut event voidType "node_edge_trigger_label")"},
    {81, R"(logic.if_else "If-Else" logic desc=node_logic_if_else_desc
in eventIn event voidType "node_event_input_label"
in condition data boolType "node_condition_label"
out trueOut event voidType "node_true_label"
out falseOut event voidType "node_false_label")"},
    {82, R"(bool.expression "Bool Expression" logic desc=node_bool_expression_desc
in a data any "a"
out result data boolType "node_result_label"
param expression text default="a" "node_expression_label" desc="node_bool_expression_detail_desc"
param variableCount integer default=1 min=1 max=32 "node_expr_variable_count_label" desc="node_expr_variable_count_desc"
param aliasA text default="" "node_expr_alias_a_label" desc="node_expr_alias_desc")"},
    {83, R"(logic.bool_expr "Bool Expr" logic desc=node_bool_expression_legacy_desc
in a data any "a"
in b data any "b"
in c data any "c"
in d data any "d"
out result data boolType "node_result_label"
param expression text default="a > b" "node_expression_label" desc="node_bool_expression_legacy_detail_desc")"},
    {84, R"(logic.ternary "Select / Ternary" logic desc=node_logic_ternary_desc
in a data any "a"
in b data any "b"
in c data any "c"
in d data any "d"
in e data any "e"
in f data any "f"
in g data any "g"
in h data any "h"
out result data any "node_result_label"
param expression text default="a ? b : c" "node_expression_label" desc="node_logic_ternary_detail_desc"
param aliasA text default="" "node_expr_alias_a_label" desc="node_expr_alias_desc"
param aliasB text default="" "node_expr_alias_b_label" desc="node_expr_alias_desc"
param aliasC text default="" "node_expr_alias_c_label" desc="node_expr_alias_desc"
param aliasD text default="" "node_expr_alias_d_label" desc="node_expr_alias_desc"
param aliasE text default="" "node_expr_alias_e_label" desc="node_expr_alias_desc"
param aliasF text default="" "node_expr_alias_f_label" desc="node_expr_alias_desc"
param aliasG text default="" "node_expr_alias_g_label" desc="node_expr_alias_desc"
param aliasH text default="" "node_expr_alias_h_label" desc="node_expr_alias_desc")"},
    {85, R"(logic.select_value "Select Value" logic desc=node_logic_select_desc
in condition data boolType "node_condition_label"
in trueValue data any "node_true_value_label"
in falseValue data any "node_false_value_label"
out result data any "node_result_label")"},
    {86, R"(logic.gate "Gate" logic desc=node_logic_gate_desc
in eventIn event voidType "node_event_input_label"
out eventOut event voidType "node_event_output_label"
param cooldownSec integer default=10 min=1 max=3600 "node_cooldown_seconds_label")"},
    {87, R"(logic.once_per_bar "Once Per Bar" logic desc=node_logic_once_per_bar_desc
in eventIn event voidType "node_event_input_label"
out eventOut event voidType "node_event_output_label")"},
};

TEST_F(CatalogKeyTest, LogicAndSignalSchemasAreAsSpecified)
{
    expectSchemasAt(logicAndSignalSchemas);
}

} // namespace
