#include "exchanges/okx/modify/okx_trade_line_modifier.h"

#include "exchanges/okx/modify/okx_trade_line_modify.h"

QCoro::Task<OrderResult> OkxTradeLineModifier::modifyTpSl(TradeLineTarget target, TradeLineTpSlChange change)
{
    co_return co_await OkxTradeLineModify::modifyTpSl(target, std::move(change));
}

QCoro::Task<TradeLineFastPathResult> OkxTradeLineModifier::tryFastModify(TradeLineLimitModifyContext context)
{
    co_return co_await OkxTradeLineModify::tryFastModify(std::move(context));
}
