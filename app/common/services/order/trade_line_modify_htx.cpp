#include "common/services/order/trade_line_modify_htx.h"

QCoro::Task<OrderResult> HtxTradeLineModify::modifyTpSl(TradeLineTpSlRoute route, TradeLineTpSlChange change)
{
    co_return TradeLineModifyRules::unsupported(route, change.platform);
}
