// State and tool node types.

#include "tests/strategy/catalog_test_support.h"

namespace {

const std::vector<SchemaCase> stateAndToolSchemas = {
    {79, R"(strategy.trend_state "Trend State" state desc=node_strategy_trend_state_desc
in changeUp data boolType "node_bullish_switch_label"
in changeDown data boolType "node_bearish_switch_label"
out state data text "node_state_text_label"
out stateCode data number "node_state_numeric_label"
out isLong data boolType "node_current_bullish_label"
out isShort data boolType "node_current_bearish_label"
param longCode text default="B" "node_long_code_label"
param shortCode text default="S" "node_short_code_label")"},
    {108, R"(state.var_set "Var Set" state desc=node_state_var_set_desc
in value data any "node_value_label"
out value data any "node_value_label"
param key text default="signal" "node_variable_name_label")"},
    {109, R"(state.var_get "Var Get" state desc=node_state_var_get_desc
out value data any "node_value_label"
param key text default="signal" "node_variable_name_label")"},
    {110, R"(state.counter "Counter" state desc=node_state_counter_desc
in eventIn event voidType "node_count_trigger_label"
out value data integer "node_current_value_label"
out eventOut event voidType "触发"
param initialValue integer default=0 "node_initial_value_label"
param step integer default=1 "node_step_label")"},
    {111, R"(state.persistent_set "Persistent KV Set" state desc=node_state_persistent_set_desc
in eventIn event voidType "node_write_trigger_label"
in value data any "node_value_label"
out value data any "node_written_value_label"
out eventOut event voidType "触发"
param key text default="last_signal" "node_key_name_label")"},
    {112, R"(state.persistent_get "Persistent KV Get" state desc=node_state_persistent_get_desc
out value data any "node_value_label"
param key text default="last_signal" "node_key_name_label"
param fallback text default="" "node_default_value_label")"},
    {113, R"(state.rolling_window "Rolling Window" state desc=node_state_rolling_window_desc
in eventIn event voidType "node_update_trigger_label"
in value data number "node_input_value_label"
out values data any "node_window_series_label"
out latest data number "node_latest_value_label"
out count data integer "node_count_label"
out eventOut event voidType "触发"
param size integer default=20 min=1 max=5000 "node_window_size_label")"},
    {114, R"(state.last_signal "Last Signal" state desc=node_state_last_signal_desc
in eventIn event voidType "node_detect_trigger_label"
in signal data any "node_current_signal_label"
out signal data any "node_current_signal_label"
out changed data boolType "node_changed_label"
out eventOut event voidType "node_change_trigger_label"
param key text default="signal" "node_signal_key_label")"},
    {115, R"(state.overbought "Overbought State" state desc=node_state_overbought_desc
in value data number "node_indicator_value_label"
in threshold data any "node_threshold_input_label"
out result data boolType "node_overbought_label"
param threshold number default=70 min=0 max=1000 "node_default_threshold_label")"},
    {116, R"(state.oversold "Oversold State" state desc=node_state_oversold_desc
in value data number "node_indicator_value_label"
in threshold data any "node_threshold_input_label"
out result data boolType "node_oversold_label"
param threshold number default=30 min=0 max=1000 "node_default_threshold_label")"},
    {117, R"(state.midline "Midline State" state desc=node_state_midline_desc
in value data number "node_indicator_value_label"
in threshold data any "node_threshold_input_label"
out result data boolType "node_midline_label"
param threshold number default=50 min=0 max=1000 "node_default_threshold_label")"},
    {118, R"(math.expression "Math Expression" tool desc=node_tool_math_expression_desc
in a data any "a"
out value data number "node_value_label"
param expression text default="a + b - c" "node_expression_label" desc="node_tool_math_expression_detail_desc"
param variableCount integer default=1 min=1 max=32 "node_expr_variable_count_label" desc="node_expr_variable_count_desc"
param aliasA text default="" "node_expr_alias_a_label" desc="node_expr_alias_desc")"},
    {119, R"(tool.number_expr "Number Expr" tool desc=node_tool_number_expression_desc
in a data any "a"
out value data number "node_value_label"
param expression text default="(a + b) / 2" "node_expression_label" desc="node_tool_number_expression_detail_desc"
param variableCount integer default=1 min=1 max=32 "node_expr_variable_count_label" desc="node_expr_variable_count_desc"
param aliasA text default="" "node_expr_alias_a_label" desc="node_expr_alias_desc")"},
    {120, R"(tool.cast_number "Cast -> Number" tool desc=node_tool_cast_number_desc
in value data any "node_input_value_label"
out value data number "node_value_label")"},
    {121, R"(tool.cast_integer "Cast -> Int" tool desc=node_tool_cast_integer_desc
in value data any "node_input_value_label"
out value data integer "node_integer_label")"},
    {122, R"(tool.cast_bool "Cast -> Bool" tool desc=node_tool_cast_bool_desc
in value data any "node_input_value_label"
out value data boolType "node_bool_label")"},
    {123, R"(tool.clamp "Clamp" tool desc=node_tool_clamp_desc
in value data number "node_input_value_label"
out value data number "node_output_value_label"
param min number default=0 "node_min_value_label"
param max number default=100 "node_max_value_label")"},
    {124, R"(tool.normalize "Normalize" tool desc=node_tool_normalize_desc
in value data number "node_input_value_label"
out value data number "node_output_value_label"
param min number default=0 "node_min_value_label"
param max number default=100 "node_max_value_label")"},
    {125, R"(tool.add "Add" tool desc=node_tool_add_desc
in a data number "node_input_1_label"
in b data number "node_input_2_label"
out value data number "node_result_label")"},
    {126, R"(tool.sub "Sub" tool desc=node_tool_sub_desc
in a data number "node_input_1_label"
in b data number "node_input_2_label"
out value data number "node_result_label")"},
    {127, R"(tool.mul "Mul" tool desc=node_tool_mul_desc
in a data number "node_input_1_label"
in b data number "node_input_2_label"
out value data number "node_result_label")"},
    {128, R"(tool.div "Div" tool desc=node_tool_div_desc
in a data number "node_input_1_label"
in b data number "node_input_2_label"
out value data number "node_result_label")"},
    {129, R"(tool.map_symbol "Map Symbol" tool desc=node_tool_map_symbol_desc
in symbol data symbol "node_input_symbol_label"
out symbol data symbol "node_mapped_result_label"
param exchange select default="binance" options=[binance|okx|bybit] "node_target_exchange_label")"},
    {130, R"(tool.tag "JSON/Tag" tool desc=node_tool_tag_desc
in value data any "node_input_value_label"
out value data any "node_output_value_label"
out tag data text "node_tag_label"
param tag text default="" "node_tag_label")"},
    {131, R"(tool.round "Round/Precision" tool desc=node_tool_round_desc
in value data number "node_input_value_label"
out value data number "node_output_value_label"
param precision integer default=2 min=0 max=12 "node_precision_label")"},
};

TEST_F(CatalogKeyTest, StateAndToolSchemasAreAsSpecified)
{
    expectSchemasAt(stateAndToolSchemas);
}

} // namespace
