// Event sources and market-data node types.

#include "strategy/catalog/blueprint_node_catalog.h"

#include "strategy/catalog/blueprint_node_catalog_builders.h"

using namespace BlueprintCatalogBuild;

BlueprintNodeSchemaList BlueprintNodeCatalog::buildEventSchemas()
{
    using enum BlueprintValueType;
    BlueprintNodeSchemaList list;
    list.append(schema({
        .id = QStringLiteral("event.on_start"),
        .displayName = QStringLiteral("OnStart"),
        .category = BlueprintNodeCategory::event,
        .description = tr("node_event_on_start_desc"),
        .outputs = {eventPort("out", tr("node_trigger_label"))},
        .isEventSource = true,
    })); // 1
    list.append(schema({
        .id = QStringLiteral("event.on_stop"),
        .displayName = QStringLiteral("OnStop"),
        .category = BlueprintNodeCategory::event,
        .description = tr("node_event_on_stop_desc"),
        .inputs = {dataPort("enabled", any, tr("node_enabled_label"))},
        .outputs = {eventPort("out", tr("node_trigger_label"))},
        .isEventSource = true,
    })); // 2
    list.append(schema({
        .id = QStringLiteral("event.on_bar"),
        .displayName = QStringLiteral("OnBar"),
        .category = BlueprintNodeCategory::event,
        .description = tr("node_event_on_bar_desc"),
        .inputs = {dataPort("timeframe", any, tr("node_timeframe_filter_label"))},
        .outputs = {eventPort("out", tr("node_trigger_label"))},
        .params = {selectParam("timeframe", "1m", {"1s", "1m", "5m", "15m", "1h"}, tr("node_timeframe_label"))},
        .isEventSource = true,
    })); // 3
    list.append(schema({
        .id = QStringLiteral("event.on_bar_open"),
        .displayName = QStringLiteral("OnBarOpen"),
        .category = BlueprintNodeCategory::event,
        .description = tr("node_event_on_bar_open_desc"),
        .inputs = {dataPort("timeframe", any, tr("node_timeframe_filter_label"))},
        .outputs = {eventPort("out", tr("node_trigger_label"))},
        .params = {selectParam("timeframe", "1m", {"1s", "1m", "5m", "15m", "1h"}, tr("node_timeframe_label"))},
        .isEventSource = true,
    })); // 4
    list.append(schema({
        .id = QStringLiteral("event.on_bar_close"),
        .displayName = QStringLiteral("OnBarClose"),
        .category = BlueprintNodeCategory::event,
        .description = tr("node_event_on_bar_close_desc"),
        .inputs = {dataPort("timeframe", any, tr("node_timeframe_filter_label"))},
        .outputs = {eventPort("out", tr("node_trigger_label"))},
        .params = {selectParam("timeframe", "1m", {"1s", "1m", "5m", "15m", "1h"}, tr("node_timeframe_label"))},
        .isEventSource = true,
    })); // 5
    list.append(schema({
        .id = QStringLiteral("event.on_tick"),
        .displayName = QStringLiteral("OnTick"),
        .category = BlueprintNodeCategory::event,
        .description = tr("node_event_on_tick_desc"),
        .outputs = {eventPort("out", tr("node_trigger_label"))},
        .isEventSource = true,
    })); // 6
    list.append(schema({
        .id = QStringLiteral("event.on_timer"),
        .displayName = QStringLiteral("OnTimer"),
        .category = BlueprintNodeCategory::event,
        .description = tr("node_event_on_timer_desc"),
        .inputs = {dataPort("enabled", boolType, tr("node_enabled_label")),
                   dataPort("intervalSec", integer, tr("node_interval_override_sec_label"))},
        .outputs = {eventPort("out", tr("node_trigger_label"))},
        .params = {integerParam("intervalSec", 60, tr("node_interval_sec_label")).range(1, 86400)},
        .isEventSource = true,
    })); // 7
    list.append(schema({
        .id = QStringLiteral("event.on_order_update"),
        .displayName = QStringLiteral("OnOrderUpdate"),
        .category = BlueprintNodeCategory::event,
        .description = tr("node_event_on_order_update_desc"),
        .inputs = {dataPort("symbol", any, tr("node_symbol_filter_label")),
                   dataPort("side", any, tr("node_side_filter_label")),
                   dataPort("status", any, tr("node_status_filter_label"))},
        .outputs = {eventPort("event", tr("node_trigger_label")),
                    dataPort("order", orderUpdate, tr("node_receipt_label"))},
        .isEventSource = true,
    })); // 8
    list.append(schema({
        .id = QStringLiteral("event.on_trade_transaction"),
        .displayName = QStringLiteral("OnTradeTransaction"),
        .category = BlueprintNodeCategory::event,
        .description = tr("node_event_on_trade_transaction_desc"),
        .inputs = {dataPort("symbol", any, tr("node_symbol_filter_label")),
                   dataPort("side", any, tr("node_side_filter_label")),
                   dataPort("status", any, tr("node_status_filter_label"))},
        .outputs = {eventPort("event", tr("node_trigger_label")),
                    dataPort("order", orderUpdate, tr("node_transaction_label"))},
        .isEventSource = true,
    })); // 9
    list.append(schema({
        .id = QStringLiteral("event.on_position_update"),
        .displayName = QStringLiteral("OnPositionUpdate"),
        .category = BlueprintNodeCategory::event,
        .description = tr("node_event_on_position_update_desc"),
        .inputs = {dataPort("symbol", any, tr("node_symbol_filter_label")),
                   dataPort("side", any, tr("node_side_filter_label"))},
        .outputs = {eventPort("event", tr("node_trigger_label")),
                    dataPort("position", position, tr("node_position_label"))},
        .isEventSource = true,
    })); // 10
    return list;
}

