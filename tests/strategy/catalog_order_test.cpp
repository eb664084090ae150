// Risk, function and order node types.

#include "tests/strategy/catalog_test_support.h"

namespace {

const std::vector<SchemaCase> riskFunctionOrderSchemas = {
    {88, R"(risk.max_order_rate "Max Orders Rate" risk riskNode desc=node_risk_order_rate_desc
out intent data orderIntent "node_pass_intent_label"
param maxPerMinute integer default=3 min=1 max=100 "node_max_orders_per_minute_label")"},
    {89, R"(risk.kill_switch "Kill Switch" risk riskNode desc=node_risk_kill_switch_desc
out intent data orderIntent "node_pass_intent_label"
param enabled boolType default=false "node_kill_switch_enabled_label")"},
    {90, R"(risk.order_validation "Order Validation" risk riskNode desc=node_risk_min_order_qty_desc
out intent data orderIntent "node_pass_intent_label"
param minQty number default=0.001 min=0 "node_min_order_qty_label")"},
    {91, R"(risk.max_position_size "Max Position Size" risk riskNode desc=node_risk_max_position_desc
out intent data orderIntent "node_pass_intent_label"
param maxPositionQty number default=1.0 min=1e-07 "node_max_position_qty_label")"},
    {92, R"(risk.cooldown_after_loss "Cooldown After Loss" risk riskNode desc=node_risk_loss_cooldown_desc
out intent data orderIntent "node_pass_intent_label"
param cooldownSec integer default=300 min=1 max=86400 "冷却秒数")"},
    {93, R"(risk.stop_take_rule "Stop Loss / Take Profit" risk riskNode desc=node_risk_attach_tpsl_desc
out intent data orderIntent "node_pass_intent_label"
param stopLossPct number default=1.0 min=0 max=100 "node_stop_loss_percent_label"
param takeProfitPct number default=2.0 min=0 max=200 "node_take_profit_percent_label")"},
    {94, R"(strategy.atr_stop_block "ATR Stop Block" risk riskNode desc=node_risk_attach_atr_desc
in atr data number "ATR"
out intent data orderIntent "node_pass_intent_label"
param stopAtr number default=2.0 min=0 "node_stop_loss_atr_label"
param trailAtr number default=1.0 min=0 "node_trailing_stop_atr_label"
param trailOffsetAtr number default=1.0 min=0 "node_trailing_offset_atr_label")"},
    {95, R"(strategy.entry "strategy.entry" function desc=node_strategy_entry_func_desc
in eventIn event voidType "node_execute_event_label"
in when data boolType "node_condition_label"
in symbol data symbol "node_symbol_input_label"
in riskInputs data orderIntent multi "node_risk_input_label"
in plot data chartPlotRef multi "node_plot_ref_label"
out eventOut event voidType "node_trigger_event_label"
out triggered data boolType "node_triggered_label"
out label data text "node_text_label"
param enabled boolType default=true "node_enabled_label"
param entryId text default="Entry" "node_entry_tag_label" desc="node_entry_tag_desc"
param direction select default="long" options=[long|short] "node_direction_label"
param orderType select default="market" options=[market|limit] "node_order_type_label"
param qtyMode select default="fixed" options=[fixed|percent|quantity] "node_entry_value_mode_label"
param qty number default=1.0 min=1e-07 "node_entry_value_label"
param limitOffsetPct number default=0.1 min=0 max=10 "node_limit_offset_percent_label"
param comment text default="" "node_comment_label")"},
    {96, R"(strategy.cancel "strategy.cancel" function desc=node_strategy_cancel_func_desc
in eventIn event voidType "node_execute_event_label"
in when data boolType "node_condition_label"
in riskInputs data orderIntent multi "node_risk_input_label"
in plot data chartPlotRef multi "node_plot_ref_label"
out eventOut event voidType "node_trigger_event_label"
out triggered data boolType "node_triggered_label"
out label data text "node_text_label"
param enabled boolType default=true "node_enabled_label"
param orderId text default="" "node_exchange_order_id_label" desc="node_exchange_order_id_desc"
param comment text default="" "node_comment_label")"},
    {97, R"(strategy.close "strategy.close" function desc=node_strategy_close_func_desc
in eventIn event voidType "node_execute_event_label"
in when data boolType "node_condition_label"
in symbol data symbol "node_symbol_input_label"
in riskInputs data orderIntent multi "node_risk_input_label"
in plot data chartPlotRef multi "node_plot_ref_label"
out eventOut event voidType "node_trigger_event_label"
out triggered data boolType "node_triggered_label"
out label data text "node_text_label"
param enabled boolType default=true "node_enabled_label"
param entryId text default="Entry" "node_target_entry_tag_label" desc="node_target_entry_tag_desc"
param orderType select default="market" options=[market|limit] "node_order_type_label"
param qtyMode select default="all" options=[all|quantity|percent] "node_close_value_mode_label"
param qty number default=100.0 min=0 "node_close_value_label"
param limitOffsetPct number default=0.1 min=0 max=10 "node_limit_offset_percent_label"
param comment text default="" "node_comment_label")"},
    {98, R"(strategy.cancel_all "strategy.cancel_all" function desc=node_strategy_cancel_all_func_desc
in eventIn event voidType "node_execute_event_label"
in when data boolType "node_condition_label"
in riskInputs data orderIntent multi "node_risk_input_label"
in plot data chartPlotRef multi "node_plot_ref_label"
out eventOut event voidType "node_trigger_event_label"
out triggered data boolType "node_triggered_label"
out label data text "node_text_label"
param enabled boolType default=true "node_enabled_label"
param comment text default="" "node_comment_label")"},
    {99, R"(strategy.close_all "strategy.close_all" function desc=node_strategy_close_all_func_desc
in eventIn event voidType "node_execute_event_label"
in when data boolType "node_condition_label"
in symbol data symbol "node_symbol_input_label"
in riskInputs data orderIntent multi "node_risk_input_label"
in plot data chartPlotRef multi "node_plot_ref_label"
out eventOut event voidType "node_trigger_event_label"
out triggered data boolType "node_triggered_label"
out label data text "node_text_label"
param enabled boolType default=true "node_enabled_label"
param orderType select default="market" options=[market|limit] "node_order_type_label"
param limitOffsetPct number default=0.1 min=0 max=10 "node_limit_offset_percent_label"
param comment text default="" "node_comment_label")"},
    {100, R"(strategy.exit "strategy.exit" function desc=node_strategy_exit_func_desc
in eventIn event voidType "node_execute_event_label"
in when data boolType "node_condition_label"
in symbol data symbol "node_symbol_input_label"
in riskInputs data orderIntent multi "node_risk_input_label"
in plot data chartPlotRef multi "node_plot_ref_label"
out eventOut event voidType "node_trigger_event_label"
out triggered data boolType "node_triggered_label"
out label data text "node_text_label"
param enabled boolType default=true "node_enabled_label"
param exitId text default="Exit" "node_exit_tag_label" desc="node_exit_tag_desc"
param fromEntry text default="" "node_from_entry_tag_label" desc="node_from_entry_tag_desc"
param stop number default=0.0 min=0 "node_stop_loss_price_label"
param limit number default=0.0 min=0 "node_take_profit_price_label"
param profit number default=0.0 min=0 "node_take_profit_points_label"
param loss number default=0.0 min=0 "node_stop_loss_points_label"
param trailPoints number default=0.0 min=0 "node_trailing_points_label"
param trailOffset number default=0.0 min=0 "node_trailing_offset_label"
param comment text default="" "node_comment_label")"},
    {101, R"(strategy.entry_block "Strategy Entry Block" order desc=node_strategy_entry_block_desc
in eventIn event voidType "node_execute_event_label"
in longCondition data boolType "node_bullish_condition_label"
in shortCondition data boolType "node_bearish_condition_label"
in symbol data symbol "node_symbol_input_label"
in riskInputs data orderIntent multi "node_risk_input_label"
in plot data chartPlotRef multi "node_plot_ref_label"
param enabled boolType default=true "node_enabled_label"
param orderType select default="market" options=[market|limit] "node_order_type_label"
param qtyMode select default="fixed" options=[fixed|percent|quantity] "node_entry_value_mode_label"
param qty number default=1.0 min=1e-07 "node_entry_value_label"
param limitOffsetPct number default=0.1 min=0 max=10 "node_limit_offset_percent_label"
param preferLongWhenBoth boolType default=true "node_prefer_long_when_both_label"
param longLabel text default="Long" "node_long_text_label"
param shortLabel text default="Short" "node_short_text_label")"},
    {102, R"(strategy.exit_block "Strategy Exit Block" order desc=node_strategy_exit_block_desc
in eventIn event voidType "node_execute_event_label"
in longCondition data boolType "node_long_exit_condition_label"
in shortCondition data boolType "node_short_exit_condition_label"
in symbol data symbol "node_symbol_input_label"
in riskInputs data orderIntent multi "node_risk_input_label"
in plot data chartPlotRef multi "node_plot_ref_label"
param enabled boolType default=true "node_enabled_label"
param orderType select default="market" options=[market|limit] "node_order_type_label"
param qtyMode select default="all" options=[all|quantity|percent] "node_close_value_mode_label"
param qty number default=100.0 min=0 "node_close_value_label"
param limitOffsetPct number default=0.1 min=0 max=10 "node_limit_offset_percent_label"
param longLabel text default="Exit Long" "node_long_exit_text_label"
param shortLabel text default="Exit Short" "node_short_exit_text_label")"},
    {103, R"(order.place_market "Place Market Order" order desc=node_order_place_market_desc
in eventIn event voidType "node_execute_event_label"
in sideInput data any "node_side_input_label"
in riskInputs data orderIntent multi "node_risk_input_label"
in plot data chartPlotRef multi "node_plot_ref_label"
param side select default="auto" options=[buy|sell|auto] "node_direction_label"
param qtyMode select default="fixed" options=[fixed|percent|quantity] "node_entry_value_mode_label" desc="node_entry_usdt_mode_desc"
param qty number default=1.0 min=1e-07 "node_entry_usdt_label")"},
    {104, R"(order.place_limit "Place Limit Order" order desc=node_order_place_limit_desc
in eventIn event voidType "node_execute_event_label"
in sideInput data any "node_side_input_label"
in riskInputs data orderIntent multi "node_risk_input_label"
in plot data chartPlotRef multi "node_plot_ref_label"
param side select default="auto" options=[buy|sell|auto] "node_direction_label"
param qtyMode select default="fixed" options=[fixed|percent|quantity] "node_entry_value_mode_label" desc="node_entry_usdt_mode_desc"
param qty number default=1.0 min=1e-07 "node_entry_usdt_label"
param priceOffsetPct number default=0.1 min=0 max=10 "node_price_offset_percent_label")"},
    {105, R"(order.cancel_order "Cancel Order" order desc=node_order_cancel_desc
in eventIn event voidType "node_execute_event_label"
in riskInputs data orderIntent multi "node_risk_input_label"
in plot data chartPlotRef multi "node_plot_ref_label"
param orderId text default="" "node_exchange_order_id_label" desc="node_exchange_order_id_desc")"},
    {106, R"(order.close_position "Close Position" order desc=node_order_close_position_desc
in eventIn event voidType "node_execute_event_label"
in riskInputs data orderIntent multi "node_risk_input_label"
in plot data chartPlotRef multi "node_plot_ref_label"
param qtyMode select default="all" options=[all|quantity|percent] "node_close_value_mode_label" desc="node_close_value_mode_desc"
param qty number default=100.0 min=0 "node_close_value_label" desc="node_close_value_desc"
param orderType select default="market" options=[market|limit] "node_order_type_label"
param priceOffsetPct number default=0.1 min=0 max=10 "node_limit_offset_percent_label" desc="node_limit_offset_limit_only_desc"
param reduceOnly boolType default=true "node_reduce_only_label")"},
    {107, R"(order.set_tpsl "Set TP/SL" order desc=node_order_set_tpsl_desc
in eventIn event voidType "node_execute_event_label"
in riskInputs data orderIntent multi "node_risk_input_label"
in plot data chartPlotRef multi "node_plot_ref_label"
param stopLossPct number default=1.0 min=0 max=100 "node_stop_loss_percent_label"
param takeProfitPct number default=2.0 min=0 max=200 "node_take_profit_percent_label")"},
};

TEST_F(CatalogKeyTest, RiskFunctionAndOrderSchemasAreAsSpecified)
{
    expectSchemasAt(riskFunctionOrderSchemas);
}

} // namespace
