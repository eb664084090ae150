// A built-in template: its node table, wiring, canvas groups and metadata.
// The shipped package file and the replay tests are made from this builder.
#include "strategy/templates/blueprint_template_library.h"

using namespace Qt::StringLiterals;

QCborArray BlueprintTemplateLibrary::buildSimpleTrendTradingParameters()
{
    QCborArray parameters;
    parameters.append(BlueprintTemplateParameter{
        .nodeId = u"n_trend_onbar"_s,
        .nodeName = u"OnBarClose"_s,
        .nodeSchemaId = u"event.on_bar_close"_s,
        .paramKey = u"timeframe"_s,
        .label = u"Timeframe"_s,
        .type = u"select"_s,
        .defaultValue = u"15m"_s,
        .description = u"Execution timeframe for the trend logic. Usually matches the chart or backtest timeframe."_s,
        .options = {u"1s"_s, u"1m"_s, u"5m"_s, u"15m"_s, u"1h"_s},
    }
                          .toJson());
    parameters.append(BlueprintTemplateParameter{
        .nodeId = u"n_trend_ohlcv"_s,
        .nodeName = u"Get OHLCV"_s,
        .nodeSchemaId = u"market.get_ohlcv"_s,
        .paramKey = u"limit"_s,
        .label = u"OHLCV Bars"_s,
        .type = u"integer"_s,
        .defaultValue = 240,
        .description = u"Historical bar count used for EMA, ADX, and signal calculations."_s,
        .min = 60,
        .max = 2000,
    }
                          .toJson());
    parameters.append(BlueprintTemplateParameter{
        .nodeId = u"n_trend_ema_fast"_s,
        .nodeName = u"EMA Fast"_s,
        .nodeSchemaId = u"indicator.ema"_s,
        .paramKey = u"period"_s,
        .label = u"Fast EMA Period"_s,
        .type = u"integer"_s,
        .defaultValue = 21,
        .description = u"Fast EMA period used for trend direction and reclaim/breakdown signals."_s,
        .min = 2,
        .max = 300,
    }
                          .toJson());
    parameters.append(BlueprintTemplateParameter{
        .nodeId = u"n_trend_ema_slow"_s,
        .nodeName = u"EMA Slow"_s,
        .nodeSchemaId = u"indicator.ema"_s,
        .paramKey = u"period"_s,
        .label = u"Slow EMA Period"_s,
        .type = u"integer"_s,
        .defaultValue = 55,
        .description = u"Slow EMA period used as the broader trend filter and reversal exit line."_s,
        .min = 2,
        .max = 600,
    }
                          .toJson());
    parameters.append(BlueprintTemplateParameter{
        .nodeId = u"n_trend_adx"_s,
        .nodeName = u"ADX"_s,
        .nodeSchemaId = u"indicator.adx"_s,
        .paramKey = u"period"_s,
        .label = u"ADX Period"_s,
        .type = u"integer"_s,
        .defaultValue = 14,
        .description = u"ADX lookback period displayed in the status table."_s,
        .min = 2,
        .max = 300,
    }
                          .toJson());
    parameters.append(BlueprintTemplateParameter{
        .nodeId = u"n_trend_long_entry"_s,
        .nodeName = u"Long Entry"_s,
        .nodeSchemaId = u"strategy.entry"_s,
        .paramKey = u"orderType"_s,
        .label = u"Long Entry Order Type"_s,
        .type = u"select"_s,
        .defaultValue = u"market"_s,
        .description = u"Order type used when the long trend entry signal triggers."_s,
        .options = {u"market"_s, u"limit"_s},
    }
                          .toJson());
    parameters.append(BlueprintTemplateParameter{
        .nodeId = u"n_trend_short_entry"_s,
        .nodeName = u"Short Entry"_s,
        .nodeSchemaId = u"strategy.entry"_s,
        .paramKey = u"orderType"_s,
        .label = u"Short Entry Order Type"_s,
        .type = u"select"_s,
        .defaultValue = u"market"_s,
        .description = u"Order type used when the short trend entry signal triggers."_s,
        .options = {u"market"_s, u"limit"_s},
    }
                          .toJson());
    parameters.append(BlueprintTemplateParameter{
        .nodeId = u"n_trend_long_entry"_s,
        .nodeName = u"Long Entry"_s,
        .nodeSchemaId = u"strategy.entry"_s,
        .paramKey = u"qtyMode"_s,
        .label = u"Long Entry Value Mode"_s,
        .type = u"select"_s,
        .defaultValue = u"fixed"_s,
        .description =
            u"How to interpret the long entry value: fixed amount, account percentage, or direct quantity."_s,
        .options = {u"fixed"_s, u"percent"_s, u"quantity"_s},
    }
                          .toJson());
    parameters.append(BlueprintTemplateParameter{
        .nodeId = u"n_trend_short_entry"_s,
        .nodeName = u"Short Entry"_s,
        .nodeSchemaId = u"strategy.entry"_s,
        .paramKey = u"qtyMode"_s,
        .label = u"Short Entry Value Mode"_s,
        .type = u"select"_s,
        .defaultValue = u"fixed"_s,
        .description =
            u"How to interpret the short entry value: fixed amount, account percentage, or direct quantity."_s,
        .options = {u"fixed"_s, u"percent"_s, u"quantity"_s},
    }
                          .toJson());
    parameters.append(BlueprintTemplateParameter{
        .nodeId = u"n_trend_long_entry"_s,
        .nodeName = u"Long Entry"_s,
        .nodeSchemaId = u"strategy.entry"_s,
        .paramKey = u"qty"_s,
        .label = u"Long Entry Value"_s,
        .type = u"number"_s,
        .defaultValue = 200.0,
        .description = u"Long entry value interpreted by Long Entry Value Mode."_s,
        .min = 1e-7,
    }
                          .toJson());
    parameters.append(BlueprintTemplateParameter{
        .nodeId = u"n_trend_short_entry"_s,
        .nodeName = u"Short Entry"_s,
        .nodeSchemaId = u"strategy.entry"_s,
        .paramKey = u"qty"_s,
        .label = u"Short Entry Value"_s,
        .type = u"number"_s,
        .defaultValue = 200.0,
        .description = u"Short entry value interpreted by Short Entry Value Mode."_s,
        .min = 1e-7,
    }
                          .toJson());
    parameters.append(BlueprintTemplateParameter{
        .nodeId = u"n_trend_close_long"_s,
        .nodeName = u"Close Long"_s,
        .nodeSchemaId = u"strategy.close"_s,
        .paramKey = u"orderType"_s,
        .label = u"Long Exit Order Type"_s,
        .type = u"select"_s,
        .defaultValue = u"market"_s,
        .description = u"Order type used when the long exit signal triggers."_s,
        .options = {u"market"_s, u"limit"_s},
    }
                          .toJson());
    parameters.append(BlueprintTemplateParameter{
        .nodeId = u"n_trend_close_short"_s,
        .nodeName = u"Close Short"_s,
        .nodeSchemaId = u"strategy.close"_s,
        .paramKey = u"orderType"_s,
        .label = u"Short Exit Order Type"_s,
        .type = u"select"_s,
        .defaultValue = u"market"_s,
        .description = u"Order type used when the short exit signal triggers."_s,
        .options = {u"market"_s, u"limit"_s},
    }
                          .toJson());
    parameters.append(BlueprintTemplateParameter{
        .nodeId = u"n_trend_table"_s,
        .nodeName = u"Tables"_s,
        .nodeSchemaId = u"chart.tables"_s,
        .paramKey = u"visible"_s,
        .label = u"Show Table"_s,
        .type = u"boolType"_s,
        .defaultValue = true,
        .description = u"Show or hide the top-right trend status table."_s,
    }
                          .toJson());
    parameters.append(BlueprintTemplateParameter{
        .nodeId = u"n_trend_long_entry_plot"_s,
        .nodeName = u"Long Entry Plot"_s,
        .nodeSchemaId = u"chart.entry_plot"_s,
        .paramKey = u"size"_s,
        .label = u"Long Entry Marker Size"_s,
        .type = u"number"_s,
        .defaultValue = 11.0,
        .description = u"Marker size for filled long entry orders."_s,
        .min = 4,
        .max = 40,
    }
                          .toJson());
    parameters.append(BlueprintTemplateParameter{
        .nodeId = u"n_trend_short_entry_plot"_s,
        .nodeName = u"Short Entry Plot"_s,
        .nodeSchemaId = u"chart.entry_plot"_s,
        .paramKey = u"size"_s,
        .label = u"Short Entry Marker Size"_s,
        .type = u"number"_s,
        .defaultValue = 11.0,
        .description = u"Marker size for filled short entry orders."_s,
        .min = 4,
        .max = 40,
    }
                          .toJson());
    parameters.append(BlueprintTemplateParameter{
        .nodeId = u"n_trend_exit_plot"_s,
        .nodeName = u"Exit Plot"_s,
        .nodeSchemaId = u"chart.exit_plot"_s,
        .paramKey = u"size"_s,
        .label = u"Exit Marker Size"_s,
        .type = u"number"_s,
        .defaultValue = 11.0,
        .description = u"Marker size for filled trend exit orders."_s,
        .min = 4,
        .max = 40,
    }
                          .toJson());
    parameters.append(BlueprintTemplateParameter{
        .nodeId = u"n_trend_entry_risk"_s,
        .nodeName = u"Order Validation"_s,
        .nodeSchemaId = u"risk.order_validation"_s,
        .paramKey = u"minQty"_s,
        .label = u"Minimum Entry Quantity"_s,
        .type = u"number"_s,
        .defaultValue = 1e-7,
        .description = u"Minimum order quantity validation for entry paths."_s,
        .min = 0,
    }
                          .toJson());
    parameters.append(BlueprintTemplateParameter{
        .nodeId = u"n_trend_close_risk"_s,
        .nodeName = u"Order Validation"_s,
        .nodeSchemaId = u"risk.order_validation"_s,
        .paramKey = u"minQty"_s,
        .label = u"Minimum Exit Quantity"_s,
        .type = u"number"_s,
        .defaultValue = 1e-7,
        .description = u"Minimum order quantity validation for exit paths."_s,
        .min = 0,
    }
                          .toJson());
    return parameters;
}

