#include "exchanges/htx/htx_registration.h"

#include "core/accounts/account_policy.h"
#include "core/net/market_ping_probe.h"
#include "core/net/web_socket_ping_answers.h"
#include "core/orders/modify/trade_line_modifier.h"
#include "core/orders/service/order_adapter_registry.h"
#include "core/orders/service/order_policy.h"
#include "core/trading/tp_sl_editor.h"
#include "core/trading/trading_row_policy.h"
#include "exchanges/htx/account/htx_account_policy.h"
#include "exchanges/htx/htx_service.h"
#include "exchanges/htx/market/htx_market_frame_reader.h"
#include "exchanges/htx/market/htx_market_ping.h"
#include "exchanges/htx/market/htx_market_stream_dialect.h"
#include "exchanges/htx/modify/htx_tp_sl_editor.h"
#include "exchanges/htx/modify/htx_trade_line_modifier.h"
#include "exchanges/htx/orders/htx_futures_adapter.h"
#include "exchanges/htx/orders/htx_order_policy.h"
#include "exchanges/htx/orders/htx_spot_adapter.h"
#include "exchanges/htx/orders/htx_trading_row_policy.h"
#include "framework/service_locator.h"

namespace htx {

void registerOrderParts()
{
    OrderAdapterRegistry::add(
        {HtxService::platformName(), OrderMarketType::futures, [] { return std::make_shared<HtxFuturesAdapter>(); }});
    OrderAdapterRegistry::add(
        {HtxService::platformName(), OrderMarketType::spot, [] { return std::make_shared<HtxSpotAdapter>(); }});
    OrderPolicies::install(HtxService::platformName(), std::make_shared<HtxOrderPolicy>());
    TradeLineModifiers::install(HtxService::platformName(), std::make_shared<HtxTradeLineModifier>());
    TradingRowPolicies::install(HtxService::platformName(), std::make_shared<HtxTradingRowPolicy>());
    TpSlEditors::install(HtxService::platformName(), std::make_shared<HtxTpSlEditor>());
}

void registerMarketParts()
{
    MarketPingProbes::install(HtxService::platformName(), htxMarketPingProbe());
    MarketFrameReaders::install(HtxService::platformName(), std::make_shared<HtxMarketFrameReader>());
    MarketStreamDialects::install(HtxService::platformName(), std::make_shared<HtxMarketStreamDialect>());
    // Every HTX socket is keyed "HTX_…" (any letter case).
    WebSocketPingAnswers::install(HtxService::platformName() + QLatin1Char('_'), htxSocketPingAnswer);
}

void registerAccountParts()
{
    AccountPolicies::install(HtxService::platformName(), std::make_shared<HtxAccountPolicy>());
}

void registerExchange()
{
    HtxService &service = ServiceLocator::instance().put<HtxService>(std::make_unique<HtxService>());
    ServiceLocator::instance().putAlias<TradePlatformService>(service, {.tag = HtxService::platformName()});
    registerOrderParts();
    registerMarketParts();
    registerAccountParts();
}

} // namespace htx
