#include "common/services/order/trade_line_modify_bitget.h"

QCoro::Task<OrderResult> BitgetTradeLineModify::modifyTpSl(TradeLineTpSlRoute route, TradeLineTpSlChange change)
{
    co_return TradeLineModifyRules::unsupported(route, change.platform);
}

QCoro::Task<TradeLineFastPathResult> BitgetTradeLineModify::tryFastModify(TradeLineLimitModifyContext)
{
    co_return TradeLineFastPathResult::notHandled();
}
