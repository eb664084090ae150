#include "common/services/order/trade_line_modify_binance.h"

QCoro::Task<OrderResult> BinanceTradeLineModify::modifyTpSl(TradeLineTpSlRoute route, TradeLineTpSlChange change)
{
    co_return TradeLineModifyRules::unsupported(route, change.platform);
}

QCoro::Task<TradeLineFastPathResult> BinanceTradeLineModify::tryFastModify(TradeLineLimitModifyContext)
{
    co_return TradeLineFastPathResult::notHandled();
}
