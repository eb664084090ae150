#include "common/services/order/trade_line_modify_okx.h"

QCoro::Task<OrderResult> OkxTradeLineModify::modifyTpSl(TradeLineTpSlRoute route, TradeLineTpSlChange change)
{
    co_return TradeLineModifyRules::unsupported(route, change.platform);
}

QCoro::Task<TradeLineFastPathResult> OkxTradeLineModify::tryFastModify(TradeLineLimitModifyContext)
{
    co_return TradeLineFastPathResult::notHandled();
}
