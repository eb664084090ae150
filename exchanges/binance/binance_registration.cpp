#include "exchanges/binance/binance_registration.h"

#include "core/accounts/account_policy.h"
#include "core/net/market_ping_probe.h"
#include "core/orders/modify/trade_line_modifier.h"
#include "core/orders/service/order_adapter_registry.h"
#include "core/orders/service/order_policy.h"
#include "core/trading/tp_sl_editor.h"
#include "core/trading/trading_row_policy.h"
#include "exchanges/binance/account/binance_account_policy.h"
#include "exchanges/binance/binance_service.h"
#include "exchanges/binance/market/binance_market_frame_reader.h"
#include "exchanges/binance/market/binance_market_ping.h"
#include "exchanges/binance/market/binance_market_stream_dialect.h"
#include "exchanges/binance/modify/binance_tp_sl_editor.h"
#include "exchanges/binance/modify/binance_trade_line_modifier.h"
#include "exchanges/binance/orders/binance_futures_adapter.h"
#include "exchanges/binance/orders/binance_order_policy.h"
#include "exchanges/binance/orders/binance_spot_adapter.h"
#include "exchanges/binance/orders/binance_trading_row_policy.h"
#include "framework/service_locator.h"

namespace binance {

void registerOrderParts()
{
    OrderAdapterRegistry::add({BinanceService::platformName(), OrderMarketType::futures,
                               [] { return std::make_shared<BinanceFuturesAdapter>(); }});
    OrderAdapterRegistry::add(
        {BinanceService::platformName(), OrderMarketType::spot, [] { return std::make_shared<BinanceSpotAdapter>(); }});
    OrderPolicies::install(BinanceService::platformName(), std::make_shared<BinanceOrderPolicy>());
    TradeLineModifiers::install(BinanceService::platformName(), std::make_shared<BinanceTradeLineModifier>());
    TradingRowPolicies::install(BinanceService::platformName(), std::make_shared<BinanceTradingRowPolicy>());
    TpSlEditors::install(BinanceService::platformName(), std::make_shared<BinanceTpSlEditor>());
}

void registerMarketParts()
{
    MarketPingProbes::install(BinanceService::platformName(), binanceMarketPingProbe());
    MarketFrameReaders::install(BinanceService::platformName(), std::make_shared<BinanceMarketFrameReader>());
    MarketStreamDialects::install(BinanceService::platformName(), std::make_shared<BinanceMarketStreamDialect>());
}

void registerAccountParts()
{
    AccountPolicies::install(BinanceService::platformName(), std::make_shared<BinanceAccountPolicy>());
}

void registerExchange()
{
    BinanceService &service = ServiceLocator::instance().put<BinanceService>(std::make_unique<BinanceService>());
    ServiceLocator::instance().putAlias<TradePlatformService>(service, {.tag = BinanceService::platformName()});
    registerOrderParts();
    registerMarketParts();
    registerAccountParts();
}

} // namespace binance
