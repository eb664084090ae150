// A built-in template: its node table, wiring, canvas groups and metadata.
// The shipped package file and the replay tests are made from this builder.
#include "strategy/templates/blueprint_template_library.h"

using namespace Qt::StringLiterals;

QCborArray BlueprintTemplateLibrary::buildDemoGridTradingParameters()
{
    QCborArray parameters;
    parameters.append(BlueprintTemplateParameter{
        .nodeId = u"n_grid_onbar"_s,
        .nodeName = u"OnBarClose"_s,
        .nodeSchemaId = u"event.on_bar_close"_s,
        .paramKey = u"timeframe"_s,
        .label = u"Timeframe"_s,
        .type = u"select"_s,
        .defaultValue = u"15m"_s,
        .description = u"Execution timeframe for the grid logic. Usually matches the chart or backtest timeframe."_s,
        .options = {u"1s"_s, u"1m"_s, u"5m"_s, u"15m"_s, u"1h"_s},
    }
                          .toJson());
    parameters.append(BlueprintTemplateParameter{
        .nodeId = u"n_grid_ohlcv"_s,
        .nodeName = u"Get OHLCV"_s,
        .nodeSchemaId = u"market.get_ohlcv"_s,
        .paramKey = u"limit"_s,
        .label = u"OHLCV Bars"_s,
        .type = u"integer"_s,
        .defaultValue = 240,
        .description = u"Historical bar count used for Bollinger Bands and signal calculations."_s,
        .min = 20,
        .max = 2000,
    }
                          .toJson());
    parameters.append(BlueprintTemplateParameter{
        .nodeId = u"n_grid_bb"_s,
        .nodeName = u"Bollinger Bands"_s,
        .nodeSchemaId = u"indicator.bb"_s,
        .paramKey = u"period"_s,
        .label = u"Bollinger Period"_s,
        .type = u"integer"_s,
        .defaultValue = 20,
        .description = u"Bollinger Bands lookback period. Higher values make the grid range smoother."_s,
        .min = 2,
        .max = 300,
    }
                          .toJson());
    parameters.append(BlueprintTemplateParameter{
        .nodeId = u"n_grid_entry"_s,
        .nodeName = u"strategy.entry"_s,
        .nodeSchemaId = u"strategy.entry"_s,
        .paramKey = u"orderType"_s,
        .label = u"Entry Order Type"_s,
        .type = u"select"_s,
        .defaultValue = u"market"_s,
        .description = u"Order type used when the grid entry signal triggers."_s,
        .options = {u"market"_s, u"limit"_s},
    }
                          .toJson());
    parameters.append(BlueprintTemplateParameter{
        .nodeId = u"n_grid_entry"_s,
        .nodeName = u"strategy.entry"_s,
        .nodeSchemaId = u"strategy.entry"_s,
        .paramKey = u"qtyMode"_s,
        .label = u"Entry Value Mode"_s,
        .type = u"select"_s,
        .defaultValue = u"percent"_s,
        .description = u"How to interpret the entry value: fixed amount, account percentage, or direct quantity."_s,
        .options = {u"fixed"_s, u"percent"_s, u"quantity"_s},
    }
                          .toJson());
    parameters.append(BlueprintTemplateParameter{
        .nodeId = u"n_grid_entry"_s,
        .nodeName = u"strategy.entry"_s,
        .nodeSchemaId = u"strategy.entry"_s,
        .paramKey = u"qty"_s,
        .label = u"Entry Value"_s,
        .type = u"number"_s,
        .defaultValue = 30.0,
        .description =
            u"Entry value interpreted by Entry Value Mode. With Percent mode, 30 means 30% of available capital."_s,
        .min = 1e-7,
    }
                          .toJson());
    parameters.append(BlueprintTemplateParameter{
        .nodeId = u"n_grid_entry"_s,
        .nodeName = u"strategy.entry"_s,
        .nodeSchemaId = u"strategy.entry"_s,
        .paramKey = u"limitOffsetPct"_s,
        .label = u"Entry Limit Offset (%)"_s,
        .type = u"number"_s,
        .defaultValue = 0.05,
        .description = u"Limit price offset from the trigger price. Only effective when Entry Order Type is Limit."_s,
        .min = 0,
        .max = 10,
    }
                          .toJson());
    parameters.append(BlueprintTemplateParameter{
        .nodeId = u"n_grid_close"_s,
        .nodeName = u"strategy.close"_s,
        .nodeSchemaId = u"strategy.close"_s,
        .paramKey = u"orderType"_s,
        .label = u"Exit Order Type"_s,
        .type = u"select"_s,
        .defaultValue = u"market"_s,
        .description = u"Order type used when the grid take-profit signal triggers."_s,
        .options = {u"market"_s, u"limit"_s},
    }
                          .toJson());
    parameters.append(BlueprintTemplateParameter{
        .nodeId = u"n_grid_close"_s,
        .nodeName = u"strategy.close"_s,
        .nodeSchemaId = u"strategy.close"_s,
        .paramKey = u"limitOffsetPct"_s,
        .label = u"Exit Limit Offset (%)"_s,
        .type = u"number"_s,
        .defaultValue = 0.05,
        .description = u"Limit close offset from the trigger price. Only effective when Exit Order Type is Limit."_s,
        .min = 0,
        .max = 10,
    }
                          .toJson());
    parameters.append(BlueprintTemplateParameter{
        .nodeId = u"n_grid_table"_s,
        .nodeName = u"Tables"_s,
        .nodeSchemaId = u"chart.tables"_s,
        .paramKey = u"visible"_s,
        .label = u"Show Table"_s,
        .type = u"boolType"_s,
        .defaultValue = false,
        .description = u"Show or hide the top-right grid status table."_s,
    }
                          .toJson());
    parameters.append(BlueprintTemplateParameter{
        .nodeId = u"n_grid_entry_risk"_s,
        .nodeName = u"Order Validation"_s,
        .nodeSchemaId = u"risk.order_validation"_s,
        .paramKey = u"minQty"_s,
        .label = u"Minimum Entry Quantity"_s,
        .type = u"number"_s,
        .defaultValue = 1e-7,
        .description = u"Minimum order quantity validation for the entry path."_s,
        .min = 0,
    }
                          .toJson());
    parameters.append(BlueprintTemplateParameter{
        .nodeId = u"n_grid_close_risk"_s,
        .nodeName = u"Order Validation"_s,
        .nodeSchemaId = u"risk.order_validation"_s,
        .paramKey = u"minQty"_s,
        .label = u"Minimum Exit Quantity"_s,
        .type = u"number"_s,
        .defaultValue = 1e-7,
        .description = u"Minimum order quantity validation for the exit path."_s,
        .min = 0,
    }
                          .toJson());
    return parameters;
}

