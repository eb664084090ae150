#include "exchanges/okx/okx_registration.h"

#include "core/accounts/account_policy.h"
#include "core/net/market_ping_probe.h"
#include "core/orders/modify/trade_line_modifier.h"
#include "core/orders/service/order_adapter_registry.h"
#include "core/orders/service/order_policy.h"
#include "core/trading/tp_sl_editor.h"
#include "core/trading/trading_row_policy.h"
#include "exchanges/okx/account/okx_account_policy.h"
#include "exchanges/okx/market/okx_market_frame_reader.h"
#include "exchanges/okx/market/okx_market_ping.h"
#include "exchanges/okx/market/okx_market_stream_dialect.h"
#include "exchanges/okx/modify/okx_tp_sl_editor.h"
#include "exchanges/okx/modify/okx_trade_line_modifier.h"
#include "exchanges/okx/okx_service.h"
#include "exchanges/okx/orders/okx_futures_adapter.h"
#include "exchanges/okx/orders/okx_order_policy.h"
#include "exchanges/okx/orders/okx_spot_adapter.h"
#include "exchanges/okx/orders/okx_trading_row_policy.h"
#include "framework/service_locator.h"

namespace okx {

void registerOrderParts()
{
    OrderAdapterRegistry::add(
        {OkxService::platformName(), OrderMarketType::futures, [] { return std::make_shared<OkxFuturesAdapter>(); }});
    OrderAdapterRegistry::add(
        {OkxService::platformName(), OrderMarketType::spot, [] { return std::make_shared<OkxSpotAdapter>(); }});
    OrderPolicies::install(OkxService::platformName(), std::make_shared<OkxOrderPolicy>());
    TradeLineModifiers::install(OkxService::platformName(), std::make_shared<OkxTradeLineModifier>());
    TradingRowPolicies::install(OkxService::platformName(), std::make_shared<OkxTradingRowPolicy>());
    TpSlEditors::install(OkxService::platformName(), std::make_shared<OkxTpSlEditor>());
}

void registerMarketParts()
{
    MarketPingProbes::install(OkxService::platformName(), okxMarketPingProbe());
    MarketFrameReaders::install(OkxService::platformName(), std::make_shared<OkxMarketFrameReader>());
    MarketStreamDialects::install(OkxService::platformName(), std::make_shared<OkxMarketStreamDialect>());
}

void registerAccountParts()
{
    AccountPolicies::install(OkxService::platformName(), std::make_shared<OkxAccountPolicy>());
}

void registerExchange()
{
    OkxService &service = ServiceLocator::instance().put<OkxService>(std::make_unique<OkxService>());
    ServiceLocator::instance().putAlias<TradePlatformService>(service, {.tag = OkxService::platformName()});
    registerOrderParts();
    registerMarketParts();
    registerAccountParts();
}

} // namespace okx
