#include "exchanges/bybit/bybit_registration.h"

#include "core/accounts/account_policy.h"
#include "core/net/market_ping_probe.h"
#include "core/orders/modify/trade_line_modifier.h"
#include "core/orders/service/order_adapter_registry.h"
#include "core/orders/service/order_policy.h"
#include "core/trading/tp_sl_editor.h"
#include "core/trading/trading_row_policy.h"
#include "exchanges/bybit/account/bybit_account_policy.h"
#include "exchanges/bybit/bybit_service.h"
#include "exchanges/bybit/market/bybit_market_frame_reader.h"
#include "exchanges/bybit/market/bybit_market_ping.h"
#include "exchanges/bybit/market/bybit_market_stream_dialect.h"
#include "exchanges/bybit/modify/bybit_tp_sl_editor.h"
#include "exchanges/bybit/modify/bybit_trade_line_modifier.h"
#include "exchanges/bybit/orders/bybit_futures_adapter.h"
#include "exchanges/bybit/orders/bybit_order_policy.h"
#include "exchanges/bybit/orders/bybit_position_tp_sl_operations.h"
#include "exchanges/bybit/orders/bybit_spot_adapter.h"
#include "exchanges/bybit/orders/bybit_trading_row_policy.h"
#include "framework/service_locator.h"

namespace bybit {

void registerOrderParts()
{
    OrderAdapterRegistry::add({ByBitService::platformName(), OrderMarketType::futures,
                               [] { return std::make_shared<BybitFuturesAdapter>(); }});
    OrderAdapterRegistry::add(
        {ByBitService::platformName(), OrderMarketType::spot, [] { return std::make_shared<BybitSpotAdapter>(); }});
    OrderPolicies::install(ByBitService::platformName(), std::make_shared<BybitOrderPolicy>());
    TradeLineModifiers::install(ByBitService::platformName(), std::make_shared<BybitTradeLineModifier>());
    TradingRowPolicies::install(ByBitService::platformName(), std::make_shared<BybitTradingRowPolicy>());
    TpSlEditors::install(ByBitService::platformName(), std::make_shared<BybitTpSlEditor>());
}

void registerMarketParts()
{
    MarketPingProbes::install(ByBitService::platformName(), bybitMarketPingProbe());
    MarketFrameReaders::install(ByBitService::platformName(), std::make_shared<BybitMarketFrameReader>());
    MarketStreamDialects::install(ByBitService::platformName(), std::make_shared<BybitMarketStreamDialect>());
}

void registerAccountParts()
{
    AccountPolicies::install(ByBitService::platformName(), std::make_shared<BybitAccountPolicy>());
}

void registerExchange()
{
    ByBitService &service = ServiceLocator::instance().put<ByBitService>(std::make_unique<ByBitService>());
    ServiceLocator::instance().putAlias<TradePlatformService>(service, {.tag = ByBitService::platformName()});
    // The order service sets a position's take-profit/stop-loss through these.
    ServiceLocator::instance().put<BybitPositionTpSlOperations, BybitPositionTpSlService>(
        std::make_unique<BybitPositionTpSlService>());
    registerOrderParts();
    registerMarketParts();
    registerAccountParts();
}

} // namespace bybit
