#include "common/services/order/trade_line_modify_bybit.h"

QCoro::Task<OrderResult> BybitTradeLineModify::modifyTpSl(TradeLineTpSlRoute route, TradeLineTpSlChange change)
{
    co_return TradeLineModifyRules::unsupported(route, change.platform);
}

QCoro::Task<TradeLineFastPathResult> BybitTradeLineModify::tryFastModify(TradeLineLimitModifyContext)
{
    co_return TradeLineFastPathResult::notHandled();
}
