// A built-in template: its node table, wiring, canvas groups and metadata.
// The shipped package file and the replay tests are made from this builder.
#include "strategy/templates/blueprint_template_library.h"

using namespace Qt::StringLiterals;

BlueprintDocument BlueprintTemplateLibrary::buildDemoMartingaleTemplate()
{
    BlueprintTemplateGraphBuilder graph;
    graph.addNode(u"n_martin_onbar"_s, u"Runs the martingale demo once on every 15m bar close."_s, QPointF(20.0, 42.0),
                  u"event.on_bar_close"_s, {{u"timeframe"_s, u"15m"_s}});
    graph.addNode(u"n_martin_symbol"_s,
                  u"Outputs the active runtime symbol from the mount, backtest, or debug window."_s,
                  QPointF(20.0, 145.0), u"market.symbol_selector"_s, {});
    graph.addNode(u"n_martin_ohlcv"_s, u"Loads OHLCV for Bollinger Bands, ATR, price checks, and chart nodes."_s,
                  QPointF(20.0, 270.0), u"market.get_ohlcv"_s, {{u"limit"_s, 260}, {u"timeframe"_s, u"runtime"_s}});
    graph.addNode(u"n_martin_position"_s, u"Reads net position, average entry price, and size for add-on gates."_s,
                  QPointF(20.0, 549.0), u"market.position_state"_s, {});
    graph.addNode(u"n_martin_bb"_s, u"Bollinger Bands provide the mean-reversion envelope."_s, QPointF(20.0, 784.0),
                  u"indicator.bb"_s, {{u"period"_s, 20}});
    graph.addNode(u"n_martin_atr"_s, u"ATR defines the add-on spacing and recovery target."_s, QPointF(20.0, 931.0),
                  u"indicator.atr"_s, {{u"period"_s, 14}});
    graph.addNode(u"n_martin_base_level"_s,
                  u"Initial entry level = BB middle + 0.1 ATR, keeping the demo active through normal pullbacks."_s,
                  QPointF(336.0, 42.0), u"math.expression"_s,
                  {{u"expression"_s, u"a + b * 0.1"_s},
                   {u"variableCount"_s, 2},
                   {u"aliasA"_s, u"middle"_s},
                   {u"aliasB"_s, u"atr"_s}});
    graph.addNode(u"n_martin_add1_level"_s, u"First martingale add level = average entry - 0.8 ATR."_s,
                  QPointF(336.0, 292.0), u"math.expression"_s,
                  {{u"expression"_s, u"a - b * 0.8"_s},
                   {u"variableCount"_s, 2},
                   {u"aliasA"_s, u"entryPrice"_s},
                   {u"aliasB"_s, u"atr"_s}});
    graph.addNode(u"n_martin_add2_level"_s, u"Second martingale add level = average entry - 1.45 ATR."_s,
                  QPointF(336.0, 167.0), u"math.expression"_s,
                  {{u"expression"_s, u"a - b * 1.45"_s},
                   {u"variableCount"_s, 2},
                   {u"aliasA"_s, u"entryPrice"_s},
                   {u"aliasB"_s, u"atr"_s}});
    graph.addNode(u"n_martin_exit_level"_s, u"Recovery target = average entry + 0.12 ATR."_s, QPointF(336.0, 417.0),
                  u"math.expression"_s,
                  {{u"expression"_s, u"a + b * 0.12"_s},
                   {u"variableCount"_s, 2},
                   {u"aliasA"_s, u"entryPrice"_s},
                   {u"aliasB"_s, u"atr"_s}});
    graph.addNode(u"n_martin_base_cond"_s,
                  u"Tracks the base pullback zone. A gate later throttles repeated base entries."_s,
                  QPointF(336.0, 542.0), u"bool.expression"_s,
                  {{u"expression"_s, u"a <= b and b > 0"_s},
                   {u"variableCount"_s, 2},
                   {u"aliasA"_s, u"close"_s},
                   {u"aliasB"_s, u"baseLevel"_s}});
    graph.addNode(u"n_martin_add1_cond"_s, u"Adds once after price moves another ATR step against the position."_s,
                  QPointF(336.0, 836.0), u"bool.expression"_s,
                  {{u"expression"_s, u"a > 0 and b <= c and d < 0.006 and c > 0"_s},
                   {u"variableCount"_s, 4},
                   {u"aliasA"_s, u"qty"_s},
                   {u"aliasB"_s, u"close"_s},
                   {u"aliasC"_s, u"add1Level"_s},
                   {u"aliasD"_s, u"absQty"_s}});
    graph.addNode(u"n_martin_add2_cond"_s,
                  u"Repeats the deep recovery add while drawdown persists, capped by demo exposure."_s,
                  QPointF(336.0, 667.0), u"bool.expression"_s,
                  {{u"expression"_s, u"a > 0 and b <= c and d < 0.08 and c > 0"_s},
                   {u"variableCount"_s, 4},
                   {u"aliasA"_s, u"qty"_s},
                   {u"aliasB"_s, u"close"_s},
                   {u"aliasC"_s, u"add2Level"_s},
                   {u"aliasD"_s, u"absQty"_s}});
    graph.addNode(u"n_martin_exit_cond"_s, u"Closes the whole lane when price recovers above the ATR target."_s,
                  QPointF(604.0, 42.0), u"bool.expression"_s,
                  {{u"expression"_s, u"a > 0 and b >= c and c > 0"_s},
                   {u"variableCount"_s, 3},
                   {u"aliasA"_s, u"qty"_s},
                   {u"aliasB"_s, u"close"_s},
                   {u"aliasC"_s, u"exitLevel"_s}});
    graph.addNode(u"n_martin_base_route"_s, u"Routes only bars where the base pullback zone is active."_s,
                  QPointF(604.0, 189.0), u"logic.if_else"_s, {});
    graph.addNode(u"n_martin_base_gate"_s, u"Throttles base entries while price stays inside the pullback zone."_s,
                  QPointF(872.0, 42.0), u"logic.gate"_s, {{u"cooldownSec"_s, 3600}});
    graph.addNode(u"n_martin_edge_add1"_s, u"Emits the first bar where add layer 1 becomes true."_s,
                  QPointF(604.0, 645.0), u"logic.edge_trigger"_s, {});
    graph.addNode(u"n_martin_add2_route"_s, u"Routes only bars where the deep add condition is active."_s,
                  QPointF(604.0, 417.0), u"logic.if_else"_s, {});
    graph.addNode(u"n_martin_add2_gate"_s, u"Throttles repeated deep adds to avoid one add on every bar."_s,
                  QPointF(872.0, 248.0), u"logic.gate"_s, {{u"cooldownSec"_s, 3600}});
    graph.addNode(u"n_martin_edge_exit"_s, u"Emits the first bar where recovery exit becomes true."_s,
                  QPointF(604.0, 770.0), u"logic.edge_trigger"_s, {});
    graph.addNode(u"n_martin_base_plot"_s, u"Order marker for the base entry."_s, QPointF(872.0, 145.0),
                  u"chart.entry_plot"_s,
                  {{u"shape"_s, u"arrow_right_sharp"_s},
                   {u"size"_s, 12.0},
                   {u"textSize"_s, 11.0},
                   {u"pane"_s, u"main"_s},
                   {u"layer"_s, u"annotation"_s},
                   {u"zIndex"_s, 74}});
    graph.addNode(u"n_martin_add_plot"_s, u"Order marker for martingale add layers."_s, QPointF(604.0, 542.0),
                  u"chart.entry_plot"_s,
                  {{u"shape"_s, u"circle_sharp"_s},
                   {u"size"_s, 10.0},
                   {u"textSize"_s, 11.0},
                   {u"pane"_s, u"main"_s},
                   {u"layer"_s, u"annotation"_s},
                   {u"zIndex"_s, 75}});
    graph.addNode(u"n_martin_exit_plot"_s, u"Order marker for the recovery close."_s, QPointF(604.0, 895.0),
                  u"chart.exit_plot"_s,
                  {{u"shape"_s, u"arrow_left_sharp"_s},
                   {u"size"_s, 12.0},
                   {u"textSize"_s, 11.0},
                   {u"pane"_s, u"main"_s},
                   {u"layer"_s, u"annotation"_s},
                   {u"zIndex"_s, 76}});
    graph.addNode(u"n_martin_entry_risk"_s, u"Minimum order validation for all entry layers."_s, QPointF(604.0, 314.0),
                  u"risk.order_validation"_s, {{u"minQty"_s, 1e-7}});
    graph.addNode(u"n_martin_close_risk"_s, u"Minimum order validation for the recovery close."_s,
                  QPointF(604.0, 998.0), u"risk.order_validation"_s, {{u"minQty"_s, 1e-7}});
    graph.addNode(u"n_martin_entry_base"_s, u"Base long entry. This is intentionally small."_s, QPointF(872.0, 733.0),
                  u"strategy.entry"_s,
                  {{u"enabled"_s, true},
                   {u"entryId"_s, u"Martin Long"_s},
                   {u"direction"_s, u"long"_s},
                   {u"orderType"_s, u"market"_s},
                   {u"qtyMode"_s, u"fixed"_s},
                   {u"qty"_s, 150.0},
                   {u"limitOffsetPct"_s, 0.0},
                   {u"comment"_s, u"Martin Base"_s}});
    graph.addNode(u"n_martin_entry_add1"_s, u"First add layer, doubles the base notional."_s, QPointF(872.0, 351.0),
                  u"strategy.entry"_s,
                  {{u"enabled"_s, true},
                   {u"entryId"_s, u"Martin Long"_s},
                   {u"direction"_s, u"long"_s},
                   {u"orderType"_s, u"market"_s},
                   {u"qtyMode"_s, u"fixed"_s},
                   {u"qty"_s, 300.0},
                   {u"limitOffsetPct"_s, 0.0},
                   {u"comment"_s, u"Martin Add 1"_s}});
    graph.addNode(u"n_martin_entry_add2"_s, u"Repeated deep add layer for this demo template."_s, QPointF(872.0, 924.0),
                  u"strategy.entry"_s,
                  {{u"enabled"_s, true},
                   {u"entryId"_s, u"Martin Long"_s},
                   {u"direction"_s, u"long"_s},
                   {u"orderType"_s, u"market"_s},
                   {u"qtyMode"_s, u"fixed"_s},
                   {u"qty"_s, 250.0},
                   {u"limitOffsetPct"_s, 0.0},
                   {u"comment"_s, u"Martin Add 2"_s}});
    graph.addNode(u"n_martin_close"_s, u"Closes the entire martingale lane on recovery."_s, QPointF(872.0, 542.0),
                  u"strategy.close"_s,
                  {{u"enabled"_s, true},
                   {u"entryId"_s, u"Martin Long"_s},
                   {u"orderType"_s, u"market"_s},
                   {u"qtyMode"_s, u"all"_s},
                   {u"qty"_s, 100.0},
                   {u"limitOffsetPct"_s, 0.0},
                   {u"comment"_s, u"Martin Recovery Exit"_s}});
    graph.addNode(u"n_martin_plot_upper"_s, u"Bollinger upper band."_s, QPointF(1188.0, 42.0), u"chart.plots"_s,
                  {{u"style"_s, u"line"_s},
                   {u"color"_s, u"#668BA4B0"_s},
                   {u"lineWidth"_s, 0.9},
                   {u"pane"_s, u"main"_s},
                   {u"layer"_s, u"overlay"_s},
                   {u"zIndex"_s, 22}});
    graph.addNode(u"n_martin_plot_middle"_s, u"Bollinger middle band."_s, QPointF(1188.0, 167.0), u"chart.plots"_s,
                  {{u"style"_s, u"line"_s},
                   {u"color"_s, u"#FF64748B"_s},
                   {u"lineWidth"_s, 1.15},
                   {u"pane"_s, u"main"_s},
                   {u"layer"_s, u"overlay"_s},
                   {u"zIndex"_s, 23}});
    graph.addNode(u"n_martin_plot_lower"_s, u"Bollinger lower band."_s, QPointF(1188.0, 292.0), u"chart.plots"_s,
                  {{u"style"_s, u"line"_s},
                   {u"color"_s, u"#668BA4B0"_s},
                   {u"lineWidth"_s, 0.9},
                   {u"pane"_s, u"main"_s},
                   {u"layer"_s, u"overlay"_s},
                   {u"zIndex"_s, 22}});
    graph.addNode(u"n_martin_level_base"_s, u"Base entry guide line."_s, QPointF(1188.0, 417.0), u"chart.levels"_s,
                  {{u"color"_s, u"#FF2DD4BF"_s},
                   {u"lineWidth"_s, 1.25},
                   {u"strokeStyle"_s, u"solid"_s},
                   {u"label"_s, u"Base Entry"_s},
                   {u"rangeMode"_s, u"bars"_s},
                   {u"startBarsAgo"_s, 160},
                   {u"endBarsAgo"_s, 0},
                   {u"pane"_s, u"main"_s},
                   {u"layer"_s, u"overlay"_s},
                   {u"zIndex"_s, 34}});
    graph.addNode(u"n_martin_level_add1"_s, u"First martingale add line."_s, QPointF(1188.0, 542.0), u"chart.levels"_s,
                  {{u"color"_s, u"#FFF59E0B"_s},
                   {u"lineWidth"_s, 1.15},
                   {u"strokeStyle"_s, u"dashed"_s},
                   {u"label"_s, u"Add L1"_s},
                   {u"rangeMode"_s, u"bars"_s},
                   {u"startBarsAgo"_s, 160},
                   {u"endBarsAgo"_s, 0},
                   {u"pane"_s, u"main"_s},
                   {u"layer"_s, u"overlay"_s},
                   {u"zIndex"_s, 35}});
    graph.addNode(u"n_martin_level_add2"_s, u"Second martingale add line."_s, QPointF(1188.0, 667.0), u"chart.levels"_s,
                  {{u"color"_s, u"#FFEF4444"_s},
                   {u"lineWidth"_s, 1.15},
                   {u"strokeStyle"_s, u"dashed"_s},
                   {u"label"_s, u"Add L2"_s},
                   {u"rangeMode"_s, u"bars"_s},
                   {u"startBarsAgo"_s, 160},
                   {u"endBarsAgo"_s, 0},
                   {u"pane"_s, u"main"_s},
                   {u"layer"_s, u"overlay"_s},
                   {u"zIndex"_s, 36}});
    graph.addNode(u"n_martin_level_exit"_s, u"Recovery close line."_s, QPointF(1188.0, 792.0), u"chart.levels"_s,
                  {{u"color"_s, u"#FF38BDF8"_s},
                   {u"lineWidth"_s, 1.35},
                   {u"strokeStyle"_s, u"solid"_s},
                   {u"label"_s, u"Recovery Target"_s},
                   {u"rangeMode"_s, u"bars"_s},
                   {u"startBarsAgo"_s, 160},
                   {u"endBarsAgo"_s, 0},
                   {u"pane"_s, u"main"_s},
                   {u"layer"_s, u"overlay"_s},
                   {u"zIndex"_s, 37}});
    graph.addNode(u"n_martin_hline_avg_entry"_s, u"Average entry reference while the recovery ladder is active."_s,
                  QPointF(1456.0, 42.0), u"chart.hline"_s,
                  {{u"title"_s, u"Average Entry"_s},
                   {u"color"_s, u"#FFE5E7EB"_s},
                   {u"linestyle"_s, u"dotted"_s},
                   {u"linewidth"_s, 1.0},
                   {u"editable"_s, false},
                   {u"display"_s, u"all"_s},
                   {u"rangeMode"_s, u"bars"_s},
                   {u"startBarsAgo"_s, 160},
                   {u"endBarsAgo"_s, 0},
                   {u"pane"_s, u"main"_s},
                   {u"layer"_s, u"overlay"_s},
                   {u"zIndex"_s, 33}});
    graph.addNode(u"n_martin_recovery_line"_s, u"Diagonal guide from the deepest add layer to the recovery target."_s,
                  QPointF(1456.0, 255.0), u"chart.line"_s,
                  {{u"lineColor"_s, u"#CC38BDF8"_s},
                   {u"lineWidth"_s, 1.35},
                   {u"strokeStyle"_s, u"dashed"_s},
                   {u"leftBarsAgo"_s, 48},
                   {u"rightBarsAgo"_s, 0},
                   {u"pane"_s, u"main"_s},
                   {u"layer"_s, u"annotation"_s},
                   {u"zIndex"_s, 42}});
    graph.addNode(u"n_martin_recovery_box"_s, u"Shows the active recovery zone between Add 2 and target."_s,
                  QPointF(1456.0, 380.0), u"chart.box"_s,
                  {{u"fillColor"_s, u"#12F59E0B"_s},
                   {u"borderColor"_s, u"#66F59E0B"_s},
                   {u"textColor"_s, u"#FFE2E8F0"_s},
                   {u"borderWidth"_s, 1.0},
                   {u"strokeStyle"_s, u"dashed"_s},
                   {u"leftBarsAgo"_s, 96},
                   {u"rightBarsAgo"_s, 0},
                   {u"pane"_s, u"main"_s},
                   {u"layer"_s, u"underlay"_s},
                   {u"zIndex"_s, 15}});
    graph.addNode(u"n_martin_bar_base"_s, u"Highlights the actual base-entry bar."_s, QPointF(1456.0, 527.0),
                  u"chart.bar_color"_s,
                  {{u"colorMode"_s, u"single"_s},
                   {u"bodyColor"_s, u"#FF2DD4BF"_s},
                   {u"wickColor"_s, u"#FF2DD4BF"_s},
                   {u"borderColor"_s, u"#FF2DD4BF"_s},
                   {u"zIndex"_s, 45}});
    graph.addNode(u"n_martin_bar_add1"_s, u"Highlights the first add-layer bar."_s, QPointF(1456.0, 630.0),
                  u"chart.bar_color"_s,
                  {{u"colorMode"_s, u"single"_s},
                   {u"bodyColor"_s, u"#FFF59E0B"_s},
                   {u"wickColor"_s, u"#FFF59E0B"_s},
                   {u"borderColor"_s, u"#FFF59E0B"_s},
                   {u"zIndex"_s, 46}});
    graph.addNode(u"n_martin_bar_add2"_s, u"Highlights the second and deepest add-layer bar."_s, QPointF(1456.0, 733.0),
                  u"chart.bar_color"_s,
                  {{u"colorMode"_s, u"single"_s},
                   {u"bodyColor"_s, u"#FFEF4444"_s},
                   {u"wickColor"_s, u"#FFEF4444"_s},
                   {u"borderColor"_s, u"#FFEF4444"_s},
                   {u"zIndex"_s, 47}});
    graph.addNode(u"n_martin_bar_exit"_s, u"Highlights the recovery exit bar."_s, QPointF(1456.0, 836.0),
                  u"chart.bar_color"_s,
                  {{u"colorMode"_s, u"single"_s},
                   {u"bodyColor"_s, u"#FF38BDF8"_s},
                   {u"wickColor"_s, u"#FF38BDF8"_s},
                   {u"borderColor"_s, u"#FF38BDF8"_s},
                   {u"zIndex"_s, 48}});
    graph.addNode(u"n_martin_marker_base"_s, u"Raw base entry signal marker."_s, QPointF(1456.0, 939.0),
                  u"chart.plotchar"_s,
                  {{u"title"_s, u"Base Signal"_s},
                   {u"location"_s, u"belowbar"_s},
                   {u"color"_s, u"#992DD4BF"_s},
                   {u"yOffset"_s, 12.0},
                   {u"pane"_s, u"main"_s},
                   {u"layer"_s, u"annotation"_s},
                   {u"zIndex"_s, 58},
                   {u"visible"_s, false}});
    graph.addNode(u"n_martin_marker_add1"_s, u"Raw Add 1 signal marker."_s, QPointF(1724.0, 42.0), u"chart.plotchar"_s,
                  {{u"title"_s, u"Add L1 Signal"_s},
                   {u"location"_s, u"belowbar"_s},
                   {u"color"_s, u"#99F59E0B"_s},
                   {u"yOffset"_s, 18.0},
                   {u"pane"_s, u"main"_s},
                   {u"layer"_s, u"annotation"_s},
                   {u"zIndex"_s, 59},
                   {u"visible"_s, false}});
    graph.addNode(u"n_martin_marker_add2"_s, u"Raw Add 2 signal marker."_s, QPointF(1724.0, 211.0), u"chart.plotchar"_s,
                  {{u"title"_s, u"Add L2 Signal"_s},
                   {u"location"_s, u"belowbar"_s},
                   {u"color"_s, u"#99EF4444"_s},
                   {u"yOffset"_s, 24.0},
                   {u"pane"_s, u"main"_s},
                   {u"layer"_s, u"annotation"_s},
                   {u"zIndex"_s, 60},
                   {u"visible"_s, false}});
    graph.addNode(u"n_martin_marker_exit"_s, u"Raw recovery exit signal marker."_s, QPointF(1724.0, 380.0),
                  u"chart.plotchar"_s,
                  {{u"title"_s, u"Recovery Signal"_s},
                   {u"location"_s, u"abovebar"_s},
                   {u"color"_s, u"#9938BDF8"_s},
                   {u"yOffset"_s, -16.0},
                   {u"pane"_s, u"main"_s},
                   {u"layer"_s, u"annotation"_s},
                   {u"zIndex"_s, 61},
                   {u"visible"_s, false}});
    graph.addNode(u"n_martin_table"_s, u"Shows the four key martingale prices in the chart corner."_s,
                  QPointF(1724.0, 549.0), u"chart.tables"_s,
                  {{u"title"_s, u"Martingale Ladder"_s},
                   {u"placement"_s, u"bottomRight"_s},
                   {u"itemCount"_s, 4},
                   {u"columnCount"_s, 1},
                   {u"labelPosition"_s, u"left"_s},
                   {u"labelAlign"_s, u"start"_s},
                   {u"valueAlign"_s, u"end"_s},
                   {u"backgroundColor"_s, u"#CC0B1220"_s},
                   {u"borderColor"_s, u"#33475569"_s},
                   {u"textColor"_s, u"#FFE5E7EB"_s},
                   {u"label1"_s, u"Base Entry"_s},
                   {u"label2"_s, u"Add Layer 1"_s},
                   {u"label3"_s, u"Add Layer 2"_s},
                   {u"label4"_s, u"Recovery Target"_s},
                   {u"pane"_s, u"chart"_s},
                   {u"zIndex"_s, 73}});
    graph.connectEvent(u"n_martin_onbar"_s, u"out"_s, u"n_martin_symbol"_s);
    graph.connectData(u"n_martin_symbol"_s, u"symbol"_s, u"n_martin_ohlcv"_s, u"symbol"_s);
    graph.connectData(u"n_martin_symbol"_s, u"symbol"_s, u"n_martin_position"_s, u"symbol"_s);
    graph.connectData(u"n_martin_ohlcv"_s, u"series"_s, u"n_martin_bb"_s, u"series"_s);
    graph.connectData(u"n_martin_ohlcv"_s, u"series"_s, u"n_martin_atr"_s, u"series"_s);
    graph.connectData(u"n_martin_ohlcv"_s, u"high"_s, u"n_martin_atr"_s, u"high"_s);
    graph.connectData(u"n_martin_ohlcv"_s, u"low"_s, u"n_martin_atr"_s, u"low"_s);
    graph.connectData(u"n_martin_ohlcv"_s, u"close"_s, u"n_martin_atr"_s, u"close"_s);
    graph.connectData(u"n_martin_bb"_s, u"middle"_s, u"n_martin_base_level"_s, u"a"_s);
    graph.connectData(u"n_martin_atr"_s, u"value"_s, u"n_martin_base_level"_s, u"b"_s);
    graph.connectData(u"n_martin_position"_s, u"entryPrice"_s, u"n_martin_add1_level"_s, u"a"_s);
    graph.connectData(u"n_martin_atr"_s, u"value"_s, u"n_martin_add1_level"_s, u"b"_s);
    graph.connectData(u"n_martin_position"_s, u"entryPrice"_s, u"n_martin_add2_level"_s, u"a"_s);
    graph.connectData(u"n_martin_atr"_s, u"value"_s, u"n_martin_add2_level"_s, u"b"_s);
    graph.connectData(u"n_martin_position"_s, u"entryPrice"_s, u"n_martin_exit_level"_s, u"a"_s);
    graph.connectData(u"n_martin_atr"_s, u"value"_s, u"n_martin_exit_level"_s, u"b"_s);
    graph.connectData(u"n_martin_ohlcv"_s, u"close"_s, u"n_martin_base_cond"_s, u"a"_s);
    graph.connectData(u"n_martin_base_level"_s, u"value"_s, u"n_martin_base_cond"_s, u"b"_s);
    graph.connectData(u"n_martin_position"_s, u"qty"_s, u"n_martin_add1_cond"_s, u"a"_s);
    graph.connectData(u"n_martin_ohlcv"_s, u"close"_s, u"n_martin_add1_cond"_s, u"b"_s);
    graph.connectData(u"n_martin_add1_level"_s, u"value"_s, u"n_martin_add1_cond"_s, u"c"_s);
    graph.connectData(u"n_martin_position"_s, u"absQty"_s, u"n_martin_add1_cond"_s, u"d"_s);
    graph.connectData(u"n_martin_position"_s, u"qty"_s, u"n_martin_add2_cond"_s, u"a"_s);
    graph.connectData(u"n_martin_ohlcv"_s, u"close"_s, u"n_martin_add2_cond"_s, u"b"_s);
    graph.connectData(u"n_martin_add2_level"_s, u"value"_s, u"n_martin_add2_cond"_s, u"c"_s);
    graph.connectData(u"n_martin_position"_s, u"absQty"_s, u"n_martin_add2_cond"_s, u"d"_s);
    graph.connectData(u"n_martin_position"_s, u"qty"_s, u"n_martin_exit_cond"_s, u"a"_s);
    graph.connectData(u"n_martin_ohlcv"_s, u"close"_s, u"n_martin_exit_cond"_s, u"b"_s);
    graph.connectData(u"n_martin_exit_level"_s, u"value"_s, u"n_martin_exit_cond"_s, u"c"_s);
    graph.connectEvent(u"n_martin_symbol"_s, u"eventOut"_s, u"n_martin_base_route"_s);
    graph.connectEvent(u"n_martin_symbol"_s, u"eventOut"_s, u"n_martin_edge_add1"_s);
    graph.connectEvent(u"n_martin_symbol"_s, u"eventOut"_s, u"n_martin_add2_route"_s);
    graph.connectEvent(u"n_martin_symbol"_s, u"eventOut"_s, u"n_martin_edge_exit"_s);
    graph.connectData(u"n_martin_base_cond"_s, u"result"_s, u"n_martin_base_route"_s, u"condition"_s);
    graph.connectData(u"n_martin_add1_cond"_s, u"result"_s, u"n_martin_edge_add1"_s, u"condition"_s);
    graph.connectData(u"n_martin_add2_cond"_s, u"result"_s, u"n_martin_add2_route"_s, u"condition"_s);
    graph.connectData(u"n_martin_exit_cond"_s, u"result"_s, u"n_martin_edge_exit"_s, u"condition"_s);
    graph.connectEvent(u"n_martin_base_route"_s, u"trueOut"_s, u"n_martin_base_gate"_s);
    graph.connectEvent(u"n_martin_base_gate"_s, u"eventOut"_s, u"n_martin_entry_base"_s);
    graph.connectEvent(u"n_martin_edge_add1"_s, u"eventOut"_s, u"n_martin_entry_add1"_s);
    graph.connectEvent(u"n_martin_add2_route"_s, u"trueOut"_s, u"n_martin_add2_gate"_s);
    graph.connectEvent(u"n_martin_add2_gate"_s, u"eventOut"_s, u"n_martin_entry_add2"_s);
    graph.connectEvent(u"n_martin_edge_exit"_s, u"eventOut"_s, u"n_martin_close"_s);
    graph.connectData(u"n_martin_position"_s, u"isFlat"_s, u"n_martin_entry_base"_s, u"when"_s);
    graph.connectData(u"n_martin_add1_cond"_s, u"result"_s, u"n_martin_entry_add1"_s, u"when"_s);
    graph.connectData(u"n_martin_add2_cond"_s, u"result"_s, u"n_martin_entry_add2"_s, u"when"_s);
    graph.connectData(u"n_martin_exit_cond"_s, u"result"_s, u"n_martin_close"_s, u"when"_s);
    graph.connectData(u"n_martin_symbol"_s, u"symbol"_s, u"n_martin_entry_base"_s, u"symbol"_s);
    graph.connectData(u"n_martin_symbol"_s, u"symbol"_s, u"n_martin_entry_add1"_s, u"symbol"_s);
    graph.connectData(u"n_martin_symbol"_s, u"symbol"_s, u"n_martin_entry_add2"_s, u"symbol"_s);
    graph.connectData(u"n_martin_symbol"_s, u"symbol"_s, u"n_martin_close"_s, u"symbol"_s);
    graph.connectData(u"n_martin_entry_risk"_s, u"intent"_s, u"n_martin_entry_base"_s, u"riskInputs"_s);
    graph.connectData(u"n_martin_entry_risk"_s, u"intent"_s, u"n_martin_entry_add1"_s, u"riskInputs"_s);
    graph.connectData(u"n_martin_entry_risk"_s, u"intent"_s, u"n_martin_entry_add2"_s, u"riskInputs"_s);
    graph.connectData(u"n_martin_close_risk"_s, u"intent"_s, u"n_martin_close"_s, u"riskInputs"_s);
    graph.connectData(u"n_martin_base_plot"_s, u"plotRef"_s, u"n_martin_entry_base"_s, u"plot"_s);
    graph.connectData(u"n_martin_add_plot"_s, u"plotRef"_s, u"n_martin_entry_add1"_s, u"plot"_s);
    graph.connectData(u"n_martin_add_plot"_s, u"plotRef"_s, u"n_martin_entry_add2"_s, u"plot"_s);
    graph.connectData(u"n_martin_exit_plot"_s, u"plotRef"_s, u"n_martin_close"_s, u"plot"_s);
    graph.connectData(u"n_martin_bb"_s, u"upper"_s, u"n_martin_plot_upper"_s, u"value"_s);
    graph.connectData(u"n_martin_bb"_s, u"middle"_s, u"n_martin_plot_middle"_s, u"value"_s);
    graph.connectData(u"n_martin_bb"_s, u"lower"_s, u"n_martin_plot_lower"_s, u"value"_s);
    graph.connectData(u"n_martin_base_level"_s, u"value"_s, u"n_martin_level_base"_s, u"value"_s);
    graph.connectData(u"n_martin_add1_level"_s, u"value"_s, u"n_martin_level_add1"_s, u"value"_s);
    graph.connectData(u"n_martin_add2_level"_s, u"value"_s, u"n_martin_level_add2"_s, u"value"_s);
    graph.connectData(u"n_martin_exit_level"_s, u"value"_s, u"n_martin_level_exit"_s, u"value"_s);
    graph.connectData(u"n_martin_position"_s, u"entryPrice"_s, u"n_martin_hline_avg_entry"_s, u"price"_s);
    graph.connectData(u"n_martin_add2_level"_s, u"value"_s, u"n_martin_recovery_line"_s, u"startValue"_s);
    graph.connectData(u"n_martin_exit_level"_s, u"value"_s, u"n_martin_recovery_line"_s, u"endValue"_s);
    graph.connectData(u"n_martin_exit_level"_s, u"value"_s, u"n_martin_recovery_box"_s, u"top"_s);
    graph.connectData(u"n_martin_add2_level"_s, u"value"_s, u"n_martin_recovery_box"_s, u"bottom"_s);
    graph.connectData(u"n_martin_base_cond"_s, u"result"_s, u"n_martin_marker_base"_s, u"series"_s);
    graph.connectData(u"n_martin_base_level"_s, u"value"_s, u"n_martin_marker_base"_s, u"value"_s);
    graph.connectData(u"n_martin_add1_cond"_s, u"result"_s, u"n_martin_marker_add1"_s, u"series"_s);
    graph.connectData(u"n_martin_add1_level"_s, u"value"_s, u"n_martin_marker_add1"_s, u"value"_s);
    graph.connectData(u"n_martin_add2_cond"_s, u"result"_s, u"n_martin_marker_add2"_s, u"series"_s);
    graph.connectData(u"n_martin_add2_level"_s, u"value"_s, u"n_martin_marker_add2"_s, u"value"_s);
    graph.connectData(u"n_martin_exit_cond"_s, u"result"_s, u"n_martin_marker_exit"_s, u"series"_s);
    graph.connectData(u"n_martin_exit_level"_s, u"value"_s, u"n_martin_marker_exit"_s, u"value"_s);
    graph.connectEvent(u"n_martin_base_gate"_s, u"eventOut"_s, u"n_martin_bar_base"_s);
    graph.connectEvent(u"n_martin_edge_add1"_s, u"eventOut"_s, u"n_martin_bar_add1"_s);
    graph.connectEvent(u"n_martin_add2_gate"_s, u"eventOut"_s, u"n_martin_bar_add2"_s);
    graph.connectEvent(u"n_martin_edge_exit"_s, u"eventOut"_s, u"n_martin_bar_exit"_s);
    graph.connectEvent(u"n_martin_symbol"_s, u"eventOut"_s, u"n_martin_table"_s);
    graph.connectData(u"n_martin_base_level"_s, u"value"_s, u"n_martin_table"_s, u"value1"_s);
    graph.connectData(u"n_martin_add1_level"_s, u"value"_s, u"n_martin_table"_s, u"value2"_s);
    graph.connectData(u"n_martin_add2_level"_s, u"value"_s, u"n_martin_table"_s, u"value3"_s);
    graph.connectData(u"n_martin_exit_level"_s, u"value"_s, u"n_martin_table"_s, u"value4"_s);
    return buildTemplateDocument(
        graph,
        {
            .templateId = u"tpl_demo_martingale"_s,
            .documentName = u"马丁策略"_s,
            .description =
                u"A demo martingale blueprint with cooldown-gated base entries, two wider ATR-spaced add layers, a quicker recovery close, and rich chart visualization for levels, bands, zones, signals, and table output."_s,
            .withSymbol = true,
            .canvasGroups =
                {
                    {u"group_martin_market"_s,
                     u"Market Inputs"_s,
                     u"#56CCF2"_s,
                     {u"n_martin_onbar"_s, u"n_martin_symbol"_s, u"n_martin_ohlcv"_s, u"n_martin_position"_s,
                      u"n_martin_bb"_s, u"n_martin_atr"_s}},
                    {u"group_martin_logic"_s,
                     u"Martingale Logic"_s,
                     u"#F2994A"_s,
                     {u"n_martin_base_level"_s, u"n_martin_add1_level"_s, u"n_martin_add2_level"_s,
                      u"n_martin_exit_level"_s, u"n_martin_base_cond"_s,  u"n_martin_add1_cond"_s,
                      u"n_martin_add2_cond"_s,  u"n_martin_exit_cond"_s,  u"n_martin_base_route"_s,
                      u"n_martin_base_gate"_s,  u"n_martin_edge_add1"_s,  u"n_martin_add2_route"_s,
                      u"n_martin_add2_gate"_s,  u"n_martin_edge_exit"_s,  u"n_martin_base_plot"_s,
                      u"n_martin_add_plot"_s,   u"n_martin_exit_plot"_s,  u"n_martin_entry_risk"_s,
                      u"n_martin_close_risk"_s, u"n_martin_entry_base"_s, u"n_martin_entry_add1"_s,
                      u"n_martin_entry_add2"_s, u"n_martin_close"_s}},
                    {u"group_martin_chart"_s,
                     u"Chart Layers"_s,
                     u"#2F80ED"_s,
                     {u"n_martin_plot_upper"_s, u"n_martin_plot_middle"_s, u"n_martin_plot_lower"_s,
                      u"n_martin_level_base"_s, u"n_martin_level_add1"_s, u"n_martin_level_add2"_s,
                      u"n_martin_level_exit"_s, u"n_martin_hline_avg_entry"_s, u"n_martin_recovery_line"_s,
                      u"n_martin_recovery_box"_s, u"n_martin_bar_base"_s, u"n_martin_bar_add1"_s,
                      u"n_martin_bar_add2"_s, u"n_martin_bar_exit"_s, u"n_martin_marker_base"_s,
                      u"n_martin_marker_add1"_s, u"n_martin_marker_add2"_s, u"n_martin_marker_exit"_s,
                      u"n_martin_table"_s}},
                },
            .unsupportedFeatures =
                {
                    u"This martingale blueprint is for chart and node-structure demonstration, not optimized live trading."_s,
                    u"It uses only one long lane, two add layers, and no liquidation, funding, kill-switch, max drawdown, or account-level exposure guard."_s,
                    u"Real martingale systems can concentrate risk quickly; add hard risk controls before any live use."_s,
                },
        });
}