BlueprintDocument BlueprintTemplateLibrary::buildSimpleTrendTradingTemplate()
{
    BlueprintTemplateGraphBuilder graph;
    graph.addNode(u"n_trend_onbar"_s, u"Runs the strategy once on every 15m bar close."_s, QPointF(20.0, 42.0),
                  u"event.on_bar_close"_s, {{u"timeframe"_s, u"15m"_s}});
    graph.addNode(u"n_trend_symbol"_s,
                  u"Outputs the active runtime symbol from the mount, backtest, or debug window."_s,
                  QPointF(20.0, 145.0), u"market.symbol_selector"_s, {});
    graph.addNode(u"n_trend_ohlcv"_s, u"Loads recent candles for trend indicators and signal checks."_s,
                  QPointF(20.0, 505.0), u"market.get_ohlcv"_s, {{u"limit"_s, 240}, {u"timeframe"_s, u"runtime"_s}});
    graph.addNode(u"n_trend_position"_s, u"Reads current position state so the demo only holds one direction."_s,
                  QPointF(20.0, 270.0), u"market.position_state"_s, {});
    graph.addNode(u"n_trend_ema_fast"_s, u"Fast trend line, default EMA21 for more responsive trend changes."_s,
                  QPointF(20.0, 784.0), u"indicator.ema"_s, {{u"period"_s, 21}});
    graph.addNode(u"n_trend_ema_slow"_s, u"Slow trend line, default EMA55 to keep the demo active."_s,
                  QPointF(288.0, 42.0), u"indicator.ema"_s, {{u"period"_s, 55}});
    graph.addNode(u"n_trend_adx"_s, u"ADX is displayed as a trend-strength reference."_s, QPointF(288.0, 145.0),
                  u"indicator.adx"_s, {{u"period"_s, 14}});
    graph.addNode(u"n_trend_close_value"_s,
                  u"Converts the close series into the latest close value for signal nodes."_s, QPointF(20.0, 887.0),
                  u"tool.number_expr"_s,
                  {{u"expression"_s, u"a"_s}, {u"variableCount"_s, 1}, {u"aliasA"_s, u"close"_s}});
    graph.addNode(u"n_trend_time_value"_s,
                  u"Converts the candle time series into the latest bar timestamp for re-entry cooldown checks."_s,
                  QPointF(288.0, 314.0), u"tool.number_expr"_s,
                  {{u"expression"_s, u"a"_s}, {u"variableCount"_s, 1}, {u"aliasA"_s, u"time"_s}});
    graph.addNode(u"n_trend_last_exit_time"_s,
                  u"Reads the most recent exit timestamp so a fresh entry cannot happen right after a close."_s,
                  QPointF(288.0, 667.0), u"state.var_get"_s, {{u"key"_s, u"trend_last_exit_time"_s}});
    graph.addNode(
        u"n_trend_long_reclaim"_s,
        u"Fresh long location: close reclaims EMA21 instead of reopening just because the position became flat."_s,
        QPointF(288.0, 417.0), u"logic.cross_over"_s, {});
    graph.addNode(
        u"n_trend_short_reclaim"_s,
        u"Fresh short location: close breaks below EMA21 instead of reopening just because the position became flat."_s,
        QPointF(288.0, 542.0), u"logic.cross_under"_s, {});
    graph.addNode(
        u"n_trend_long_entry_cond"_s,
        u"Long entry condition: flat, EMA21 above EMA55, price above EMA21, fresh reclaim signal, and at least 4 hours after the last exit."_s,
        QPointF(604.0, 42.0), u"bool.expression"_s,
        {{u"expression"_s, u"a and b > c and d > b and e and (g <= 0 or f - g >= 14400000)"_s},
         {u"variableCount"_s, 7},
         {u"aliasA"_s, u"flat"_s},
         {u"aliasB"_s, u"emaFast"_s},
         {u"aliasC"_s, u"emaSlow"_s},
         {u"aliasD"_s, u"close"_s},
         {u"aliasE"_s, u"reclaim"_s},
         {u"aliasF"_s, u"time"_s},
         {u"aliasG"_s, u"lastExitTime"_s}});
    graph.addNode(
        u"n_trend_short_entry_cond"_s,
        u"Short entry condition: flat, EMA21 below EMA55, price below EMA21, fresh breakdown signal, and at least 4 hours after the last exit."_s,
        QPointF(604.0, 277.0), u"bool.expression"_s,
        {{u"expression"_s, u"a and b < c and d < b and e and (g <= 0 or f - g >= 14400000)"_s},
         {u"variableCount"_s, 7},
         {u"aliasA"_s, u"flat"_s},
         {u"aliasB"_s, u"emaFast"_s},
         {u"aliasC"_s, u"emaSlow"_s},
         {u"aliasD"_s, u"close"_s},
         {u"aliasE"_s, u"breakdown"_s},
         {u"aliasF"_s, u"time"_s},
         {u"aliasG"_s, u"lastExitTime"_s}});
    graph.addNode(
        u"n_trend_long_exit_cond"_s,
        u"Long exit condition: hold at least 8 hours, then close only after EMA21 and price both break below EMA55."_s,
        QPointF(604.0, 512.0), u"bool.expression"_s,
        {{u"expression"_s, u"a > 0 and d - e >= 28800000 and b < c and f < c"_s},
         {u"variableCount"_s, 6},
         {u"aliasA"_s, u"qty"_s},
         {u"aliasB"_s, u"emaFast"_s},
         {u"aliasC"_s, u"emaSlow"_s},
         {u"aliasD"_s, u"time"_s},
         {u"aliasE"_s, u"openTimeMs"_s},
         {u"aliasF"_s, u"close"_s}});
    graph.addNode(
        u"n_trend_short_exit_cond"_s,
        u"Short exit condition: hold at least 8 hours, then close only after EMA21 and price both break above EMA55."_s,
        QPointF(604.0, 725.0), u"bool.expression"_s,
        {{u"expression"_s, u"a < 0 and d - e >= 28800000 and b > c and f > c"_s},
         {u"variableCount"_s, 6},
         {u"aliasA"_s, u"qty"_s},
         {u"aliasB"_s, u"emaFast"_s},
         {u"aliasC"_s, u"emaSlow"_s},
         {u"aliasD"_s, u"time"_s},
         {u"aliasE"_s, u"openTimeMs"_s},
         {u"aliasF"_s, u"close"_s}});
    graph.addNode(u"n_trend_edge_long_entry"_s, u"Triggers only when the long entry condition first turns true."_s,
                  QPointF(872.0, 42.0), u"logic.edge_trigger"_s, {});
    graph.addNode(u"n_trend_edge_short_entry"_s, u"Triggers only when the short entry condition first turns true."_s,
                  QPointF(872.0, 373.0), u"logic.edge_trigger"_s, {});
    graph.addNode(u"n_trend_edge_long_exit"_s, u"Triggers only when the long exit condition first turns true."_s,
                  QPointF(872.0, 601.0), u"logic.edge_trigger"_s, {});
    graph.addNode(u"n_trend_edge_short_exit"_s, u"Triggers only when the short exit condition first turns true."_s,
                  QPointF(872.0, 932.0), u"logic.edge_trigger"_s, {});
    graph.addNode(u"n_trend_exit_any"_s,
                  u"Combines long and short exit conditions so the latest exit time can be stored once."_s,
                  QPointF(604.0, 938.0), u"logic.boolean_or"_s, {});
    graph.addNode(u"n_trend_exit_time_select"_s,
                  u"Keeps the previous exit timestamp unless a new exit condition appears on this bar."_s,
                  QPointF(1140.0, 42.0), u"logic.select_value"_s, {});
    graph.addNode(u"n_trend_set_last_exit_time"_s,
                  u"Stores the latest exit timestamp for the post-close re-entry cooldown."_s, QPointF(1140.0, 953.0),
                  u"state.var_set"_s, {{u"key"_s, u"trend_last_exit_time"_s}});
    graph.addNode(u"n_trend_long_entry_plot"_s, u"Order marker style used after a long entry fill."_s,
                  QPointF(872.0, 167.0), u"chart.entry_plot"_s,
                  {{u"shape"_s, u"arrow_right_sharp"_s},
                   {u"size"_s, 11.0},
                   {u"textSize"_s, 11.0},
                   {u"pane"_s, u"main"_s},
                   {u"layer"_s, u"annotation"_s},
                   {u"zIndex"_s, 70}});
    graph.addNode(u"n_trend_short_entry_plot"_s, u"Order marker style used after a short entry fill."_s,
                  QPointF(872.0, 498.0), u"chart.entry_plot"_s,
                  {{u"shape"_s, u"arrow_right_sharp"_s},
                   {u"size"_s, 11.0},
                   {u"textSize"_s, 11.0},
                   {u"pane"_s, u"main"_s},
                   {u"layer"_s, u"annotation"_s},
                   {u"zIndex"_s, 70}});
    graph.addNode(u"n_trend_exit_plot"_s, u"Order marker style used after a trend exit fill."_s, QPointF(872.0, 726.0),
                  u"chart.exit_plot"_s,
                  {{u"shape"_s, u"arrow_left_sharp"_s},
                   {u"size"_s, 11.0},
                   {u"textSize"_s, 11.0},
                   {u"pane"_s, u"main"_s},
                   {u"layer"_s, u"annotation"_s},
                   {u"zIndex"_s, 70}});
    graph.addNode(u"n_trend_entry_risk"_s, u"Keeps the demo entry order paths compile-ready."_s, QPointF(872.0, 270.0),
                  u"risk.order_validation"_s, {{u"minQty"_s, 1e-7}});
    graph.addNode(u"n_trend_close_risk"_s, u"Applies the same validation to the close order paths."_s,
                  QPointF(872.0, 829.0), u"risk.order_validation"_s, {{u"minQty"_s, 1e-7}});
    graph.addNode(u"n_trend_long_entry"_s, u"Opens a small long position when the uptrend condition is confirmed."_s,
                  QPointF(1140.0, 189.0), u"strategy.entry"_s,
                  {{u"enabled"_s, true},
                   {u"entryId"_s, u"Trend Long"_s},
                   {u"direction"_s, u"long"_s},
                   {u"orderType"_s, u"market"_s},
                   {u"qtyMode"_s, u"fixed"_s},
                   {u"qty"_s, 200.0},
                   {u"limitOffsetPct"_s, 0.0},
                   {u"comment"_s, u"Trend Long"_s}});
    graph.addNode(u"n_trend_short_entry"_s,
                  u"Opens a small short position when the downtrend condition is confirmed."_s, QPointF(1140.0, 380.0),
                  u"strategy.entry"_s,
                  {{u"enabled"_s, true},
                   {u"entryId"_s, u"Trend Short"_s},
                   {u"direction"_s, u"short"_s},
                   {u"orderType"_s, u"market"_s},
                   {u"qtyMode"_s, u"fixed"_s},
                   {u"qty"_s, 200.0},
                   {u"limitOffsetPct"_s, 0.0},
                   {u"comment"_s, u"Trend Short"_s}});
    graph.addNode(u"n_trend_close_long"_s, u"Closes the long position only after a slower EMA trend reversal."_s,
                  QPointF(1140.0, 571.0), u"strategy.close"_s,
                  {{u"enabled"_s, true},
                   {u"entryId"_s, u"Trend Long"_s},
                   {u"orderType"_s, u"market"_s},
                   {u"qtyMode"_s, u"all"_s},
                   {u"qty"_s, 100.0},
                   {u"limitOffsetPct"_s, 0.0},
                   {u"comment"_s, u"Trend Exit"_s}});
    graph.addNode(u"n_trend_close_short"_s, u"Closes the short position only after a slower EMA trend reversal."_s,
                  QPointF(1140.0, 762.0), u"strategy.close"_s,
                  {{u"enabled"_s, true},
                   {u"entryId"_s, u"Trend Short"_s},
                   {u"orderType"_s, u"market"_s},
                   {u"qtyMode"_s, u"all"_s},
                   {u"qty"_s, 100.0},
                   {u"limitOffsetPct"_s, 0.0},
                   {u"comment"_s, u"Trend Exit"_s}});
    graph.addNode(u"n_trend_plot_fast"_s, u"Plots EMA21 on the main chart."_s, QPointF(1456.0, 42.0), u"chart.plots"_s,
                  {{u"style"_s, u"line"_s},
                   {u"color"_s, u"#FF22C55E"_s},
                   {u"lineWidth"_s, 1.4},
                   {u"trackPrice"_s, false},
                   {u"pane"_s, u"main"_s},
                   {u"layer"_s, u"overlay"_s},
                   {u"zIndex"_s, 28}});
    graph.addNode(u"n_trend_plot_slow"_s, u"Plots EMA55 on the main chart."_s, QPointF(1456.0, 167.0), u"chart.plots"_s,
                  {{u"style"_s, u"line"_s},
                   {u"color"_s, u"#FFF59E0B"_s},
                   {u"lineWidth"_s, 1.4},
                   {u"trackPrice"_s, false},
                   {u"pane"_s, u"main"_s},
                   {u"layer"_s, u"overlay"_s},
                   {u"zIndex"_s, 27}});
    graph.addNode(u"n_trend_ema_fill"_s, u"Fills the space between the fast and slow EMA lines."_s,
                  QPointF(1456.0, 799.0), u"chart.fill"_s,
                  {{u"color"_s, u"#1422C55E"_s},
                   {u"showLast"_s, 0},
                   {u"fillGaps"_s, true},
                   {u"pane"_s, u"main"_s},
                   {u"layer"_s, u"underlay"_s},
                   {u"zIndex"_s, 18}});
    graph.addNode(u"n_trend_long_marker"_s, u"Shows raw long entry signals before order execution."_s,
                  QPointF(1456.0, 292.0), u"chart.plotchar"_s,
                  {{u"title"_s, u"Trend Long Signal"_s},
                   {u"location"_s, u"belowbar"_s},
                   {u"color"_s, u"#FF22C55E"_s},
                   {u"yOffset"_s, 18.0},
                   {u"pane"_s, u"main"_s},
                   {u"layer"_s, u"annotation"_s},
                   {u"zIndex"_s, 58}});
    graph.addNode(u"n_trend_short_marker"_s, u"Shows raw short entry signals before order execution."_s,
                  QPointF(1456.0, 461.0), u"chart.plotchar"_s,
                  {{u"title"_s, u"Trend Short Signal"_s},
                   {u"location"_s, u"abovebar"_s},
                   {u"color"_s, u"#FFEF4444"_s},
                   {u"yOffset"_s, -18.0},
                   {u"pane"_s, u"main"_s},
                   {u"layer"_s, u"annotation"_s},
                   {u"zIndex"_s, 58}});
    graph.addNode(u"n_trend_table"_s, u"Shows the key trend values in the chart corner."_s, QPointF(1456.0, 630.0),
                  u"chart.tables"_s,
                  {{u"title"_s, u"Trend"_s},
                   {u"placement"_s, u"topRight"_s},
                   {u"itemCount"_s, 3},
                   {u"columnCount"_s, 1},
                   {u"labelPosition"_s, u"left"_s},
                   {u"labelAlign"_s, u"start"_s},
                   {u"valueAlign"_s, u"end"_s},
                   {u"backgroundColor"_s, u"#D91F2937"_s},
                   {u"borderColor"_s, u"#FF475569"_s},
                   {u"textColor"_s, u"#FFFFFFFF"_s},
                   {u"visible"_s, true},
                   {u"label1"_s, u"EMA21"_s},
                   {u"label2"_s, u"EMA55"_s},
                   {u"label3"_s, u"ADX"_s},
                   {u"pane"_s, u"chart"_s},
                   {u"zIndex"_s, 72}});
    graph.connectEvent(u"n_trend_onbar"_s, u"out"_s, u"n_trend_symbol"_s);
    graph.connectData(u"n_trend_symbol"_s, u"symbol"_s, u"n_trend_ohlcv"_s, u"symbol"_s);
    graph.connectData(u"n_trend_symbol"_s, u"symbol"_s, u"n_trend_position"_s, u"symbol"_s);
    graph.connectData(u"n_trend_ohlcv"_s, u"close"_s, u"n_trend_ema_fast"_s, u"series"_s);
    graph.connectData(u"n_trend_ohlcv"_s, u"close"_s, u"n_trend_ema_slow"_s, u"series"_s);
    graph.connectData(u"n_trend_ohlcv"_s, u"series"_s, u"n_trend_adx"_s, u"series"_s);
    graph.connectData(u"n_trend_ohlcv"_s, u"high"_s, u"n_trend_adx"_s, u"high"_s);
    graph.connectData(u"n_trend_ohlcv"_s, u"low"_s, u"n_trend_adx"_s, u"low"_s);
    graph.connectData(u"n_trend_ohlcv"_s, u"close"_s, u"n_trend_adx"_s, u"close"_s);
    graph.connectData(u"n_trend_ohlcv"_s, u"close"_s, u"n_trend_close_value"_s, u"a"_s);
    graph.connectData(u"n_trend_ohlcv"_s, u"time"_s, u"n_trend_time_value"_s, u"a"_s);
    graph.connectData(u"n_trend_close_value"_s, u"value"_s, u"n_trend_long_reclaim"_s, u"a"_s);
    graph.connectData(u"n_trend_ema_fast"_s, u"value"_s, u"n_trend_long_reclaim"_s, u"b"_s);
    graph.connectData(u"n_trend_close_value"_s, u"value"_s, u"n_trend_short_reclaim"_s, u"a"_s);
    graph.connectData(u"n_trend_ema_fast"_s, u"value"_s, u"n_trend_short_reclaim"_s, u"b"_s);
    graph.connectData(u"n_trend_position"_s, u"isFlat"_s, u"n_trend_long_entry_cond"_s, u"a"_s);
    graph.connectData(u"n_trend_ema_fast"_s, u"value"_s, u"n_trend_long_entry_cond"_s, u"b"_s);
    graph.connectData(u"n_trend_ema_slow"_s, u"value"_s, u"n_trend_long_entry_cond"_s, u"c"_s);
    graph.connectData(u"n_trend_close_value"_s, u"value"_s, u"n_trend_long_entry_cond"_s, u"d"_s);
    graph.connectData(u"n_trend_long_reclaim"_s, u"result"_s, u"n_trend_long_entry_cond"_s, u"e"_s);
    graph.connectData(u"n_trend_time_value"_s, u"value"_s, u"n_trend_long_entry_cond"_s, u"f"_s);
    graph.connectData(u"n_trend_last_exit_time"_s, u"value"_s, u"n_trend_long_entry_cond"_s, u"g"_s);
    graph.connectData(u"n_trend_position"_s, u"isFlat"_s, u"n_trend_short_entry_cond"_s, u"a"_s);
    graph.connectData(u"n_trend_ema_fast"_s, u"value"_s, u"n_trend_short_entry_cond"_s, u"b"_s);
    graph.connectData(u"n_trend_ema_slow"_s, u"value"_s, u"n_trend_short_entry_cond"_s, u"c"_s);
    graph.connectData(u"n_trend_close_value"_s, u"value"_s, u"n_trend_short_entry_cond"_s, u"d"_s);
    graph.connectData(u"n_trend_short_reclaim"_s, u"result"_s, u"n_trend_short_entry_cond"_s, u"e"_s);
    graph.connectData(u"n_trend_time_value"_s, u"value"_s, u"n_trend_short_entry_cond"_s, u"f"_s);
    graph.connectData(u"n_trend_last_exit_time"_s, u"value"_s, u"n_trend_short_entry_cond"_s, u"g"_s);
    graph.connectData(u"n_trend_position"_s, u"qty"_s, u"n_trend_long_exit_cond"_s, u"a"_s);
    graph.connectData(u"n_trend_ema_fast"_s, u"value"_s, u"n_trend_long_exit_cond"_s, u"b"_s);
    graph.connectData(u"n_trend_ema_slow"_s, u"value"_s, u"n_trend_long_exit_cond"_s, u"c"_s);
    graph.connectData(u"n_trend_ohlcv"_s, u"time"_s, u"n_trend_long_exit_cond"_s, u"d"_s);
    graph.connectData(u"n_trend_position"_s, u"openTimeMs"_s, u"n_trend_long_exit_cond"_s, u"e"_s);
    graph.connectData(u"n_trend_ohlcv"_s, u"close"_s, u"n_trend_long_exit_cond"_s, u"f"_s);
    graph.connectData(u"n_trend_position"_s, u"qty"_s, u"n_trend_short_exit_cond"_s, u"a"_s);
    graph.connectData(u"n_trend_ema_fast"_s, u"value"_s, u"n_trend_short_exit_cond"_s, u"b"_s);
    graph.connectData(u"n_trend_ema_slow"_s, u"value"_s, u"n_trend_short_exit_cond"_s, u"c"_s);
    graph.connectData(u"n_trend_ohlcv"_s, u"time"_s, u"n_trend_short_exit_cond"_s, u"d"_s);
    graph.connectData(u"n_trend_position"_s, u"openTimeMs"_s, u"n_trend_short_exit_cond"_s, u"e"_s);
    graph.connectData(u"n_trend_ohlcv"_s, u"close"_s, u"n_trend_short_exit_cond"_s, u"f"_s);
    graph.connectData(u"n_trend_long_exit_cond"_s, u"result"_s, u"n_trend_exit_any"_s, u"a"_s);
    graph.connectData(u"n_trend_short_exit_cond"_s, u"result"_s, u"n_trend_exit_any"_s, u"b"_s);
    graph.connectData(u"n_trend_exit_any"_s, u"result"_s, u"n_trend_exit_time_select"_s, u"condition"_s);
    graph.connectData(u"n_trend_time_value"_s, u"value"_s, u"n_trend_exit_time_select"_s, u"trueValue"_s);
    graph.connectData(u"n_trend_last_exit_time"_s, u"value"_s, u"n_trend_exit_time_select"_s, u"falseValue"_s);
    graph.connectData(u"n_trend_exit_time_select"_s, u"result"_s, u"n_trend_set_last_exit_time"_s, u"value"_s);
    graph.connectEvent(u"n_trend_symbol"_s, u"eventOut"_s, u"n_trend_edge_long_entry"_s);
    graph.connectEvent(u"n_trend_symbol"_s, u"eventOut"_s, u"n_trend_edge_short_entry"_s);
    graph.connectEvent(u"n_trend_symbol"_s, u"eventOut"_s, u"n_trend_edge_long_exit"_s);
    graph.connectEvent(u"n_trend_symbol"_s, u"eventOut"_s, u"n_trend_edge_short_exit"_s);
    graph.connectData(u"n_trend_long_entry_cond"_s, u"result"_s, u"n_trend_edge_long_entry"_s, u"condition"_s);
    graph.connectData(u"n_trend_short_entry_cond"_s, u"result"_s, u"n_trend_edge_short_entry"_s, u"condition"_s);
    graph.connectData(u"n_trend_long_exit_cond"_s, u"result"_s, u"n_trend_edge_long_exit"_s, u"condition"_s);
    graph.connectData(u"n_trend_short_exit_cond"_s, u"result"_s, u"n_trend_edge_short_exit"_s, u"condition"_s);
    graph.connectEvent(u"n_trend_edge_long_entry"_s, u"eventOut"_s, u"n_trend_long_entry"_s);
    graph.connectEvent(u"n_trend_edge_short_entry"_s, u"eventOut"_s, u"n_trend_short_entry"_s);
    graph.connectEvent(u"n_trend_edge_long_exit"_s, u"eventOut"_s, u"n_trend_close_long"_s);
    graph.connectEvent(u"n_trend_edge_short_exit"_s, u"eventOut"_s, u"n_trend_close_short"_s);
    graph.connectData(u"n_trend_long_entry_cond"_s, u"result"_s, u"n_trend_long_entry"_s, u"when"_s);
    graph.connectData(u"n_trend_short_entry_cond"_s, u"result"_s, u"n_trend_short_entry"_s, u"when"_s);
    graph.connectData(u"n_trend_long_exit_cond"_s, u"result"_s, u"n_trend_close_long"_s, u"when"_s);
    graph.connectData(u"n_trend_short_exit_cond"_s, u"result"_s, u"n_trend_close_short"_s, u"when"_s);
    graph.connectData(u"n_trend_symbol"_s, u"symbol"_s, u"n_trend_long_entry"_s, u"symbol"_s);
    graph.connectData(u"n_trend_symbol"_s, u"symbol"_s, u"n_trend_short_entry"_s, u"symbol"_s);
    graph.connectData(u"n_trend_symbol"_s, u"symbol"_s, u"n_trend_close_long"_s, u"symbol"_s);
    graph.connectData(u"n_trend_symbol"_s, u"symbol"_s, u"n_trend_close_short"_s, u"symbol"_s);
    graph.connectData(u"n_trend_entry_risk"_s, u"intent"_s, u"n_trend_long_entry"_s, u"riskInputs"_s);
    graph.connectData(u"n_trend_entry_risk"_s, u"intent"_s, u"n_trend_short_entry"_s, u"riskInputs"_s);
    graph.connectData(u"n_trend_close_risk"_s, u"intent"_s, u"n_trend_close_long"_s, u"riskInputs"_s);
    graph.connectData(u"n_trend_close_risk"_s, u"intent"_s, u"n_trend_close_short"_s, u"riskInputs"_s);
    graph.connectData(u"n_trend_long_entry_plot"_s, u"plotRef"_s, u"n_trend_long_entry"_s, u"plot"_s);
    graph.connectData(u"n_trend_short_entry_plot"_s, u"plotRef"_s, u"n_trend_short_entry"_s, u"plot"_s);
    graph.connectData(u"n_trend_exit_plot"_s, u"plotRef"_s, u"n_trend_close_long"_s, u"plot"_s);
    graph.connectData(u"n_trend_exit_plot"_s, u"plotRef"_s, u"n_trend_close_short"_s, u"plot"_s);
    graph.connectData(u"n_trend_ema_fast"_s, u"value"_s, u"n_trend_plot_fast"_s, u"value"_s);
    graph.connectData(u"n_trend_ema_slow"_s, u"value"_s, u"n_trend_plot_slow"_s, u"value"_s);
    graph.connectData(u"n_trend_plot_fast"_s, u"plotRef"_s, u"n_trend_ema_fill"_s, u"plot1"_s);
    graph.connectData(u"n_trend_plot_slow"_s, u"plotRef"_s, u"n_trend_ema_fill"_s, u"plot2"_s);
    graph.connectData(u"n_trend_long_entry_cond"_s, u"result"_s, u"n_trend_long_marker"_s, u"series"_s);
    graph.connectData(u"n_trend_ohlcv"_s, u"close"_s, u"n_trend_long_marker"_s, u"value"_s);
    graph.connectData(u"n_trend_short_entry_cond"_s, u"result"_s, u"n_trend_short_marker"_s, u"series"_s);
    graph.connectData(u"n_trend_ohlcv"_s, u"close"_s, u"n_trend_short_marker"_s, u"value"_s);
    graph.connectEvent(u"n_trend_symbol"_s, u"eventOut"_s, u"n_trend_table"_s);
    graph.connectData(u"n_trend_ema_fast"_s, u"value"_s, u"n_trend_table"_s, u"value1"_s);
    graph.connectData(u"n_trend_ema_slow"_s, u"value"_s, u"n_trend_table"_s, u"value2"_s);
    graph.connectData(u"n_trend_adx"_s, u"value"_s, u"n_trend_table"_s, u"value3"_s);
    return buildTemplateDocument(
        graph,
        {
            .templateId = u"tpl_simple_trend_trading"_s,
            .documentName = u"趋势交易"_s,
            .description =
                u"A simple trend-following blueprint using EMA21/EMA55 direction, two-way trend entries, configurable order parameters, 8-hour minimum holding reversal exits, 4-hour post-exit re-entry cooldown, chart plots, trend-band fill, signal markers, and order markers."_s,
            .withSymbol = true,
            .parameters = buildSimpleTrendTradingParameters(),
            .canvasGroups =
                {
                    {u"group_trend_market"_s,
                     u"Market Inputs"_s,
                     u"#56CCF2"_s,
                     {u"n_trend_onbar"_s, u"n_trend_symbol"_s, u"n_trend_ohlcv"_s, u"n_trend_position"_s,
                      u"n_trend_ema_fast"_s, u"n_trend_ema_slow"_s, u"n_trend_adx"_s, u"n_trend_close_value"_s,
                      u"n_trend_time_value"_s, u"n_trend_last_exit_time"_s, u"n_trend_long_reclaim"_s,
                      u"n_trend_short_reclaim"_s}},
                    {u"group_trend_logic"_s,
                     u"Trend Logic"_s,
                     u"#27AE60"_s,
                     {u"n_trend_long_entry_cond"_s,  u"n_trend_short_entry_cond"_s,   u"n_trend_long_exit_cond"_s,
                      u"n_trend_short_exit_cond"_s,  u"n_trend_edge_long_entry"_s,    u"n_trend_edge_short_entry"_s,
                      u"n_trend_edge_long_exit"_s,   u"n_trend_edge_short_exit"_s,    u"n_trend_exit_any"_s,
                      u"n_trend_exit_time_select"_s, u"n_trend_set_last_exit_time"_s, u"n_trend_long_entry_plot"_s,
                      u"n_trend_short_entry_plot"_s, u"n_trend_exit_plot"_s,          u"n_trend_entry_risk"_s,
                      u"n_trend_close_risk"_s,       u"n_trend_long_entry"_s,         u"n_trend_short_entry"_s,
                      u"n_trend_close_long"_s,       u"n_trend_close_short"_s}},
                    {u"group_trend_chart"_s,
                     u"Chart Layers"_s,
                     u"#2F80ED"_s,
                     {u"n_trend_plot_fast"_s, u"n_trend_plot_slow"_s, u"n_trend_ema_fill"_s, u"n_trend_long_marker"_s,
                      u"n_trend_short_marker"_s, u"n_trend_table"_s}},
                },
            .unsupportedFeatures =
                {
                    u"This template is designed for demonstration and education, not optimized live trading."_s,
                    u"It demonstrates basic long/short trend switching and does not include pyramiding, stop loss, take profit, or advanced position sizing."_s,
                },
        });
}
