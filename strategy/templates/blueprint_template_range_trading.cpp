// A built-in template: its node table, wiring, canvas groups and metadata.
// The shipped package file and the replay tests are made from this builder.
#include "strategy/templates/blueprint_template_library.h"

using namespace Qt::StringLiterals;

BlueprintDocument BlueprintTemplateLibrary::buildRangeOscillationTradingTemplate()
{
    BlueprintTemplateGraphBuilder graph;
    graph.addNode(u"n_range_onbar"_s, u"Runs the range strategy once on every 15m bar close."_s, QPointF(20.0, 42.0),
                  u"event.on_bar_close"_s, {{u"timeframe"_s, u"15m"_s}});
    graph.addNode(u"n_range_symbol"_s,
                  u"Outputs the active runtime symbol from the mount, backtest, or debug window."_s,
                  QPointF(20.0, 145.0), u"market.symbol_selector"_s, {});
    graph.addNode(u"n_range_ohlcv"_s, u"Loads recent candles for Bollinger Bands, RSI, ADX, ATR, and chart layers."_s,
                  QPointF(20.0, 505.0), u"market.get_ohlcv"_s, {{u"limit"_s, 260}, {u"timeframe"_s, u"runtime"_s}});
    graph.addNode(u"n_range_position"_s, u"Reads current position so the demo holds only one range lane at a time."_s,
                  QPointF(20.0, 270.0), u"market.position_state"_s, {});
    graph.addNode(u"n_range_bb"_s, u"Bollinger Bands define the active range envelope."_s, QPointF(20.0, 784.0),
                  u"indicator.bb"_s, {{u"period"_s, 20}});
    graph.addNode(u"n_range_rsi"_s, u"RSI confirms overbought and oversold range entries."_s, QPointF(20.0, 931.0),
                  u"indicator.rsi"_s, {{u"period"_s, 14}});
    graph.addNode(u"n_range_adx"_s, u"ADX filters out strong trend regimes."_s, QPointF(288.0, 42.0),
                  u"indicator.adx"_s, {{u"period"_s, 14}});
    graph.addNode(u"n_range_atr"_s, u"ATR creates simple invalidation levels outside the range."_s,
                  QPointF(288.0, 211.0), u"indicator.atr"_s, {{u"period"_s, 14}});
    graph.addNode(u"n_range_long_stop"_s, u"Long invalidation level = lower band - 0.8 ATR."_s, QPointF(604.0, 42.0),
                  u"math.expression"_s,
                  {{u"expression"_s, u"a - b * 0.8"_s},
                   {u"variableCount"_s, 2},
                   {u"aliasA"_s, u"lower"_s},
                   {u"aliasB"_s, u"atr"_s}});
    graph.addNode(u"n_range_short_stop"_s, u"Short invalidation level = upper band + 0.8 ATR."_s, QPointF(604.0, 167.0),
                  u"math.expression"_s,
                  {{u"expression"_s, u"a + b * 0.8"_s},
                   {u"variableCount"_s, 2},
                   {u"aliasA"_s, u"upper"_s},
                   {u"aliasB"_s, u"atr"_s}});
    graph.addNode(u"n_range_width_bps"_s, u"Band width in basis points, shown in the chart table."_s,
                  QPointF(604.0, 292.0), u"math.expression"_s,
                  {{u"expression"_s, u"((a - b) / c) * 10000"_s},
                   {u"variableCount"_s, 3},
                   {u"aliasA"_s, u"upper"_s},
                   {u"aliasB"_s, u"lower"_s},
                   {u"aliasC"_s, u"middle"_s}});
    graph.addNode(u"n_range_regime_cond"_s,
                  u"Range regime: ADX is not too strong and the Bollinger envelope is valid."_s, QPointF(604.0, 439.0),
                  u"bool.expression"_s,
                  {{u"expression"_s, u"a < 60 and b > c and c > 0"_s},
                   {u"variableCount"_s, 3},
                   {u"aliasA"_s, u"adx"_s},
                   {u"aliasB"_s, u"upper"_s},
                   {u"aliasC"_s, u"lower"_s}});
    graph.addNode(u"n_range_long_entry_cond"_s,
                  u"Long mean-reversion entry: flat, range regime, close at the lower band, RSI oversold."_s,
                  QPointF(872.0, 42.0), u"bool.expression"_s,
                  {{u"expression"_s, u"a and b and c <= d and e <= 42"_s},
                   {u"variableCount"_s, 5},
                   {u"aliasA"_s, u"flat"_s},
                   {u"aliasB"_s, u"range"_s},
                   {u"aliasC"_s, u"close"_s},
                   {u"aliasD"_s, u"lower"_s},
                   {u"aliasE"_s, u"rsi"_s}});
    graph.addNode(u"n_range_short_entry_cond"_s,
                  u"Short mean-reversion entry: flat, range regime, close at the upper band, RSI overbought."_s,
                  QPointF(872.0, 233.0), u"bool.expression"_s,
                  {{u"expression"_s, u"a and b and c >= d and e >= 58"_s},
                   {u"variableCount"_s, 5},
                   {u"aliasA"_s, u"flat"_s},
                   {u"aliasB"_s, u"range"_s},
                   {u"aliasC"_s, u"close"_s},
                   {u"aliasD"_s, u"upper"_s},
                   {u"aliasE"_s, u"rsi"_s}});
    graph.addNode(u"n_range_long_exit_cond"_s,
                  u"Long exit: return to the middle band, RSI normalizes, ADX spikes, or stop level breaks."_s,
                  QPointF(604.0, 586.0), u"bool.expression"_s,
                  {{u"expression"_s, u"a > 0 and (b >= c or b <= d or e >= 52 or f >= 62)"_s},
                   {u"variableCount"_s, 6},
                   {u"aliasA"_s, u"qty"_s},
                   {u"aliasB"_s, u"close"_s},
                   {u"aliasC"_s, u"middle"_s},
                   {u"aliasD"_s, u"longStop"_s},
                   {u"aliasE"_s, u"rsi"_s},
                   {u"aliasF"_s, u"adx"_s}});
    graph.addNode(u"n_range_short_exit_cond"_s,
                  u"Short exit: return to the middle band, RSI normalizes, ADX spikes, or stop level breaks."_s,
                  QPointF(604.0, 799.0), u"bool.expression"_s,
                  {{u"expression"_s, u"a < 0 and (b <= c or b >= d or e <= 48 or f >= 62)"_s},
                   {u"variableCount"_s, 6},
                   {u"aliasA"_s, u"qty"_s},
                   {u"aliasB"_s, u"close"_s},
                   {u"aliasC"_s, u"middle"_s},
                   {u"aliasD"_s, u"shortStop"_s},
                   {u"aliasE"_s, u"rsi"_s},
                   {u"aliasF"_s, u"adx"_s}});
    graph.addNode(u"n_range_edge_long_entry"_s,
                  u"Triggers only when the long range-entry condition first turns true."_s, QPointF(872.0, 880.0),
                  u"logic.edge_trigger"_s, {});
    graph.addNode(u"n_range_edge_short_entry"_s,
                  u"Triggers only when the short range-entry condition first turns true."_s, QPointF(1140.0, 145.0),
                  u"logic.edge_trigger"_s, {});
    graph.addNode(u"n_range_edge_long_exit"_s, u"Triggers only when the long exit condition first turns true."_s,
                  QPointF(872.0, 424.0), u"logic.edge_trigger"_s, {});
    graph.addNode(u"n_range_edge_short_exit"_s, u"Triggers only when the short exit condition first turns true."_s,
                  QPointF(872.0, 755.0), u"logic.edge_trigger"_s, {});
    graph.addNode(u"n_range_long_entry_plot"_s, u"Order marker style used after a long range entry fill."_s,
                  QPointF(872.0, 1005.0), u"chart.entry_plot"_s,
                  {{u"shape"_s, u"arrow_right_sharp"_s},
                   {u"size"_s, 11.0},
                   {u"textSize"_s, 11.0},
                   {u"pane"_s, u"main"_s},
                   {u"layer"_s, u"annotation"_s},
                   {u"zIndex"_s, 74}});
    graph.addNode(u"n_range_short_entry_plot"_s, u"Order marker style used after a short range entry fill."_s,
                  QPointF(1140.0, 270.0), u"chart.entry_plot"_s,
                  {{u"shape"_s, u"arrow_left_sharp"_s},
                   {u"size"_s, 11.0},
                   {u"textSize"_s, 11.0},
                   {u"pane"_s, u"main"_s},
                   {u"layer"_s, u"annotation"_s},
                   {u"zIndex"_s, 74}});
    graph.addNode(u"n_range_exit_plot"_s, u"Order marker style used after a range exit fill."_s, QPointF(872.0, 549.0),
                  u"chart.exit_plot"_s,
                  {{u"shape"_s, u"circle_sharp"_s},
                   {u"size"_s, 11.0},
                   {u"textSize"_s, 11.0},
                   {u"pane"_s, u"main"_s},
                   {u"layer"_s, u"annotation"_s},
                   {u"zIndex"_s, 74}});
    graph.addNode(u"n_range_entry_risk"_s, u"Minimum order validation for both range entry paths."_s,
                  QPointF(1140.0, 42.0), u"risk.order_validation"_s, {{u"minQty"_s, 1e-7}});
    graph.addNode(u"n_range_close_risk"_s, u"Minimum order validation for both range exit paths."_s,
                  QPointF(872.0, 652.0), u"risk.order_validation"_s, {{u"minQty"_s, 1e-7}});
    graph.addNode(u"n_range_long_entry"_s, u"Opens a small long when price fades into the lower range band."_s,
                  QPointF(1140.0, 755.0), u"strategy.entry"_s,
                  {{u"enabled"_s, true},
                   {u"entryId"_s, u"Range Long"_s},
                   {u"direction"_s, u"long"_s},
                   {u"orderType"_s, u"market"_s},
                   {u"qtyMode"_s, u"fixed"_s},
                   {u"qty"_s, 200.0},
                   {u"limitOffsetPct"_s, 0.0},
                   {u"comment"_s, u"Range Long"_s}});
    graph.addNode(u"n_range_short_entry"_s, u"Opens a small short when price fades into the upper range band."_s,
                  QPointF(1140.0, 946.0), u"strategy.entry"_s,
                  {{u"enabled"_s, true},
                   {u"entryId"_s, u"Range Short"_s},
                   {u"direction"_s, u"short"_s},
                   {u"orderType"_s, u"market"_s},
                   {u"qtyMode"_s, u"fixed"_s},
                   {u"qty"_s, 200.0},
                   {u"limitOffsetPct"_s, 0.0},
                   {u"comment"_s, u"Range Short"_s}});
    graph.addNode(u"n_range_close_long"_s, u"Closes the long position when mean reversion or invalidation occurs."_s,
                  QPointF(1140.0, 373.0), u"strategy.close"_s,
                  {{u"enabled"_s, true},
                   {u"entryId"_s, u"Range Long"_s},
                   {u"orderType"_s, u"market"_s},
                   {u"qtyMode"_s, u"all"_s},
                   {u"qty"_s, 100.0},
                   {u"limitOffsetPct"_s, 0.0},
                   {u"comment"_s, u"Range Exit"_s}});
    graph.addNode(u"n_range_close_short"_s, u"Closes the short position when mean reversion or invalidation occurs."_s,
                  QPointF(1140.0, 564.0), u"strategy.close"_s,
                  {{u"enabled"_s, true},
                   {u"entryId"_s, u"Range Short"_s},
                   {u"orderType"_s, u"market"_s},
                   {u"qtyMode"_s, u"all"_s},
                   {u"qty"_s, 100.0},
                   {u"limitOffsetPct"_s, 0.0},
                   {u"comment"_s, u"Range Exit"_s}});
    graph.addNode(u"n_range_plot_upper"_s, u"Plots the upper Bollinger range band."_s, QPointF(1456.0, 42.0),
                  u"chart.plots"_s,
                  {{u"style"_s, u"line"_s},
                   {u"color"_s, u"#FFEF4444"_s},
                   {u"lineWidth"_s, 1.2},
                   {u"trackPrice"_s, false},
                   {u"pane"_s, u"main"_s},
                   {u"layer"_s, u"overlay"_s},
                   {u"zIndex"_s, 28}});
    graph.addNode(u"n_range_plot_middle"_s, u"Plots the Bollinger middle mean-reversion target."_s,
                  QPointF(1456.0, 292.0), u"chart.plots"_s,
                  {{u"style"_s, u"line"_s},
                   {u"color"_s, u"#FF94A3B8"_s},
                   {u"lineWidth"_s, 1.0},
                   {u"trackPrice"_s, false},
                   {u"pane"_s, u"main"_s},
                   {u"layer"_s, u"overlay"_s},
                   {u"zIndex"_s, 27}});
    graph.addNode(u"n_range_plot_lower"_s, u"Plots the lower Bollinger range band."_s, QPointF(1456.0, 167.0),
                  u"chart.plots"_s,
                  {{u"style"_s, u"line"_s},
                   {u"color"_s, u"#FF22C55E"_s},
                   {u"lineWidth"_s, 1.2},
                   {u"trackPrice"_s, false},
                   {u"pane"_s, u"main"_s},
                   {u"layer"_s, u"overlay"_s},
                   {u"zIndex"_s, 28}});
    graph.addNode(
        u"n_range_plot_rsi"_s,
        u"Optional RSI line for an indicator pane; hidden by default so the main candle pane keeps full height."_s,
        QPointF(1456.0, 417.0), u"chart.plots"_s,
        {{u"style"_s, u"line"_s},
         {u"color"_s, u"#FFF59E0B"_s},
         {u"lineWidth"_s, 1.1},
         {u"histBase"_s, 50.0},
         {u"pane"_s, u"indicator:0"_s},
         {u"visible"_s, false},
         {u"layer"_s, u"overlay"_s},
         {u"zIndex"_s, 24}});
    graph.addNode(
        u"n_range_plot_adx"_s,
        u"Optional ADX line for the same indicator pane as RSI; hidden by default to avoid compressing candles."_s,
        QPointF(1456.0, 542.0), u"chart.plots"_s,
        {{u"style"_s, u"line"_s},
         {u"color"_s, u"#FF38BDF8"_s},
         {u"lineWidth"_s, 1.1},
         {u"histBase"_s, 0.0},
         {u"pane"_s, u"indicator:0"_s},
         {u"visible"_s, false},
         {u"layer"_s, u"overlay"_s},
         {u"zIndex"_s, 24}});
    graph.addNode(u"n_range_fill_band"_s, u"Fills the active range envelope between the upper and lower bands."_s,
                  QPointF(1992.0, 858.0), u"chart.fill"_s,
                  {{u"color"_s, u"#1438BDF8"_s},
                   {u"showLast"_s, 0},
                   {u"fillGaps"_s, true},
                   {u"pane"_s, u"main"_s},
                   {u"layer"_s, u"underlay"_s},
                   {u"zIndex"_s, 18}});
    graph.addNode(u"n_range_background"_s, u"Adds a subtle background region to emphasize sideways range mode."_s,
                  QPointF(1456.0, 667.0), u"chart.background"_s,
                  {{u"color"_s, u"#0A38BDF8"_s},
                   {u"rangeMode"_s, u"bars"_s},
                   {u"startBarsAgo"_s, 160},
                   {u"endBarsAgo"_s, 0},
                   {u"pane"_s, u"main"_s},
                   {u"layer"_s, u"background"_s},
                   {u"zIndex"_s, 1}});
    graph.addNode(u"n_range_level_upper"_s, u"Upper fade level."_s, QPointF(1456.0, 880.0), u"chart.levels"_s,
                  {{u"color"_s, u"#FFEF4444"_s},
                   {u"lineWidth"_s, 1.0},
                   {u"strokeStyle"_s, u"dashed"_s},
                   {u"label"_s, u"Fade High"_s},
                   {u"rangeMode"_s, u"bars"_s},
                   {u"startBarsAgo"_s, 160},
                   {u"endBarsAgo"_s, 0},
                   {u"pane"_s, u"main"_s},
                   {u"layer"_s, u"overlay"_s},
                   {u"zIndex"_s, 34}});
    graph.addNode(u"n_range_level_middle"_s, u"Mean-reversion target level."_s, QPointF(1456.0, 1005.0),
                  u"chart.levels"_s,
                  {{u"color"_s, u"#FFCBD5E1"_s},
                   {u"lineWidth"_s, 1.0},
                   {u"strokeStyle"_s, u"dotted"_s},
                   {u"label"_s, u"Mean"_s},
                   {u"rangeMode"_s, u"bars"_s},
                   {u"startBarsAgo"_s, 160},
                   {u"endBarsAgo"_s, 0},
                   {u"pane"_s, u"main"_s},
                   {u"layer"_s, u"overlay"_s},
                   {u"zIndex"_s, 33}});
    graph.addNode(u"n_range_level_lower"_s, u"Lower fade level."_s, QPointF(1724.0, 42.0), u"chart.levels"_s,
                  {{u"color"_s, u"#FF22C55E"_s},
                   {u"lineWidth"_s, 1.0},
                   {u"strokeStyle"_s, u"dashed"_s},
                   {u"label"_s, u"Fade Low"_s},
                   {u"rangeMode"_s, u"bars"_s},
                   {u"startBarsAgo"_s, 160},
                   {u"endBarsAgo"_s, 0},
                   {u"pane"_s, u"main"_s},
                   {u"layer"_s, u"overlay"_s},
                   {u"zIndex"_s, 34}});
    graph.addNode(u"n_range_level_long_stop"_s, u"Long invalidation guide line."_s, QPointF(1724.0, 167.0),
                  u"chart.levels"_s,
                  {{u"color"_s, u"#FFFB7185"_s},
                   {u"lineWidth"_s, 0.9},
                   {u"strokeStyle"_s, u"dotted"_s},
                   {u"label"_s, u"Long Stop"_s},
                   {u"rangeMode"_s, u"bars"_s},
                   {u"startBarsAgo"_s, 120},
                   {u"endBarsAgo"_s, 0},
                   {u"pane"_s, u"main"_s},
                   {u"layer"_s, u"overlay"_s},
                   {u"zIndex"_s, 31}});
    graph.addNode(u"n_range_level_short_stop"_s, u"Short invalidation guide line."_s, QPointF(1724.0, 292.0),
                  u"chart.levels"_s,
                  {{u"color"_s, u"#FFF97316"_s},
                   {u"lineWidth"_s, 0.9},
                   {u"strokeStyle"_s, u"dotted"_s},
                   {u"label"_s, u"Short Stop"_s},
                   {u"rangeMode"_s, u"bars"_s},
                   {u"startBarsAgo"_s, 120},
                   {u"endBarsAgo"_s, 0},
                   {u"pane"_s, u"main"_s},
                   {u"layer"_s, u"overlay"_s},
                   {u"zIndex"_s, 31}});
    graph.addNode(u"n_range_zone_box"_s, u"Shows the current range zone as a translucent box."_s,
                  QPointF(1724.0, 417.0), u"chart.box"_s,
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
    graph.addNode(u"n_range_long_marker"_s, u"Raw long range signal marker."_s, QPointF(1724.0, 564.0),
                  u"chart.plotchar"_s,
                  {{u"title"_s, u"Range Long Signal"_s},
                   {u"location"_s, u"absolute"_s},
                   {u"color"_s, u"#FF22C55E"_s},
                   {u"yOffset"_s, 18.0},
                   {u"pane"_s, u"main"_s},
                   {u"layer"_s, u"annotation"_s},
                   {u"zIndex"_s, 58}});
    graph.addNode(u"n_range_short_marker"_s, u"Raw short range signal marker."_s, QPointF(1724.0, 733.0),
                  u"chart.plotchar"_s,
                  {{u"title"_s, u"Range Short Signal"_s},
                   {u"location"_s, u"absolute"_s},
                   {u"color"_s, u"#FFEF4444"_s},
                   {u"yOffset"_s, -18.0},
                   {u"pane"_s, u"main"_s},
                   {u"layer"_s, u"annotation"_s},
                   {u"zIndex"_s, 58}});
    graph.addNode(u"n_range_exit_marker"_s, u"Raw range exit signal marker."_s, QPointF(1724.0, 902.0),
                  u"chart.plotchar"_s,
                  {{u"title"_s, u"Range Exit Signal"_s},
                   {u"location"_s, u"absolute"_s},
                   {u"color"_s, u"#FF38BDF8"_s},
                   {u"yOffset"_s, 0.0},
                   {u"pane"_s, u"main"_s},
                   {u"layer"_s, u"annotation"_s},
                   {u"zIndex"_s, 59}});
    graph.addNode(u"n_range_long_shape"_s, u"A larger visual hint for lower-band fade setups."_s, QPointF(1992.0, 42.0),
                  u"chart.shapes"_s,
                  {{u"shape"_s, u"vertical_align_bottom_sharp"_s},
                   {u"title"_s, u"Fade Low"_s},
                   {u"location"_s, u"absolute"_s},
                   {u"color"_s, u"#FF22C55E"_s},
                   {u"size"_s, 12.0},
                   {u"textColor"_s, u"#FFFFFFFF"_s},
                   {u"textSize"_s, 11.0},
                   {u"pane"_s, u"main"_s},
                   {u"layer"_s, u"annotation"_s},
                   {u"zIndex"_s, 62}});
    graph.addNode(u"n_range_short_shape"_s, u"A larger visual hint for upper-band fade setups."_s,
                  QPointF(1992.0, 189.0), u"chart.shapes"_s,
                  {{u"shape"_s, u"vertical_align_top_sharp"_s},
                   {u"title"_s, u"Fade High"_s},
                   {u"location"_s, u"absolute"_s},
                   {u"color"_s, u"#FFEF4444"_s},
                   {u"size"_s, 12.0},
                   {u"textColor"_s, u"#FFFFFFFF"_s},
                   {u"textSize"_s, 11.0},
                   {u"pane"_s, u"main"_s},
                   {u"layer"_s, u"annotation"_s},
                   {u"zIndex"_s, 62}});
    graph.addNode(u"n_range_long_bar_color"_s, u"Colors the signal bar when the long fade setup triggers."_s,
                  QPointF(1992.0, 336.0), u"chart.bar_color"_s,
                  {{u"colorMode"_s, u"single"_s},
                   {u"bodyColor"_s, u"#FF16A34A"_s},
                   {u"wickColor"_s, u"#FF16A34A"_s},
                   {u"borderColor"_s, u"#FF16A34A"_s},
                   {u"pane"_s, u"main"_s},
                   {u"zIndex"_s, 45}});
    graph.addNode(u"n_range_short_bar_color"_s, u"Colors the signal bar when the short fade setup triggers."_s,
                  QPointF(1992.0, 439.0), u"chart.bar_color"_s,
                  {{u"colorMode"_s, u"single"_s},
                   {u"bodyColor"_s, u"#FFDC2626"_s},
                   {u"wickColor"_s, u"#FFDC2626"_s},
                   {u"borderColor"_s, u"#FFDC2626"_s},
                   {u"pane"_s, u"main"_s},
                   {u"zIndex"_s, 46}});
    graph.addNode(u"n_range_mean_text"_s,
                  u"Optional mean target label; hidden by default because chart.text marks every bar."_s,
                  QPointF(1992.0, 542.0), u"chart.text"_s,
                  {{u"color"_s, u"#FFE2E8F0"_s},
                   {u"textFallback"_s, u"Mean"_s},
                   {u"size"_s, 11.0},
                   {u"barsAgo"_s, 0},
                   {u"pane"_s, u"main"_s},
                   {u"visible"_s, false},
                   {u"layer"_s, u"annotation"_s},
                   {u"zIndex"_s, 54}});
    graph.addNode(u"n_range_table"_s, u"Shows range boundaries and filters in the chart corner."_s,
                  QPointF(1992.0, 645.0), u"chart.tables"_s,
                  {{u"title"_s, u"Range"_s},
                   {u"placement"_s, u"topRight"_s},
                   {u"itemCount"_s, 5},
                   {u"columnCount"_s, 1},
                   {u"labelPosition"_s, u"left"_s},
                   {u"labelAlign"_s, u"start"_s},
                   {u"valueAlign"_s, u"end"_s},
                   {u"backgroundColor"_s, u"#D91F2937"_s},
                   {u"borderColor"_s, u"#FF475569"_s},
                   {u"textColor"_s, u"#FFFFFFFF"_s},
                   {u"label1"_s, u"Lower"_s},
                   {u"label2"_s, u"Middle"_s},
                   {u"label3"_s, u"Upper"_s},
                   {u"label4"_s, u"RSI"_s},
                   {u"label5"_s, u"ADX"_s},
                   {u"pane"_s, u"chart"_s},
                   {u"zIndex"_s, 74}});
    graph.connectEvent(u"n_range_onbar"_s, u"out"_s, u"n_range_symbol"_s);
    graph.connectData(u"n_range_symbol"_s, u"symbol"_s, u"n_range_ohlcv"_s, u"symbol"_s);
    graph.connectData(u"n_range_symbol"_s, u"symbol"_s, u"n_range_position"_s, u"symbol"_s);
    graph.connectData(u"n_range_ohlcv"_s, u"series"_s, u"n_range_bb"_s, u"series"_s);
    graph.connectData(u"n_range_ohlcv"_s, u"close"_s, u"n_range_rsi"_s, u"series"_s);
    graph.connectData(u"n_range_ohlcv"_s, u"series"_s, u"n_range_adx"_s, u"series"_s);
    graph.connectData(u"n_range_ohlcv"_s, u"high"_s, u"n_range_adx"_s, u"high"_s);
    graph.connectData(u"n_range_ohlcv"_s, u"low"_s, u"n_range_adx"_s, u"low"_s);
    graph.connectData(u"n_range_ohlcv"_s, u"close"_s, u"n_range_adx"_s, u"close"_s);
    graph.connectData(u"n_range_ohlcv"_s, u"series"_s, u"n_range_atr"_s, u"series"_s);
    graph.connectData(u"n_range_ohlcv"_s, u"high"_s, u"n_range_atr"_s, u"high"_s);
    graph.connectData(u"n_range_ohlcv"_s, u"low"_s, u"n_range_atr"_s, u"low"_s);
    graph.connectData(u"n_range_ohlcv"_s, u"close"_s, u"n_range_atr"_s, u"close"_s);
    graph.connectData(u"n_range_bb"_s, u"lower"_s, u"n_range_long_stop"_s, u"a"_s);
    graph.connectData(u"n_range_atr"_s, u"value"_s, u"n_range_long_stop"_s, u"b"_s);
    graph.connectData(u"n_range_bb"_s, u"upper"_s, u"n_range_short_stop"_s, u"a"_s);
    graph.connectData(u"n_range_atr"_s, u"value"_s, u"n_range_short_stop"_s, u"b"_s);
    graph.connectData(u"n_range_bb"_s, u"upper"_s, u"n_range_width_bps"_s, u"a"_s);
    graph.connectData(u"n_range_bb"_s, u"lower"_s, u"n_range_width_bps"_s, u"b"_s);
    graph.connectData(u"n_range_bb"_s, u"middle"_s, u"n_range_width_bps"_s, u"c"_s);
    graph.connectData(u"n_range_adx"_s, u"value"_s, u"n_range_regime_cond"_s, u"a"_s);
    graph.connectData(u"n_range_bb"_s, u"upper"_s, u"n_range_regime_cond"_s, u"b"_s);
    graph.connectData(u"n_range_bb"_s, u"lower"_s, u"n_range_regime_cond"_s, u"c"_s);
    graph.connectData(u"n_range_position"_s, u"isFlat"_s, u"n_range_long_entry_cond"_s, u"a"_s);
    graph.connectData(u"n_range_regime_cond"_s, u"result"_s, u"n_range_long_entry_cond"_s, u"b"_s);
    graph.connectData(u"n_range_ohlcv"_s, u"close"_s, u"n_range_long_entry_cond"_s, u"c"_s);
    graph.connectData(u"n_range_bb"_s, u"lower"_s, u"n_range_long_entry_cond"_s, u"d"_s);
    graph.connectData(u"n_range_rsi"_s, u"value"_s, u"n_range_long_entry_cond"_s, u"e"_s);
    graph.connectData(u"n_range_position"_s, u"isFlat"_s, u"n_range_short_entry_cond"_s, u"a"_s);
    graph.connectData(u"n_range_regime_cond"_s, u"result"_s, u"n_range_short_entry_cond"_s, u"b"_s);
    graph.connectData(u"n_range_ohlcv"_s, u"close"_s, u"n_range_short_entry_cond"_s, u"c"_s);
    graph.connectData(u"n_range_bb"_s, u"upper"_s, u"n_range_short_entry_cond"_s, u"d"_s);
    graph.connectData(u"n_range_rsi"_s, u"value"_s, u"n_range_short_entry_cond"_s, u"e"_s);
    graph.connectData(u"n_range_position"_s, u"qty"_s, u"n_range_long_exit_cond"_s, u"a"_s);
    graph.connectData(u"n_range_ohlcv"_s, u"close"_s, u"n_range_long_exit_cond"_s, u"b"_s);
    graph.connectData(u"n_range_bb"_s, u"middle"_s, u"n_range_long_exit_cond"_s, u"c"_s);
    graph.connectData(u"n_range_long_stop"_s, u"value"_s, u"n_range_long_exit_cond"_s, u"d"_s);
    graph.connectData(u"n_range_rsi"_s, u"value"_s, u"n_range_long_exit_cond"_s, u"e"_s);
    graph.connectData(u"n_range_adx"_s, u"value"_s, u"n_range_long_exit_cond"_s, u"f"_s);
    graph.connectData(u"n_range_position"_s, u"qty"_s, u"n_range_short_exit_cond"_s, u"a"_s);
    graph.connectData(u"n_range_ohlcv"_s, u"close"_s, u"n_range_short_exit_cond"_s, u"b"_s);
    graph.connectData(u"n_range_bb"_s, u"middle"_s, u"n_range_short_exit_cond"_s, u"c"_s);
    graph.connectData(u"n_range_short_stop"_s, u"value"_s, u"n_range_short_exit_cond"_s, u"d"_s);
    graph.connectData(u"n_range_rsi"_s, u"value"_s, u"n_range_short_exit_cond"_s, u"e"_s);
    graph.connectData(u"n_range_adx"_s, u"value"_s, u"n_range_short_exit_cond"_s, u"f"_s);
    graph.connectEvent(u"n_range_symbol"_s, u"eventOut"_s, u"n_range_edge_long_entry"_s);
    graph.connectEvent(u"n_range_symbol"_s, u"eventOut"_s, u"n_range_edge_short_entry"_s);
    graph.connectEvent(u"n_range_symbol"_s, u"eventOut"_s, u"n_range_edge_long_exit"_s);
    graph.connectEvent(u"n_range_symbol"_s, u"eventOut"_s, u"n_range_edge_short_exit"_s);
    graph.connectData(u"n_range_long_entry_cond"_s, u"result"_s, u"n_range_edge_long_entry"_s, u"condition"_s);
    graph.connectData(u"n_range_short_entry_cond"_s, u"result"_s, u"n_range_edge_short_entry"_s, u"condition"_s);
    graph.connectData(u"n_range_long_exit_cond"_s, u"result"_s, u"n_range_edge_long_exit"_s, u"condition"_s);
    graph.connectData(u"n_range_short_exit_cond"_s, u"result"_s, u"n_range_edge_short_exit"_s, u"condition"_s);
    graph.connectEvent(u"n_range_edge_long_entry"_s, u"eventOut"_s, u"n_range_long_entry"_s);
    graph.connectEvent(u"n_range_edge_short_entry"_s, u"eventOut"_s, u"n_range_short_entry"_s);
    graph.connectEvent(u"n_range_edge_long_exit"_s, u"eventOut"_s, u"n_range_close_long"_s);
    graph.connectEvent(u"n_range_edge_short_exit"_s, u"eventOut"_s, u"n_range_close_short"_s);
    graph.connectData(u"n_range_long_entry_cond"_s, u"result"_s, u"n_range_long_entry"_s, u"when"_s);
    graph.connectData(u"n_range_short_entry_cond"_s, u"result"_s, u"n_range_short_entry"_s, u"when"_s);
    graph.connectData(u"n_range_long_exit_cond"_s, u"result"_s, u"n_range_close_long"_s, u"when"_s);
    graph.connectData(u"n_range_short_exit_cond"_s, u"result"_s, u"n_range_close_short"_s, u"when"_s);
    graph.connectData(u"n_range_symbol"_s, u"symbol"_s, u"n_range_long_entry"_s, u"symbol"_s);
    graph.connectData(u"n_range_symbol"_s, u"symbol"_s, u"n_range_short_entry"_s, u"symbol"_s);
    graph.connectData(u"n_range_symbol"_s, u"symbol"_s, u"n_range_close_long"_s, u"symbol"_s);
    graph.connectData(u"n_range_symbol"_s, u"symbol"_s, u"n_range_close_short"_s, u"symbol"_s);
    graph.connectData(u"n_range_entry_risk"_s, u"intent"_s, u"n_range_long_entry"_s, u"riskInputs"_s);
    graph.connectData(u"n_range_entry_risk"_s, u"intent"_s, u"n_range_short_entry"_s, u"riskInputs"_s);
    graph.connectData(u"n_range_close_risk"_s, u"intent"_s, u"n_range_close_long"_s, u"riskInputs"_s);
    graph.connectData(u"n_range_close_risk"_s, u"intent"_s, u"n_range_close_short"_s, u"riskInputs"_s);
    graph.connectData(u"n_range_long_entry_plot"_s, u"plotRef"_s, u"n_range_long_entry"_s, u"plot"_s);
    graph.connectData(u"n_range_short_entry_plot"_s, u"plotRef"_s, u"n_range_short_entry"_s, u"plot"_s);
    graph.connectData(u"n_range_exit_plot"_s, u"plotRef"_s, u"n_range_close_long"_s, u"plot"_s);
    graph.connectData(u"n_range_exit_plot"_s, u"plotRef"_s, u"n_range_close_short"_s, u"plot"_s);
    graph.connectData(u"n_range_bb"_s, u"upper"_s, u"n_range_plot_upper"_s, u"value"_s);
    graph.connectData(u"n_range_bb"_s, u"middle"_s, u"n_range_plot_middle"_s, u"value"_s);
    graph.connectData(u"n_range_bb"_s, u"lower"_s, u"n_range_plot_lower"_s, u"value"_s);
    graph.connectData(u"n_range_rsi"_s, u"value"_s, u"n_range_plot_rsi"_s, u"value"_s);
    graph.connectData(u"n_range_adx"_s, u"value"_s, u"n_range_plot_adx"_s, u"value"_s);
    graph.connectData(u"n_range_plot_upper"_s, u"plotRef"_s, u"n_range_fill_band"_s, u"plot1"_s);
    graph.connectData(u"n_range_plot_lower"_s, u"plotRef"_s, u"n_range_fill_band"_s, u"plot2"_s);
    graph.connectEvent(u"n_range_symbol"_s, u"eventOut"_s, u"n_range_background"_s);
    graph.connectData(u"n_range_bb"_s, u"lower"_s, u"n_range_background"_s, u"startValue"_s);
    graph.connectData(u"n_range_bb"_s, u"upper"_s, u"n_range_background"_s, u"endValue"_s);
    graph.connectData(u"n_range_bb"_s, u"upper"_s, u"n_range_level_upper"_s, u"value"_s);
    graph.connectData(u"n_range_bb"_s, u"middle"_s, u"n_range_level_middle"_s, u"value"_s);
    graph.connectData(u"n_range_bb"_s, u"lower"_s, u"n_range_level_lower"_s, u"value"_s);
    graph.connectData(u"n_range_long_stop"_s, u"value"_s, u"n_range_level_long_stop"_s, u"value"_s);
    graph.connectData(u"n_range_short_stop"_s, u"value"_s, u"n_range_level_short_stop"_s, u"value"_s);
    graph.connectData(u"n_range_bb"_s, u"upper"_s, u"n_range_zone_box"_s, u"top"_s);
    graph.connectData(u"n_range_bb"_s, u"lower"_s, u"n_range_zone_box"_s, u"bottom"_s);
    graph.connectData(u"n_range_long_entry_cond"_s, u"result"_s, u"n_range_long_marker"_s, u"series"_s);
    graph.connectData(u"n_range_bb"_s, u"lower"_s, u"n_range_long_marker"_s, u"value"_s);
    graph.connectData(u"n_range_short_entry_cond"_s, u"result"_s, u"n_range_short_marker"_s, u"series"_s);
    graph.connectData(u"n_range_bb"_s, u"upper"_s, u"n_range_short_marker"_s, u"value"_s);
    graph.connectData(u"n_range_long_exit_cond"_s, u"result"_s, u"n_range_exit_marker"_s, u"series"_s);
    graph.connectData(u"n_range_bb"_s, u"middle"_s, u"n_range_exit_marker"_s, u"value"_s);
    graph.connectData(u"n_range_long_entry_cond"_s, u"result"_s, u"n_range_long_shape"_s, u"series"_s);
    graph.connectData(u"n_range_bb"_s, u"lower"_s, u"n_range_long_shape"_s, u"value"_s);
    graph.connectData(u"n_range_short_entry_cond"_s, u"result"_s, u"n_range_short_shape"_s, u"series"_s);
    graph.connectData(u"n_range_bb"_s, u"upper"_s, u"n_range_short_shape"_s, u"value"_s);
    graph.connectEvent(u"n_range_edge_long_entry"_s, u"eventOut"_s, u"n_range_long_bar_color"_s);
    graph.connectEvent(u"n_range_edge_short_entry"_s, u"eventOut"_s, u"n_range_short_bar_color"_s);
    graph.connectData(u"n_range_bb"_s, u"middle"_s, u"n_range_mean_text"_s, u"value"_s);
    graph.connectEvent(u"n_range_symbol"_s, u"eventOut"_s, u"n_range_table"_s);
    graph.connectData(u"n_range_bb"_s, u"lower"_s, u"n_range_table"_s, u"value1"_s);
    graph.connectData(u"n_range_bb"_s, u"middle"_s, u"n_range_table"_s, u"value2"_s);
    graph.connectData(u"n_range_bb"_s, u"upper"_s, u"n_range_table"_s, u"value3"_s);
    graph.connectData(u"n_range_rsi"_s, u"value"_s, u"n_range_table"_s, u"value4"_s);
    graph.connectData(u"n_range_adx"_s, u"value"_s, u"n_range_table"_s, u"value5"_s);
    return buildTemplateDocument(
        graph,
        {
            .templateId = u"tpl_range_oscillation_trading"_s,
            .documentName = u"震荡策略"_s,
            .description =
                u"A demo range-trading blueprint using Bollinger Bands, RSI, and ADX for mean-reversion entries, middle-band exits, invalidation levels, and rich chart visualization."_s,
            .withSymbol = true,
            .canvasGroups =
                {
                    {u"group_range_market"_s,
                     u"Market Inputs"_s,
                     u"#56CCF2"_s,
                     {u"n_range_onbar"_s, u"n_range_symbol"_s, u"n_range_ohlcv"_s, u"n_range_position"_s,
                      u"n_range_bb"_s, u"n_range_rsi"_s, u"n_range_adx"_s, u"n_range_atr"_s}},
                    {u"group_range_logic"_s,
                     u"Range Logic"_s,
                     u"#F2994A"_s,
                     {u"n_range_long_stop"_s,        u"n_range_short_stop"_s,       u"n_range_width_bps"_s,
                      u"n_range_regime_cond"_s,      u"n_range_long_entry_cond"_s,  u"n_range_short_entry_cond"_s,
                      u"n_range_long_exit_cond"_s,   u"n_range_short_exit_cond"_s,  u"n_range_edge_long_entry"_s,
                      u"n_range_edge_short_entry"_s, u"n_range_edge_long_exit"_s,   u"n_range_edge_short_exit"_s,
                      u"n_range_long_entry_plot"_s,  u"n_range_short_entry_plot"_s, u"n_range_exit_plot"_s,
                      u"n_range_entry_risk"_s,       u"n_range_close_risk"_s,       u"n_range_long_entry"_s,
                      u"n_range_short_entry"_s,      u"n_range_close_long"_s,       u"n_range_close_short"_s}},
                    {u"group_range_chart"_s,
                     u"Chart Layers"_s,
                     u"#2F80ED"_s,
                     {u"n_range_plot_upper"_s,     u"n_range_plot_middle"_s,     u"n_range_plot_lower"_s,
                      u"n_range_plot_rsi"_s,       u"n_range_plot_adx"_s,        u"n_range_fill_band"_s,
                      u"n_range_background"_s,     u"n_range_level_upper"_s,     u"n_range_level_middle"_s,
                      u"n_range_level_lower"_s,    u"n_range_level_long_stop"_s, u"n_range_level_short_stop"_s,
                      u"n_range_zone_box"_s,       u"n_range_long_marker"_s,     u"n_range_short_marker"_s,
                      u"n_range_exit_marker"_s,    u"n_range_long_shape"_s,      u"n_range_short_shape"_s,
                      u"n_range_long_bar_color"_s, u"n_range_short_bar_color"_s, u"n_range_mean_text"_s,
                      u"n_range_table"_s}},
                },
            .unsupportedFeatures =
                {
                    u"This range blueprint is for chart and node-structure demonstration, not optimized live trading."_s,
                    u"It uses simple Bollinger/RSI/ADX filters and does not include volatility regime switching, staged exits, exchange-native stops, or portfolio exposure guards."_s,
                    u"Mean-reversion systems can fail during trend expansion; add hard risk controls before any live use."_s,
                },
        });
}
