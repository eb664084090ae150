// Risk, function and order node types: the nodes that guard and produce trading intents.

#include "strategy/catalog/blueprint_node_catalog.h"

#include "strategy/catalog/blueprint_node_catalog_builders.h"

using namespace BlueprintCatalogBuild;

namespace {

// Any number of risk nodes attach to one function or order node.
BlueprintPortSchema riskInputsPort()
{
    return multiDataPort("riskInputs", BlueprintValueType::orderIntent, tr("node_risk_input_label"));
}

// Every function node reports whether it fired and passes the event on.
QList<BlueprintPortSchema> functionOutputs()
{
    return {eventPort("eventOut", tr("node_trigger_event_label")),
            dataPort("triggered", BlueprintValueType::boolType, tr("node_triggered_label")),
            dataPort("label", BlueprintValueType::text, tr("node_text_label"))};
}

} // namespace

BlueprintNodeSchemaList BlueprintNodeCatalog::buildRiskSchemas()
{
    using enum BlueprintValueType;
    BlueprintNodeSchemaList list;
    list.append(schema({
        .id = QStringLiteral("risk.max_order_rate"),
        .displayName = QStringLiteral("Max Orders Rate"),
        .category = BlueprintNodeCategory::risk,
        .description = tr("node_risk_order_rate_desc"),
        .outputs = {dataPort("intent", orderIntent, tr("node_pass_intent_label"))},
        .params = {integerParam("maxPerMinute", 3, tr("node_max_orders_per_minute_label")).range(1, 100)},
        .isRiskNode = true,
    })); // 88
    list.append(schema({
        .id = QStringLiteral("risk.kill_switch"),
        .displayName = QStringLiteral("Kill Switch"),
        .category = BlueprintNodeCategory::risk,
        .description = tr("node_risk_kill_switch_desc"),
        .outputs = {dataPort("intent", orderIntent, tr("node_pass_intent_label"))},
        .params = {boolParam("enabled", false, tr("node_kill_switch_enabled_label"))},
        .isRiskNode = true,
    })); // 89
    list.append(schema({
        .id = QStringLiteral("risk.order_validation"),
        .displayName = QStringLiteral("Order Validation"),
        .category = BlueprintNodeCategory::risk,
        .description = tr("node_risk_min_order_qty_desc"),
        .outputs = {dataPort("intent", orderIntent, tr("node_pass_intent_label"))},
        .params = {numberParam("minQty", 0.001, tr("node_min_order_qty_label")).atLeast(0)},
        .isRiskNode = true,
    })); // 90
    list.append(schema({
        .id = QStringLiteral("risk.max_position_size"),
        .displayName = QStringLiteral("Max Position Size"),
        .category = BlueprintNodeCategory::risk,
        .description = tr("node_risk_max_position_desc"),
        .outputs = {dataPort("intent", orderIntent, tr("node_pass_intent_label"))},
        .params = {numberParam("maxPositionQty", 1.0, tr("node_max_position_qty_label")).atLeast(1e-7)},
        .isRiskNode = true,
    })); // 91
    list.append(schema({
        .id = QStringLiteral("risk.cooldown_after_loss"),
        .displayName = QStringLiteral("Cooldown After Loss"),
        .category = BlueprintNodeCategory::risk,
        .description = tr("node_risk_loss_cooldown_desc"),
        .outputs = {dataPort("intent", orderIntent, tr("node_pass_intent_label"))},
        .params = {integerParam("cooldownSec", 300, QStringLiteral("冷却秒数")).range(1, 86400)},
        .isRiskNode = true,
    })); // 92
    list.append(schema({
        .id = QStringLiteral("risk.stop_take_rule"),
        .displayName = QStringLiteral("Stop Loss / Take Profit"),
        .category = BlueprintNodeCategory::risk,
        .description = tr("node_risk_attach_tpsl_desc"),
        .outputs = {dataPort("intent", orderIntent, tr("node_pass_intent_label"))},
        .params = {numberParam("stopLossPct", 1.0, tr("node_stop_loss_percent_label")).range(0, 100),
                   numberParam("takeProfitPct", 2.0, tr("node_take_profit_percent_label")).range(0, 200)},
        .isRiskNode = true,
    })); // 93
    list.append(schema({
        .id = QStringLiteral("strategy.atr_stop_block"),
        .displayName = QStringLiteral("ATR Stop Block"),
        .category = BlueprintNodeCategory::risk,
        .description = tr("node_risk_attach_atr_desc"),
        .inputs = {dataPort("atr", number, QStringLiteral("ATR"))},
        .outputs = {dataPort("intent", orderIntent, tr("node_pass_intent_label"))},
        .params = {numberParam("stopAtr", 2.0, tr("node_stop_loss_atr_label")).atLeast(0),
                   numberParam("trailAtr", 1.0, tr("node_trailing_stop_atr_label")).atLeast(0),
                   numberParam("trailOffsetAtr", 1.0, tr("node_trailing_offset_atr_label")).atLeast(0)},
        .isRiskNode = true,
    })); // 94
    return list;
}