BlueprintDocument BlueprintTemplateLibrary::buildDemoGridTradingTemplate()
{
    BlueprintTemplateGraphBuilder graph;
    graph.addNode(u"n_grid_onbar"_s,
                  u"Triggers on each 15m bar close. The logic uses one symbol and one directional lane."_s,
                  QPointF(20.0, 42.0), u"event.on_bar_close"_s, {{u"timeframe"_s, u"15m"_s}});
    graph.addNode(u"n_grid_symbol"_s, u"Outputs the active runtime symbol from the mount, backtest, or debug window."_s,
                  QPointF(20.0, 145.0), u"market.symbol_selector"_s, {});
    graph.addNode(u"n_grid_ohlcv"_s, u"Loads runtime OHLCV data for Bollinger Bands and signal checks."_s,
                  QPointF(20.0, 270.0), u"market.get_ohlcv"_s, {{u"limit"_s, 240}, {u"timeframe"_s, u"runtime"_s}});
    graph.addNode(u"n_grid_position"_s, u"Reads the current net position to avoid duplicate grid entries."_s,
                  QPointF(20.0, 549.0), u"market.position_state"_s, {});
    graph.addNode(u"n_grid_bb"_s, u"Builds a dynamic grid range from Bollinger Bands: upper, middle, and lower."_s,
                  QPointF(20.0, 784.0), u"indicator.bb"_s, {{u"period"_s, 20}});
    graph.addNode(u"n_grid_buy_level"_s, u"Buy grid level = halfway from the middle band to the lower band."_s,
                  QPointF(336.0, 42.0), u"math.expression"_s,
                  {{u"expression"_s, u"a - (a - b) * 0.5"_s},
                   {u"variableCount"_s, 2},
                   {u"aliasA"_s, u"middle"_s},
                   {u"aliasB"_s, u"lower"_s}});
    graph.addNode(u"n_grid_sell_level"_s, u"Take-profit grid level = halfway from the middle band to the upper band."_s,
                  QPointF(336.0, 167.0), u"math.expression"_s,
                  {{u"expression"_s, u"a + (b - a) * 0.5"_s},
                   {u"variableCount"_s, 2},
                   {u"aliasA"_s, u"middle"_s},
                   {u"aliasB"_s, u"upper"_s}});
    graph.addNode(u"n_grid_buy_cond"_s, u"When flat, triggers a buy if close falls below the buy grid level."_s,
                  QPointF(336.0, 292.0), u"bool.expression"_s,
                  {{u"expression"_s, u"a and b <= c and c > 0"_s},
                   {u"variableCount"_s, 3},
                   {u"aliasA"_s, u"flat"_s},
                   {u"aliasB"_s, u"close"_s},
                   {u"aliasC"_s, u"buyLevel"_s}});
    graph.addNode(u"n_grid_exit_cond"_s,
                  u"When in position, triggers an exit if price returns to the take-profit grid level."_s,
                  QPointF(336.0, 439.0), u"bool.expression"_s,
                  {{u"expression"_s, u"not a and b >= c and c > 0"_s},
                   {u"variableCount"_s, 3},
                   {u"aliasA"_s, u"flat"_s},
                   {u"aliasB"_s, u"close"_s},
                   {u"aliasC"_s, u"sellLevel"_s}});
    graph.addNode(u"n_grid_edge_buy"_s, u"Triggers only on the first bar where the buy condition turns true."_s,
                  QPointF(336.0, 586.0), u"logic.edge_trigger"_s, {});
    graph.addNode(u"n_grid_edge_exit"_s, u"Triggers only on the first bar where the exit condition turns true."_s,
                  QPointF(604.0, 42.0), u"logic.edge_trigger"_s, {});
    graph.addNode(u"n_grid_entry_plot"_s, u"Shows an entry marker on the chart after an entry fill."_s,
                  QPointF(336.0, 711.0), u"chart.entry_plot"_s,
                  {{u"shape"_s, u"arrow_right_sharp"_s},
                   {u"size"_s, 11.0},
                   {u"textSize"_s, 11.0},
                   {u"pane"_s, u"main"_s},
                   {u"layer"_s, u"annotation"_s},
                   {u"zIndex"_s, 70}});
    graph.addNode(u"n_grid_exit_plot"_s, u"Shows an exit marker on the chart after a close fill."_s,
                  QPointF(604.0, 167.0), u"chart.exit_plot"_s,
                  {{u"shape"_s, u"arrow_left_sharp"_s},
                   {u"size"_s, 11.0},
                   {u"textSize"_s, 11.0},
                   {u"pane"_s, u"main"_s},
                   {u"layer"_s, u"annotation"_s},
                   {u"zIndex"_s, 70}});
    graph.addNode(u"n_grid_entry"_s,
                  u"Places a market long order so the grid trigger and chart markers can be observed."_s,
                  QPointF(604.0, 373.0), u"strategy.entry"_s,
                  {{u"enabled"_s, true},
                   {u"entryId"_s, u"Grid Long"_s},
                   {u"direction"_s, u"long"_s},
                   {u"orderType"_s, u"market"_s},
                   {u"qtyMode"_s, u"percent"_s},
                   {u"qty"_s, 30.0},
                   {u"limitOffsetPct"_s, 0.05},
                   {u"comment"_s, u"Grid Buy"_s}});
    graph.addNode(u"n_grid_entry_risk"_s, u"Adds minimum quantity validation to keep the order path compile-ready."_s,
                  QPointF(336.0, 814.0), u"risk.order_validation"_s, {{u"minQty"_s, 1e-7}});
    graph.addNode(u"n_grid_close"_s, u"Places a market close order when price returns to the upper grid level."_s,
                  QPointF(604.0, 564.0), u"strategy.close"_s,
                  {{u"enabled"_s, true},
                   {u"entryId"_s, u"Grid Long"_s},
                   {u"orderType"_s, u"market"_s},
                   {u"qtyMode"_s, u"all"_s},
                   {u"qty"_s, 100.0},
                   {u"limitOffsetPct"_s, 0.05},
                   {u"comment"_s, u"Grid Take Profit"_s}});
    graph.addNode(u"n_grid_close_risk"_s, u"Applies the same minimum quantity validation to the close path."_s,
                  QPointF(604.0, 270.0), u"risk.order_validation"_s, {{u"minQty"_s, 1e-7}});
    graph.addNode(u"n_grid_plot_upper"_s, u"Upper grid line."_s, QPointF(920.0, 42.0), u"chart.plots"_s,
                  {{u"style"_s, u"line"_s},
                   {u"color"_s, u"#FFEF4444"_s},
                   {u"lineWidth"_s, 1.2},
                   {u"pane"_s, u"main"_s},
                   {u"layer"_s, u"overlay"_s},
                   {u"zIndex"_s, 24}});
    graph.addNode(u"n_grid_plot_middle"_s, u"Middle grid line."_s, QPointF(920.0, 292.0), u"chart.plots"_s,
                  {{u"style"_s, u"line"_s},
                   {u"color"_s, u"#FF94A3B8"_s},
                   {u"lineWidth"_s, 1.0},
                   {u"pane"_s, u"main"_s},
                   {u"layer"_s, u"overlay"_s},
                   {u"zIndex"_s, 24}});
    graph.addNode(u"n_grid_plot_lower"_s, u"Lower grid line."_s, QPointF(920.0, 167.0), u"chart.plots"_s,
                  {{u"style"_s, u"line"_s},
                   {u"color"_s, u"#FF22C55E"_s},
                   {u"lineWidth"_s, 1.2},
                   {u"pane"_s, u"main"_s},
                   {u"layer"_s, u"overlay"_s},
                   {u"zIndex"_s, 24}});
    graph.addNode(u"n_grid_fill_band"_s, u"Fills the trading range between the upper and lower grid lines."_s,
                  QPointF(1188.0, 549.0), u"chart.fill"_s,
                  {{u"color"_s, u"#1638BDF8"_s},
                   {u"showLast"_s, 0},
                   {u"fillGaps"_s, true},
                   {u"pane"_s, u"main"_s},
                   {u"layer"_s, u"underlay"_s},
                   {u"zIndex"_s, 18}});
    graph.addNode(u"n_grid_level_buy"_s, u"Dashed buy grid line."_s, QPointF(920.0, 417.0), u"chart.levels"_s,
                  {{u"color"_s, u"#FF22C55E"_s},
                   {u"lineWidth"_s, 1.1},
                   {u"strokeStyle"_s, u"dashed"_s},
                   {u"label"_s, u"Grid Buy"_s},
                   {u"rangeMode"_s, u"bars"_s},
                   {u"startBarsAgo"_s, 160},
                   {u"endBarsAgo"_s, 0},
                   {u"pane"_s, u"main"_s},
                   {u"layer"_s, u"overlay"_s},
                   {u"zIndex"_s, 32}});
    graph.addNode(u"n_grid_level_sell"_s, u"Dashed take-profit grid line."_s, QPointF(920.0, 542.0), u"chart.levels"_s,
                  {{u"color"_s, u"#FFEF4444"_s},
                   {u"lineWidth"_s, 1.1},
                   {u"strokeStyle"_s, u"dashed"_s},
                   {u"label"_s, u"Grid Sell"_s},
                   {u"rangeMode"_s, u"bars"_s},
                   {u"startBarsAgo"_s, 160},
                   {u"endBarsAgo"_s, 0},
                   {u"pane"_s, u"main"_s},
                   {u"layer"_s, u"overlay"_s},
                   {u"zIndex"_s, 32}});
    graph.addNode(u"n_grid_zone_box"_s, u"Shows the current grid trading range with a translucent box."_s,
                  QPointF(920.0, 667.0), u"chart.box"_s,
                  {{u"fillColor"_s, u"#0F38BDF8"_s},
                   {u"borderColor"_s, u"#6638BDF8"_s},
                   {u"textColor"_s, u"#FFFFFFFF"_s},
                   {u"borderWidth"_s, 1.0},
                   {u"strokeStyle"_s, u"dashed"_s},
                   {u"leftBarsAgo"_s, 96},
                   {u"rightBarsAgo"_s, 0},
                   {u"pane"_s, u"main"_s},
                   {u"layer"_s, u"underlay"_s},
                   {u"zIndex"_s, 16}});
    graph.addNode(u"n_grid_buy_marker"_s, u"Draws a marker above the buy grid level when the buy condition is true."_s,
                  QPointF(1188.0, 42.0), u"chart.plotchar"_s,
                  {{u"title"_s, u"Grid Buy Signal"_s},
                   {u"location"_s, u"absolute"_s},
                   {u"color"_s, u"#FF22C55E"_s},
                   {u"yOffset"_s, 18.0},
                   {u"pane"_s, u"main"_s},
                   {u"layer"_s, u"annotation"_s},
                   {u"zIndex"_s, 58}});
    graph.addNode(u"n_grid_exit_marker"_s,
                  u"Draws a marker near the take-profit grid level when the exit condition is true."_s,
                  QPointF(1188.0, 211.0), u"chart.plotchar"_s,
                  {{u"title"_s, u"Grid Exit Signal"_s},
                   {u"location"_s, u"absolute"_s},
                   {u"color"_s, u"#FFEF4444"_s},
                   {u"yOffset"_s, -18.0},
                   {u"pane"_s, u"main"_s},
                   {u"layer"_s, u"annotation"_s},
                   {u"zIndex"_s, 58}});
    graph.addNode(u"n_grid_table"_s, u"Shows the three core grid prices in the top-right table."_s,
                  QPointF(1188.0, 380.0), u"chart.tables"_s,
                  {{u"title"_s, u"Grid"_s},
                   {u"visible"_s, false},
                   {u"placement"_s, u"topRight"_s},
                   {u"itemCount"_s, 3},
                   {u"columnCount"_s, 1},
                   {u"labelPosition"_s, u"left"_s},
                   {u"labelAlign"_s, u"start"_s},
                   {u"valueAlign"_s, u"end"_s},
                   {u"backgroundColor"_s, u"#D91F2937"_s},
                   {u"borderColor"_s, u"#FF475569"_s},
                   {u"textColor"_s, u"#FFFFFFFF"_s},
                   {u"label1"_s, u"Buy"_s},
                   {u"label2"_s, u"Mid"_s},
                   {u"label3"_s, u"Sell"_s},
                   {u"pane"_s, u"chart"_s},
                   {u"zIndex"_s, 72}});
    graph.connectEvent(u"n_grid_onbar"_s, u"out"_s, u"n_grid_symbol"_s);
    graph.connectData(u"n_grid_symbol"_s, u"symbol"_s, u"n_grid_ohlcv"_s, u"symbol"_s);
    graph.connectData(u"n_grid_symbol"_s, u"symbol"_s, u"n_grid_position"_s, u"symbol"_s);
    graph.connectData(u"n_grid_ohlcv"_s, u"series"_s, u"n_grid_bb"_s, u"series"_s);
    graph.connectData(u"n_grid_bb"_s, u"middle"_s, u"n_grid_buy_level"_s, u"a"_s);
    graph.connectData(u"n_grid_bb"_s, u"lower"_s, u"n_grid_buy_level"_s, u"b"_s);
    graph.connectData(u"n_grid_bb"_s, u"middle"_s, u"n_grid_sell_level"_s, u"a"_s);
    graph.connectData(u"n_grid_bb"_s, u"upper"_s, u"n_grid_sell_level"_s, u"b"_s);
    graph.connectData(u"n_grid_position"_s, u"isFlat"_s, u"n_grid_buy_cond"_s, u"a"_s);
    graph.connectData(u"n_grid_ohlcv"_s, u"close"_s, u"n_grid_buy_cond"_s, u"b"_s);
    graph.connectData(u"n_grid_buy_level"_s, u"value"_s, u"n_grid_buy_cond"_s, u"c"_s);
    graph.connectData(u"n_grid_position"_s, u"isFlat"_s, u"n_grid_exit_cond"_s, u"a"_s);
    graph.connectData(u"n_grid_ohlcv"_s, u"close"_s, u"n_grid_exit_cond"_s, u"b"_s);
    graph.connectData(u"n_grid_sell_level"_s, u"value"_s, u"n_grid_exit_cond"_s, u"c"_s);
    graph.connectEvent(u"n_grid_symbol"_s, u"eventOut"_s, u"n_grid_edge_buy"_s);
    graph.connectEvent(u"n_grid_symbol"_s, u"eventOut"_s, u"n_grid_edge_exit"_s);
    graph.connectData(u"n_grid_buy_cond"_s, u"result"_s, u"n_grid_edge_buy"_s, u"condition"_s);
    graph.connectData(u"n_grid_exit_cond"_s, u"result"_s, u"n_grid_edge_exit"_s, u"condition"_s);
    graph.connectEvent(u"n_grid_edge_buy"_s, u"eventOut"_s, u"n_grid_entry"_s);
    graph.connectEvent(u"n_grid_edge_exit"_s, u"eventOut"_s, u"n_grid_close"_s);
    graph.connectData(u"n_grid_buy_cond"_s, u"result"_s, u"n_grid_entry"_s, u"when"_s);
    graph.connectData(u"n_grid_exit_cond"_s, u"result"_s, u"n_grid_close"_s, u"when"_s);
    graph.connectData(u"n_grid_symbol"_s, u"symbol"_s, u"n_grid_entry"_s, u"symbol"_s);
    graph.connectData(u"n_grid_symbol"_s, u"symbol"_s, u"n_grid_close"_s, u"symbol"_s);
    graph.connectData(u"n_grid_entry_risk"_s, u"intent"_s, u"n_grid_entry"_s, u"riskInputs"_s);
    graph.connectData(u"n_grid_close_risk"_s, u"intent"_s, u"n_grid_close"_s, u"riskInputs"_s);
    graph.connectData(u"n_grid_entry_plot"_s, u"plotRef"_s, u"n_grid_entry"_s, u"plot"_s);
    graph.connectData(u"n_grid_exit_plot"_s, u"plotRef"_s, u"n_grid_close"_s, u"plot"_s);
    graph.connectData(u"n_grid_bb"_s, u"upper"_s, u"n_grid_plot_upper"_s, u"value"_s);
    graph.connectData(u"n_grid_bb"_s, u"middle"_s, u"n_grid_plot_middle"_s, u"value"_s);
    graph.connectData(u"n_grid_bb"_s, u"lower"_s, u"n_grid_plot_lower"_s, u"value"_s);
    graph.connectData(u"n_grid_plot_upper"_s, u"plotRef"_s, u"n_grid_fill_band"_s, u"plot1"_s);
    graph.connectData(u"n_grid_plot_lower"_s, u"plotRef"_s, u"n_grid_fill_band"_s, u"plot2"_s);
    graph.connectData(u"n_grid_buy_level"_s, u"value"_s, u"n_grid_level_buy"_s, u"value"_s);
    graph.connectData(u"n_grid_sell_level"_s, u"value"_s, u"n_grid_level_sell"_s, u"value"_s);
    graph.connectData(u"n_grid_bb"_s, u"upper"_s, u"n_grid_zone_box"_s, u"top"_s);
    graph.connectData(u"n_grid_bb"_s, u"lower"_s, u"n_grid_zone_box"_s, u"bottom"_s);
    graph.connectData(u"n_grid_buy_cond"_s, u"result"_s, u"n_grid_buy_marker"_s, u"series"_s);
    graph.connectData(u"n_grid_buy_level"_s, u"value"_s, u"n_grid_buy_marker"_s, u"value"_s);
    graph.connectData(u"n_grid_exit_cond"_s, u"result"_s, u"n_grid_exit_marker"_s, u"series"_s);
    graph.connectData(u"n_grid_sell_level"_s, u"value"_s, u"n_grid_exit_marker"_s, u"value"_s);
    graph.connectEvent(u"n_grid_symbol"_s, u"eventOut"_s, u"n_grid_table"_s);
    graph.connectData(u"n_grid_buy_level"_s, u"value"_s, u"n_grid_table"_s, u"value1"_s);
    graph.connectData(u"n_grid_bb"_s, u"middle"_s, u"n_grid_table"_s, u"value2"_s);
    graph.connectData(u"n_grid_sell_level"_s, u"value"_s, u"n_grid_table"_s, u"value3"_s);
    return buildTemplateDocument(
        graph,
        {
            .templateId = u"tpl_demo_grid_trading"_s,
            .documentName = u"网格交易"_s,
            .description =
                u"A simplified grid trading blueprint that uses Bollinger Bands to build a dynamic grid range, then visualizes grid lines, area fill, signal markers, and order markers with chart nodes."_s,
            .withSymbol = false,
            .parameters = buildDemoGridTradingParameters(),
            .canvasGroups =
                {
                    {u"group_grid_market"_s,
                     u"Market Inputs"_s,
                     u"#56CCF2"_s,
                     {u"n_grid_onbar"_s, u"n_grid_symbol"_s, u"n_grid_ohlcv"_s, u"n_grid_position"_s, u"n_grid_bb"_s}},
                    {u"group_grid_logic"_s,
                     u"Grid Trading Logic"_s,
                     u"#27AE60"_s,
                     {u"n_grid_buy_level"_s, u"n_grid_sell_level"_s, u"n_grid_buy_cond"_s, u"n_grid_exit_cond"_s,
                      u"n_grid_edge_buy"_s, u"n_grid_edge_exit"_s, u"n_grid_entry_plot"_s, u"n_grid_exit_plot"_s,
                      u"n_grid_entry"_s, u"n_grid_entry_risk"_s, u"n_grid_close"_s, u"n_grid_close_risk"_s}},
                    {u"group_grid_chart"_s,
                     u"Chart Layers"_s,
                     u"#2F80ED"_s,
                     {u"n_grid_plot_upper"_s, u"n_grid_plot_middle"_s, u"n_grid_plot_lower"_s, u"n_grid_fill_band"_s,
                      u"n_grid_level_buy"_s, u"n_grid_level_sell"_s, u"n_grid_zone_box"_s, u"n_grid_buy_marker"_s,
                      u"n_grid_exit_marker"_s, u"n_grid_table"_s}},
                },
            .unsupportedFeatures =
                {
                    u"This blueprint focuses on node wiring and chart visualization, and is not optimized for live trading."_s,
                    u"The current version uses one-direction buy-low / close-high logic and does not include layered orders, cancel-and-replace handling, capital tranching, or exchange-native grids."_s,
                    u"Grid boundaries are approximated with Bollinger Bands and do not represent a complete fixed-spread grid implementation."_s,
                },
        });
}
