// Event and market node types, with their ports, params and defaults.

#include "tests/strategy/catalog_test_support.h"

namespace {

const std::vector<SchemaCase> eventAndMarketSchemas = {
    {1, R"(event.on_start "OnStart" event eventSource desc=node_event_on_start_desc
out out event voidType "node_trigger_label")"},
    {2, R"(event.on_stop "OnStop" event eventSource desc=node_event_on_stop_desc
in enabled data any "node_enabled_label"
out out event voidType "node_trigger_label")"},
    {3, R"(event.on_bar "OnBar" event eventSource desc=node_event_on_bar_desc
in timeframe data any "node_timeframe_filter_label"
out out event voidType "node_trigger_label"
param timeframe select default="1m" options=[1s|1m|5m|15m|1h] "node_timeframe_label")"},
    {4, R"(event.on_bar_open "OnBarOpen" event eventSource desc=node_event_on_bar_open_desc
in timeframe data any "node_timeframe_filter_label"
out out event voidType "node_trigger_label"
param timeframe select default="1m" options=[1s|1m|5m|15m|1h] "node_timeframe_label")"},
    {5, R"(event.on_bar_close "OnBarClose" event eventSource desc=node_event_on_bar_close_desc
in timeframe data any "node_timeframe_filter_label"
out out event voidType "node_trigger_label"
param timeframe select default="1m" options=[1s|1m|5m|15m|1h] "node_timeframe_label")"},
    {6, R"(event.on_tick "OnTick" event eventSource desc=node_event_on_tick_desc
out out event voidType "node_trigger_label")"},
    {7, R"(event.on_timer "OnTimer" event eventSource desc=node_event_on_timer_desc
in enabled data boolType "node_enabled_label"
in intervalSec data integer "node_interval_override_sec_label"
out out event voidType "node_trigger_label"
param intervalSec integer default=60 min=1 max=86400 "node_interval_sec_label")"},
    {8, R"(event.on_order_update "OnOrderUpdate" event eventSource desc=node_event_on_order_update_desc
in symbol data any "node_symbol_filter_label"
in side data any "node_side_filter_label"
in status data any "node_status_filter_label"
out event event voidType "node_trigger_label"
out order data orderUpdate "node_receipt_label")"},
    {9, R"(event.on_trade_transaction "OnTradeTransaction" event eventSource desc=node_event_on_trade_transaction_desc
in symbol data any "node_symbol_filter_label"
in side data any "node_side_filter_label"
in status data any "node_status_filter_label"
out event event voidType "node_trigger_label"
out order data orderUpdate "node_transaction_label")"},
    {10, R"(event.on_position_update "OnPositionUpdate" event eventSource desc=node_event_on_position_update_desc
in symbol data any "node_symbol_filter_label"
in side data any "node_side_filter_label"
out event event voidType "node_trigger_label"
out position data position "node_position_label")"},
    {11, R"(market.symbol_selector "Symbol Selector" market desc=node_market_symbol_selector_desc
in eventIn event voidType "node_event_input_label"
out eventOut event voidType "node_event_output_label"
out symbol data symbol "node_symbol_label")"},
    {12, R"(market.get_ohlcv "Get OHLCV" market desc=node_market_get_ohlcv_desc
in symbol data symbol "node_symbol_label"
out series data ohlcvSeries "node_ohlcv_series_close_label"
out open data ohlcvSeries "node_open_series_label"
out high data ohlcvSeries "node_high_series_label"
out low data ohlcvSeries "node_low_series_label"
out close data ohlcvSeries "node_close_series_label"
out hlc3 data ohlcvSeries "node_hlc3_series_label"
out ohlc4 data ohlcvSeries "node_ohlc4_series_label"
out volume data seriesNumber "node_volume_series_label"
out time data seriesNumber "node_time_series_label"
param limit integer default=200 min=20 max=2000 "node_kline_count_label"
param timeframe select default="runtime" options=[runtime|1m|5m|15m|1h] "node_timeframe_label")"},
    {13, R"(market.last_price "Get Last Price" market desc=node_market_last_price_desc
in symbol data symbol "node_symbol_label"
out price data price "node_price_label")"},
    {14, R"(market.bid_ask "Get Bid/Ask" market desc=node_market_bid_ask_desc
in symbol data symbol "node_symbol_label"
out bid data price "node_bid_label"
out ask data price "node_ask_label")"},
    {15, R"(market.mark_price "Get Mark Price" market desc=node_market_mark_price_desc
in symbol data symbol "node_symbol_label"
out price data price "node_mark_price_label")"},
    {16, R"(market.account_snapshot "Get Balance/Position" market desc=node_market_account_snapshot_desc
in eventIn event voidType "node_event_input_label"
out eventOut event voidType "node_event_output_label"
out balance data balance "node_balance_label"
out position data position "node_position_label")"},
    {17, R"(market.position_state "Get Position State" market desc=node_market_position_state_desc
in symbol data any "node_symbol_label"
out qty data number "node_position_qty_label"
out absQty data number "node_abs_position_label"
out side data any "node_side_label"
out entryPrice data price "node_entry_price_label"
out openTimeMs data number "node_open_time_label"
out unrealizedPnl data number "node_unrealized_pnl_label"
out isFlat data boolType "node_is_flat_label")"},
};

TEST_F(CatalogKeyTest, EventAndMarketSchemasAreAsSpecified)
{
    expectSchemasAt(eventAndMarketSchemas);
}

} // namespace
