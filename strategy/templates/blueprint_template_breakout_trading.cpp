// A built-in template: its node table, wiring, canvas groups and metadata.
// The shipped package file and the replay tests are made from this builder.
#include "strategy/templates/blueprint_template_library.h"

using namespace Qt::StringLiterals;

BlueprintDocument BlueprintTemplateLibrary::buildBreakoutTradingTemplate()
{
    BlueprintTemplateGraphBuilder graph;
    graph.addNode(u"n_break_onbar"_s, u"Runs the breakout strategy once on every 15m bar close."_s, QPointF(20.0, 42.0),
                  u"event.on_bar_close"_s, {{u"timeframe"_s, u"15m"_s}});
    graph.addNode(u"n_break_symbol"_s,
                  u"Outputs the active runtime symbol from the mount, backtest, or debug window."_s,
                  QPointF(20.0, 145.0), u"market.symbol_selector"_s, {});
    graph.addNode(u"n_break_ohlcv"_s, u"Loads recent candles for Donchian Channel, EMA, ATR, ADX, and chart layers."_s,
                  QPointF(20.0, 505.0), u"market.get_ohlcv"_s, {{u"limit"_s, 260}, {u"timeframe"_s, u"runtime"_s}});
    graph.addNode(u"n_break_position"_s, u"Reads the current position so the demo holds only one breakout lane."_s,
                  QPointF(20.0, 270.0), u"market.position_state"_s, {});
    graph.addNode(u"n_break_donchian"_s, u"Donchian Channel defines the breakout boundary."_s, QPointF(20.0, 784.0),
                  u"indicator.donchian"_s, {{u"period"_s, 20}});
    graph.addNode(u"n_break_ema"_s, u"EMA55 acts as a simple directional filter."_s, QPointF(20.0, 931.0),
                  u"indicator.ema"_s, {{u"period"_s, 55}});
    graph.addNode(u"n_break_atr"_s, u"ATR builds the stop and target levels after a breakout entry."_s,
                  QPointF(20.0, 1034.0), u"indicator.atr"_s, {{u"period"_s, 14}});
    graph.addNode(u"n_break_adx"_s, u"ADX filters for trend expansion."_s, QPointF(288.0, 42.0), u"indicator.adx"_s,
                  {{u"period"_s, 14}});
    graph.addNode(u"n_break_long_stop"_s, u"Long stop = average entry - 1.8 ATR."_s, QPointF(604.0, 42.0),
                  u"math.expression"_s,
                  {{u"expression"_s, u"a - b * 1.8"_s},
                   {u"variableCount"_s, 2},
                   {u"aliasA"_s, u"entryPrice"_s},
                   {u"aliasB"_s, u"atr"_s}});
    graph.addNode(u"n_break_long_target"_s, u"Long target = average entry + 2.6 ATR."_s, QPointF(604.0, 167.0),
                  u"math.expression"_s,
                  {{u"expression"_s, u"a + b * 2.6"_s},
                   {u"variableCount"_s, 2},
                   {u"aliasA"_s, u"entryPrice"_s},
                   {u"aliasB"_s, u"atr"_s}});
    graph.addNode(u"n_break_short_stop"_s, u"Short stop = average entry + 1.8 ATR."_s, QPointF(604.0, 292.0),
                  u"math.expression"_s,
                  {{u"expression"_s, u"a + b * 1.8"_s},
                   {u"variableCount"_s, 2},
                   {u"aliasA"_s, u"entryPrice"_s},
                   {u"aliasB"_s, u"atr"_s}});
    graph.addNode(u"n_break_short_target"_s, u"Short target = average entry - 2.6 ATR."_s, QPointF(604.0, 417.0),
                  u"math.expression"_s,
                  {{u"expression"_s, u"a - b * 2.6"_s},
                   {u"variableCount"_s, 2},
                   {u"aliasA"_s, u"entryPrice"_s},
                   {u"aliasB"_s, u"atr"_s}});
    graph.addNode(u"n_break_channel_width_bps"_s, u"Channel width in basis points for table output."_s,
                  QPointF(604.0, 689.0), u"math.expression"_s,
                  {{u"expression"_s, u"((a - b) / c) * 10000"_s},
                   {u"variableCount"_s, 3},
                   {u"aliasA"_s, u"upper"_s},
                   {u"aliasB"_s, u"lower"_s},
                   {u"aliasC"_s, u"middle"_s}});
    graph.addNode(u"n_break_trend_filter"_s, u"Trend expansion filter: ADX is positive and the channel is valid."_s,
                  QPointF(604.0, 542.0), u"bool.expression"_s,
                  {{u"expression"_s, u"a >= 12 and b > c and c > 0"_s},
                   {u"variableCount"_s, 3},
                   {u"aliasA"_s, u"adx"_s},
                   {u"aliasB"_s, u"upper"_s},
                   {u"aliasC"_s, u"lower"_s}});
    graph.addNode(u"n_break_long_entry_cond"_s,
                  u"Long breakout entry: flat, trend filter, close breaks the upper channel, and price is above EMA."_s,
                  QPointF(872.0, 42.0), u"bool.expression"_s,
                  {{u"expression"_s, u"a and b and c >= d and c > e"_s},
                   {u"variableCount"_s, 5},
                   {u"aliasA"_s, u"flat"_s},
                   {u"aliasB"_s, u"trend"_s},
                   {u"aliasC"_s, u"close"_s},
                   {u"aliasD"_s, u"upper"_s},
                   {u"aliasE"_s, u"ema"_s}});
    graph
        .addNode(u"n_break_short_entry_cond"_s,
                 u"Short breakout entry: flat, trend filter, close breaks the lower channel, and price is below EMA."_s,
                 QPointF(872.0, 233.0), u"bool.expression"_s,
                 {{u"expression"_s, u"a and b and c <= d and c < e"_s},
                  {u"variableCount"_s, 5},
                  {u"aliasA"_s, u"flat"_s},
                  {u"aliasB"_s, u"trend"_s},
                  {u"aliasC"_s, u"close"_s},
                  {u"aliasD"_s, u"lower"_s},
                  {u"aliasE"_s, u"ema"_s}});
    graph.addNode(u"n_break_long_exit_cond"_s, u"Long exit: ATR target, ATR stop, or close back below EMA."_s,
                  QPointF(604.0, 836.0), u"bool.expression"_s,
                  {{u"expression"_s, u"a > 0 and (b >= c or b <= d or b < e)"_s},
                   {u"variableCount"_s, 5},
                   {u"aliasA"_s, u"qty"_s},
                   {u"aliasB"_s, u"close"_s},
                   {u"aliasC"_s, u"target"_s},
                   {u"aliasD"_s, u"stop"_s},
                   {u"aliasE"_s, u"ema"_s}});
    graph.addNode(u"n_break_short_exit_cond"_s, u"Short exit: ATR target, ATR stop, or close back above EMA."_s,
                  QPointF(604.0, 1027.0), u"bool.expression"_s,
                  {{u"expression"_s, u"a < 0 and (b <= c or b >= d or b > e)"_s},
                   {u"variableCount"_s, 5},
                   {u"aliasA"_s, u"qty"_s},
                   {u"aliasB"_s, u"close"_s},
                   {u"aliasC"_s, u"target"_s},
                   {u"aliasD"_s, u"stop"_s},
                   {u"aliasE"_s, u"ema"_s}});
    graph.addNode(u"n_break_edge_long_entry"_s, u"Triggers only when the long breakout condition first turns true."_s,
                  QPointF(872.0, 880.0), u"logic.edge_trigger"_s, {});
    graph.addNode(u"n_break_edge_short_entry"_s, u"Triggers only when the short breakout condition first turns true."_s,
                  QPointF(1140.0, 42.0), u"logic.edge_trigger"_s, {});
    graph.addNode(u"n_break_edge_long_exit"_s, u"Triggers only when the long exit condition first turns true."_s,
                  QPointF(872.0, 424.0), u"logic.edge_trigger"_s, {});
    graph.addNode(u"n_break_edge_short_exit"_s, u"Triggers only when the short exit condition first turns true."_s,
                  QPointF(872.0, 755.0), u"logic.edge_trigger"_s, {});
    graph.addNode(u"n_break_long_entry_plot"_s, u"Order marker style used after a long breakout fill."_s,
                  QPointF(872.0, 1005.0), u"chart.entry_plot"_s,
                  {{u"shape"_s, u"north_sharp"_s},
                   {u"size"_s, 11.0},
                   {u"textSize"_s, 11.0},
                   {u"pane"_s, u"main"_s},
                   {u"layer"_s, u"annotation"_s},
                   {u"zIndex"_s, 74}});
    graph.addNode(u"n_break_short_entry_plot"_s, u"Order marker style used after a short breakout fill."_s,
                  QPointF(1140.0, 167.0), u"chart.entry_plot"_s,
                  {{u"shape"_s, u"south_sharp"_s},
                   {u"size"_s, 11.0},
                   {u"textSize"_s, 11.0},
                   {u"pane"_s, u"main"_s},
                   {u"layer"_s, u"annotation"_s},
                   {u"zIndex"_s, 74}});
    graph.addNode(u"n_break_exit_plot"_s, u"Order marker style used after a breakout exit fill."_s,
                  QPointF(872.0, 549.0), u"chart.exit_plot"_s,
                  {{u"shape"_s, u"circle_sharp"_s},
                   {u"size"_s, 11.0},
                   {u"textSize"_s, 11.0},
                   {u"pane"_s, u"main"_s},
                   {u"layer"_s, u"annotation"_s},
                   {u"zIndex"_s, 74}});
    graph.addNode(u"n_break_entry_risk"_s, u"Minimum order validation for both breakout entry paths."_s,
                  QPointF(872.0, 1108.0), u"risk.order_validation"_s, {{u"minQty"_s, 1e-7}});
    graph.addNode(u"n_break_close_risk"_s, u"Minimum order validation for both breakout exit paths."_s,
                  QPointF(872.0, 652.0), u"risk.order_validation"_s, {{u"minQty"_s, 1e-7}});
    graph.addNode(u"n_break_long_entry"_s, u"Opens a small long position after an upper-channel breakout."_s,
                  QPointF(1140.0, 652.0), u"strategy.entry"_s,
                  {{u"enabled"_s, true},
                   {u"entryId"_s, u"Breakout Long"_s},
                   {u"direction"_s, u"long"_s},
                   {u"orderType"_s, u"market"_s},
                   {u"qtyMode"_s, u"fixed"_s},
                   {u"qty"_s, 200.0},
                   {u"limitOffsetPct"_s, 0.0},
                   {u"comment"_s, u"Breakout Long"_s}});
    graph.addNode(u"n_break_short_entry"_s, u"Opens a small short position after a lower-channel breakout."_s,
                  QPointF(1140.0, 843.0), u"strategy.entry"_s,
                  {{u"enabled"_s, true},
                   {u"entryId"_s, u"Breakout Short"_s},
                   {u"direction"_s, u"short"_s},
                   {u"orderType"_s, u"market"_s},
                   {u"qtyMode"_s, u"fixed"_s},
                   {u"qty"_s, 200.0},
                   {u"limitOffsetPct"_s, 0.0},
                   {u"comment"_s, u"Breakout Short"_s}});
    graph.addNode(u"n_break_close_long"_s, u"Closes the long breakout lane on target, stop, or EMA failure."_s,
                  QPointF(1140.0, 270.0), u"strategy.close"_s,
                  {{u"enabled"_s, true},
                   {u"entryId"_s, u"Breakout Long"_s},
                   {u"orderType"_s, u"market"_s},
                   {u"qtyMode"_s, u"all"_s},
                   {u"qty"_s, 100.0},
                   {u"limitOffsetPct"_s, 0.0},
                   {u"comment"_s, u"Breakout Exit"_s}});
    graph.addNode(u"n_break_close_short"_s, u"Closes the short breakout lane on target, stop, or EMA failure."_s,
                  QPointF(1140.0, 461.0), u"strategy.close"_s,
                  {{u"enabled"_s, true},
                   {u"entryId"_s, u"Breakout Short"_s},
                   {u"orderType"_s, u"market"_s},
                   {u"qtyMode"_s, u"all"_s},
                   {u"qty"_s, 100.0},
                   {u"limitOffsetPct"_s, 0.0},
                   {u"comment"_s, u"Breakout Exit"_s}});
    graph.addNode(u"n_break_plot_upper"_s, u"Plots the Donchian upper breakout boundary."_s, QPointF(1456.0, 42.0),
                  u"chart.plots"_s,
                  {{u"style"_s, u"line"_s},
                   {u"color"_s, u"#FFEF4444"_s},
                   {u"lineWidth"_s, 1.2},
                   {u"trackPrice"_s, false},
                   {u"pane"_s, u"main"_s},
                   {u"layer"_s, u"overlay"_s},
                   {u"zIndex"_s, 28}});
    graph.addNode(u"n_break_plot_middle"_s, u"Plots the Donchian middle reference."_s, QPointF(1456.0, 292.0),
                  u"chart.plots"_s,
                  {{u"style"_s, u"line"_s},
                   {u"color"_s, u"#FF94A3B8"_s},
                   {u"lineWidth"_s, 1.0},
                   {u"trackPrice"_s, false},
                   {u"pane"_s, u"main"_s},
                   {u"layer"_s, u"overlay"_s},
                   {u"zIndex"_s, 27}});
    graph.addNode(u"n_break_plot_lower"_s, u"Plots the Donchian lower breakout boundary."_s, QPointF(1456.0, 167.0),
                  u"chart.plots"_s,
                  {{u"style"_s, u"line"_s},
                   {u"color"_s, u"#FF22C55E"_s},
                   {u"lineWidth"_s, 1.2},
                   {u"trackPrice"_s, false},
                   {u"pane"_s, u"main"_s},
                   {u"layer"_s, u"overlay"_s},
                   {u"zIndex"_s, 28}});
    graph.addNode(u"n_break_plot_ema"_s, u"Plots EMA55 as the directional filter."_s, QPointF(1456.0, 417.0),
                  u"chart.plots"_s,
                  {{u"style"_s, u"line"_s},
                   {u"color"_s, u"#FFF59E0B"_s},
                   {u"lineWidth"_s, 1.3},
                   {u"trackPrice"_s, false},
                   {u"pane"_s, u"main"_s},
                   {u"layer"_s, u"overlay"_s},
                   {u"zIndex"_s, 29}});
    graph.addNode(
        u"n_break_plot_adx"_s,
        u"Optional ADX line for the first indicator pane; hidden by default so the main candle pane keeps full height."_s,
        QPointF(1456.0, 542.0), u"chart.plots"_s,
        {{u"style"_s, u"line"_s},
         {u"color"_s, u"#FF38BDF8"_s},
         {u"lineWidth"_s, 1.1},
         {u"histBase"_s, 0.0},
         {u"pane"_s, u"indicator:0"_s},
         {u"layer"_s, u"overlay"_s},
         {u"zIndex"_s, 24},
         {u"visible"_s, false}});
    graph.addNode(
        u"n_break_plot_atr"_s,
        u"Optional ATR line for the second indicator pane; hidden by default so the main candle pane keeps full height."_s,
        QPointF(1456.0, 667.0), u"chart.plots"_s,
        {{u"style"_s, u"line"_s},
         {u"color"_s, u"#FFA78BFA"_s},
         {u"lineWidth"_s, 1.1},
         {u"histBase"_s, 0.0},
         {u"pane"_s, u"indicator:1"_s},
         {u"layer"_s, u"overlay"_s},
         {u"zIndex"_s, 24},
         {u"visible"_s, false}});
    graph.addNode(u"n_break_fill_channel"_s, u"Fills the breakout channel between Donchian upper and lower bands."_s,
                  QPointF(1992.0, 924.0), u"chart.fill"_s,
                  {{u"color"_s, u"#1238BDF8"_s},
                   {u"showLast"_s, 0},
                   {u"fillGaps"_s, true},
                   {u"pane"_s, u"main"_s},
                   {u"layer"_s, u"underlay"_s},
                   {u"zIndex"_s, 18}});
    graph.addNode(u"n_break_background"_s, u"Highlights the recent breakout evaluation window."_s,
                  QPointF(1456.0, 792.0), u"chart.background"_s,
                  {{u"color"_s, u"#0A38BDF8"_s},
                   {u"rangeMode"_s, u"bars"_s},
                   {u"startBarsAgo"_s, 160},
                   {u"endBarsAgo"_s, 0},
                   {u"pane"_s, u"main"_s},
                   {u"layer"_s, u"background"_s},
                   {u"zIndex"_s, 1}});
    graph.addNode(u"n_break_level_upper"_s, u"Upper breakout guide line."_s, QPointF(1456.0, 1005.0), u"chart.levels"_s,
                  {{u"color"_s, u"#FFEF4444"_s},
                   {u"lineWidth"_s, 1.0},
                   {u"strokeStyle"_s, u"dashed"_s},
                   {u"label"_s, u"Break High"_s},
                   {u"rangeMode"_s, u"bars"_s},
                   {u"startBarsAgo"_s, 160},
                   {u"endBarsAgo"_s, 0},
                   {u"pane"_s, u"main"_s},
                   {u"layer"_s, u"overlay"_s},
                   {u"zIndex"_s, 34}});
    graph.addNode(u"n_break_level_lower"_s, u"Lower breakout guide line."_s, QPointF(1724.0, 42.0), u"chart.levels"_s,
                  {{u"color"_s, u"#FF22C55E"_s},
                   {u"lineWidth"_s, 1.0},
                   {u"strokeStyle"_s, u"dashed"_s},
                   {u"label"_s, u"Break Low"_s},
                   {u"rangeMode"_s, u"bars"_s},
                   {u"startBarsAgo"_s, 160},
                   {u"endBarsAgo"_s, 0},
                   {u"pane"_s, u"main"_s},
                   {u"layer"_s, u"overlay"_s},
                   {u"zIndex"_s, 34}});
    graph.addNode(u"n_break_level_long_stop"_s, u"Long ATR stop guide line."_s, QPointF(1724.0, 167.0),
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
    graph.addNode(u"n_break_level_long_target"_s, u"Long ATR target guide line."_s, QPointF(1724.0, 292.0),
                  u"chart.levels"_s,
                  {{u"color"_s, u"#FF22C55E"_s},
                   {u"lineWidth"_s, 0.9},
                   {u"strokeStyle"_s, u"dotted"_s},
                   {u"label"_s, u"Long Target"_s},
                   {u"rangeMode"_s, u"bars"_s},
                   {u"startBarsAgo"_s, 120},
                   {u"endBarsAgo"_s, 0},
                   {u"pane"_s, u"main"_s},
                   {u"layer"_s, u"overlay"_s},
                   {u"zIndex"_s, 32}});
    graph.addNode(u"n_break_level_short_stop"_s, u"Short ATR stop guide line."_s, QPointF(1724.0, 417.0),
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
    graph.addNode(u"n_break_level_short_target"_s, u"Short ATR target guide line."_s, QPointF(1724.0, 542.0),
                  u"chart.levels"_s,
                  {{u"color"_s, u"#FF38BDF8"_s},
                   {u"lineWidth"_s, 0.9},
                   {u"strokeStyle"_s, u"dotted"_s},
                   {u"label"_s, u"Short Target"_s},
                   {u"rangeMode"_s, u"bars"_s},
                   {u"startBarsAgo"_s, 120},
                   {u"endBarsAgo"_s, 0},
                   {u"pane"_s, u"main"_s},
                   {u"layer"_s, u"overlay"_s},
                   {u"zIndex"_s, 32}});
    graph.addNode(u"n_break_channel_box"_s, u"Shows the current breakout channel as a translucent box."_s,
                  QPointF(1724.0, 667.0), u"chart.box"_s,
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
    graph.addNode(u"n_break_long_marker"_s, u"Raw upper-channel breakout marker."_s, QPointF(1724.0, 814.0),
                  u"chart.plotchar"_s,
                  {{u"title"_s, u"Long Breakout"_s},
                   {u"location"_s, u"absolute"_s},
                   {u"color"_s, u"#FF22C55E"_s},
                   {u"yOffset"_s, 20.0},
                   {u"pane"_s, u"main"_s},
                   {u"layer"_s, u"annotation"_s},
                   {u"zIndex"_s, 58}});
    graph.addNode(u"n_break_short_marker"_s, u"Raw lower-channel breakout marker."_s, QPointF(1724.0, 983.0),
                  u"chart.plotchar"_s,
                  {{u"title"_s, u"Short Breakout"_s},
                   {u"location"_s, u"absolute"_s},
                   {u"color"_s, u"#FFEF4444"_s},
                   {u"yOffset"_s, -20.0},
                   {u"pane"_s, u"main"_s},
                   {u"layer"_s, u"annotation"_s},
                   {u"zIndex"_s, 58}});
    graph.addNode(u"n_break_exit_marker"_s, u"Raw breakout exit marker."_s, QPointF(1992.0, 42.0), u"chart.plotchar"_s,
                  {{u"title"_s, u"Breakout Exit"_s},
                   {u"location"_s, u"absolute"_s},
                   {u"color"_s, u"#FF38BDF8"_s},
                   {u"yOffset"_s, 0.0},
                   {u"pane"_s, u"main"_s},
                   {u"layer"_s, u"annotation"_s},
                   {u"zIndex"_s, 59}});
    graph.addNode(u"n_break_long_shape"_s, u"Larger upper-breakout visual marker."_s, QPointF(1992.0, 211.0),
                  u"chart.shapes"_s,
                  {{u"shape"_s, u"upload_sharp"_s},
                   {u"title"_s, u"Break High"_s},
                   {u"location"_s, u"absolute"_s},
                   {u"color"_s, u"#FF22C55E"_s},
                   {u"size"_s, 12.0},
                   {u"textColor"_s, u"#FFFFFFFF"_s},
                   {u"textSize"_s, 11.0},
                   {u"pane"_s, u"main"_s},
                   {u"layer"_s, u"annotation"_s},
                   {u"zIndex"_s, 62}});
    graph.addNode(u"n_break_short_shape"_s, u"Larger lower-breakout visual marker."_s, QPointF(1992.0, 358.0),
                  u"chart.shapes"_s,
                  {{u"shape"_s, u"download_sharp"_s},
                   {u"title"_s, u"Break Low"_s},
                   {u"location"_s, u"absolute"_s},
                   {u"color"_s, u"#FFEF4444"_s},
                   {u"size"_s, 12.0},
                   {u"textColor"_s, u"#FFFFFFFF"_s},
                   {u"textSize"_s, 11.0},
                   {u"pane"_s, u"main"_s},
                   {u"layer"_s, u"annotation"_s},
                   {u"zIndex"_s, 62}});
    graph.addNode(u"n_break_long_bar_color"_s, u"Colors the breakout bar for long entries."_s, QPointF(1992.0, 505.0),
                  u"chart.bar_color"_s,
                  {{u"colorMode"_s, u"single"_s},
                   {u"bodyColor"_s, u"#FF16A34A"_s},
                   {u"wickColor"_s, u"#FF16A34A"_s},
                   {u"borderColor"_s, u"#FF16A34A"_s},
                   {u"pane"_s, u"main"_s},
                   {u"zIndex"_s, 45}});
    graph.addNode(u"n_break_short_bar_color"_s, u"Colors the breakout bar for short entries."_s, QPointF(1992.0, 608.0),
                  u"chart.bar_color"_s,
                  {{u"colorMode"_s, u"single"_s},
                   {u"bodyColor"_s, u"#FFDC2626"_s},
                   {u"wickColor"_s, u"#FFDC2626"_s},
                   {u"borderColor"_s, u"#FFDC2626"_s},
                   {u"pane"_s, u"main"_s},
                   {u"zIndex"_s, 46}});
    graph.addNode(
        u"n_break_level_text"_s,
        u"Optional channel reference label; disconnected by default to avoid repeated Channel text on every bar."_s,
        QPointF(1992.0, 1071.0), u"chart.text"_s,
        {{u"color"_s, u"#FFE2E8F0"_s},
         {u"textFallback"_s, u"Channel"_s},
         {u"size"_s, 11.0},
         {u"barsAgo"_s, 0},
         {u"pane"_s, u"main"_s},
         {u"layer"_s, u"annotation"_s},
         {u"zIndex"_s, 54},
         {u"visible"_s, false}});
    graph.addNode(u"n_break_table"_s, u"Shows breakout channel and filter values in the chart corner."_s,
                  QPointF(1992.0, 711.0), u"chart.tables"_s,
                  {{u"title"_s, u"Breakout"_s},
                   {u"placement"_s, u"topRight"_s},
                   {u"itemCount"_s, 5},
                   {u"columnCount"_s, 1},
                   {u"labelPosition"_s, u"left"_s},
                   {u"labelAlign"_s, u"start"_s},
                   {u"valueAlign"_s, u"end"_s},
                   {u"backgroundColor"_s, u"#D91F2937"_s},
                   {u"borderColor"_s, u"#FF475569"_s},
                   {u"textColor"_s, u"#FFFFFFFF"_s},
                   {u"label1"_s, u"Upper"_s},
                   {u"label2"_s, u"Middle"_s},
                   {u"label3"_s, u"Lower"_s},
                   {u"label4"_s, u"ADX"_s},
                   {u"label5"_s, u"Width"_s},
                   {u"pane"_s, u"chart"_s},
                   {u"zIndex"_s, 74}});
    graph.connectEvent(u"n_break_onbar"_s, u"out"_s, u"n_break_symbol"_s);
    graph.connectData(u"n_break_symbol"_s, u"symbol"_s, u"n_break_ohlcv"_s, u"symbol"_s);
    graph.connectData(u"n_break_symbol"_s, u"symbol"_s, u"n_break_position"_s, u"symbol"_s);
    graph.connectData(u"n_break_ohlcv"_s, u"close"_s, u"n_break_donchian"_s, u"series"_s);
    graph.connectData(u"n_break_ohlcv"_s, u"close"_s, u"n_break_ema"_s, u"series"_s);
    graph.connectData(u"n_break_ohlcv"_s, u"series"_s, u"n_break_atr"_s, u"series"_s);
    graph.connectData(u"n_break_ohlcv"_s, u"high"_s, u"n_break_atr"_s, u"high"_s);
    graph.connectData(u"n_break_ohlcv"_s, u"low"_s, u"n_break_atr"_s, u"low"_s);
    graph.connectData(u"n_break_ohlcv"_s, u"close"_s, u"n_break_atr"_s, u"close"_s);
    graph.connectData(u"n_break_ohlcv"_s, u"series"_s, u"n_break_adx"_s, u"series"_s);
    graph.connectData(u"n_break_ohlcv"_s, u"high"_s, u"n_break_adx"_s, u"high"_s);
    graph.connectData(u"n_break_ohlcv"_s, u"low"_s, u"n_break_adx"_s, u"low"_s);
    graph.connectData(u"n_break_ohlcv"_s, u"close"_s, u"n_break_adx"_s, u"close"_s);
    graph.connectData(u"n_break_position"_s, u"entryPrice"_s, u"n_break_long_stop"_s, u"a"_s);
    graph.connectData(u"n_break_atr"_s, u"value"_s, u"n_break_long_stop"_s, u"b"_s);
    graph.connectData(u"n_break_position"_s, u"entryPrice"_s, u"n_break_long_target"_s, u"a"_s);
    graph.connectData(u"n_break_atr"_s, u"value"_s, u"n_break_long_target"_s, u"b"_s);
    graph.connectData(u"n_break_position"_s, u"entryPrice"_s, u"n_break_short_stop"_s, u"a"_s);
    graph.connectData(u"n_break_atr"_s, u"value"_s, u"n_break_short_stop"_s, u"b"_s);
    graph.connectData(u"n_break_position"_s, u"entryPrice"_s, u"n_break_short_target"_s, u"a"_s);
    graph.connectData(u"n_break_atr"_s, u"value"_s, u"n_break_short_target"_s, u"b"_s);
    graph.connectData(u"n_break_donchian"_s, u"upper"_s, u"n_break_channel_width_bps"_s, u"a"_s);
    graph.connectData(u"n_break_donchian"_s, u"lower"_s, u"n_break_channel_width_bps"_s, u"b"_s);
    graph.connectData(u"n_break_donchian"_s, u"middle"_s, u"n_break_channel_width_bps"_s, u"c"_s);
    graph.connectData(u"n_break_adx"_s, u"value"_s, u"n_break_trend_filter"_s, u"a"_s);
    graph.connectData(u"n_break_donchian"_s, u"upper"_s, u"n_break_trend_filter"_s, u"b"_s);
    graph.connectData(u"n_break_donchian"_s, u"lower"_s, u"n_break_trend_filter"_s, u"c"_s);
    graph.connectData(u"n_break_position"_s, u"isFlat"_s, u"n_break_long_entry_cond"_s, u"a"_s);
    graph.connectData(u"n_break_trend_filter"_s, u"result"_s, u"n_break_long_entry_cond"_s, u"b"_s);
    graph.connectData(u"n_break_ohlcv"_s, u"close"_s, u"n_break_long_entry_cond"_s, u"c"_s);
    graph.connectData(u"n_break_donchian"_s, u"upper"_s, u"n_break_long_entry_cond"_s, u"d"_s);
    graph.connectData(u"n_break_ema"_s, u"value"_s, u"n_break_long_entry_cond"_s, u"e"_s);
    graph.connectData(u"n_break_position"_s, u"isFlat"_s, u"n_break_short_entry_cond"_s, u"a"_s);
    graph.connectData(u"n_break_trend_filter"_s, u"result"_s, u"n_break_short_entry_cond"_s, u"b"_s);
    graph.connectData(u"n_break_ohlcv"_s, u"close"_s, u"n_break_short_entry_cond"_s, u"c"_s);
    graph.connectData(u"n_break_donchian"_s, u"lower"_s, u"n_break_short_entry_cond"_s, u"d"_s);
    graph.connectData(u"n_break_ema"_s, u"value"_s, u"n_break_short_entry_cond"_s, u"e"_s);
    graph.connectData(u"n_break_position"_s, u"qty"_s, u"n_break_long_exit_cond"_s, u"a"_s);
    graph.connectData(u"n_break_ohlcv"_s, u"close"_s, u"n_break_long_exit_cond"_s, u"b"_s);
    graph.connectData(u"n_break_long_target"_s, u"value"_s, u"n_break_long_exit_cond"_s, u"c"_s);
    graph.connectData(u"n_break_long_stop"_s, u"value"_s, u"n_break_long_exit_cond"_s, u"d"_s);
    graph.connectData(u"n_break_ema"_s, u"value"_s, u"n_break_long_exit_cond"_s, u"e"_s);
    graph.connectData(u"n_break_position"_s, u"qty"_s, u"n_break_short_exit_cond"_s, u"a"_s);
    graph.connectData(u"n_break_ohlcv"_s, u"close"_s, u"n_break_short_exit_cond"_s, u"b"_s);
    graph.connectData(u"n_break_short_target"_s, u"value"_s, u"n_break_short_exit_cond"_s, u"c"_s);
    graph.connectData(u"n_break_short_stop"_s, u"value"_s, u"n_break_short_exit_cond"_s, u"d"_s);
    graph.connectData(u"n_break_ema"_s, u"value"_s, u"n_break_short_exit_cond"_s, u"e"_s);
    graph.connectEvent(u"n_break_symbol"_s, u"eventOut"_s, u"n_break_edge_long_entry"_s);
    graph.connectEvent(u"n_break_symbol"_s, u"eventOut"_s, u"n_break_edge_short_entry"_s);
    graph.connectEvent(u"n_break_symbol"_s, u"eventOut"_s, u"n_break_edge_long_exit"_s);
    graph.connectEvent(u"n_break_symbol"_s, u"eventOut"_s, u"n_break_edge_short_exit"_s);
    graph.connectData(u"n_break_long_entry_cond"_s, u"result"_s, u"n_break_edge_long_entry"_s, u"condition"_s);
    graph.connectData(u"n_break_short_entry_cond"_s, u"result"_s, u"n_break_edge_short_entry"_s, u"condition"_s);
    graph.connectData(u"n_break_long_exit_cond"_s, u"result"_s, u"n_break_edge_long_exit"_s, u"condition"_s);
    graph.connectData(u"n_break_short_exit_cond"_s, u"result"_s, u"n_break_edge_short_exit"_s, u"condition"_s);
    graph.connectEvent(u"n_break_edge_long_entry"_s, u"eventOut"_s, u"n_break_long_entry"_s);
    graph.connectEvent(u"n_break_edge_short_entry"_s, u"eventOut"_s, u"n_break_short_entry"_s);
    graph.connectEvent(u"n_break_edge_long_exit"_s, u"eventOut"_s, u"n_break_close_long"_s);
    graph.connectEvent(u"n_break_edge_short_exit"_s, u"eventOut"_s, u"n_break_close_short"_s);
    graph.connectData(u"n_break_long_entry_cond"_s, u"result"_s, u"n_break_long_entry"_s, u"when"_s);
    graph.connectData(u"n_break_short_entry_cond"_s, u"result"_s, u"n_break_short_entry"_s, u"when"_s);
    graph.connectData(u"n_break_long_exit_cond"_s, u"result"_s, u"n_break_close_long"_s, u"when"_s);
    graph.connectData(u"n_break_short_exit_cond"_s, u"result"_s, u"n_break_close_short"_s, u"when"_s);
    graph.connectData(u"n_break_symbol"_s, u"symbol"_s, u"n_break_long_entry"_s, u"symbol"_s);
    graph.connectData(u"n_break_symbol"_s, u"symbol"_s, u"n_break_short_entry"_s, u"symbol"_s);
    graph.connectData(u"n_break_symbol"_s, u"symbol"_s, u"n_break_close_long"_s, u"symbol"_s);
    graph.connectData(u"n_break_symbol"_s, u"symbol"_s, u"n_break_close_short"_s, u"symbol"_s);
    graph.connectData(u"n_break_entry_risk"_s, u"intent"_s, u"n_break_long_entry"_s, u"riskInputs"_s);
    graph.connectData(u"n_break_entry_risk"_s, u"intent"_s, u"n_break_short_entry"_s, u"riskInputs"_s);
    graph.connectData(u"n_break_close_risk"_s, u"intent"_s, u"n_break_close_long"_s, u"riskInputs"_s);
    graph.connectData(u"n_break_close_risk"_s, u"intent"_s, u"n_break_close_short"_s, u"riskInputs"_s);
    graph.connectData(u"n_break_long_entry_plot"_s, u"plotRef"_s, u"n_break_long_entry"_s, u"plot"_s);
    graph.connectData(u"n_break_short_entry_plot"_s, u"plotRef"_s, u"n_break_short_entry"_s, u"plot"_s);
    graph.connectData(u"n_break_exit_plot"_s, u"plotRef"_s, u"n_break_close_long"_s, u"plot"_s);
    graph.connectData(u"n_break_exit_plot"_s, u"plotRef"_s, u"n_break_close_short"_s, u"plot"_s);
    graph.connectData(u"n_break_donchian"_s, u"upper"_s, u"n_break_plot_upper"_s, u"value"_s);
    graph.connectData(u"n_break_donchian"_s, u"middle"_s, u"n_break_plot_middle"_s, u"value"_s);
    graph.connectData(u"n_break_donchian"_s, u"lower"_s, u"n_break_plot_lower"_s, u"value"_s);
    graph.connectData(u"n_break_ema"_s, u"value"_s, u"n_break_plot_ema"_s, u"value"_s);
    graph.connectData(u"n_break_adx"_s, u"value"_s, u"n_break_plot_adx"_s, u"value"_s);
    graph.connectData(u"n_break_atr"_s, u"value"_s, u"n_break_plot_atr"_s, u"value"_s);
    graph.connectData(u"n_break_plot_upper"_s, u"plotRef"_s, u"n_break_fill_channel"_s, u"plot1"_s);
    graph.connectData(u"n_break_plot_lower"_s, u"plotRef"_s, u"n_break_fill_channel"_s, u"plot2"_s);
    graph.connectEvent(u"n_break_symbol"_s, u"eventOut"_s, u"n_break_background"_s);
    graph.connectData(u"n_break_donchian"_s, u"lower"_s, u"n_break_background"_s, u"startValue"_s);
    graph.connectData(u"n_break_donchian"_s, u"upper"_s, u"n_break_background"_s, u"endValue"_s);
    graph.connectData(u"n_break_donchian"_s, u"upper"_s, u"n_break_level_upper"_s, u"value"_s);
    graph.connectData(u"n_break_donchian"_s, u"lower"_s, u"n_break_level_lower"_s, u"value"_s);
    graph.connectData(u"n_break_long_stop"_s, u"value"_s, u"n_break_level_long_stop"_s, u"value"_s);
    graph.connectData(u"n_break_long_target"_s, u"value"_s, u"n_break_level_long_target"_s, u"value"_s);
    graph.connectData(u"n_break_short_stop"_s, u"value"_s, u"n_break_level_short_stop"_s, u"value"_s);
    graph.connectData(u"n_break_short_target"_s, u"value"_s, u"n_break_level_short_target"_s, u"value"_s);
    graph.connectData(u"n_break_donchian"_s, u"upper"_s, u"n_break_channel_box"_s, u"top"_s);
    graph.connectData(u"n_break_donchian"_s, u"lower"_s, u"n_break_channel_box"_s, u"bottom"_s);
    graph.connectData(u"n_break_long_entry_cond"_s, u"result"_s, u"n_break_long_marker"_s, u"series"_s);
    graph.connectData(u"n_break_donchian"_s, u"upper"_s, u"n_break_long_marker"_s, u"value"_s);
    graph.connectData(u"n_break_short_entry_cond"_s, u"result"_s, u"n_break_short_marker"_s, u"series"_s);
    graph.connectData(u"n_break_donchian"_s, u"lower"_s, u"n_break_short_marker"_s, u"value"_s);
    graph.connectData(u"n_break_long_exit_cond"_s, u"result"_s, u"n_break_exit_marker"_s, u"series"_s);
    graph.connectData(u"n_break_donchian"_s, u"middle"_s, u"n_break_exit_marker"_s, u"value"_s);
    graph.connectData(u"n_break_long_entry_cond"_s, u"result"_s, u"n_break_long_shape"_s, u"series"_s);
    graph.connectData(u"n_break_donchian"_s, u"upper"_s, u"n_break_long_shape"_s, u"value"_s);
    graph.connectData(u"n_break_short_entry_cond"_s, u"result"_s, u"n_break_short_shape"_s, u"series"_s);
    graph.connectData(u"n_break_donchian"_s, u"lower"_s, u"n_break_short_shape"_s, u"value"_s);
    graph.connectEvent(u"n_break_edge_long_entry"_s, u"eventOut"_s, u"n_break_long_bar_color"_s);
    graph.connectEvent(u"n_break_edge_short_entry"_s, u"eventOut"_s, u"n_break_short_bar_color"_s);
    graph.connectEvent(u"n_break_symbol"_s, u"eventOut"_s, u"n_break_table"_s);
    graph.connectData(u"n_break_donchian"_s, u"upper"_s, u"n_break_table"_s, u"value1"_s);
    graph.connectData(u"n_break_donchian"_s, u"middle"_s, u"n_break_table"_s, u"value2"_s);
    graph.connectData(u"n_break_donchian"_s, u"lower"_s, u"n_break_table"_s, u"value3"_s);
    graph.connectData(u"n_break_adx"_s, u"value"_s, u"n_break_table"_s, u"value4"_s);
    graph.connectData(u"n_break_channel_width_bps"_s, u"value"_s, u"n_break_table"_s, u"value5"_s);
    return buildTemplateDocument(
        graph,
        {
            .templateId = u"tpl_breakout_trading"_s,
            .documentName = u"突破策略"_s,
            .description =
                u"A demo breakout blueprint using Donchian Channel, EMA55, ATR, and ADX for channel-break entries, ATR stop/target exits, and rich chart visualization."_s,
            .withSymbol = true,
            .canvasGroups =
                {
                    {u"group_break_market"_s,
                     u"Market Inputs"_s,
                     u"#56CCF2"_s,
                     {u"n_break_onbar"_s, u"n_break_symbol"_s, u"n_break_ohlcv"_s, u"n_break_position"_s,
                      u"n_break_donchian"_s, u"n_break_ema"_s, u"n_break_atr"_s, u"n_break_adx"_s}},
                    {u"group_break_logic"_s,
                     u"Breakout Logic"_s,
                     u"#F2994A"_s,
                     {u"n_break_long_stop"_s,        u"n_break_long_target"_s,       u"n_break_short_stop"_s,
                      u"n_break_short_target"_s,     u"n_break_channel_width_bps"_s, u"n_break_trend_filter"_s,
                      u"n_break_long_entry_cond"_s,  u"n_break_short_entry_cond"_s,  u"n_break_long_exit_cond"_s,
                      u"n_break_short_exit_cond"_s,  u"n_break_edge_long_entry"_s,   u"n_break_edge_short_entry"_s,
                      u"n_break_edge_long_exit"_s,   u"n_break_edge_short_exit"_s,   u"n_break_long_entry_plot"_s,
                      u"n_break_short_entry_plot"_s, u"n_break_exit_plot"_s,         u"n_break_entry_risk"_s,
                      u"n_break_close_risk"_s,       u"n_break_long_entry"_s,        u"n_break_short_entry"_s,
                      u"n_break_close_long"_s,       u"n_break_close_short"_s}},
                    {u"group_break_chart"_s,
                     u"Chart Layers"_s,
                     u"#2F80ED"_s,
                     {u"n_break_plot_upper"_s,       u"n_break_plot_middle"_s,        u"n_break_plot_lower"_s,
                      u"n_break_plot_ema"_s,         u"n_break_plot_adx"_s,           u"n_break_plot_atr"_s,
                      u"n_break_fill_channel"_s,     u"n_break_background"_s,         u"n_break_level_upper"_s,
                      u"n_break_level_lower"_s,      u"n_break_level_long_stop"_s,    u"n_break_level_long_target"_s,
                      u"n_break_level_short_stop"_s, u"n_break_level_short_target"_s, u"n_break_channel_box"_s,
                      u"n_break_long_marker"_s,      u"n_break_short_marker"_s,       u"n_break_exit_marker"_s,
                      u"n_break_long_shape"_s,       u"n_break_short_shape"_s,        u"n_break_long_bar_color"_s,
                      u"n_break_short_bar_color"_s,  u"n_break_level_text"_s,         u"n_break_table"_s}},
                },
            .unsupportedFeatures =
                {
                    u"This breakout blueprint is for chart and node-structure demonstration, not optimized live trading."_s,
                    u"It uses a simple Donchian/EMA/ADX filter and does not include false-breakout handling, partial exits, trailing stops, or portfolio exposure guards."_s,
                    u"Breakout systems can underperform in sideways markets; add regime and risk controls before any live use."_s,
                },
        });
}