BlueprintNodeSchemaList BlueprintNodeCatalog::buildFunctionSchemas()
{
    using enum BlueprintValueType;
    BlueprintNodeSchemaList list;
    list.append(schema({
        .id = QStringLiteral("strategy.entry"),
        .displayName = QStringLiteral("strategy.entry"),
        .category = BlueprintNodeCategory::function,
        .description = tr("node_strategy_entry_func_desc"),
        .inputs = {eventPort("eventIn", tr("node_execute_event_label")),
                   dataPort("when", boolType, tr("node_condition_label")),
                   dataPort("symbol", symbol, tr("node_symbol_input_label")), riskInputsPort(), orderPlotInputPort()},
        .outputs = functionOutputs(),
        .params = {boolParam("enabled", true, tr("node_enabled_label")),
                   textParam("entryId", QStringLiteral("Entry"), tr("node_entry_tag_label"))
                       .describe(tr("node_entry_tag_desc")),
                   selectParam("direction", "long", {"long", "short"}, tr("node_direction_label")),
                   selectParam("orderType", "market", {"market", "limit"}, tr("node_order_type_label")),
                   selectParam("qtyMode", "fixed", {"fixed", "percent", "quantity"}, tr("node_entry_value_mode_label")),
                   numberParam("qty", 1.0, tr("node_entry_value_label")).atLeast(1e-7),
                   numberParam("limitOffsetPct", 0.1, tr("node_limit_offset_percent_label")).range(0, 10),
                   textParam("comment", QString(), tr("node_comment_label"))},
    })); // 95
    list.append(schema({
        .id = QStringLiteral("strategy.cancel"),
        .displayName = QStringLiteral("strategy.cancel"),
        .category = BlueprintNodeCategory::function,
        .description = tr("node_strategy_cancel_func_desc"),
        .inputs = {eventPort("eventIn", tr("node_execute_event_label")),
                   dataPort("when", boolType, tr("node_condition_label")), riskInputsPort(), orderPlotInputPort()},
        .outputs = functionOutputs(),
        .params = {boolParam("enabled", true, tr("node_enabled_label")),
                   textParam("orderId", QString(), tr("node_exchange_order_id_label"))
                       .describe(tr("node_exchange_order_id_desc")),
                   textParam("comment", QString(), tr("node_comment_label"))},
    })); // 96
    list.append(schema({
        .id = QStringLiteral("strategy.close"),
        .displayName = QStringLiteral("strategy.close"),
        .category = BlueprintNodeCategory::function,
        .description = tr("node_strategy_close_func_desc"),
        .inputs = {eventPort("eventIn", tr("node_execute_event_label")),
                   dataPort("when", boolType, tr("node_condition_label")),
                   dataPort("symbol", symbol, tr("node_symbol_input_label")), riskInputsPort(), orderPlotInputPort()},
        .outputs = functionOutputs(),
        .params = {boolParam("enabled", true, tr("node_enabled_label")),
                   textParam("entryId", QStringLiteral("Entry"), tr("node_target_entry_tag_label"))
                       .describe(tr("node_target_entry_tag_desc")),
                   selectParam("orderType", "market", {"market", "limit"}, tr("node_order_type_label")),
                   selectParam("qtyMode", "all", {"all", "quantity", "percent"}, tr("node_close_value_mode_label")),
                   numberParam("qty", 100.0, tr("node_close_value_label")).atLeast(0),
                   numberParam("limitOffsetPct", 0.1, tr("node_limit_offset_percent_label")).range(0, 10),
                   textParam("comment", QString(), tr("node_comment_label"))},
    })); // 97
    list.append(schema({
        .id = QStringLiteral("strategy.cancel_all"),
        .displayName = QStringLiteral("strategy.cancel_all"),
        .category = BlueprintNodeCategory::function,
        .description = tr("node_strategy_cancel_all_func_desc"),
        .inputs = {eventPort("eventIn", tr("node_execute_event_label")),
                   dataPort("when", boolType, tr("node_condition_label")), riskInputsPort(), orderPlotInputPort()},
        .outputs = functionOutputs(),
        .params = {boolParam("enabled", true, tr("node_enabled_label")),
                   textParam("comment", QString(), tr("node_comment_label"))},
    })); // 98
    list.append(schema({
        .id = QStringLiteral("strategy.close_all"),
        .displayName = QStringLiteral("strategy.close_all"),
        .category = BlueprintNodeCategory::function,
        .description = tr("node_strategy_close_all_func_desc"),
        .inputs = {eventPort("eventIn", tr("node_execute_event_label")),
                   dataPort("when", boolType, tr("node_condition_label")),
                   dataPort("symbol", symbol, tr("node_symbol_input_label")), riskInputsPort(), orderPlotInputPort()},
        .outputs = functionOutputs(),
        .params = {boolParam("enabled", true, tr("node_enabled_label")),
                   selectParam("orderType", "market", {"market", "limit"}, tr("node_order_type_label")),
                   numberParam("limitOffsetPct", 0.1, tr("node_limit_offset_percent_label")).range(0, 10),
                   textParam("comment", QString(), tr("node_comment_label"))},
    })); // 99
    list.append(schema({
        .id = QStringLiteral("strategy.exit"),
        .displayName = QStringLiteral("strategy.exit"),
        .category = BlueprintNodeCategory::function,
        .description = tr("node_strategy_exit_func_desc"),
        .inputs = {eventPort("eventIn", tr("node_execute_event_label")),
                   dataPort("when", boolType, tr("node_condition_label")),
                   dataPort("symbol", symbol, tr("node_symbol_input_label")), riskInputsPort(), orderPlotInputPort()},
        .outputs = functionOutputs(),
        .params =
            {boolParam("enabled", true, tr("node_enabled_label")),
             textParam("exitId", QStringLiteral("Exit"), tr("node_exit_tag_label")).describe(tr("node_exit_tag_desc")),
             textParam("fromEntry", QString(), tr("node_from_entry_tag_label"))
                 .describe(tr("node_from_entry_tag_desc")),
             numberParam("stop", 0.0, tr("node_stop_loss_price_label")).atLeast(0),
             numberParam("limit", 0.0, tr("node_take_profit_price_label")).atLeast(0),
             numberParam("profit", 0.0, tr("node_take_profit_points_label")).atLeast(0),
             numberParam("loss", 0.0, tr("node_stop_loss_points_label")).atLeast(0),
             numberParam("trailPoints", 0.0, tr("node_trailing_points_label")).atLeast(0),
             numberParam("trailOffset", 0.0, tr("node_trailing_offset_label")).atLeast(0),
             textParam("comment", QString(), tr("node_comment_label"))},
    })); // 100
    return list;
}

