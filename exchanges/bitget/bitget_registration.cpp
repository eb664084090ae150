#include "exchanges/bitget/bitget_registration.h"

#include "core/accounts/account_policy.h"
#include "core/net/market_ping_probe.h"
#include "core/orders/modify/trade_line_modifier.h"
#include "core/orders/service/order_adapter_registry.h"
#include "core/orders/service/order_policy.h"
#include "core/trading/tp_sl_editor.h"
#include "core/trading/trading_row_policy.h"
#include "exchanges/bitget/account/bitget_account_policy.h"
#include "exchanges/bitget/bitget_service.h"
#include "exchanges/bitget/market/bitget_market_frame_reader.h"
#include "exchanges/bitget/market/bitget_market_ping.h"
#include "exchanges/bitget/market/bitget_market_stream_dialect.h"
#include "exchanges/bitget/modify/bitget_tp_sl_editor.h"
#include "exchanges/bitget/modify/bitget_trade_line_modifier.h"
#include "exchanges/bitget/orders/bitget_futures_adapter.h"
#include "exchanges/bitget/orders/bitget_order_policy.h"
#include "exchanges/bitget/orders/bitget_spot_adapter.h"
#include "exchanges/bitget/orders/bitget_trading_row_policy.h"
#include "framework/service_locator.h"

namespace bitget {

void registerOrderParts()
{
    OrderAdapterRegistry::add({BitGetService::platformName(), OrderMarketType::futures,
                               [] { return std::make_shared<BitgetFuturesAdapter>(); }});
    OrderAdapterRegistry::add(
        {BitGetService::platformName(), OrderMarketType::spot, [] { return std::make_shared<BitgetSpotAdapter>(); }});
    OrderPolicies::install(BitGetService::platformName(), std::make_shared<BitgetOrderPolicy>());
    TradeLineModifiers::install(BitGetService::platformName(), std::make_shared<BitgetTradeLineModifier>());
    TradingRowPolicies::install(BitGetService::platformName(), std::make_shared<BitgetTradingRowPolicy>());
    TpSlEditors::install(BitGetService::platformName(), std::make_shared<BitgetTpSlEditor>());
}

void registerMarketParts()
{
    MarketPingProbes::install(BitGetService::platformName(), bitgetMarketPingProbe());
    MarketFrameReaders::install(BitGetService::platformName(), std::make_shared<BitgetMarketFrameReader>());
    MarketStreamDialects::install(BitGetService::platformName(), std::make_shared<BitgetMarketStreamDialect>());
}

void registerAccountParts()
{
    AccountPolicies::install(BitGetService::platformName(), std::make_shared<BitgetAccountPolicy>());
}

void registerExchange()
{
    BitGetService &service = ServiceLocator::instance().put<BitGetService>(std::make_unique<BitGetService>());
    ServiceLocator::instance().putAlias<TradePlatformService>(service, {.tag = BitGetService::platformName()});
    registerOrderParts();
    registerMarketParts();
    registerAccountParts();
}

} // namespace bitget