BlueprintNodeSchemaList BlueprintNodeCatalog::buildMarketSchemas()
{
    using enum BlueprintValueType;
    BlueprintNodeSchemaList list;
    list.append(schema({
        .id = QStringLiteral("market.symbol_selector"),
        .displayName = QStringLiteral("Symbol Selector"),
        .category = BlueprintNodeCategory::market,
        .description = tr("node_market_symbol_selector_desc"),
        .inputs = {eventPort("eventIn", tr("node_event_input_label"))},
        .outputs = {eventPort("eventOut", tr("node_event_output_label")),
                    dataPort("symbol", symbol, tr("node_symbol_label"))},
    })); // 11
    list.append(schema({
        .id = QStringLiteral("market.get_ohlcv"),
        .displayName = QStringLiteral("Get OHLCV"),
        .category = BlueprintNodeCategory::market,
        .description = tr("node_market_get_ohlcv_desc"),
        .inputs = {dataPort("symbol", symbol, tr("node_symbol_label"))},
        .outputs = {dataPort("series", ohlcvSeries, tr("node_ohlcv_series_close_label")),
                    dataPort("open", ohlcvSeries, tr("node_open_series_label")),
                    dataPort("high", ohlcvSeries, tr("node_high_series_label")),
                    dataPort("low", ohlcvSeries, tr("node_low_series_label")),
                    dataPort("close", ohlcvSeries, tr("node_close_series_label")),
                    dataPort("hlc3", ohlcvSeries, tr("node_hlc3_series_label")),
                    dataPort("ohlc4", ohlcvSeries, tr("node_ohlc4_series_label")),
                    dataPort("volume", seriesNumber, tr("node_volume_series_label")),
                    dataPort("time", seriesNumber, tr("node_time_series_label"))},
        .params = {integerParam("limit", 200, tr("node_kline_count_label")).range(20, 2000),
                   selectParam("timeframe", "runtime", {"runtime", "1m", "5m", "15m", "1h"},
                               tr("node_timeframe_label"))},
    })); // 12
    list.append(schema({
        .id = QStringLiteral("market.last_price"),
        .displayName = QStringLiteral("Get Last Price"),
        .category = BlueprintNodeCategory::market,
        .description = tr("node_market_last_price_desc"),
        .inputs = {dataPort("symbol", symbol, tr("node_symbol_label"))},
        .outputs = {dataPort("price", price, tr("node_price_label"))},
    })); // 13
    list.append(schema({
        .id = QStringLiteral("market.bid_ask"),
        .displayName = QStringLiteral("Get Bid/Ask"),
        .category = BlueprintNodeCategory::market,
        .description = tr("node_market_bid_ask_desc"),
        .inputs = {dataPort("symbol", symbol, tr("node_symbol_label"))},
        .outputs = {dataPort("bid", price, tr("node_bid_label")), dataPort("ask", price, tr("node_ask_label"))},
    })); // 14
    list.append(schema({
        .id = QStringLiteral("market.mark_price"),
        .displayName = QStringLiteral("Get Mark Price"),
        .category = BlueprintNodeCategory::market,
        .description = tr("node_market_mark_price_desc"),
        .inputs = {dataPort("symbol", symbol, tr("node_symbol_label"))},
        .outputs = {dataPort("price", price, tr("node_mark_price_label"))},
    })); // 15
    list.append(schema({
        .id = QStringLiteral("market.account_snapshot"),
        .displayName = QStringLiteral("Get Balance/Position"),
        .category = BlueprintNodeCategory::market,
        .description = tr("node_market_account_snapshot_desc"),
        .inputs = {eventPort("eventIn", tr("node_event_input_label"))},
        .outputs = {eventPort("eventOut", tr("node_event_output_label")),
                    dataPort("balance", balance, tr("node_balance_label")),
                    dataPort("position", position, tr("node_position_label"))},
    })); // 16
    list.append(schema({
        .id = QStringLiteral("market.position_state"),
        .displayName = QStringLiteral("Get Position State"),
        .category = BlueprintNodeCategory::market,
        .description = tr("node_market_position_state_desc"),
        .inputs = {dataPort("symbol", any, tr("node_symbol_label"))},
        .outputs = {dataPort("qty", number, tr("node_position_qty_label")),
                    dataPort("absQty", number, tr("node_abs_position_label")),
                    dataPort("side", any, tr("node_side_label")),
                    dataPort("entryPrice", price, tr("node_entry_price_label")),
                    dataPort("openTimeMs", number, tr("node_open_time_label")),
                    dataPort("unrealizedPnl", number, tr("node_unrealized_pnl_label")),
                    dataPort("isFlat", boolType, tr("node_is_flat_label"))},
    })); // 17
    return list;
}