BlueprintNodeSchemaList BlueprintNodeCatalog::buildOrderSchemas()
{
    using enum BlueprintValueType;
    BlueprintNodeSchemaList list;
    list.append(schema({
        .id = QStringLiteral("strategy.entry_block"),
        .displayName = QStringLiteral("Strategy Entry Block"),
        .category = BlueprintNodeCategory::order,
        .description = tr("node_strategy_entry_block_desc"),
        .inputs = {eventPort("eventIn", tr("node_execute_event_label")),
                   dataPort("longCondition", boolType, tr("node_bullish_condition_label")),
                   dataPort("shortCondition", boolType, tr("node_bearish_condition_label")),
                   dataPort("symbol", symbol, tr("node_symbol_input_label")), riskInputsPort(), orderPlotInputPort()},
        .params = {boolParam("enabled", true, tr("node_enabled_label")),
                   selectParam("orderType", "market", {"market", "limit"}, tr("node_order_type_label")),
                   selectParam("qtyMode", "fixed", {"fixed", "percent", "quantity"}, tr("node_entry_value_mode_label")),
                   numberParam("qty", 1.0, tr("node_entry_value_label")).atLeast(1e-7),
                   numberParam("limitOffsetPct", 0.1, tr("node_limit_offset_percent_label")).range(0, 10),
                   boolParam("preferLongWhenBoth", true, tr("node_prefer_long_when_both_label")),
                   textParam("longLabel", QStringLiteral("Long"), tr("node_long_text_label")),
                   textParam("shortLabel", QStringLiteral("Short"), tr("node_short_text_label"))},
    })); // 101
    list.append(schema({
        .id = QStringLiteral("strategy.exit_block"),
        .displayName = QStringLiteral("Strategy Exit Block"),
        .category = BlueprintNodeCategory::order,
        .description = tr("node_strategy_exit_block_desc"),
        .inputs = {eventPort("eventIn", tr("node_execute_event_label")),
                   dataPort("longCondition", boolType, tr("node_long_exit_condition_label")),
                   dataPort("shortCondition", boolType, tr("node_short_exit_condition_label")),
                   dataPort("symbol", symbol, tr("node_symbol_input_label")), riskInputsPort(), orderPlotInputPort()},
        .params = {boolParam("enabled", true, tr("node_enabled_label")),
                   selectParam("orderType", "market", {"market", "limit"}, tr("node_order_type_label")),
                   selectParam("qtyMode", "all", {"all", "quantity", "percent"}, tr("node_close_value_mode_label")),
                   numberParam("qty", 100.0, tr("node_close_value_label")).atLeast(0),
                   numberParam("limitOffsetPct", 0.1, tr("node_limit_offset_percent_label")).range(0, 10),
                   textParam("longLabel", QStringLiteral("Exit Long"), tr("node_long_exit_text_label")),
                   textParam("shortLabel", QStringLiteral("Exit Short"), tr("node_short_exit_text_label"))},
    })); // 102
    list.append(schema({
        .id = QStringLiteral("order.place_market"),
        .displayName = QStringLiteral("Place Market Order"),
        .category = BlueprintNodeCategory::order,
        .description = tr("node_order_place_market_desc"),
        .inputs = {eventPort("eventIn", tr("node_execute_event_label")),
                   dataPort("sideInput", any, tr("node_side_input_label")), riskInputsPort(), orderPlotInputPort()},
        .params = {selectParam("side", "auto", {"buy", "sell", "auto"}, tr("node_direction_label")),
                   selectParam("qtyMode", "fixed", {"fixed", "percent", "quantity"}, tr("node_entry_value_mode_label"))
                       .describe(tr("node_entry_usdt_mode_desc")),
                   numberParam("qty", 1.0, tr("node_entry_usdt_label")).atLeast(1e-7)},
    })); // 103
    list.append(schema({
        .id = QStringLiteral("order.place_limit"),
        .displayName = QStringLiteral("Place Limit Order"),
        .category = BlueprintNodeCategory::order,
        .description = tr("node_order_place_limit_desc"),
        .inputs = {eventPort("eventIn", tr("node_execute_event_label")),
                   dataPort("sideInput", any, tr("node_side_input_label")), riskInputsPort(), orderPlotInputPort()},
        .params = {selectParam("side", "auto", {"buy", "sell", "auto"}, tr("node_direction_label")),
                   selectParam("qtyMode", "fixed", {"fixed", "percent", "quantity"}, tr("node_entry_value_mode_label"))
                       .describe(tr("node_entry_usdt_mode_desc")),
                   numberParam("qty", 1.0, tr("node_entry_usdt_label")).atLeast(1e-7),
                   numberParam("priceOffsetPct", 0.1, tr("node_price_offset_percent_label")).range(0, 10)},
    })); // 104
    list.append(schema({
        .id = QStringLiteral("order.cancel_order"),
        .displayName = QStringLiteral("Cancel Order"),
        .category = BlueprintNodeCategory::order,
        .description = tr("node_order_cancel_desc"),
        .inputs = {eventPort("eventIn", tr("node_execute_event_label")), riskInputsPort(), orderPlotInputPort()},
        .params = {textParam("orderId", QString(), tr("node_exchange_order_id_label"))
                       .describe(tr("node_exchange_order_id_desc"))},
    })); // 105
    list.append(schema({
        .id = QStringLiteral("order.close_position"),
        .displayName = QStringLiteral("Close Position"),
        .category = BlueprintNodeCategory::order,
        .description = tr("node_order_close_position_desc"),
        .inputs = {eventPort("eventIn", tr("node_execute_event_label")), riskInputsPort(), orderPlotInputPort()},
        .params =
            {selectParam("qtyMode", "all", {"all", "quantity", "percent"}, tr("node_close_value_mode_label"))
                 .describe(tr("node_close_value_mode_desc")),
             numberParam("qty", 100.0, tr("node_close_value_label")).atLeast(0).describe(tr("node_close_value_desc")),
             selectParam("orderType", "market", {"market", "limit"}, tr("node_order_type_label")),
             numberParam("priceOffsetPct", 0.1, tr("node_limit_offset_percent_label"))
                 .range(0, 10)
                 .describe(tr("node_limit_offset_limit_only_desc")),
             boolParam("reduceOnly", true, tr("node_reduce_only_label"))},
    })); // 106
    list.append(schema({
        .id = QStringLiteral("order.set_tpsl"),
        .displayName = QStringLiteral("Set TP/SL"),
        .category = BlueprintNodeCategory::order,
        .description = tr("node_order_set_tpsl_desc"),
        .inputs = {eventPort("eventIn", tr("node_execute_event_label")), riskInputsPort(), orderPlotInputPort()},
        .params = {numberParam("stopLossPct", 1.0, tr("node_stop_loss_percent_label")).range(0, 100),
                   numberParam("takeProfitPct", 2.0, tr("node_take_profit_percent_label")).range(0, 200)},
    })); // 107
    return list;
}
